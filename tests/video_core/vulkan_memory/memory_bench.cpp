// Allocations and frees per second on lavapipe: the sub-allocator against
// plain vkAllocateMemory/vkFreeMemory, in batches of 256 allocations of
// 64 KiB made and then freed.
#include <vector>

#include <benchmark/benchmark.h>

#include "interposer.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_sub_allocator.h"

namespace {

using namespace Vulkan;

constexpr int kBatch = 256;
constexpr VkDeviceSize kSize = 64 * 1024;

struct Lavapipe {
    Lavapipe() {
        VkBench::UseLavapipeOnly();
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_1,
                                  Core::Frontend::WindowSystemType::Headless, false);
        physical = vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld);
        static constexpr float priority = 1.0f;
        const VkDeviceQueueCreateInfo queue_ci{
            .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .queueFamilyIndex = 0,
            .queueCount = 1,
            .pQueuePriorities = &priority,
        };
        static_cast<vk::InstanceDispatch&>(device_dld) = dld;
        device = vk::Device::Create(physical, queue_ci, {}, nullptr, device_dld);
    }
    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    vk::PhysicalDevice physical;
    vk::DeviceDispatch device_dld;
    vk::Device device;
};

Lavapipe& Device() {
    static Lavapipe lavapipe;
    return lavapipe;
}

void SubAllocator(benchmark::State& state) {
    Lavapipe& lvp = Device();
    DeviceMemoryAllocator allocator(lvp.device, lvp.physical, false);
    const AllocationCreateInfo info{.usage = AllocationMemoryUsage::AutoPreferDevice};
    std::vector<Allocation> allocations(kBatch);
    for (auto _ : state) {
        for (Allocation& allocation : allocations) {
            if (allocator.AllocateMemory({kSize, 256, ~0u}, info, ResourceKind::Unknown,
                                         &allocation) != VK_SUCCESS) {
                state.SkipWithError("allocation failed");
                return;
            }
        }
        for (const Allocation allocation : allocations) {
            allocator.FreeMemory(allocation);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

void PlainAllocateMemory(benchmark::State& state) {
    Lavapipe& lvp = Device();
    const VkMemoryAllocateInfo info{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
        .pNext = nullptr,
        .allocationSize = kSize,
        .memoryTypeIndex = 0,
    };
    std::vector<VkDeviceMemory> memories(kBatch);
    for (auto _ : state) {
        for (VkDeviceMemory& memory : memories) {
            if (lvp.device_dld.vkAllocateMemory(*lvp.device, &info, nullptr, &memory) !=
                VK_SUCCESS) {
                state.SkipWithError("allocation failed");
                return;
            }
        }
        for (const VkDeviceMemory memory : memories) {
            lvp.device_dld.vkFreeMemory(*lvp.device, memory, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

BENCHMARK(SubAllocator);
BENCHMARK(PlainAllocateMemory);

} // namespace

BENCHMARK_MAIN();
