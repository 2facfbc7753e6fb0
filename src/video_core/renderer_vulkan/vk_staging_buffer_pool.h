// Host-visible buffers for moving data between CPU and GPU: small uploads
// come from a persistently mapped stream buffer used as a ring of 16
// regions; everything else from per-usage caches of power-of-two buffers.
// Buffers and regions carry the tick of the submission that last used them
// and are reused only once the GPU has passed it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"

namespace Vulkan {

class Device;
class Scheduler;

struct StagingBufferRef {
    VkBuffer buffer;
    VkDeviceSize offset;
    std::span<u8> mapped_span;
    MemoryUsage usage;
    u32 log2_level;
    u64 index;
};

class StagingBufferPool {
public:
    static constexpr std::size_t NUM_SYNCS = 16;
    static constexpr std::size_t NUM_LEVELS = 64;
    static constexpr VkDeviceSize MAX_STREAM_BUFFER_SIZE = 128 * 1024 * 1024;

    // Throws when the stream buffer cannot be mapped.
    explicit StagingBufferPool(const Device& device, MemoryAllocator& memory_allocator,
                               Scheduler& scheduler);
    ~StagingBufferPool();

    StagingBufferPool(const StagingBufferPool&) = delete;
    StagingBufferPool& operator=(const StagingBufferPool&) = delete;

    StagingBufferRef Request(std::size_t size, MemoryUsage usage, bool deferred = false);
    void FreeDeferred(StagingBufferRef& ref);
    void TickFrame();

    // Non-deferred uploads that fit a region come from this buffer.
    VkBuffer StreamBuffer() const noexcept { return *stream_buffer; }
    VkDeviceSize StreamBufferSize() const noexcept { return stream_buffer_size; }
    VkDeviceSize RegionSize() const noexcept { return region_size; }

    // The stream buffer's size for a device: 128 MiB, or with a debugging
    // tool attached 40 % of a small device-local host-visible heap.
    static VkDeviceSize ComputeStreamBufferSize(
        bool debugging_tool_attached, const VkPhysicalDeviceMemoryProperties& properties);

private:
    struct StagingBuffer {
        vk::Buffer buffer;
        std::span<u8> mapped_span;
        MemoryUsage usage;
        u32 log2_level;
        u64 index;
        u64 tick = 0;
        bool deferred{};

        StagingBufferRef Ref() const noexcept {
            return {
                .buffer = *buffer,
                .offset = 0,
                .mapped_span = mapped_span,
                .usage = usage,
                .log2_level = log2_level,
                .index = index,
            };
        }
    };

    struct StagingBuffers {
        std::vector<StagingBuffer> entries;
        std::size_t delete_index = 0;
        std::size_t iterate_index = 0;
    };

    using StagingBuffersCache = std::array<StagingBuffers, NUM_LEVELS>;

    StagingBufferRef GetStreamBuffer(std::size_t size);
    bool AreRegionsActive(std::size_t region_begin, std::size_t region_end) const;
    StagingBufferRef GetStagingBuffer(std::size_t size, MemoryUsage usage, bool deferred);
    std::optional<StagingBufferRef> TryGetReservedBuffer(std::size_t size, MemoryUsage usage,
                                                         bool deferred);
    StagingBufferRef CreateStagingBuffer(std::size_t size, MemoryUsage usage, bool deferred);
    StagingBuffersCache& GetCache(MemoryUsage usage);
    void ReleaseCache(MemoryUsage usage);
    void ReleaseLevel(StagingBuffersCache& cache, std::size_t log2);
    std::size_t Region(std::size_t iter) const noexcept { return iter / region_size; }
    bool HasDebuggingToolAttached() const;

    const Device& device;
    MemoryAllocator& memory_allocator;
    Scheduler& scheduler;

    vk::Buffer stream_buffer;
    std::span<u8> stream_pointer;
    VkDeviceSize stream_buffer_size = 0;
    VkDeviceSize region_size = 0;

    std::size_t iterator = 0;
    std::size_t used_iterator = 0;
    std::size_t free_iterator = 0;
    std::array<u64, NUM_SYNCS> sync_ticks{};

    StagingBuffersCache device_local_cache;
    StagingBuffersCache upload_cache;
    StagingBuffersCache download_cache;

    std::size_t current_delete_level = 0;
    u64 buffer_index = 0;
    u64 unique_ids{};
};

} // namespace Vulkan
