#pragma once

#include <span>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;

// A shader module from SPIR-V words; throws vk::Exception on failure.
vk::ShaderModule BuildShader(const Device& device, std::span<const u32> code);

} // namespace Vulkan
