// RomFS read statistics (RT_IO_STATS): one line every 100 reads with the
// bytes, the time and the slowest read since the line before.
#pragma once

#include <cstdint>

namespace rt::fs {

class IoStats {
public:
    // Counts one read of bytes that took milliseconds; logs at every
    // hundredth read and starts the next window.
    void Add(uint64_t bytes, double milliseconds);

private:
    uint64_t reads_ = 0;
    uint64_t bytes_ = 0;
    double milliseconds_ = 0;
    double worst_ = 0;
};

} // namespace rt::fs
