/*
 * Turns framebuffer points into touch positions using the layout stored by the latest
 * UpdateCurrentFramebufferLayout call; MapToTouchScreen clips a point before scaling it.
 */
#include "core/frontend/emu_window.h"

#include <algorithm>

namespace Core::Frontend {

EmuWindow::EmuWindow() = default;
EmuWindow::~EmuWindow() = default;

void EmuWindow::UpdateCurrentFramebufferLayout(u32 width, u32 height) {
    framebuffer_layout = Layout::DefaultFrameLayout(width, height);
}

std::pair<u32, u32> EmuWindow::ClipToTouchScreen(u32 new_x, u32 new_y) const {
    const auto& screen = framebuffer_layout.screen;
    // Raised to the left and top edges first, then lowered to the last pixel.
    new_x = std::max(new_x, screen.left);
    // The right edge is exclusive, so the last column inside is right - 1.
    new_x = std::min(new_x, screen.right - 1);
    new_y = std::max(new_y, screen.top);
    new_y = std::min(new_y, screen.bottom - 1);
    return {new_x, new_y};
}

std::pair<f32, f32> EmuWindow::MapToTouchScreen(u32 framebuffer_x, u32 framebuffer_y) const {
    // Clipping first keeps the unsigned subtractions below from wrapping and the result under 1:
    // with left 100 and right 500, x 700 becomes 499 and gives 399/400.
    const auto [x, y] = ClipToTouchScreen(framebuffer_x, framebuffer_y);
    const auto& screen = framebuffer_layout.screen;
    return {static_cast<f32>(x - screen.left) / static_cast<f32>(screen.right - screen.left),
            static_cast<f32>(y - screen.top) / static_cast<f32>(screen.bottom - screen.top)};
}

} // namespace Core::Frontend
