// The records of texture copies and clears (ops 8, 9, 33 and 34): each
// carries a full copy of the texture's state taken when the game recorded
// it.
#pragma once

#include <cstdint>

#include "nvn/objects/texture_layout.h"

namespace rt::nvn {

// x, y, z offsets and width, height, depth, as the game passes them.
struct CopyRegion {
    int32_t x, y, z;
    int32_t width, height, depth;
};
static_assert(sizeof(CopyRegion) == 24);

// Op 8 (buffer to texture) and op 33 (texture to buffer).
struct CopyBufferToTextureRecord {
    uint64_t buffer;
    TextureState texture;
    ViewArg view;
    CopyRegion region;
    uint32_t flags;
    uint32_t zero;
};
static_assert(sizeof(CopyBufferToTextureRecord) == 184);

// Op 9.
struct ClearTextureRecord {
    TextureState texture;
    ViewArg view;
    CopyRegion region;
    uint32_t colour[4]; // float, signed or unsigned words as the game gave them
    uint32_t mask;
    uint32_t zero;
};
static_assert(sizeof(ClearTextureRecord) == 192);

// Op 34.
struct CopyTextureToTextureRecord {
    TextureState source;
    ViewArg source_view;
    CopyRegion source_region;
    TextureState destination;
    ViewArg destination_view;
    CopyRegion destination_region;
    uint32_t flags;
    uint32_t zero;
};
static_assert(sizeof(CopyTextureToTextureRecord) == 344);

} // namespace rt::nvn
