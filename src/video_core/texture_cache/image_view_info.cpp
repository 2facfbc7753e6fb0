/*
 * Translates a texture descriptor into the key under which an image view is looked up. The format
 * and swizzle come straight from the descriptor, while the view type and layer count depend on the
 * texture type, the depth and the base layer. Array forms are tried first, then the plain types.
 */
#include "video_core/texture_cache/image_view_info.h"

#include "common/assert.h"
#include "video_core/texture_cache/texture_descriptor.h"

namespace VideoCommon {

namespace {

using Tegra::Texture::SwizzleSource;
using Tegra::Texture::TextureType;

// The round trip through u8 asserts that no bits of the source are lost, since the key stores one
// byte per component.
u8 CastSwizzle(SwizzleSource source) {
    const u8 casted = static_cast<u8>(source);
    ASSERT(static_cast<SwizzleSource>(casted) == source);
    return casted;
}

} // namespace

ImageViewInfo::ImageViewInfo(const Tegra::Texture::TICEntry& config, s32 base_layer) noexcept
    : format{PixelFormatFromTIC(config)}, x_source{CastSwizzle(config.x_source)},
      y_source{CastSwizzle(config.y_source)}, z_source{CastSwizzle(config.z_source)},
      w_source{CastSwizzle(config.w_source)} {
    range.base = {
        .level = static_cast<s32>(config.res_min_mip_level.Value()),
        .layer = base_layer,
    };
    // One layer is the default that the plain 1D, 2D, 3D and buffer cases keep.
    range.extent.layers = 1;
    // Both level bounds are inclusive, so a minimum of 2 and a maximum of 5 give 4 levels.
    range.extent.levels =
        static_cast<s32>(config.res_max_mip_level.Value()) - static_cast<s32>(config.res_min_mip_level.Value()) + 1;
    const TextureType texture_type = config.texture_type;
    const s32 depth = static_cast<s32>(config.Depth());
    // A non-zero base layer or a depth above one turns plain 2D, cube and 1D types into their
    // array forms. Other types leave this switch and are handled by the next one.
    if (base_layer != 0 || config.depth_minus_one.Value() != 0) {
        switch (texture_type) {
        case TextureType::Texture2D:
            type = ImageViewType::e2DArray;
            range.extent.layers = depth;
            return;
        case TextureType::TextureCubemap:
            type = ImageViewType::CubeArray;
            // Depth counts whole cubes here, and each has six faces: a depth of 3 gives 18 layers.
            range.extent.layers = depth * 6;
            return;
        case TextureType::Texture1D:
            ASSERT(config.Height() == 1);
            type = ImageViewType::e1DArray;
            range.extent.layers = depth;
            return;
        default:
            break;
        }
    }
    switch (texture_type) {
    case TextureType::Texture1D:
        ASSERT(config.Height() == 1);
        ASSERT(config.Depth() == 1);
        type = ImageViewType::e1D;
        return;
    case TextureType::Texture3D:
        type = ImageViewType::e3D;
        return;
    case TextureType::TextureCubemap:
        ASSERT(config.Depth() == 1);
        type = ImageViewType::Cube;
        range.extent.layers = 6;
        return;
    case TextureType::Texture1DArray:
        ASSERT(config.Height() == 1);
        type = ImageViewType::e1DArray;
        range.extent.layers = depth;
        return;
    case TextureType::Texture2DArray:
        type = ImageViewType::e2DArray;
        range.extent.layers = depth;
        return;
    case TextureType::Texture1DBuffer:
        type = ImageViewType::Buffer;
        return;
    case TextureType::TextureCubeArray:
        type = ImageViewType::CubeArray;
        range.extent.layers = depth * 6;
        return;
    case TextureType::Texture2D:
    case TextureType::Texture2DNoMipmap:
        ASSERT(config.Depth() == 1);
        // Unnormalized coordinates select a rectangle view; the array cases make no such
        // distinction.
        type = config.normalized_coords ? ImageViewType::e2D : ImageViewType::Rect;
        return;
    }
    // Reached when no case matched; the type then keeps its value-initialized default.
    UNIMPLEMENTED_MSG("Invalid texture_type={}", static_cast<u32>(texture_type));
}

} // namespace VideoCommon
