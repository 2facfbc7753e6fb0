/*
 * Opens and maps a bare X11 window and later closes it along with its display connection, passing
 * both as untyped pointers so that callers need no Xlib header.
 */
#include <X11/Xlib.h>

#include "x_window.h"

namespace VkBench {

XWindow OpenXWindow(unsigned width, unsigned height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return {};
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, window);
    // Waits until the server has handled the requests, so the window exists on return.
    XSync(display, False);
    return {display, reinterpret_cast<void*>(window)};
}

void CloseXWindow(const XWindow& window) {
    // A failed open returns a null display, and then there is nothing to release.
    if (!window.display) {
        return;
    }
    auto* display = static_cast<Display*>(window.display);
    XDestroyWindow(display, reinterpret_cast<Window>(window.window));
    XCloseDisplay(display);
}

} // namespace VkBench
