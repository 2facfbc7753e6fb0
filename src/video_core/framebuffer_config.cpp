/*
 * Turns a layer's crop in pixels into texture coordinates by choosing the edges, exchanging them
 * for mirroring and dividing by the texture size.
 */
#include "video_core/framebuffer_config.h"

#include <utility>

#include "common/assert.h"

namespace Tegra {

Common::Rectangle<f32> NormalizeCrop(const FramebufferConfig& framebuffer, u32 texture_width, u32 texture_height) {
    constexpr u32 flip_horizontal = 1;
    constexpr u32 flip_vertical = 2;
    // Equal edges count as empty, so a zeroed crop of a 1280x720 layer in a 1280x1024 texture
    // gives 0, 0, 1, 0.703125.
    const bool empty = framebuffer.crop_left == framebuffer.crop_right ||
                       framebuffer.crop_top == framebuffer.crop_bottom;
    f32 left = empty ? 0.0f : static_cast<f32>(framebuffer.crop_left);
    f32 top = empty ? 0.0f : static_cast<f32>(framebuffer.crop_top);
    f32 right = static_cast<f32>(empty ? framebuffer.width : framebuffer.crop_right);
    f32 bottom = static_cast<f32>(empty ? framebuffer.height : framebuffer.crop_bottom);
    // Left may exceed right in the result: mirroring 0 to 640 in a 1280 wide texture gives left
    // 0.5, right 0.
    if ((framebuffer.transform_flags & flip_horizontal) != 0) {
        std::swap(left, right);
    }
    if ((framebuffer.transform_flags & flip_vertical) != 0) {
        std::swap(top, bottom);
    }
    const u32 unsupported = framebuffer.transform_flags & ~(flip_horizontal | flip_vertical);
    if (unsupported != 0) {
        UNIMPLEMENTED_MSG("Unsupported framebuffer_transform_flags={}", unsupported);
    }
    const f32 width = static_cast<f32>(texture_width);
    const f32 height = static_cast<f32>(texture_height);
    return {left / width, top / height, right / width, bottom / height};
}

} // namespace Tegra
