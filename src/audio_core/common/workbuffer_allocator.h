// Carves aligned arrays out of the renderer's work buffer, front to back.
// The renderer's state lives in that buffer for the renderer's lifetime;
// nothing carved out is ever given back.
#pragma once

#include <algorithm>
#include <span>

#include "common/common_types.h"
#include "common/logging/log.h"

namespace AudioCore {

class WorkbufferAllocator {
public:
    explicit WorkbufferAllocator(std::span<u8> buffer_)
        : buffer(reinterpret_cast<u64>(buffer_.data())), size(buffer_.size()) {}

    // Room for count elements of T at the given alignment (uninitialised),
    // or an empty span, logged, when it does not fit.
    template <typename T>
    std::span<T> Allocate(u64 count, u64 alignment) {
        const u64 out_size = count * sizeof(T);
        const u64 aligned_offset = AlignUp(buffer + offset, alignment) - buffer;
        if (count != 0 && out_size / count != sizeof(T)) {
            return {};
        }
        if (out_size == 0 || aligned_offset > size || out_size > size - aligned_offset) {
            if (out_size != 0) {
                LOG_ERROR(Service_Audio,
                          "Allocated buffer was too small to hold new alloc.\nAllocator size={:08X}, "
                          "offset={:08X}.\nAttempting to allocate {:08X} with alignment={:02X}",
                          size, offset, out_size, alignment);
            }
            return {};
        }
        offset = aligned_offset + out_size;
        return {reinterpret_cast<T*>(buffer + aligned_offset), count};
    }

    // Moves the offset up to the next multiple of the alignment (at most to
    // the end).
    void Align(u64 alignment) { offset = std::min(AlignUp(buffer + offset, alignment) - buffer, size); }

    u64 GetSize() const { return size; }
    u64 GetRemainingSize() const { return size - offset; }

private:
    static u64 AlignUp(u64 value, u64 alignment) {
        return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
    }

    u64 buffer;
    u64 size;
    u64 offset{};
};

} // namespace AudioCore
