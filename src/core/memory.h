// Guest memory as the video and audio cores see it: direct copies on the
// host view of the guest window, without permission checks or write
// tracking, because those cores copy vertex, texture and audio data at a
// high rate. Addresses keep their low 48 bits; a range outside the guest
// window is a fatal stop, never a copy into other host memory.
#pragma once

#include <cstddef>

#include "common/common_types.h"

namespace Core::Memory {

class Memory {
public:
    // Where the byte lives in the device-visible backing; null when the
    // address is not device-visible.
    u8* GetPointerSilent(u64 address) const;
    void RasterizerMarkRegionCached(u64 address, u64 size, bool cached);

    bool ReadBlock(u64 address, void* destination, std::size_t size) const;
    bool ReadBlockUnsafe(u64 address, void* destination, std::size_t size) const;
    bool WriteBlock(u64 address, const void* source, std::size_t size);
    bool WriteBlockUnsafe(u64 address, const void* source, std::size_t size);
    bool WriteBlockCached(u64 address, const void* source, std::size_t size);
    bool ZeroBlock(u64 address, std::size_t size);

    // Whether every byte of the range lies in mapped guest memory.
    bool IsMapped(u64 address, std::size_t size) const;

    u8* GetSpan(u64 address, std::size_t size);
    const u8* GetSpan(u64 address, std::size_t size) const;
};

} // namespace Core::Memory
