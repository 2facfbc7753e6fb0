// Where the emulated screen sits inside the host window's framebuffer.
#pragma once

#include "common/common_types.h"
#include "common/math_util.h"
#include "common/settings_enums.h"

namespace Layout {

struct FramebufferLayout {
    u32 width{1280};
    u32 height{720};
    Common::Rectangle<u32> screen;
    bool is_srgb{false};
};

// The largest rectangle of the emulated aspect ratio (the aspect_ratio
// setting) that fits the window, centred along the spare dimension.
FramebufferLayout DefaultFrameLayout(u32 width, u32 height);

// Height over width of the emulated screen; Stretch takes the window's.
float EmulationAspectRatio(Settings::AspectRatio aspect, float window_aspect_ratio);

} // namespace Layout
