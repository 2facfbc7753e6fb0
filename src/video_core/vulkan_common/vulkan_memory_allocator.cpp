/*
 * Turns a memory usage into an allocation request, hands it to the device sub-allocator and wraps
 * the result in a move-only object that frees it. The constructor of MemoryAllocator settles which
 * memory types stay usable. RequestFor supplies the starting request for CreateBuffer and both
 * Commit overloads, while CreateImage builds its own. Successful allocations go to the GPU log
 * when tracking is on. The wrappers keep a pointer to the sub-allocator, so it must outlive them.
 */
#include <utility>

#include "common/settings.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace Vulkan {

namespace {

// Heaps this small that are both device-local and host-visible are left
// to debugging tools, which put their own data there.
constexpr VkDeviceSize kSmallToolHeap = VkDeviceSize{256} << 20;

// Asked afresh for each report; the setting is read only while the logger is active.
bool TracksMemory() {
    return GPU::Logging::IsActive() && Settings::values.gpu_log_memory_tracking.GetValue();
}

// The meaning of `flags` depends on the caller: buffers pass their real memory property flags,
// images a fixed 1 and raw commits 0.
void ReportAllocation(VkDeviceMemory memory, VkDeviceSize size, u32 flags) {
    if (TracksMemory()) {
        GPU::Logging::GPULogger::GetInstance().LogMemoryAllocation(reinterpret_cast<u64>(memory),
                                                                   size, flags);
    }
}

} // Anonymous namespace

// `owns_mapping` keeps its default of false, so a mapping that came with the allocation is never
// undone by Unmap.
MemoryCommit::MemoryCommit(DeviceMemoryAllocator& allocator_, Allocation allocation_,
                           const AllocationInfo& info) noexcept
    : allocator{&allocator_}, allocation{allocation_}, memory{info.device_memory},
      offset{info.offset}, size{info.size}, mapped{static_cast<u8*>(info.mapped_data)} {}

MemoryCommit::~MemoryCommit() {
    Release();
}

MemoryCommit::MemoryCommit(MemoryCommit&& rhs) noexcept
    : allocator{rhs.allocator}, allocation{rhs.allocation}, memory{rhs.memory},
      offset{rhs.offset}, size{rhs.size}, mapped{rhs.mapped}, owns_mapping{rhs.owns_mapping} {
    // Empties the source so that its destructor finds no allocation; otherwise both objects would
    // free the same one.
    rhs.Clear();
}

MemoryCommit& MemoryCommit::operator=(MemoryCommit&& rhs) noexcept {
    // Without this test a self-move would free the allocation and then copy the cleared fields.
    if (this != &rhs) {
        Release();
        allocator = rhs.allocator;
        allocation = rhs.allocation;
        memory = rhs.memory;
        offset = rhs.offset;
        size = rhs.size;
        mapped = rhs.mapped;
        owns_mapping = rhs.owns_mapping;
        rhs.Clear();
    }
    return *this;
}

void MemoryCommit::Clear() noexcept {
    allocator = nullptr;
    allocation = nullptr;
    memory = nullptr;
    offset = 0;
    size = 0;
    mapped = nullptr;
    owns_mapping = false;
}

// Const because both Map overloads share it; the cached pointer and its ownership flag are mutable
// for that reason. A failed map leaves both untouched, so the next call tries again.
std::span<u8> MemoryCommit::MapInternal() const {
    if (!allocation) {
        return {};
    }
    if (!mapped) {
        void* data = nullptr;
        if (allocator->MapMemory(allocation, &data) != VK_SUCCESS) {
            return {};
        }
        mapped = static_cast<u8*>(data);
        owns_mapping = true;
    }
    return {mapped, static_cast<std::size_t>(size)};
}

std::span<u8> MemoryCommit::Map() {
    return MapInternal();
}

std::span<const u8> MemoryCommit::Map() const {
    return MapInternal();
}

void MemoryCommit::Unmap() {
    // A second Unmap does nothing, because the first one clears `mapped`. A later Map then maps
    // the allocation again.
    if (allocation && mapped && owns_mapping) {
        allocator->UnmapMemory(allocation);
        mapped = nullptr;
        owns_mapping = false;
    }
}

void MemoryCommit::Release() {
    if (!allocator || !allocation) {
        return;
    }
    // Logged before Clear, which wipes the handle the log entry needs.
    if (TracksMemory() && memory) {
        GPU::Logging::GPULogger::GetInstance().LogMemoryDeallocation(reinterpret_cast<u64>(memory));
    }
    // Freeing drops the commit's own mapping and the persistent one.
    allocator->FreeMemory(allocation);
    // Makes a repeated Release, and the destructor after an explicit one, return early.
    Clear();
}

MemoryAllocator::MemoryAllocator(const vk::Device& device_, DeviceMemoryAllocator& allocator_,
                                 const MemoryAllocatorDeviceInfo& device_info_)
    : device{device_}, allocator{allocator_}, device_info{device_info_},
      properties{allocator_.GetMemoryProperties()} {
    if (!device_info.has_debugging_tool_attached) {
        return;
    }
    constexpr VkMemoryPropertyFlags shared_bits =
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    for (u32 type = 0; type < properties.memoryTypeCount; ++type) {
        const VkMemoryType& memory_type = properties.memoryTypes[type];
        // Both bits must be present, and a heap of exactly 256 MiB still counts as small because
        // only larger ones are skipped.
        if ((memory_type.propertyFlags & shared_bits) != shared_bits ||
            properties.memoryHeaps[memory_type.heapIndex].size > kSmallToolHeap) {
            continue;
        }
        // Drops every type on that heap, not just the matching one, since they all draw on the
        // same space. If types 2 and 4 share the heap, bits 2 and 4 are cleared and the mask
        // becomes 0xFFFFFFEB.
        for (u32 other = 0; other < properties.memoryTypeCount; ++other) {
            if (properties.memoryTypes[other].heapIndex == memory_type.heapIndex) {
                usable_memory_types &= ~(1u << other);
            }
        }
    }
}

// Starts from unmapped, device-preferred memory within the budget and adjusts it per usage.
// DeviceLocal keeps that start unchanged.
AllocationCreateInfo MemoryAllocator::RequestFor(MemoryUsage usage) {
    AllocationCreateInfo info{
        .flags = ALLOCATION_CREATE_WITHIN_BUDGET_BIT,
        .usage = AllocationMemoryUsage::AutoPreferDevice,
        .required_flags = 0,
        .preferred_flags = 0,
        .memory_type_bits = 0,
    };
    switch (usage) {
    case MemoryUsage::DeviceLocal:
        break;
    case MemoryUsage::Upload:
        info.usage = AllocationMemoryUsage::AutoPreferHost;
        info.flags |= ALLOCATION_CREATE_MAPPED_BIT | ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        // Preferred, not required: the memory may turn out non-coherent, which is why CreateBuffer
        // reads back the real flags.
        info.preferred_flags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        break;
    case MemoryUsage::Download:
        info.usage = AllocationMemoryUsage::AutoPreferHost;
        info.flags |= ALLOCATION_CREATE_MAPPED_BIT | ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        // Cached memory makes host reads fast, which matters here as the host reads what the GPU
        // wrote.
        info.preferred_flags =
            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
    case MemoryUsage::Stream:
        // Mapped like Upload, but the device preference stays in place because the GPU reads this
        // memory often.
        info.flags |= ALLOCATION_CREATE_MAPPED_BIT | ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        info.preferred_flags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        break;
    default:
        // Reached only by values outside the enum; they get unmapped memory with a coherent
        // preference.
        info.preferred_flags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        break;
    }
    return info;
}

vk::Image MemoryAllocator::CreateImage(const VkImageCreateInfo& ci) const {
    const AllocationCreateInfo request{
        .flags = ALLOCATION_CREATE_WITHIN_BUDGET_BIT,
        .usage = AllocationMemoryUsage::AutoPreferDevice,
        .required_flags = 0,
        .preferred_flags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
        .memory_type_bits = 0,
    };
    VkImage image = nullptr;
    Allocation allocation = nullptr;
    // Makes a single attempt within the budget; unlike CommitWithRetry, a failure is thrown at
    // once.
    vk::Check(allocator.CreateImage(ci, request, &image, &allocation));
    const AllocationInfo info = allocator.GetAllocationInfo(allocation);
    ReportAllocation(info.device_memory, info.size, 1);
    return vk::Image(image, ci.usage, *device, allocator, allocation, *device.GetDispatch());
}

vk::Buffer MemoryAllocator::CreateBuffer(const VkBufferCreateInfo& ci, MemoryUsage usage) const {
    AllocationCreateInfo request = RequestFor(usage);
    // Stream leaves the type mask at 0, so the heaps set aside in the constructor do not restrict
    // it.
    if (usage == MemoryUsage::Stream) {
        if (device_info.driver_id == VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA) {
            request.preferred_flags |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        }
    } else {
        request.memory_type_bits = usable_memory_types;
    }
    VkBuffer buffer = nullptr;
    Allocation allocation = nullptr;
    vk::Check(allocator.CreateBuffer(ci, request, &buffer, &allocation));
    const AllocationInfo info = allocator.GetAllocationInfo(allocation);
    const VkMemoryPropertyFlags flags = allocator.GetMemoryPropertyFlags(allocation);
    ReportAllocation(info.device_memory, info.size, flags);
    std::span<u8> mapped;
    if (info.mapped_data) {
        // Sized by the request and not by the allocation, which can be larger: 1000 bytes asked
        // for and 1024 allocated give a span of 1000.
        mapped = {static_cast<u8*>(info.mapped_data), static_cast<std::size_t>(ci.size)};
    }
    const bool coherent = (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    return vk::Buffer(buffer, *device, allocator, allocation, mapped, coherent,
                      *device.GetDispatch());
}

// Takes the request by value, so dropping the budget flag for the second attempt does not reach
// the caller. Any result other than VK_SUCCESS triggers that attempt, and only the last result is
// checked.
MemoryCommit MemoryAllocator::CommitWithRetry(
    AllocationCreateInfo request,
    const std::function<VkResult(const AllocationCreateInfo&, Allocation*)>& allocate) {
    Allocation allocation = nullptr;
    VkResult result = allocate(request, &allocation);
    if (result != VK_SUCCESS) {
        // Once more outside the budget, while memory is still there.
        request.flags &= ~ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
        result = allocate(request, &allocation);
    }
    vk::Check(result);
    const AllocationInfo info = allocator.GetAllocationInfo(allocation);
    ReportAllocation(info.device_memory, info.size, 0);
    return MemoryCommit(allocator, allocation, info);
}

MemoryCommit MemoryAllocator::Commit(const VkMemoryRequirements& requirements, MemoryUsage usage) {
    AllocationCreateInfo request = RequestFor(usage);
    // Masked in the requirements themselves: an empty mask must fail, not
    // read as "any type".
    VkMemoryRequirements usable = requirements;
    // With requirements of 0b1011 and type 3 excluded, 0b0011 remains.
    usable.memoryTypeBits &= usable_memory_types;
    request.memory_type_bits = usable.memoryTypeBits;
    return CommitWithRetry(request, [&](const AllocationCreateInfo& info, Allocation* out) {
        return allocator.AllocateMemory(usable, info, ResourceKind::Unknown, out);
    });
}

// The returned commit owns the memory, so keep it for as long as the buffer is in use. Vulkan
// binds memory to a buffer only once, so the buffer must still be unbound.
MemoryCommit MemoryAllocator::Commit(const vk::Buffer& buffer, MemoryUsage usage) {
    MemoryCommit commit =
        CommitWithRetry(RequestFor(usage), [&](const AllocationCreateInfo& info, Allocation* out) {
            return allocator.AllocateMemoryForBuffer(*buffer, info, out);
        });
    // The offset is the allocation's place within its memory object. If binding fails, the
    // exception destroys `commit`, which frees the memory.
    vk::Check(device.GetDispatch()->vkBindBufferMemory(*device, *buffer, commit.Memory(),
                                                       commit.Offset()));
    return commit;
}

} // namespace Vulkan
