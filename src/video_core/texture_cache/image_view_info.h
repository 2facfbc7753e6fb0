// The key of an image view: its kind, format, subresource range and the
// four swizzle sources. Views made from explicit parameters (render
// targets, internal copies) have all four swizzle bytes 0xFF, which reads
// as the identity swizzle.
#pragma once

#include <array>

#include "common/common_types.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/types.h"
#include "video_core/textures/texture.h"

namespace VideoCommon {

struct ImageViewInfo {
    static constexpr u8 RENDER_TARGET_SWIZZLE = 0xFF;

    explicit ImageViewInfo() noexcept = default;
    explicit ImageViewInfo(ImageViewType type_, ZirerOvod::Surface::PixelFormat format_,
                           SubresourceRange range_ = {}) noexcept
        : type{type_}, format{format_}, range{range_} {}
    // The view a texture descriptor names, from its first layer on (0 for
    // texel buffers).
    explicit ImageViewInfo(const Tegra::Texture::TICEntry& config, s32 base_layer) noexcept;

    [[nodiscard]] bool IsRenderTarget() const noexcept {
        return x_source == RENDER_TARGET_SWIZZLE && y_source == RENDER_TARGET_SWIZZLE &&
               z_source == RENDER_TARGET_SWIZZLE && w_source == RENDER_TARGET_SWIZZLE;
    }

    [[nodiscard]] std::array<u8, 4> Swizzle() const noexcept {
        return {x_source, y_source, z_source, w_source};
    }

    bool operator==(const ImageViewInfo&) const noexcept = default;

    ImageViewType type{};
    ZirerOvod::Surface::PixelFormat format{};
    SubresourceRange range;
    u8 x_source = RENDER_TARGET_SWIZZLE;
    u8 y_source = RENDER_TARGET_SWIZZLE;
    u8 z_source = RENDER_TARGET_SWIZZLE;
    u8 w_source = RENDER_TARGET_SWIZZLE;
};

} // namespace VideoCommon
