// BC1 and BC3 compression of RGBA8 images on the shared "ImageTranscode"
// pool, four texel rows per job.
#pragma once

#include <span>

#include "common/common_types.h"

namespace Tegra::Texture::BCN {

// `data` holds `depth` layers of `height` rows of `width` RGBA8 texels; the
// output receives ceil(width / 4) * ceil(height / 4) * depth blocks of 8
// (BC1) or 16 (BC3) bytes, block row after block row, layer after layer.
// BC1 turns texels with alpha below 128 into the transparent colour and
// makes the rest opaque; BC3 keeps alpha.
void CompressBC1(std::span<const u8> data, u32 width, u32 height, u32 depth, std::span<u8> output);
void CompressBC3(std::span<const u8> data, u32 width, u32 height, u32 depth, std::span<u8> output);

} // namespace Tegra::Texture::BCN
