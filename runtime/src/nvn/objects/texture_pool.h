// NVN texture pools: the layer keeps one host entry per descriptor, a
// snapshot of the texture and view registered there.
#pragma once

#include <cstdint>
#include <optional>

#include "nvn/objects/texture_layout.h"

namespace rt::nvn {

struct TexturePoolSlot {
    TextureState state;
    ViewArg view;
    uint8_t image;      // 1 when registered as an image
    uint8_t registered; // 1 once anything was registered here
};

// The entry at `index` of the texture pool object at `pool`; absent when
// there is no initialised pool there, the index is outside it or nothing was
// registered at it. Never stops the run.
std::optional<TexturePoolSlot> TexturePoolEntry(uint64_t pool, uint32_t index);

// Bytes one descriptor takes in the game's memory pool.
inline constexpr uint64_t kDescriptorBytes = 32;

// Stops the run with `entry`'s do-not-fit message unless `count`
// descriptors at `offset` lie inside the memory pool and in mapped guest
// memory; the pool's storage start.
uint64_t CheckDescriptorRange(const char* entry, uint64_t memory_pool, int64_t offset, int32_t count);

} // namespace rt::nvn
