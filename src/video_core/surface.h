// Guest surface formats, as far as the renderer's render passes read them.
#pragma once

#include "common/common_types.h"

namespace ZirerOvod::Surface {

enum class PixelFormat : u32 {
    A8B8G8R8_UNORM = 0,
    A8B8G8R8_SNORM = 1,
    A8B8G8R8_SINT = 2,
    A8B8G8R8_UINT = 3,
    R5G6B5_UNORM = 4,
    B5G6R5_UNORM = 5,
    A1R5G5B5_UNORM = 6,
    A2B10G10R10_UNORM = 7,
    A2B10G10R10_UINT = 8,
    R16G16B16A16_FLOAT = 13,
    R32G32B32A32_FLOAT = 40,
    R32_FLOAT = 54,
    B8G8R8A8_UNORM = 98,

    // Depth without stencil.
    D32_FLOAT = 105,
    D16_UNORM = 106,
    X8_D24_UNORM = 107,
    // Stencil only.
    S8_UINT = 108,
    // Depth and stencil.
    D24_UNORM_S8_UINT = 109,
    S8_UINT_D24_UNORM = 110,
    D32_FLOAT_S8_UINT = 111,

    Invalid = 255,
};

enum class SurfaceType : u32 {
    ColorTexture = 0,
    Depth = 1,
    Stencil = 2,
    DepthStencil = 3,
};

constexpr SurfaceType GetFormatType(PixelFormat format) {
    const u32 value = static_cast<u32>(format);
    if (value >= 105 && value <= 107) {
        return SurfaceType::Depth;
    }
    if (value == 108) {
        return SurfaceType::Stencil;
    }
    if (value >= 109 && value <= 111) {
        return SurfaceType::DepthStencil;
    }
    return SurfaceType::ColorTexture;
}

} // namespace ZirerOvod::Surface
