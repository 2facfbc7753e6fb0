// A plain lavapipe device for tests below the renderer's device class: an
// instance (with the validation layers and their messenger on request),
// the first physical device and a logical device with one queue of family
// 0, plus the few command-buffer steps and create infos the tests share.
#pragma once

#include "common/dynamic_library.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace VkBench {

// True when the Vulkan loader opens and lavapipe's manifest is installed.
bool HaveLavapipe();

// A logical device with one queue of family 0 on `physical`; `next`
// chains feature structures into the create info.
Vulkan::vk::Device CreateFamilyZeroDevice(VkPhysicalDevice physical,
                                          const Vulkan::vk::InstanceDispatch& dld,
                                          Vulkan::vk::DeviceDispatch& device_dld,
                                          const void* next = nullptr);

struct LavapipeDevice {
    LavapipeDevice(const Common::DynamicLibrary& library, u32 api_version, bool validation,
                   const void* features = nullptr);

    // A primary command buffer of the device's pool, begun for one submit.
    VkCommandBuffer BeginCommands();
    // Submits an ended command buffer to the queue and waits for the device.
    void SubmitAndWait(VkCommandBuffer cmdbuf) const;

    Vulkan::vk::InstanceDispatch dld;
    Vulkan::vk::Instance instance;
    Vulkan::vk::DebugUtilsMessenger messenger;
    Vulkan::vk::PhysicalDevice physical;
    Vulkan::vk::DeviceDispatch device_dld;
    Vulkan::vk::Device device;
    Vulkan::vk::Queue queue;
    Vulkan::vk::CommandPool pool; // made by the first BeginCommands
};

// Submits one command buffer, without semaphores or fence, then waits until
// the device is idle.
void SubmitAndWait(const Vulkan::vk::DeviceDispatch& dld, VkDevice device, VkQueue queue,
                   VkCommandBuffer cmdbuf);

// An exclusive buffer of `size` bytes used as a transfer source.
VkBufferCreateInfo TransferSourceBuffer(VkDeviceSize size);

// An image barrier of every queue family ignored.
VkImageMemoryBarrier ImageBarrier(VkImage image, const VkImageSubresourceRange& range,
                                  VkAccessFlags src_access, VkAccessFlags dst_access,
                                  VkImageLayout old_layout, VkImageLayout new_layout,
                                  const void* next = nullptr);

} // namespace VkBench
