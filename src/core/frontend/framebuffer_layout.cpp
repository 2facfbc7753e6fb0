/*
 * Fits the emulated screen into a host window by working in height-over-width ratios, so a larger
 * ratio means a taller picture. DefaultFrameLayout gets the ratio from EmulationAspectRatio,
 * scales the screen to the tighter window side and splits the remaining pixels into two equal
 * borders.
 */
#include "core/frontend/framebuffer_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/assert.h"
#include "common/settings.h"

namespace Layout {

namespace {

// Rounded half away from zero; a size that is not a number (a zero-sized
// window) counts as 0.
u32 RoundToPixels(float value) {
    // The check also keeps infinities and negative values away from lround, whose result would not
    // fit a u32.
    if (!std::isfinite(value) || value <= 0.0f) {
        return 0;
    }
    return static_cast<u32>(std::lround(value));
}

float Magnitude(u32 value) {
    return static_cast<float>(std::abs(static_cast<s64>(static_cast<s32>(value))));
}

} // namespace

FramebufferLayout DefaultFrameLayout(u32 width, u32 height) {
    ASSERT(width > 0 && height > 0);

    const float window_aspect_ratio = static_cast<float>(height) / static_cast<float>(width);
    const float emulation_aspect_ratio =
        EmulationAspectRatio(Settings::values.aspect_ratio.GetValue(), window_aspect_ratio);

    // The scale is the screen width in pixels, capped by the window's width or by the width its
    // height allows. For 16:9 in 1920x1200 it is min(1920, 2133) = 1920, giving a height of 1080.
    const float scale = std::min(Magnitude(width), Magnitude(height) / emulation_aspect_ratio);
    const u32 screen_width = RoundToPixels(scale);
    const u32 screen_height = RoundToPixels(scale * emulation_aspect_ratio);

    Common::Rectangle<u32> screen;
    if (emulation_aspect_ratio > window_aspect_ratio) {
        // The window is wider than the emulated screen.
        screen.left = width > screen_width ? (width - screen_width) / 2 : 0;
        screen.right = screen.left + screen_width;
        screen.top = 0;
        screen.bottom = screen_height;
    } else {
        // The comparison keeps the unsigned subtraction from wrapping. With 1200 rows and a
        // 1080-row screen, top is 60 and bottom 1140.
        screen.top = height > screen_height ? (height - screen_height) / 2 : 0;
        screen.bottom = screen.top + screen_height;
        screen.left = 0;
        screen.right = screen_width;
    }
    return FramebufferLayout{width, height, screen, false};
}

float EmulationAspectRatio(Settings::AspectRatio aspect, float window_aspect_ratio) {
    switch (aspect) {
    case Settings::AspectRatio::R16_9:
        return 9.0f / 16.0f;
    case Settings::AspectRatio::R4_3:
        return 3.0f / 4.0f;
    case Settings::AspectRatio::R21_9:
        return 9.0f / 21.0f;
    case Settings::AspectRatio::R16_10:
        return 10.0f / 16.0f;
    case Settings::AspectRatio::R32_9:
        return 9.0f / 32.0f;
    case Settings::AspectRatio::Stretch:
        return window_aspect_ratio;
    default:
        return 9.0f / 16.0f;
    }
}

} // namespace Layout
