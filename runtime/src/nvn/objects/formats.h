// The NVN texture formats as storage sees them: bytes per block, block size
// in texels and whether the format is a depth or stencil format.
#pragma once

#include <cstdint>

namespace rt::nvn {

struct FormatInfo {
    uint8_t bytes;        // bytes per block
    uint8_t block_width;  // texels
    uint8_t block_height; // texels
    uint8_t depth_stencil;
};
static_assert(sizeof(FormatInfo) == 4);

// The record of an NVN format number; null for numbers the layer does not
// know (0 and above 156).
const FormatInfo* FindFormat(uint32_t format);

} // namespace rt::nvn
