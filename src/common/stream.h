// A growable byte buffer with a position: writes inside the buffer insert.
#pragma once

#include <vector>

#include "common/common_types.h"

namespace Common {

enum class SeekOrigin {
    Begin,
    Current,
    End,
};

class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream(Stream&&) = default;
    Stream& operator=(Stream&&) = default;

    // Moves the position, clamped to [0, size]; from End the offset counts
    // back from the end.
    void Seek(s32 offset, SeekOrigin origin);
    // Throws std::out_of_range at the end, leaving the position.
    [[nodiscard]] u8 ReadByte();
    // Appends at the end (advancing); inside the buffer inserts before the
    // byte at the position (which stays).
    void WriteByte(u8 byte);

    [[nodiscard]] std::size_t GetPosition() const {
        return position;
    }
    [[nodiscard]] std::vector<u8>& GetBuffer() {
        return buffer;
    }
    [[nodiscard]] const std::vector<u8>& GetBuffer() const {
        return buffer;
    }

private:
    std::vector<u8> buffer;
    std::size_t position{0};
};

} // namespace Common
