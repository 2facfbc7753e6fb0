// The short-lived resources of one submission: host-visible buffer space
// handed out by a bump pointer (uploads, uniform data, read-backs) and
// descriptor sets from pools that are only ever reset whole. A submission
// owns them and resets them when the GPU has finished it.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

class UploadRing {
public:
    struct Slice {
        VkBuffer buffer = VK_NULL_HANDLE;
        uint64_t offset = 0;
        uint8_t* pointer = nullptr; // null when the buffer is not mapped
    };

    // Space for `size` bytes at a multiple of `alignment` (a power of two),
    // not below `min_offset` rounded up to it.
    Slice Allocate(uint64_t size, uint64_t alignment, uint64_t min_offset);
    // All space free again; the buffers stay.
    void Reset();
    // Makes GPU writes to the buffers used since the last reset visible to
    // the host.
    void Invalidate();
    // A texel-buffer view over a slice, made once per slice, size and format.
    VkBufferView TexelView(const Slice& slice, uint64_t size, VkFormat format);

    Vulkan::MemoryUsage usage = Vulkan::MemoryUsage::Upload;
    std::vector<Vulkan::vk::Buffer> buffers;
    std::vector<uint64_t> capacities;
    std::map<std::tuple<VkBuffer, uint64_t, uint64_t, VkFormat>, Vulkan::vk::BufferView> texel_views;
    uint64_t current = 0;
    uint64_t offset = 0;
};

class DescriptorArena {
public:
    VkDescriptorSet Allocate(VkDescriptorSetLayout layout);
    void Reset();

    std::vector<Vulkan::vk::DescriptorPool> pools;
    uint64_t current = 0;
};

} // namespace rt::nvn
