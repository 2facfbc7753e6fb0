#pragma once

#include "../vulkan_instance/x_window.h"

namespace VkBench {

// Resizes the window and waits until the server has done it.
void ResizeXWindow(const XWindow& window, unsigned width, unsigned height);

} // namespace VkBench
