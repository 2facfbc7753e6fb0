// A plain X11 window for surface tests. Kept apart from the tests: Xlib's
// short macro names clash with other headers.
#pragma once

namespace VkBench {

struct XWindow {
    void* display = nullptr; // Display*, null when no X server answered
    void* window = nullptr;  // Window id in a pointer-sized field
};

XWindow OpenXWindow(unsigned width, unsigned height);
void CloseXWindow(const XWindow& window);

} // namespace VkBench
