/*
 * Builds a bare Vulkan setup through the project's own wrappers: instance, optional debug
 * messenger, first physical device, logical device and queue, in that order because each step
 * needs the one before. Two dispatch tables run through it: the instance table is filled first and
 * then seeds the device table. Tests record into a buffer from BeginCommands, end it themselves
 * and pass it to SubmitAndWait, which returns once the device is idle. The remaining functions
 * fill in create infos and barriers and touch no state.
 */
#include "interposer.h"
#include "lavapipe_device.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace VkBench {

using namespace Vulkan;

bool HaveLavapipe() {
    return OpenLibrary()->IsOpen() && !LavapipeManifest().empty();
}

vk::Device CreateFamilyZeroDevice(VkPhysicalDevice physical, const vk::InstanceDispatch& dld,
                                  vk::DeviceDispatch& device_dld, const void* next) {
    static constexpr float priority = 1.0f;
    const VkDeviceQueueCreateInfo queue_ci{
        .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .queueFamilyIndex = 0,
        .queueCount = 1,
        .pQueuePriorities = &priority,
    };
    // The device table derives from the instance table and is the only table Create receives, so
    // the instance-level entry points must be copied into it first.
    static_cast<vk::InstanceDispatch&>(device_dld) = dld;
    return vk::Device::Create(physical, queue_ci, {}, next, device_dld);
}

LavapipeDevice::LavapipeDevice(const Common::DynamicLibrary& library, u32 api_version,
                               bool validation, const void* features) {
    instance = CreateInstance(library, dld, api_version,
                              Core::Frontend::WindowSystemType::Headless, validation);
    if (validation) {
        messenger = CreateDebugUtilsCallback(instance);
    }
    // at(0) throws when no physical device is reported, so the constructor stops here instead of
    // going on with a bad handle.
    const VkPhysicalDevice first = instance.EnumeratePhysicalDevices().at(0);
    physical = vk::PhysicalDevice(first, dld);
    device = CreateFamilyZeroDevice(first, dld, device_dld, features);
    queue = device.GetQueue(0);
}

VkCommandBuffer LavapipeDevice::BeginCommands() {
    // The pool has no reset flag, so its buffers cannot be reset one by one. Each call allocates a
    // new buffer, which stays allocated until the pool is destroyed.
    if (!pool) {
        pool = device.CreateCommandPool({
            .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .queueFamilyIndex = 0,
        });
    }
    const VkCommandBufferAllocateInfo allocate{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
        .pNext = nullptr,
        .commandPool = *pool,
        .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
        .commandBufferCount = 1,
    };
    VkCommandBuffer cmdbuf = nullptr;
    vk::Check(device_dld.vkAllocateCommandBuffers(*device, &allocate, &cmdbuf));
    const VkCommandBufferBeginInfo begin{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .pNext = nullptr,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
        .pInheritanceInfo = nullptr,
    };
    vk::Check(device_dld.vkBeginCommandBuffer(cmdbuf, &begin));
    return cmdbuf;
}

void LavapipeDevice::SubmitAndWait(VkCommandBuffer cmdbuf) const {
    // The qualification is needed: inside the class the plain name finds this one-argument member,
    // not the free function.
    VkBench::SubmitAndWait(device_dld, *device, *queue, cmdbuf);
}

void SubmitAndWait(const vk::DeviceDispatch& dld, VkDevice device, VkQueue queue,
                   VkCommandBuffer cmdbuf) {
    const VkSubmitInfo submit{
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .pNext = nullptr,
        .waitSemaphoreCount = 0,
        .pWaitSemaphores = nullptr,
        .pWaitDstStageMask = nullptr,
        .commandBufferCount = 1,
        .pCommandBuffers = &cmdbuf,
        .signalSemaphoreCount = 0,
        .pSignalSemaphores = nullptr,
    };
    // No fence is passed. The idle wait below covers the submission instead, so afterwards the
    // command buffer is no longer pending and what it used may be destroyed.
    vk::Check(dld.vkQueueSubmit(queue, 1, &submit, nullptr));
    vk::Check(dld.vkDeviceWaitIdle(device));
}

VkBufferCreateInfo TransferSourceBuffer(VkDeviceSize size) {
    return VkBufferCreateInfo{
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .size = size,
        .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
    };
}

// Ignoring both queue families means the barrier transfers no ownership. It holds only access
// masks and layouts; the caller gives the pipeline stages when recording it.
VkImageMemoryBarrier ImageBarrier(VkImage image, const VkImageSubresourceRange& range,
                                  VkAccessFlags src_access, VkAccessFlags dst_access,
                                  VkImageLayout old_layout, VkImageLayout new_layout,
                                  const void* next) {
    return VkImageMemoryBarrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = next,
        .srcAccessMask = src_access,
        .dstAccessMask = dst_access,
        .oldLayout = old_layout,
        .newLayout = new_layout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = range,
    };
}

} // namespace VkBench
