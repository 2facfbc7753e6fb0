// A scripted device for the memory layer, served by the bench's fake
// driver: its memory and buffer entry points answer from this fake, with the
// memory types, heaps, budget and limits the test sets, and a log of the
// calls. The dispatch table is loaded through the driver's lookups as the
// wrapper loads a real one. Allocations are tracked so that leaks and
// double frees show.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_driver.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace VkBench {

struct FakeMemoryDevice {
    FakeMemoryDevice();
    ~FakeMemoryDevice();
    FakeMemoryDevice(const FakeMemoryDevice&) = delete;
    FakeMemoryDevice& operator=(const FakeMemoryDevice&) = delete;

    static FakeMemoryDevice& Current();

    // Adds a heap, returns its index; adds a type in a heap.
    uint32_t AddHeap(VkDeviceSize size, VkMemoryHeapFlags flags = 0);
    void AddType(VkMemoryPropertyFlags flags, uint32_t heap);

    // Creates the device through the driver (the wrapper loads its entry
    // points); the physical device view over the same table.
    Vulkan::vk::Device MakeDevice();
    Vulkan::vk::PhysicalDevice Physical() const;

    VkPhysicalDeviceMemoryProperties memory{};
    VkPhysicalDeviceLimits limits{};
    // Budget and usage reported through the budget extension, per heap.
    std::vector<VkDeviceSize> heap_budget;
    std::vector<VkDeviceSize> heap_usage;
    // vkAllocateMemory fails with this result for the next N calls.
    VkResult allocate_failure = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    int failing_allocations = 0;
    // Memory requirements every buffer reports.
    VkMemoryRequirements buffer_requirements{65536, 256, ~0u};

    std::mutex mutex;
    std::map<std::string, int> calls;
    std::vector<VkMappedMemoryRange> flushed;
    std::vector<VkMappedMemoryRange> invalidated;
    struct Memory {
        VkDeviceSize size;
        uint32_t type;
        std::unique_ptr<unsigned char[]> backing;
        int map_count;
    };
    std::map<uint64_t, Memory> live;
    std::vector<uint32_t> allocated_types;
    std::atomic<uint64_t> next_handle{0x1000};
    int errors = 0; // double frees, bad unmaps, maps of unknown memory

    FakeDriver driver;
    Vulkan::vk::DeviceDispatch dld{};
};

} // namespace VkBench
