// Stands in for the SMAA pass until it lands: never chosen.
#include "nvn/smaa.h"

#include "rt.h"

namespace rt::nvn {

bool SmaaOn() { return false; }

VkImage SmaaApply(Vulkan::vk::CommandBuffer, u32, const TextureImage&, VkExtent2D) {
    Fatal("nvn: SMAA: the pass is not built yet");
}

} // namespace rt::nvn
