// Buffers, images and raw memory commits for the runtime's four memory
// purposes, on the device-memory sub-allocator.
#pragma once

#include <functional>
#include <span>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_sub_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

enum class MemoryUsage : u32 {
    DeviceLocal = 0, // used by the GPU only
    Upload = 1,      // host writes, GPU reads
    Download = 2,    // GPU writes, host reads
    Stream = 3,      // host writes sequentially, GPU reads often
};

// One raw allocation; move-only. Empty when default-made or released.
class MemoryCommit {
public:
    MemoryCommit() noexcept = default;
    MemoryCommit(DeviceMemoryAllocator& allocator, Allocation allocation,
                 const AllocationInfo& info) noexcept;
    ~MemoryCommit();

    MemoryCommit(const MemoryCommit&) = delete;
    MemoryCommit& operator=(const MemoryCommit&) = delete;
    MemoryCommit(MemoryCommit&& rhs) noexcept;
    MemoryCommit& operator=(MemoryCommit&& rhs) noexcept;

    // The whole allocation as host memory, mapped on first use and kept;
    // empty for an empty commit or a failed map.
    std::span<u8> Map();
    std::span<const u8> Map() const;
    // Undoes only a mapping Map made; the mapping made at allocation time
    // stays until the commit is released.
    void Unmap();
    void Release();

    VkDeviceMemory Memory() const noexcept { return memory; }
    VkDeviceSize Offset() const noexcept { return offset; }
    VkDeviceSize Size() const noexcept { return size; }
    explicit operator bool() const noexcept { return allocation != nullptr; }

private:
    std::span<u8> MapInternal() const;
    void Clear() noexcept;

    DeviceMemoryAllocator* allocator = nullptr;
    Allocation allocation = nullptr;
    VkDeviceMemory memory = nullptr;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    mutable u8* mapped = nullptr;
    // Set when `mapped` came from Map rather than from the allocation.
    mutable bool owns_mapping = false;
};

// What the allocator reads of the device it serves.
struct MemoryAllocatorDeviceInfo {
    VkDriverId driver_id{};
    // A debugging tool (frame capture, profiler) is attached.
    bool has_debugging_tool_attached = false;
};

class MemoryAllocator {
public:
    MemoryAllocator(const vk::Device& device, DeviceMemoryAllocator& allocator,
                    const MemoryAllocatorDeviceInfo& device_info);
    ~MemoryAllocator() = default;
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    // Throw vk::Exception with the allocator's result on failure.
    vk::Image CreateImage(const VkImageCreateInfo& ci) const;
    vk::Buffer CreateBuffer(const VkBufferCreateInfo& ci, MemoryUsage usage) const;
    MemoryCommit Commit(const VkMemoryRequirements& requirements, MemoryUsage usage);
    // Allocates for the buffer and binds at offset 0.
    MemoryCommit Commit(const vk::Buffer& buffer, MemoryUsage usage);

    // The request a usage makes (the budget flag included).
    static AllocationCreateInfo RequestFor(MemoryUsage usage);
    u32 UsableMemoryTypes() const noexcept { return usable_memory_types; }

private:
    MemoryCommit CommitWithRetry(AllocationCreateInfo request,
                                 const std::function<VkResult(const AllocationCreateInfo&,
                                                              Allocation*)>& allocate);

    const vk::Device& device;
    DeviceMemoryAllocator& allocator;
    MemoryAllocatorDeviceInfo device_info;
    VkPhysicalDeviceMemoryProperties properties;
    u32 usable_memory_types = ~0u;
};

} // namespace Vulkan
