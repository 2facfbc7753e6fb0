// One display layer handed to composition.
#pragma once

#include "common/common_types.h"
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
    // 0 opaque.
    u32 blending{};
};

} // namespace Tegra
