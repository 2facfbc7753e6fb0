// Eight threads allocate, map, write, flush and free at once through one
// sub-allocator; ThreadSanitizer reports any race, and the fake device
// any leaked, doubly freed or wrongly unmapped memory.
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "fake_memory_device.h"
#include "video_core/vulkan_common/vulkan_sub_allocator.h"

int main() {
    using namespace Vulkan;
    VkBench::FakeMemoryDevice fake;
    // A 4 GiB heap shared by both memory types. The threads hold at most 8 * 64 = 512 allocations
    // of up to 69631 bytes, about 34 MiB requested, so a failed allocation is not an expected
    // outcome.
    const uint32_t heap = fake.AddHeap(VkDeviceSize{1} << 32);
    fake.AddType(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, heap);
    fake.AddType(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, heap);
    {
        // The inner scope destroys the allocator and then the device before the fake's records are
        // read at the end; memory the allocator still held would otherwise count as leaked.
        const vk::Device device = fake.MakeDevice();
        DeviceMemoryAllocator allocator(device, fake.Physical(), false);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // The allocator is shared by reference, while t is copied because the loop goes on
            // changing it.
            threads.emplace_back([&allocator, t] {
                // Seeded with the thread's number: each thread draws the same numbers in every
                // run, and only the interleaving varies.
                std::mt19937 random(static_cast<unsigned>(t));
                // Owned by this thread alone, so no allocation is used by two threads and what
                // they share is the allocator and the device beneath it.
                std::vector<Allocation> mine;
                for (int i = 0; i < 5000; ++i) {
                    // Below 64 live allocations, two draws in three allocate. At 64 the step
                    // always frees, and a draw to free with nothing held does nothing.
                    if (mine.size() < 64 && random() % 3 != 0) {
                        const bool mapped = random() % 2 == 0;
                        const AllocationCreateInfo info{
                            .flags = mapped ? u32{ALLOCATION_CREATE_MAPPED_BIT} : 0u,
                            .usage = AllocationMemoryUsage::AutoPreferDevice,
                        };
                        Allocation allocation = nullptr;
                        // Size from 4096 to 69631 bytes, alignment 256, and a type mask that
                        // allows every memory type.
                        if (allocator.AllocateMemory({4096u + random() % 65536, 256, ~0u}, info,
                                                     ResourceKind::Unknown,
                                                     &allocation) != VK_SUCCESS) {
                            std::abort();
                        }
                        void* data = nullptr;
                        // The preference for device memory may place the allocation in a type the
                        // host can't see, so the property flags are checked before mapping.
                        if (!mapped && random() % 2 == 0 &&
                            allocator.GetMemoryPropertyFlags(allocation) &
                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
                            (void)allocator.MapMemory(allocation, &data);
                            static_cast<unsigned char*>(data)[0] = static_cast<unsigned char>(t);
                            (void)allocator.FlushAllocation(allocation, 0, VK_WHOLE_SIZE);
                            // Each map is undone here, before the allocation joins the list from
                            // which it may be freed.
                            allocator.UnmapMemory(allocation);
                        } else if (mapped) {
                            // An allocation created with the mapped flag already has its pointer,
                            // so this path makes no map or unmap call.
                            data = allocator.GetAllocationInfo(allocation).mapped_data;
                            static_cast<unsigned char*>(data)[1] = static_cast<unsigned char>(t);
                        }
                        mine.push_back(allocation);
                    } else if (!mine.empty()) {
                        const std::size_t index = random() % mine.size();
                        allocator.FreeMemory(mine[index]);
                        // The last entry fills the gap, which avoids shifting the rest; order in
                        // the list doesn't matter. If the freed entry is the last one, it is
                        // copied onto itself and then dropped.
                        mine[index] = mine.back();
                        mine.pop_back();
                    }
                }
                for (const Allocation allocation : mine) {
                    allocator.FreeMemory(allocation);
                }
            });
        }
        // Every thread has to finish before the scope ends, since they all use the allocator by
        // reference.
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    if (!fake.live.empty() || fake.errors != 0) {
        std::fprintf(stderr, "%zu memory objects leaked, %d errors\n", fake.live.size(),
                     fake.errors);
        return 1;
    }
    return 0;
}
