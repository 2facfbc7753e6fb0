// Allocations and frees per second on lavapipe: the sub-allocator against
// plain vkAllocateMemory/vkFreeMemory, in batches of 256 allocations of
// 64 KiB made and then freed.
#include <vector>

#include <benchmark/benchmark.h>

#include "interposer.h"
#include "lavapipe_device.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_sub_allocator.h"

namespace {

using namespace Vulkan;

// Times rounds of 256 allocations followed by their 256 frees, once through DeviceMemoryAllocator
// and once through direct driver calls. Both benchmarks take the same device from Device(), which
// sets it up on the first call. Sizes and item counts are the same in both, so the two reported
// rates compare directly.
constexpr int kBatch = 256;
constexpr VkDeviceSize kSize = 64 * 1024;

// The loader pointed at lavapipe alone, then a device without validation.
VkBench::LavapipeDevice& Device() {
    // The comma operator runs UseLavapipeOnly before OpenLibrary. As function statics, both
    // objects are made once, and the library is destroyed after the device built on it.
    static const auto library = (VkBench::UseLavapipeOnly(), OpenLibrary());
    static VkBench::LavapipeDevice lavapipe(*library, VK_API_VERSION_1_1, false);
    return lavapipe;
}

void SubAllocator(benchmark::State& state) {
    VkBench::LavapipeDevice& lvp = Device();
    // Made outside the timed loop, so its setup is not measured and what it keeps between rounds
    // is part of the result.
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
    // Allocations and frees both count as items: 256 * 2 = 512 for a full iteration.
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

void PlainAllocateMemory(benchmark::State& state) {
    VkBench::LavapipeDevice& lvp = Device();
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
