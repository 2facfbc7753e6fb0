// The pixel format a texture descriptor names by its format code, the type
// of each colour component and its sRGB-conversion flag.
#pragma once

#include "video_core/surface.h"
#include "video_core/textures/texture.h"

namespace VideoCommon {

// A combination without a format is reported and answered with
// A8B8G8R8_UNORM.
ZirerOvod::Surface::PixelFormat PixelFormatFromTextureInfo(Tegra::Texture::TextureFormat format,
                                                           Tegra::Texture::ComponentType red,
                                                           Tegra::Texture::ComponentType green,
                                                           Tegra::Texture::ComponentType blue,
                                                           Tegra::Texture::ComponentType alpha,
                                                           bool is_srgb) noexcept;

} // namespace VideoCommon
