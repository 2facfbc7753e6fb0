#include "core/frontend/emu_window.h"

namespace Core::Frontend {

EmuWindow::EmuWindow() = default;
EmuWindow::~EmuWindow() = default;

void EmuWindow::UpdateCurrentFramebufferLayout(u32 width, u32 height) {
    framebuffer_layout = Layout::DefaultFrameLayout(width, height);
}

} // namespace Core::Frontend
