// The guest's applet capture: a 1280 x 720 image of the composed layers,
// kept in block-linear form for the guest to read.
#pragma once

#include "common/common_types.h"
#include "core/frontend/framebuffer_layout.h"

namespace ZirerOvod::Capture {

inline constexpr u32 LinearWidth = 1280;
inline constexpr u32 LinearHeight = 720;
inline constexpr u32 BytesPerPixel = 4;
// Block height 16 GOBs, block depth 1 (both as log2).
inline constexpr u32 BlockHeight = 4;
inline constexpr u32 BlockDepth = 0;
// 5120 bytes per row for 768 rows (720 rounded up to whole blocks).
inline constexpr std::size_t TiledSize = 0x3C0000;

inline const ::Layout::FramebufferLayout Layout{
    .width = LinearWidth,
    .height = LinearHeight,
    .screen = {0, 0, LinearWidth, LinearHeight},
    .is_srgb = false,
};

} // namespace ZirerOvod::Capture
