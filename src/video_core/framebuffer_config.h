// One display layer handed to composition.
#pragma once

#include "common/common_types.h"
#include "common/math_util.h"
#include "core/hle/service/android/pixel_format.h"

namespace Tegra {

struct FramebufferConfig {
    u64 address{}; // device address
    u32 offset{};
    u32 width{};
    u32 height{};
    u32 stride{};
    Service::android::PixelFormat pixel_format{};
    u32 transform_flags{};
    // Source crop rectangle (left, top, right, bottom).
    u32 crop_left{};
    u32 crop_top{};
    u32 crop_right{};
    u32 crop_bottom{};
    // 0 opaque, 1 premultiplied alpha, 2 coverage.
    u32 blending{};
};

// The crop rectangle as texture coordinates over a texture of the given
// size: the whole framebuffer when the crop is empty in either direction,
// mirrored by transform bits 0 (horizontal) and 1 (vertical).
Common::Rectangle<f32> NormalizeCrop(const FramebufferConfig& framebuffer, u32 texture_width, u32 texture_height);

} // namespace Tegra
