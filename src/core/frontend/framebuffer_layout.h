// Where the emulated screen sits inside the host window's framebuffer.
#pragma once

#include "common/common_types.h"

namespace Layout {

// Left, top, right, bottom in pixels; right and bottom are exclusive.
struct ScreenRect {
    u32 left{};
    u32 top{};
    u32 right{};
    u32 bottom{};
};

struct FramebufferLayout {
    u32 width{1280};
    u32 height{720};
    ScreenRect screen;
    bool is_srgb{false};
};

// The largest rectangle of the emulated aspect ratio (the aspect_ratio
// setting) that fits the window, centred along the spare dimension.
FramebufferLayout DefaultFrameLayout(u32 width, u32 height);

} // namespace Layout
