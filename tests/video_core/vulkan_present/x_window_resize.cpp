// Resizing the test window (Xlib kept out of the tests' units).
#include <X11/Xlib.h>

#include "x_window_resize.h"

namespace VkBench {

void ResizeXWindow(const XWindow& window, unsigned width, unsigned height) {
    auto* display = static_cast<Display*>(window.display);
    XResizeWindow(display, reinterpret_cast<Window>(window.window), width, height);
    XSync(display, False);
}

} // namespace VkBench
