/*
 * Keeps one position over a byte vector: Seek clamps it to the current size, and ReadByte and
 * WriteByte compare it with that size to choose between reading and throwing, or appending and
 * inserting.
 */
#include "common/stream.h"

#include <stdexcept>

namespace Common {

Stream::Stream() = default;
Stream::~Stream() = default;

void Stream::Seek(s32 offset, SeekOrigin origin) {
    // 32-bit arithmetic, as callers' offsets are 32-bit.
    s64 candidate = 0;
    switch (origin) {
    case SeekOrigin::Begin:
        candidate = offset;
        break;
    case SeekOrigin::Current:
        // Unsigned addition wraps, so a negative offset steps back: position 10 with offset -4
        // gives 6, and with -12 gives -2, which becomes 0 below.
        candidate = static_cast<s32>(static_cast<u32>(position) + static_cast<u32>(offset));
        break;
    case SeekOrigin::End:
        candidate = static_cast<s32>(static_cast<u32>(buffer.size()) - static_cast<u32>(offset));
        break;
    default:
        return;
    }
    if (candidate < 0) {
        position = 0;
    } else if (static_cast<u64>(candidate) > buffer.size()) {
        position = buffer.size();
    } else {
        position = static_cast<std::size_t>(candidate);
    }
}

u8 Stream::ReadByte() {
    if (position >= buffer.size()) {
        throw std::out_of_range("Attempting to read a byte not within the buffer range");
    }
    return buffer[position++];
}

void Stream::WriteByte(u8 byte) {
    if (position == buffer.size()) {
        buffer.push_back(byte);
        ++position;
    } else {
        buffer.insert(buffer.begin() + static_cast<std::ptrdiff_t>(position), byte);
    }
}

} // namespace Common
