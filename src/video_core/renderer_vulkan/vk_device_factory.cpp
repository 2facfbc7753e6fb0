/*
 * Builds the renderer's device from the physical device whose position in the instance's
 * enumeration matches the user's setting.
 */
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/vk_device_factory.h"

namespace Vulkan {

Device CreateDevice(const vk::Instance& instance, const vk::InstanceDispatch& dld,
                    VkSurfaceKHR surface) {
    const std::vector<VkPhysicalDevice> devices = instance.EnumeratePhysicalDevices();
    const u32 index = Settings::values.vulkan_device.GetValue();
    // With two devices only 0 and 1 pass; an empty list rejects any index.
    if (index >= devices.size()) {
        LOG_ERROR(Render_Vulkan, "Invalid device index {}!", index);
        throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    return Device(*instance, vk::PhysicalDevice(devices[index], dld), surface, dld);
}

} // namespace Vulkan
