// CPU decompression of one level of a BCn image into the plain format the
// host takes instead (RGBA8, R8, RG8 or RGBA16F).
#pragma once

#include <span>

#include "common/common_types.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_swizzle.h"

namespace VideoCommon {

// Decodes the level that `copy` describes: its layers (and 3D slices) one
// after another, each image ceil(height / 4) block rows of
// buffer_row_length / 4 blocks in, width x height texels out, packed.
// Formats that are not BCn are logged and leave the output as it was.
void DecompressBCn(std::span<const u8> input, std::span<u8> output, BufferImageCopy& copy,
                   ZirerOvod::Surface::PixelFormat format);

} // namespace VideoCommon
