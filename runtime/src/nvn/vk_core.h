// The layer's one Vulkan instance, surface, device and memory allocator,
// made on first use, and the lock on the Vulkan queue.
#pragma once

#include <memory>
#include <mutex>

#include "common/dynamic_library.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct VkCore {
    std::shared_ptr<Common::DynamicLibrary> library;
    Vulkan::vk::InstanceDispatch dld;
    Vulkan::vk::Instance instance;
    Vulkan::vk::DebugUtilsMessenger messenger; // reports of the validation layers (RT_VK_VALIDATION)
    Vulkan::vk::SurfaceKHR surface; // null without a window
    std::unique_ptr<Vulkan::Device> device;
    std::unique_ptr<Vulkan::MemoryAllocator> allocator;
};

// The core, made by the first caller (others wait); never destroyed.
VkCore& Vk();

// Serialises every use of the Vulkan queue; taken after a queue's own mutex
// and the display's, never before them.
std::mutex& QueueLock();

// The physical device the core uses, as an index into the loader's order:
// RT_VK_DEVICE when set (a decimal number), else the first device of the
// best type (discrete, integrated, virtual, other). Fatal when the index
// names no device or the variable is no number.
size_t ChoosePhysicalDevice(const Vulkan::vk::Instance& instance, const Vulkan::vk::InstanceDispatch& dld);

} // namespace rt::nvn
