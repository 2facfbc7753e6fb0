// CPU decoder of ASTC-compressed textures (two-dimensional footprints from
// 4x4 to 12x12) into RGBA8 texels, spread over the shared "ImageTranscode"
// pool one block row at a time.
#pragma once

#include <array>
#include <span>

#include "common/common_types.h"

namespace Tegra::Texture::ASTC {

// The texels of one block, row-major with a row stride of the block width.
using BlockTexels = std::array<u32, 144>;

// Decodes `depth` slices of `width` x `height` texels from ASTC blocks (16
// bytes each, row-major, slice after slice) into RGBA8 texels (R in the low
// byte), rows packed, slice after slice. Sizes are the caller's: the input
// holds 16 * ceil(width / block_width) * ceil(height / block_height) * depth
// bytes, the output width * height * depth * 4. Returns when every slice is
// done; must not be called from an "ImageTranscode" thread.
void Decompress(std::span<const u8> data, u32 width, u32 height, u32 depth, u32 block_width, u32 block_height,
                std::span<u8> output);

// Decodes one 16-byte block into the first block_width * block_height
// entries of `texels`. Illegal blocks decode to zeros.
void DecompressBlock(std::span<const u8, 16> block, u32 block_width, u32 block_height, BlockTexels& texels);

} // namespace Tegra::Texture::ASTC
