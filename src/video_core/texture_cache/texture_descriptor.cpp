/*
 * Translates descriptor and image fields into the cache's enums: a TIC's format, component types
 * and sRGB flag together select the pixel format, and a render target's image type selects its
 * view type.
 */
#include "video_core/texture_cache/texture_descriptor.h"

#include "common/assert.h"
#include "video_core/texture_cache/format_lookup_table.h"
#include "video_core/texture_cache/formatter.h"

namespace VideoCommon {

ZirerOvod::Surface::PixelFormat PixelFormatFromTIC(const Tegra::Texture::TICEntry& entry) noexcept {
    return PixelFormatFromTextureInfo(entry.format, entry.r_type, entry.g_type, entry.b_type, entry.a_type,
                                      entry.srgb_conversion);
}

ImageViewType RenderTargetImageViewType(const ImageInfo& info) noexcept {
    switch (info.type) {
    case ImageType::e2D:
        // Six layers give e2DArray, one gives e2D.
        return info.resources.layers > 1 ? ImageViewType::e2DArray : ImageViewType::e2D;
    case ImageType::e3D:
        // A 3D render target is bound slice by slice.
        return ImageViewType::e2DArray;
    case ImageType::Linear:
        return ImageViewType::e2D;
    default:
        // Reached by e1D and Buffer images.
        UNIMPLEMENTED_MSG("Unimplemented image type={}", info.type);
        return ImageViewType::e1D;
    }
}

} // namespace VideoCommon
