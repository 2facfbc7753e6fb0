// Device-memory sub-allocator: picks a memory type for a request, carves
// allocations out of large blocks of device memory (honouring alignment and
// bufferImageGranularity), gives large resources memory of their own, and
// keeps host mappings reference-counted per block so that no user can undo
// a mapping another user still reads through. One lock guards everything:
// its users live on many threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// Request flags (values fixed: callers store and compare them).
enum AllocationCreateFlagBits : u32 {
    ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,
    ALLOCATION_CREATE_MAPPED_BIT = 0x4,
    ALLOCATION_CREATE_WITHIN_BUDGET_BIT = 0x100,
    ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT = 0x400,
    ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT = 0x800,
};

// Where the memory should live when the flags leave a choice.
enum class AllocationMemoryUsage : u32 {
    Auto = 7,
    AutoPreferDevice = 8,
    AutoPreferHost = 9,
};

struct AllocationCreateInfo {
    u32 flags = 0;
    AllocationMemoryUsage usage = AllocationMemoryUsage::Auto;
    VkMemoryPropertyFlags required_flags = 0;
    VkMemoryPropertyFlags preferred_flags = 0;
    // Memory types allowed, bit i for type i; 0 allows every type.
    u32 memory_type_bits = 0;
};

struct AllocationInfo {
    u32 memory_type = 0;
    VkDeviceMemory device_memory = nullptr;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    // The persistent mapping (null unless made with the mapped flag).
    void* mapped_data = nullptr;
};

struct HeapBudget {
    // Bytes of device memory this allocator holds in the heap (blocks and
    // dedicated allocations) and bytes handed out of them.
    VkDeviceSize block_bytes = 0;
    VkDeviceSize allocation_bytes = 0;
    // Whole-process usage and budget: from the budget extension when on,
    // else our own block bytes and the heap size.
    VkDeviceSize usage = 0;
    VkDeviceSize budget = 0;
};

// What a sub-allocation holds memory for; blocks are kept apart by kind
// when the device's bufferImageGranularity could make neighbours alias.
enum class ResourceKind : u8 { Unknown, Linear, Optimal };

struct SubAllocation;
using Allocation = SubAllocation*;

class DeviceMemoryAllocator {
public:
    // `memory_budget` tells that VK_EXT_memory_budget is enabled on the
    // device. The dispatch table must hold the device's memory entries.
    DeviceMemoryAllocator(const vk::Device& device, vk::PhysicalDevice physical_device,
                          bool memory_budget);
    // Frees every block still held.
    ~DeviceMemoryAllocator();
    DeviceMemoryAllocator(const DeviceMemoryAllocator&) = delete;
    DeviceMemoryAllocator& operator=(const DeviceMemoryAllocator&) = delete;

    VkResult AllocateMemory(const VkMemoryRequirements& requirements,
                            const AllocationCreateInfo& info, ResourceKind kind, Allocation* out);
    VkResult AllocateMemoryForBuffer(VkBuffer buffer, const AllocationCreateInfo& info,
                                     Allocation* out);
    VkResult AllocateMemoryForImage(VkImage image, VkImageTiling tiling,
                                    const AllocationCreateInfo& info, Allocation* out);
    // Creates the resource, allocates and binds; nothing survives a failure.
    VkResult CreateBuffer(const VkBufferCreateInfo& buffer_ci, const AllocationCreateInfo& info,
                          VkBuffer* buffer, Allocation* out);
    VkResult CreateImage(const VkImageCreateInfo& image_ci, const AllocationCreateInfo& info,
                         VkImage* image, Allocation* out);
    VkResult BindBufferMemory(Allocation allocation, VkBuffer buffer);
    VkResult BindImageMemory(Allocation allocation, VkImage image);
    // Destroy the resource and free its memory; null arguments are skipped.
    void DestroyBuffer(VkBuffer buffer, Allocation allocation);
    void DestroyImage(VkImage image, Allocation allocation);
    void FreeMemory(Allocation allocation);

    // Explicit mappings, counted per allocation: an Unmap without its Map
    // does nothing, and the persistent mapping is never undone by them.
    VkResult MapMemory(Allocation allocation, void** data);
    void UnmapMemory(Allocation allocation);
    // Range relative to the allocation (VK_WHOLE_SIZE: to its end), widened
    // to nonCoherentAtomSize; coherent memory makes no call.
    VkResult FlushAllocation(Allocation allocation, VkDeviceSize offset, VkDeviceSize size);
    VkResult InvalidateAllocation(Allocation allocation, VkDeviceSize offset, VkDeviceSize size);

    AllocationInfo GetAllocationInfo(Allocation allocation) const;
    VkMemoryPropertyFlags GetMemoryPropertyFlags(Allocation allocation) const;
    std::vector<HeapBudget> GetHeapBudgets() const;
    const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const {
        return memory_properties;
    }
    // Blocks of shared memory held now (dedicated allocations not counted).
    std::size_t BlockCount() const;
    // The memory type a request would try first, or -1 when none fits.
    s32 FindMemoryTypeIndex(u32 type_bits, const AllocationCreateInfo& info) const;

private:
    struct Block;

    std::vector<u32> CandidateTypes(u32 type_bits, const AllocationCreateInfo& info) const;
    VkResult AllocateLocked(const VkMemoryRequirements& requirements,
                            const AllocationCreateInfo& info, ResourceKind kind, Allocation* out);
    VkResult AllocateFromType(u32 type, const VkMemoryRequirements& requirements,
                              const AllocationCreateInfo& info, ResourceKind kind,
                              Allocation* out);
    VkResult AllocateDedicated(u32 type, VkDeviceSize size, const AllocationCreateInfo& info,
                               Allocation* out);
    Block* CreateBlock(u32 type, ResourceKind kind, VkDeviceSize min_size, bool within_budget,
                       VkResult* result);
    bool FitsBudget(u32 heap, VkDeviceSize size) const;
    VkDeviceSize PreferredBlockSize(u32 type) const;
    VkResult MapBlock(Block& block);
    void UnmapBlock(Block& block);
    void FreeLocked(Allocation allocation);
    VkResult SyncRange(Allocation allocation, VkDeviceSize offset, VkDeviceSize size, bool flush);

    VkDevice device;
    const vk::DeviceDispatch* dld;
    vk::PhysicalDevice physical_device;
    bool memory_budget;
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkDeviceSize buffer_image_granularity = 1;
    VkDeviceSize non_coherent_atom_size = 1;

    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<VkDeviceSize> heap_block_bytes;
    std::vector<VkDeviceSize> heap_allocation_bytes;
};

} // namespace Vulkan
