// Makes the presentation surface of the host window.
#pragma once

#include "core/frontend/emu_window.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// An empty handle for a headless window; throws vk::Exception when no
// surface can be made.
vk::SurfaceKHR CreateSurface(const vk::Instance& instance,
                             const Core::Frontend::EmuWindow::WindowSystemInfo& window_info);

} // namespace Vulkan
