/*
 * Sums read sizes and times and logs them at each hundredth read, after which the sums restart
 * while the read count runs on.
 */
#include "services/fs/io_stats.h"

#include <algorithm>

#include "rt.h"

namespace rt::fs {

void IoStats::Add(uint64_t bytes, double milliseconds) {
    bytes_ += bytes;
    milliseconds_ += milliseconds;
    worst_ = std::max(worst_, milliseconds);
    ++reads_;
    if (reads_ % 100 != 0) {
        return;
    }
    // Dividing by 1048576 gives binary megabytes.
    Log("romfs: %llu reads; last 100: %.1f MB in %.1f ms, slowest %.1f ms (t=%.2f s)",
        static_cast<unsigned long long>(reads_), static_cast<double>(bytes_) / 1048576.0, milliseconds_, worst_,
        Uptime().second);
    bytes_ = 0;
    milliseconds_ = 0;
    worst_ = 0;
}

} // namespace rt::fs
