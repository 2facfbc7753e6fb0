/*
 * Serves memory requests by ranking the memory types that fit and trying each in turn, either
 * cutting a range out of a shared block or making a device allocation for that request alone.
 * Every handle points at its block, and the block list, free ranges, map counts and per-heap byte
 * totals change together under one mutex. Public entry points take that lock once, and the private
 * helpers that touch this state expect it to be held. Freeing runs the same path backwards: map
 * references are dropped, the range is merged back, and the block may be returned to the driver.
 */
#include <algorithm>
#include <bit>

#include "video_core/vulkan_common/vulkan_sub_allocator.h"

namespace Vulkan {

namespace {

// Shared blocks are 256 MiB on heaps above 1 GiB. Smaller heaps use an eighth of the heap instead,
// but at least 1 MiB.
constexpr VkDeviceSize kLargeHeapBlockSize = VkDeviceSize{256} << 20;
constexpr VkDeviceSize kSmallHeapLimit = VkDeviceSize{1} << 30;
constexpr VkDeviceSize kMinBlockSize = VkDeviceSize{1} << 20;
// A fresh block is first tried at its preferred size, then at most this
// many halvings, never below the request.
constexpr int kBlockSizeHalvings = 3;

// Works by division, so the alignment need not be a power of two, and 0 or 1 leaves the value
// alone. AlignUp(100, 256) gives 256, and a value that is already a multiple stays put.
constexpr VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

constexpr VkDeviceSize AlignDown(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment <= 1 ? value : value / alignment * alignment;
}

// Any of these flags means the CPU will touch the memory, which makes host-visible memory a hard
// requirement in CandidateTypes rather than a preference.
bool WantsHostAccess(u32 flags) {
    return (flags & (ALLOCATION_CREATE_MAPPED_BIT | ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT |
                     ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT)) != 0;
}

} // Anonymous namespace

// One VkDeviceMemory object, either shared by many allocations or dedicated to one. Blocks are
// held through unique_ptr, so their addresses stay fixed when the block list grows and the raw
// pointers in the handles remain valid until the block is erased.
struct DeviceMemoryAllocator::Block {
    VkDeviceMemory memory = nullptr;
    VkDeviceSize size = 0;
    u32 type = 0;
    ResourceKind kind = ResourceKind::Unknown;
    // A dedicated block is skipped when looking for room, has no free ranges, and is released as
    // soon as its one allocation is freed.
    bool dedicated = false;
    // Free ranges by offset; neighbours are merged on free.
    std::map<VkDeviceSize, VkDeviceSize> free_ranges;
    // Number of handles pointing into this block. The block may be released only when this reaches
    // zero.
    u32 live_allocations = 0;
    // The block is mapped whole while any user holds a reference.
    u32 map_references = 0;
    // Host address of byte 0 of the block, null while unmapped. An allocation's pointer is this
    // plus its offset.
    u8* mapped = nullptr;
};

// What an Allocation handle points to. It is created with new during allocation and deleted in
// FreeLocked, so a handle must not be used after it has been freed.
struct SubAllocation {
    void* block = nullptr; // DeviceMemoryAllocator::Block
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    // The range taken out of the block, alignment padding included.
    VkDeviceSize range_offset = 0;
    VkDeviceSize range_size = 0;
    // Set when the allocation was made with the mapped flag. It stands for one map reference on
    // the block, separate from those counted in explicit_maps, so that FreeLocked knows exactly
    // how many to give back.
    bool persistent = false;
    u32 explicit_maps = 0;
};

// Heap sizes, memory types and limits are read once here and not written again, which lets some
// const queries run without the lock. The dispatch table is kept by pointer and is still used in
// the destructor, so it has to outlive the allocator.
DeviceMemoryAllocator::DeviceMemoryAllocator(const vk::Device& device_,
                                             vk::PhysicalDevice physical_device_,
                                             bool memory_budget_)
    : device{*device_}, dld{device_.GetDispatch()}, physical_device{physical_device_},
      memory_budget{memory_budget_} {
    memory_properties = physical_device.GetMemoryProperties().memoryProperties;
    const VkPhysicalDeviceLimits limits = physical_device.GetProperties().limits;
    // Clamped to at least 1, so that the "greater than 1" test on granularity and the atom
    // rounding work without a special case for 0.
    buffer_image_granularity = std::max<VkDeviceSize>(limits.bufferImageGranularity, 1);
    non_coherent_atom_size = std::max<VkDeviceSize>(limits.nonCoherentAtomSize, 1);
    heap_block_bytes.assign(memory_properties.memoryHeapCount, 0);
    heap_allocation_bytes.assign(memory_properties.memoryHeapCount, 0);
}

DeviceMemoryAllocator::~DeviceMemoryAllocator() {
    for (const auto& block : blocks) {
        if (block->mapped) {
            dld->vkUnmapMemory(device, block->memory);
        }
        dld->vkFreeMemory(device, block->memory, nullptr);
    }
}

// Returns the usable memory types, best first. A type must be allowed by both the resource and the
// caller and have every required flag; the rest is decided by cost. An empty result means that
// nothing fits.
std::vector<u32> DeviceMemoryAllocator::CandidateTypes(u32 type_bits,
                                                       const AllocationCreateInfo& info) const {
    VkMemoryPropertyFlags required = info.required_flags;
    if (WantsHostAccess(info.flags)) {
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    // A caller mask of 0 means no restriction, so it is turned into all ones before the two masks
    // are combined.
    const u32 allowed = type_bits & (info.memory_type_bits == 0 ? ~0u : info.memory_type_bits);
    struct Candidate {
        u32 cost;
        u32 type;
    };
    std::vector<Candidate> candidates;
    for (u32 type = 0; type < memory_properties.memoryTypeCount; ++type) {
        const VkMemoryPropertyFlags flags = memory_properties.memoryTypes[type].propertyFlags;
        if ((allowed & (1u << type)) == 0 || (flags & required) != required) {
            continue;
        }
        // One point for each preferred flag the type lacks, plus one if it goes against the usage
        // hint. With DEVICE_LOCAL and HOST_VISIBLE preferred and AutoPreferDevice, a type that is
        // only HOST_VISIBLE costs 1 + 1 = 2, while one that is only DEVICE_LOCAL costs 1 and is
        // tried first.
        u32 cost = static_cast<u32>(std::popcount(info.preferred_flags & ~flags));
        const bool device_local = (flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0;
        if (info.usage == AllocationMemoryUsage::AutoPreferDevice && !device_local) {
            ++cost;
        }
        if (info.usage == AllocationMemoryUsage::AutoPreferHost && device_local) {
            ++cost;
        }
        candidates.push_back({cost, type});
    }
    // The sort must be stable: Vulkan orders memory types so that, among otherwise equal ones, the
    // lower index is the better choice, and ties keep that order.
    std::ranges::stable_sort(candidates, {}, &Candidate::cost);
    std::vector<u32> types;
    for (const Candidate& candidate : candidates) {
        types.push_back(candidate.type);
    }
    return types;
}

s32 DeviceMemoryAllocator::FindMemoryTypeIndex(u32 type_bits,
                                               const AllocationCreateInfo& info) const {
    const std::vector<u32> types = CandidateTypes(type_bits, info);
    return types.empty() ? -1 : static_cast<s32>(types.front());
}

VkResult DeviceMemoryAllocator::AllocateMemory(const VkMemoryRequirements& requirements,
                                               const AllocationCreateInfo& info,
                                               ResourceKind kind, Allocation* out) {
    std::scoped_lock lock{mutex};
    return AllocateLocked(requirements, info, kind, out);
}

// Expects the mutex to be held. *out is cleared first, so it stays null on each failure path,
// which CreateBuffer and CreateImage rely on when they clean up.
VkResult DeviceMemoryAllocator::AllocateLocked(const VkMemoryRequirements& requirements,
                                               const AllocationCreateInfo& info,
                                               ResourceKind kind, Allocation* out) {
    *out = nullptr;
    if (requirements.size == 0) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    const std::vector<u32> types = CandidateTypes(requirements.memoryTypeBits, info);
    if (types.empty()) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // Any failure moves on to the next type, so a full heap or a failed mapping can fall back to a
    // costlier type. If all of them fail, the caller gets the error of the last one tried.
    for (const u32 type : types) {
        result = AllocateFromType(type, requirements, info, kind, out);
        if (result == VK_SUCCESS) {
            break;
        }
    }
    return result;
}

// A 256 MiB heap gives 32 MiB blocks; a 4 MiB heap would give 512 KiB, which is raised to 1 MiB.
// AllocateFromType also uses this value to decide when a request is too large to share a block.
VkDeviceSize DeviceMemoryAllocator::PreferredBlockSize(u32 type) const {
    const VkDeviceSize heap_size =
        memory_properties.memoryHeaps[memory_properties.memoryTypes[type].heapIndex].size;
    if (heap_size <= kSmallHeapLimit) {
        return std::max(AlignUp(heap_size / 8, 4096), kMinBlockSize);
    }
    return kLargeHeapBlockSize;
}

// Asks the driver for current figures when the budget extension is on, since other users of the
// heap count too. Otherwise it compares this allocator's own blocks with the heap size.
bool DeviceMemoryAllocator::FitsBudget(u32 heap, VkDeviceSize size) const {
    if (memory_budget) {
        VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
        budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
        physical_device.GetMemoryProperties(&budget);
        const VkDeviceSize usage = budget.heapUsage[heap];
        // The sizes are unsigned, so usage is compared with the budget before subtracting. With
        // usage 300 and budget 200 the difference would wrap to a huge number and let any size
        // pass.
        return usage < budget.heapBudget[heap] && size <= budget.heapBudget[heap] - usage;
    }
    const VkDeviceSize heap_size = memory_properties.memoryHeaps[heap].size;
    return heap_block_bytes[heap] < heap_size && size <= heap_size - heap_block_bytes[heap];
}

// Adds a shared block with one free range covering it all, or returns null with the reason in
// *result. min_size is the smallest block that would still serve the waiting request.
DeviceMemoryAllocator::Block* DeviceMemoryAllocator::CreateBlock(u32 type, ResourceKind kind,
                                                                 VkDeviceSize min_size,
                                                                 bool within_budget,
                                                                 VkResult* result) {
    const u32 heap = memory_properties.memoryTypes[type].heapIndex;
    VkDeviceSize size = PreferredBlockSize(type);
    *result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // On a large heap the sizes tried are 256, 128, 64 and 32 MiB, stopping early once the size
    // drops below min_size. A size that is over budget or refused by the driver leads to the next
    // half, and both continue statements still run the halving step.
    for (int attempt = 0; attempt <= kBlockSizeHalvings && size >= min_size;
         ++attempt, size /= 2) {
        if (within_budget && !FitsBudget(heap, size)) {
            continue;
        }
        const VkMemoryAllocateInfo allocate{
            .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
            .pNext = nullptr,
            .allocationSize = size,
            .memoryTypeIndex = type,
        };
        VkDeviceMemory memory = nullptr;
        *result = dld->vkAllocateMemory(device, &allocate, nullptr, &memory);
        if (*result != VK_SUCCESS) {
            continue;
        }
        auto block = std::make_unique<Block>();
        block->memory = memory;
        block->size = size;
        block->type = type;
        block->kind = kind;
        block->free_ranges.emplace(0, size);
        // Counts the whole block, used or not. FreeLocked must subtract the same size, or the
        // budget check without the extension would drift.
        heap_block_bytes[heap] += size;
        blocks.push_back(std::move(block));
        return blocks.back().get();
    }
    return nullptr;
}

// Makes a block that holds exactly one allocation at offset 0. There are no smaller sizes to fall
// back to, so a budget or driver failure is returned at once and no state has changed by then.
VkResult DeviceMemoryAllocator::AllocateDedicated(u32 type, VkDeviceSize size,
                                                  const AllocationCreateInfo& info,
                                                  Allocation* out) {
    const u32 heap = memory_properties.memoryTypes[type].heapIndex;
    if ((info.flags & ALLOCATION_CREATE_WITHIN_BUDGET_BIT) && !FitsBudget(heap, size)) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    const VkMemoryAllocateInfo allocate{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
        .pNext = nullptr,
        .allocationSize = size,
        .memoryTypeIndex = type,
    };
    VkDeviceMemory memory = nullptr;
    if (const VkResult result = dld->vkAllocateMemory(device, &allocate, nullptr, &memory);
        result != VK_SUCCESS) {
        return result;
    }
    auto block = std::make_unique<Block>();
    block->memory = memory;
    block->size = size;
    block->type = type;
    block->dedicated = true;
    // The block starts with its one user already counted, so the ordinary decrement in FreeLocked
    // brings it to zero and releases it.
    block->live_allocations = 1;
    heap_block_bytes[heap] += size;
    heap_allocation_bytes[heap] += size;
    auto* allocation = new SubAllocation{block.get(), 0, size, 0, size, false, 0};
    blocks.push_back(std::move(block));
    *out = allocation;
    return VK_SUCCESS;
}

VkResult DeviceMemoryAllocator::AllocateFromType(u32 type,
                                                 const VkMemoryRequirements& requirements,
                                                 const AllocationCreateInfo& info,
                                                 ResourceKind kind, Allocation* out) {
    const VkDeviceSize block_size = PreferredBlockSize(type);
    VkResult result = VK_SUCCESS;
    // Requests above half a preferred block get their own memory, as they would leave much of a
    // shared block hard to use. With 256 MiB blocks, 128 MiB is still shared and anything larger
    // is not.
    if ((info.flags & ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) ||
        requirements.size > block_size / 2) {
        result = AllocateDedicated(type, requirements.size, info, out);
    } else {
        // Kinds share blocks only when no granularity can make them alias.
        const ResourceKind block_kind =
            buffer_image_granularity > 1 ? kind : ResourceKind::Unknown;
        const VkDeviceSize alignment = std::max<VkDeviceSize>(requirements.alignment, 1);
        // First fit: takes the lowest free range that can hold the aligned request and puts what
        // is left on either side back. For range offset 100 and size 1024, a request of 512
        // aligned to 256 starts at 256 and ends at 768, leaving free ranges (100, 156) and (768,
        // 356).
        const auto try_block = [&](Block& block) -> SubAllocation* {
            for (auto it = block.free_ranges.begin(); it != block.free_ranges.end(); ++it) {
                // Copied out of the map, because the node is erased before these values are last
                // used.
                const auto [range_offset, range_size] = *it;
                const VkDeviceSize start = AlignUp(range_offset, alignment);
                if (start + requirements.size > range_offset + range_size) {
                    continue;
                }
                block.free_ranges.erase(it);
                const VkDeviceSize end = start + requirements.size;
                if (start > range_offset) {
                    block.free_ranges.emplace(range_offset, start - range_offset);
                }
                if (end < range_offset + range_size) {
                    block.free_ranges.emplace(end, range_offset + range_size - end);
                }
                ++block.live_allocations;
                // The recorded range begins at the aligned start. The gap in front of it was put
                // back into free_ranges above, so freeing must return only the bytes from start to
                // end.
                return new SubAllocation{&block, start, requirements.size, start,
                                         requirements.size, false, 0};
            }
            return nullptr;
        };
        SubAllocation* allocation = nullptr;
        for (const auto& block : blocks) {
            // Type and kind must both match: the type was chosen for its properties, and mixing
            // linear and optimal resources could place them within one granularity page.
            if (!block->dedicated && block->type == type && block->kind == block_kind) {
                allocation = try_block(*block);
                if (allocation) {
                    break;
                }
            }
        }
        if (!allocation) {
            Block* const block =
                CreateBlock(type, block_kind, requirements.size + alignment,
                            (info.flags & ALLOCATION_CREATE_WITHIN_BUDGET_BIT) != 0, &result);
            if (!block) {
                return result;
            }
            // This cannot fail: the new block's free range starts at 0, which suits any alignment,
            // and min_size made it at least as large as the request. The next line dereferences
            // the result on that basis.
            allocation = try_block(*block);
        }
        heap_allocation_bytes[memory_properties.memoryTypes[type].heapIndex] += allocation->size;
        *out = allocation;
    }
    if (result != VK_SUCCESS) {
        return result;
    }
    // Both paths meet here with *out set. The mapped flag also forced a host-visible type in
    // CandidateTypes, which vkMapMemory requires.
    if (info.flags & ALLOCATION_CREATE_MAPPED_BIT) {
        Block& block = *static_cast<Block*>((*out)->block);
        if (const VkResult map_result = MapBlock(block); map_result != VK_SUCCESS) {
            // The lock is already held and the mutex is not recursive, so this calls FreeLocked
            // rather than FreeMemory. persistent is still false at this point, so no map reference
            // is dropped that was never taken.
            FreeLocked(*out);
            *out = nullptr;
            return map_result;
        }
        (*out)->persistent = true;
    }
    return VK_SUCCESS;
}

// Vulkan does not allow a memory object to be mapped twice at once, so the first user maps the
// entire block and later ones only raise the count. A failed map leaves the count unchanged.
VkResult DeviceMemoryAllocator::MapBlock(Block& block) {
    if (block.map_references == 0) {
        void* data = nullptr;
        if (const VkResult result = dld->vkMapMemory(device, block.memory, 0, VK_WHOLE_SIZE, 0,
                                                     &data);
            result != VK_SUCCESS) {
            return result;
        }
        block.mapped = static_cast<u8*>(data);
    }
    ++block.map_references;
    return VK_SUCCESS;
}

void DeviceMemoryAllocator::UnmapBlock(Block& block) {
    if (block.map_references == 0) {
        return;
    }
    if (--block.map_references == 0) {
        dld->vkUnmapMemory(device, block.memory);
        block.mapped = nullptr;
    }
}

// Undoes an allocation in full, including map references its owner still holds. Expects the mutex
// to be held and a non-null handle, which is dead afterwards.
void DeviceMemoryAllocator::FreeLocked(Allocation allocation) {
    Block& block = *static_cast<Block*>(allocation->block);
    if (allocation->persistent) {
        UnmapBlock(block);
    }
    for (; allocation->explicit_maps > 0; --allocation->explicit_maps) {
        UnmapBlock(block);
    }
    const u32 heap = memory_properties.memoryTypes[block.type].heapIndex;
    heap_allocation_bytes[heap] -= allocation->size;
    --block.live_allocations;
    if (!block.dedicated) {
        // Give the range back and merge it with free neighbours.
        VkDeviceSize offset = allocation->range_offset;
        VkDeviceSize size = allocation->range_size;
        // Finds the first free range above the released one; only it and the range before it can
        // touch the released bytes. With (0, 256) and (768, 256) free, releasing offset 256 and
        // size 512 first joins the upper range into (256, 768), then the lower one into (0, 1024).
        auto next = block.free_ranges.lower_bound(offset);
        if (next != block.free_ranges.end() && next->first == offset + size) {
            size += next->second;
            // erase returns the following range, so std::prev(next) below still finds the lower
            // neighbour.
            next = block.free_ranges.erase(next);
        }
        if (next != block.free_ranges.begin()) {
            const auto previous = std::prev(next);
            if (previous->first + previous->second == offset) {
                offset = previous->first;
                size += previous->second;
                block.free_ranges.erase(previous);
            }
        }
        block.free_ranges.emplace(offset, size);
    }
    delete allocation;
    if (block.live_allocations != 0) {
        return;
    }
    // An empty shared block is kept while it is the only one of its type
    // and kind, so that alternating allocate and free does not thrash.
    if (!block.dedicated) {
        // Counts empty blocks only, this one included, since its live count has just reached zero.
        // A result of 1 means no other empty block is in reserve, so this one stays; with 2 it is
        // released and the other remains.
        const auto same = std::ranges::count_if(blocks, [&](const auto& other) {
            return !other->dedicated && other->type == block.type && other->kind == block.kind &&
                   other->live_allocations == 0;
        });
        if (same <= 1) {
            return;
        }
    }
    if (block.mapped) {
        dld->vkUnmapMemory(device, block.memory);
    }
    dld->vkFreeMemory(device, block.memory, nullptr);
    heap_block_bytes[heap] -= block.size;
    // Destroys the Block itself, so it has to come last: the reference is used by each step above.
    std::erase_if(blocks, [&](const auto& other) { return other.get() == &block; });
}

VkResult DeviceMemoryAllocator::AllocateMemoryForBuffer(VkBuffer buffer,
                                                        const AllocationCreateInfo& info,
                                                        Allocation* out) {
    VkMemoryRequirements requirements;
    dld->vkGetBufferMemoryRequirements(device, buffer, &requirements);
    return AllocateMemory(requirements, info, ResourceKind::Linear, out);
}

VkResult DeviceMemoryAllocator::AllocateMemoryForImage(VkImage image, VkImageTiling tiling,
                                                       const AllocationCreateInfo& info,
                                                       Allocation* out) {
    VkMemoryRequirements requirements;
    dld->vkGetImageMemoryRequirements(device, image, &requirements);
    // Only the tiling decides the kind, so linear images may share blocks with buffers.
    const ResourceKind kind =
        tiling == VK_IMAGE_TILING_LINEAR ? ResourceKind::Linear : ResourceKind::Optimal;
    return AllocateMemory(requirements, info, kind, out);
}

// Takes no lock: a block's memory handle and an allocation's offset do not change after creation.
// The handle must stay alive during the call.
VkResult DeviceMemoryAllocator::BindBufferMemory(Allocation allocation, VkBuffer buffer) {
    const Block& block = *static_cast<const Block*>(allocation->block);
    return dld->vkBindBufferMemory(device, buffer, block.memory, allocation->offset);
}

VkResult DeviceMemoryAllocator::BindImageMemory(Allocation allocation, VkImage image) {
    const Block& block = *static_cast<const Block*>(allocation->block);
    return dld->vkBindImageMemory(device, image, block.memory, allocation->offset);
}

VkResult DeviceMemoryAllocator::CreateBuffer(const VkBufferCreateInfo& buffer_ci,
                                             const AllocationCreateInfo& info, VkBuffer* buffer,
                                             Allocation* out) {
    *buffer = nullptr;
    *out = nullptr;
    if (const VkResult result = dld->vkCreateBuffer(device, &buffer_ci, nullptr, buffer);
        result != VK_SUCCESS) {
        *buffer = nullptr;
        return result;
    }
    // This takes and releases the lock inside AllocateMemory, so creating and binding the resource
    // happen outside it.
    VkResult result = AllocateMemoryForBuffer(*buffer, info, out);
    if (result == VK_SUCCESS) {
        result = BindBufferMemory(*out, *buffer);
    }
    if (result != VK_SUCCESS) {
        // Covers both failures: if allocation failed *out is null and only the buffer is
        // destroyed; if binding failed both are released.
        DestroyBuffer(*buffer, *out);
        *buffer = nullptr;
        *out = nullptr;
    }
    return result;
}

VkResult DeviceMemoryAllocator::CreateImage(const VkImageCreateInfo& image_ci,
                                            const AllocationCreateInfo& info, VkImage* image,
                                            Allocation* out) {
    *image = nullptr;
    *out = nullptr;
    if (const VkResult result = dld->vkCreateImage(device, &image_ci, nullptr, image);
        result != VK_SUCCESS) {
        *image = nullptr;
        return result;
    }
    VkResult result = AllocateMemoryForImage(*image, image_ci.tiling, info, out);
    if (result == VK_SUCCESS) {
        result = BindImageMemory(*out, *image);
    }
    if (result != VK_SUCCESS) {
        DestroyImage(*image, *out);
        *image = nullptr;
        *out = nullptr;
    }
    return result;
}

void DeviceMemoryAllocator::DestroyBuffer(VkBuffer buffer, Allocation allocation) {
    if (buffer) {
        // The resource goes before its memory, so the range cannot be handed to another request
        // while this buffer is still bound to it.
        dld->vkDestroyBuffer(device, buffer, nullptr);
    }
    FreeMemory(allocation);
}

void DeviceMemoryAllocator::DestroyImage(VkImage image, Allocation allocation) {
    if (image) {
        dld->vkDestroyImage(device, image, nullptr);
    }
    FreeMemory(allocation);
}

void DeviceMemoryAllocator::FreeMemory(Allocation allocation) {
    if (!allocation) {
        return;
    }
    std::scoped_lock lock{mutex};
    FreeLocked(allocation);
}

// Repeated calls return the same address and each adds a reference, so each needs its own
// UnmapMemory; whatever is left is dropped when the allocation is freed.
VkResult DeviceMemoryAllocator::MapMemory(Allocation allocation, void** data) {
    std::scoped_lock lock{mutex};
    Block& block = *static_cast<Block*>(allocation->block);
    if (const VkResult result = MapBlock(block); result != VK_SUCCESS) {
        *data = nullptr;
        return result;
    }
    ++allocation->explicit_maps;
    *data = block.mapped + allocation->offset;
    return VK_SUCCESS;
}

void DeviceMemoryAllocator::UnmapMemory(Allocation allocation) {
    std::scoped_lock lock{mutex};
    // Checked per allocation rather than per block. Without this, a surplus unmap here would take
    // away a reference held by another allocation in the same block.
    if (allocation->explicit_maps == 0) {
        return;
    }
    --allocation->explicit_maps;
    UnmapBlock(*static_cast<Block*>(allocation->block));
}

// Shared body of flush and invalidate. It does not map anything, and Vulkan requires the memory to
// be mapped for both calls, so the caller needs a live mapping. An offset at or past the end of
// the allocation succeeds without a driver call.
VkResult DeviceMemoryAllocator::SyncRange(Allocation allocation, VkDeviceSize offset,
                                          VkDeviceSize size, bool flush) {
    const Block& block = *static_cast<const Block*>(allocation->block);
    const VkMemoryPropertyFlags flags = memory_properties.memoryTypes[block.type].propertyFlags;
    if ((flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) || offset >= allocation->size) {
        return VK_SUCCESS;
    }
    const VkDeviceSize end =
        size == VK_WHOLE_SIZE ? allocation->size : std::min(offset + size, allocation->size);
    // Widened to whole atoms, but never past the end of the memory object.
    const VkDeviceSize begin = AlignDown(allocation->offset + offset, non_coherent_atom_size);
    const VkDeviceSize stop =
        std::min(AlignUp(allocation->offset + end, non_coherent_atom_size), block.size);
    // Vulkan accepts a size that is not a multiple of the atom only when the range reaches the end
    // of the memory, which VK_WHOLE_SIZE expresses for a block of any size.
    const VkMappedMemoryRange range{
        .sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE,
        .pNext = nullptr,
        .memory = block.memory,
        .offset = begin,
        .size = stop == block.size ? VK_WHOLE_SIZE : stop - begin,
    };
    return flush ? dld->vkFlushMappedMemoryRanges(device, 1, &range)
                 : dld->vkInvalidateMappedMemoryRanges(device, 1, &range);
}

VkResult DeviceMemoryAllocator::FlushAllocation(Allocation allocation, VkDeviceSize offset,
                                                VkDeviceSize size) {
    std::scoped_lock lock{mutex};
    return SyncRange(allocation, offset, size, true);
}

VkResult DeviceMemoryAllocator::InvalidateAllocation(Allocation allocation, VkDeviceSize offset,
                                                     VkDeviceSize size) {
    std::scoped_lock lock{mutex};
    return SyncRange(allocation, offset, size, false);
}

// mapped_data is filled only for persistent mappings. An allocation mapped just through MapMemory
// reports null here, even while its block is mapped.
AllocationInfo DeviceMemoryAllocator::GetAllocationInfo(Allocation allocation) const {
    std::scoped_lock lock{mutex};
    const Block& block = *static_cast<const Block*>(allocation->block);
    return AllocationInfo{
        .memory_type = block.type,
        .device_memory = block.memory,
        .offset = allocation->offset,
        .size = allocation->size,
        .mapped_data = allocation->persistent ? block.mapped + allocation->offset : nullptr,
    };
}

// Needs no lock, since neither the block's type nor the property table is written after creation.
VkMemoryPropertyFlags DeviceMemoryAllocator::GetMemoryPropertyFlags(Allocation allocation) const {
    const Block& block = *static_cast<const Block*>(allocation->block);
    return memory_properties.memoryTypes[block.type].propertyFlags;
}

// Holds the lock throughout, so the byte totals of all heaps belong to the same moment. Block
// bytes minus allocation bytes is the space held but not handed out.
std::vector<HeapBudget> DeviceMemoryAllocator::GetHeapBudgets() const {
    std::scoped_lock lock{mutex};
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    if (memory_budget) {
        physical_device.GetMemoryProperties(&budget);
    }
    std::vector<HeapBudget> budgets(memory_properties.memoryHeapCount);
    for (u32 heap = 0; heap < memory_properties.memoryHeapCount; ++heap) {
        HeapBudget& out = budgets[heap];
        out.block_bytes = heap_block_bytes[heap];
        out.allocation_bytes = heap_allocation_bytes[heap];
        out.usage = memory_budget ? budget.heapUsage[heap] : heap_block_bytes[heap];
        out.budget = memory_budget ? budget.heapBudget[heap] : memory_properties.memoryHeaps[heap].size;
    }
    return budgets;
}

std::size_t DeviceMemoryAllocator::BlockCount() const {
    std::scoped_lock lock{mutex};
    return static_cast<std::size_t>(
        std::ranges::count_if(blocks, [](const auto& block) { return !block->dedicated; }));
}

} // namespace Vulkan
