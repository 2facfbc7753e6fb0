// CPU conversion of unswizzled guest data into a format the host takes:
// ASTC to RGBA8 (or re-encoded BC1/BC3, by the astc_decompression setting)
// and BCn to plain formats, level by level.
#pragma once

#include <span>

#include "common/common_types.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/image_swizzle.h"

namespace VideoCommon {

// `input` is the packed data UnswizzleImage produced with its copies, one
// per level; `output` is CalculateConvertedSizeBytes(info) long. Rewrites
// the copies to describe the converted data: levels tightly packed one
// after another, rows exactly the level's width long.
void ConvertImage(std::span<const u8> input, const ImageInfo& info, std::span<u8> output,
                  std::span<BufferImageCopy> copies);

} // namespace VideoCommon
