/*
 * Fills in the backend-independent state of a view and decides whether anisotropic filtering suits
 * it. An image view takes its format, type and range from the view info and derives its size and
 * flags from the image info. Texel buffers and the null view have constructors of their own that
 * use a one-level, one-layer range.
 */
#include "video_core/texture_cache/image_view_base.h"

#include <algorithm>

#include "common/assert.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/formatter.h"

namespace VideoCommon {

namespace {

using ZirerOvod::Surface::PixelFormat;

// The modulo keeps the shift below 32, as shifting a u32 by 32 or more is undefined. The floor of
// 1 keeps small levels non-empty: an extent of 20 gives 2 at level 3, and at level 5 the shift
// gives 0, so the result is 1.
u32 ShrinkToLevel(u32 extent, s32 level) {
    return std::max(extent >> (static_cast<u32>(level) % 32), 1u);
}

// Formats without anisotropic filtering: single- and two-channel colour
// formats, depth and stencil.
bool ExcludedFromAnisotropy(PixelFormat format) {
    switch (format) {
    case PixelFormat::R8_UNORM:
    case PixelFormat::R8_SNORM:
    case PixelFormat::R8_SINT:
    case PixelFormat::R8_UINT:
    case PixelFormat::BC4_UNORM:
    case PixelFormat::BC4_SNORM:
    case PixelFormat::BC5_UNORM:
    case PixelFormat::BC5_SNORM:
    case PixelFormat::R32G32_FLOAT:
    case PixelFormat::R32G32_SINT:
    case PixelFormat::R32_FLOAT:
    case PixelFormat::R16_FLOAT:
    case PixelFormat::R16_UNORM:
    case PixelFormat::R16_SNORM:
    case PixelFormat::R16_UINT:
    case PixelFormat::R16_SINT:
    case PixelFormat::R16G16_UNORM:
    case PixelFormat::R16G16_FLOAT:
    case PixelFormat::R16G16_UINT:
    case PixelFormat::R16G16_SINT:
    case PixelFormat::R16G16_SNORM:
    case PixelFormat::R8G8_UNORM:
    case PixelFormat::R8G8_SNORM:
    case PixelFormat::R8G8_SINT:
    case PixelFormat::R8G8_UINT:
    case PixelFormat::R32G32_UINT:
    case PixelFormat::R32_UINT:
    case PixelFormat::R32_SINT:
    case PixelFormat::G4R4_UNORM:
    case PixelFormat::D32_FLOAT:
    case PixelFormat::D16_UNORM:
    case PixelFormat::X8_D24_UNORM:
    case PixelFormat::S8_UINT:
    case PixelFormat::D24_UNORM_S8_UINT:
    case PixelFormat::S8_UINT_D24_UNORM:
    case PixelFormat::D32_FLOAT_S8_UINT:
        return true;
    default:
        return false;
    }
}

} // namespace

// The size is that of the view's base level, not of the whole image: a 256x64 image viewed from
// level 2 gets 64x16.
ImageViewBase::ImageViewBase(const ImageViewInfo& info, const ImageInfo& image_info, ImageId image_id_,
                             GPUVAddr addr)
    : image_id{image_id_}, gpu_addr{addr}, format{info.format}, type{info.type}, range{info.range},
      size{
          .width = ShrinkToLevel(image_info.size.width, info.range.base.level),
          .height = ShrinkToLevel(image_info.size.height, info.range.base.level),
          .depth = ShrinkToLevel(image_info.size.depth, info.range.base.level),
      } {
    ASSERT_MSG(ZirerOvod::Surface::IsViewCompatible(image_info.format, info.format, false, true),
               "Image view format {} is incompatible with image format {}", info.format, image_info.format);
    if (image_info.forced_flush) {
        flags |= ImageViewFlagBits::EagerDownload;
    }
    if (image_info.type == ImageType::e3D && info.type != ImageViewType::e3D) {
        flags |= ImageViewFlagBits::SliceOf3D;
    }
}

// The format comes from the image info; the view info is used just to check the type. Width is
// taken unshrunk, as a buffer has no further levels.
ImageViewBase::ImageViewBase(const ImageInfo& info, const ImageViewInfo& view_info, GPUVAddr addr)
    : image_id{0}, gpu_addr{addr}, format{info.format}, type{ImageViewType::Buffer},
      range{.base = {0, 0}, .extent = {1, 1}}, size{info.size.width, 1, 1} {
    ASSERT_MSG(view_info.type == ImageViewType::Buffer, "Expected texture buffer");
}

// Address, size and flags keep their member defaults, so the null view has a 0x0x0 size and no
// flags.
ImageViewBase::ImageViewBase(const NullImageViewParams&)
    : image_id{0}, format{static_cast<PixelFormat>(0)}, type{ImageViewType::e1D},
      range{.base = {0, 0}, .extent = {1, 1}} {}

// Other view types, and views with a single level, are refused before the format is looked at.
bool ImageViewBase::SupportsAnisotropy() const noexcept {
    const bool is_2d = type == ImageViewType::e2D || type == ImageViewType::e2DArray;
    if (!is_2d || range.extent.levels <= 1) {
        return false;
    }
    return !ExcludedFromAnisotropy(format);
}

} // namespace VideoCommon
