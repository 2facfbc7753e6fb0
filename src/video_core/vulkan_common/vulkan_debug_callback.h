// The debug-utils messenger that turns validation and driver messages into
// lines of the common log and entries of the GPU log.
#pragma once

#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

vk::DebugUtilsMessenger CreateDebugUtilsCallback(const vk::Instance& instance);

} // namespace Vulkan
