#include "core/frontend/framebuffer_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/assert.h"
#include "common/settings.h"

namespace Layout {
namespace {

// Height over width of the emulated screen; Stretch takes the window's.
float AspectRatio(Settings::AspectRatio aspect, float window_ratio) {
    switch (aspect) {
    case Settings::AspectRatio::R4_3:
        return 3.0f / 4.0f;
    case Settings::AspectRatio::R21_9:
        return 9.0f / 21.0f;
    case Settings::AspectRatio::R16_10:
        return 10.0f / 16.0f;
    case Settings::AspectRatio::R32_9:
        return 9.0f / 32.0f;
    case Settings::AspectRatio::Stretch:
        return window_ratio;
    default:
        return 9.0f / 16.0f;
    }
}

u32 Rounded(float value) { return static_cast<u32>(std::lround(value)); }

} // namespace

FramebufferLayout DefaultFrameLayout(u32 width, u32 height) {
    ASSERT(width > 0 && height > 0);
    const float window_ratio = static_cast<float>(height) / static_cast<float>(width);
    const float ratio = AspectRatio(Settings::values.aspect_ratio.GetValue(), window_ratio);
    const float magnitude_w = static_cast<float>(std::abs(static_cast<s32>(width)));
    const float magnitude_h = static_cast<float>(std::abs(static_cast<s32>(height)));
    const float scale = std::min(magnitude_w, magnitude_h / ratio);
    const u32 screen_w = Rounded(scale);
    const u32 screen_h = Rounded(scale * ratio);
    FramebufferLayout layout{width, height, {}, false};
    if (ratio > window_ratio) {
        const u32 left = (width - screen_w) / 2;
        layout.screen = {left, 0, left + screen_w, screen_h};
    } else {
        const u32 top = (height - screen_h) / 2;
        layout.screen = {0, top, screen_w, top + screen_h};
    }
    return layout;
}

} // namespace Layout
