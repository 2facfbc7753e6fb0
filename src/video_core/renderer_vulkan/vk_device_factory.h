#pragma once

#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// The device on the physical device the "vulkan_device" setting picks (in
// the wrapper's order of preference). Throws vk::Exception with
// VK_ERROR_INITIALIZATION_FAILED for an index outside the list, and what
// the device constructor throws.
Device CreateDevice(const vk::Instance& instance, const vk::InstanceDispatch& dld,
                    VkSurfaceKHR surface);

} // namespace Vulkan
