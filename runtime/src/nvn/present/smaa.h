#pragma once

#include <vulkan/vulkan.h>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct TextureImage;

// True when the player chose SMAA anti-aliasing (RT_AA=smaa); decided once.
bool SmaaOn();

// Records the SMAA passes over `input` (GENERAL layout) at `extent` into
// `cmd` and returns frame slot `slot`'s output image (GENERAL layout).
VkImage SmaaApply(Vulkan::vk::CommandBuffer cmd, u32 slot, const TextureImage& input,
                  VkExtent2D extent);

} // namespace rt::nvn
