// A scripted physical device served through the fake driver: its API
// version, driver, limits, extensions, features, queue families, memory
// heaps and format support are set by the test, and the feature chain it is
// asked for is recorded.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_driver.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace VkBench {

struct ScriptedGpu {
    ScriptedGpu();
    ~ScriptedGpu();

    uint32_t api_version = VK_API_VERSION_1_3;
    VkDriverId driver = VK_DRIVER_ID_MESA_RADV;
    uint32_t driver_version = 0;
    uint32_t vendor_id = 0x1234;
    uint32_t device_id = 0x5678;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    VkPhysicalDeviceLimits limits{};
    std::vector<std::string> extensions;
    // Every feature member of every asked record reads true, then this may
    // clear some (by sType; the core features under FEATURES_2).
    std::function<void(VkBaseOutStructure*)> patch_features;
    uint32_t min_subgroup_size = 4;
    uint32_t max_subgroup_size = 32;
    bool fast_linking = true;
    std::vector<VkQueueFamilyProperties> families{{VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}}};
    std::vector<bool> present_support{true};
    std::vector<VkMemoryHeap> heaps{{8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}};
    std::vector<VkDeviceSize> heap_budget;
    std::vector<VkDeviceSize> heap_usage;
    // Formats not listed support every feature everywhere.
    std::map<VkFormat, VkFormatProperties> formats;

    // The sTypes of the feature chain of the last query, head first.
    std::vector<VkStructureType> feature_chain;
    // What vkCreateDevice was given.
    std::vector<std::string> device_extensions;
    std::vector<uint32_t> queue_families;
    int destroyed_devices = 0;

    FakeDriver fake;
    Vulkan::vk::InstanceDispatch dld{};
    // The one physical device of the fake.
    Vulkan::vk::PhysicalDevice Physical() const;
    // A surface handle for present tests (only compared, never used).
    static VkSurfaceKHR Surface();
};

} // namespace VkBench
