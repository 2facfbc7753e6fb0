// Vulkan format names for the tests' tables: a format's name with its
// underscores dropped and lower-cased ("VK_FORMAT_R8_UNORM" and the C++
// binding's "R8Unorm" both read "r8unorm"; a promoted format's extension
// suffix is dropped).
#pragma once

#include <string>

#include "video_core/vulkan_common/vulkan.h"

namespace VkBench {

std::string NormalizedFormatName(const std::string& name);
std::string NormalizedFormatName(VkFormat format);

} // namespace VkBench
