// One display layer handed to composition.
#pragma once

#include "common/common_types.h"

namespace Service::android {
enum class PixelFormat : u32 {
    NoFormat = 0,
    Rgba8888 = 1,
    Rgbx8888 = 2,
    Bgr888 = 3,
    Rgb565 = 4,
    Bgra8888 = 5,
};
enum class BufferTransformFlags : u32 {
    Unset = 0,
};
} // namespace Service::android

namespace Tegra {

struct FramebufferConfig {
    u64 address{}; // device address
    u32 offset{};
    u32 width{};
    u32 height{};
    u32 stride{};
    Service::android::PixelFormat pixel_format{};
    Service::android::BufferTransformFlags transform_flags{};
    // Source crop rectangle (left, top, right, bottom).
    u32 crop_left{};
    u32 crop_top{};
    u32 crop_right{};
    u32 crop_bottom{};
    // 0 opaque.
    u32 blending{};
};

} // namespace Tegra
