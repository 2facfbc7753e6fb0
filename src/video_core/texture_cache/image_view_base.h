// The backend-independent part of a cached image view; the renderer's view
// derives from it.
#pragma once

#include "common/common_types.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/image_view_info.h"
#include "video_core/texture_cache/types.h"

namespace VideoCommon {

enum class ImageViewFlagBits : u16 {
    EagerDownload = 1 << 0, // the image is written back as soon as it changes
    Strong = 1 << 1,
    SliceOf3D = 1 << 2, // a view of another type over a 3D image's slices
};

constexpr ImageViewFlagBits operator|(ImageViewFlagBits a, ImageViewFlagBits b) noexcept {
    return static_cast<ImageViewFlagBits>(static_cast<u16>(a) | static_cast<u16>(b));
}
constexpr ImageViewFlagBits operator&(ImageViewFlagBits a, ImageViewFlagBits b) noexcept {
    return static_cast<ImageViewFlagBits>(static_cast<u16>(a) & static_cast<u16>(b));
}
constexpr ImageViewFlagBits& operator|=(ImageViewFlagBits& a, ImageViewFlagBits b) noexcept {
    return a = a | b;
}

struct NullImageViewParams {};

struct ImageViewBase {
    explicit ImageViewBase(const ImageViewInfo& info, const ImageInfo& image_info, ImageId image_id,
                           GPUVAddr addr);
    // A texel buffer's view.
    explicit ImageViewBase(const ImageInfo& info, const ImageViewInfo& view_info, GPUVAddr addr);
    explicit ImageViewBase(const NullImageViewParams&);

    [[nodiscard]] bool IsBuffer() const noexcept {
        return type == ImageViewType::Buffer;
    }

    [[nodiscard]] bool HasFlag(ImageViewFlagBits bits) const noexcept {
        return static_cast<u16>(flags & bits) != 0;
    }

    // Whether anisotropic filtering may be applied to samples of this view.
    [[nodiscard]] bool SupportsAnisotropy() const noexcept;

    ImageId image_id{};
    GPUVAddr gpu_addr = 0;
    ZirerOvod::Surface::PixelFormat format{};
    ImageViewType type{};
    SubresourceRange range;
    Extent3D size{0, 0, 0};
    ImageViewFlagBits flags{};
    // Left to the renderer's view.
    u64 invalidation_tick = 0;
    u64 modification_tick = 0;
};

} // namespace VideoCommon
