/*
 * Hands out staging memory from two sources. Small uploads that are not deferred are cut in
 * sequence from one mapped stream buffer, whose regions carry the tick of their last use. Other
 * requests, and uploads that would run into regions the GPU may still read, get a power-of-two
 * buffer from a cache per usage. A cached buffer can be reused once the GPU reaches its tick, and
 * a deferred one only after FreeDeferred. TickFrame has to be called repeatedly to free idle
 * buffers.
 */
#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

// Stream allocations start at multiples of this, and the stream buffer's computed size is rounded
// to it.
constexpr VkDeviceSize kAlignment = 256;
// Limits how many entries of a level one ReleaseLevel call looks at, which spreads the cost of
// freeing over many calls.
constexpr std::size_t kDeletesPerTick = 16;

// With an alignment of 256, 256 stays 256 and 300 becomes 512. The division also works for
// alignments that are not powers of two.
constexpr VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The smallest level L with 2^L >= size.
u32 SizeLevel(std::size_t size) {
    // Size 256 gives level 8 and 257 gives level 9. Zero is handled apart, as size - 1 would wrap
    // around.
    return size <= 1 ? 0u : static_cast<u32>(std::bit_width(size - 1));
}

VkBufferUsageFlags StagingUsage(const Device& device, VkBufferUsageFlags usage) {
    // The usage bit belongs to the extension and is valid only when that is enabled.
    if (device.Extensions().transform_feedback) {
        usage |= VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT;
    }
    return usage;
}

VkBufferCreateInfo BufferInfo(VkDeviceSize size, VkBufferUsageFlags usage) {
    return {
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .size = size,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
    };
}

} // Anonymous namespace

// Only an attached debugging tool makes the size depend on the device's memory heaps.
VkDeviceSize StagingBufferPool::ComputeStreamBufferSize(
    bool debugging_tool_attached, const VkPhysicalDeviceMemoryProperties& properties) {
    if (!debugging_tool_attached) {
        return MAX_STREAM_BUFFER_SIZE;
    }
    constexpr VkMemoryPropertyFlags wanted =
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    std::optional<VkDeviceSize> largest;
    for (u32 i = 0; i < properties.memoryTypeCount; ++i) {
        const VkMemoryType& type = properties.memoryTypes[i];
        // Both properties must be on one memory type; the size then comes from its heap, and the
        // largest such heap wins.
        if ((type.propertyFlags & wanted) == wanted) {
            largest = std::max(largest.value_or(0), properties.memoryHeaps[type.heapIndex].size);
        }
    }
    if (!largest) {
        return MAX_STREAM_BUFFER_SIZE;
    }
    VkDeviceSize size = *largest;
    // A heap no larger than the maximum gives up only 40 percent: 1000 bytes would yield 400,
    // rounded up to 512. Larger heaps are cut down by the min below.
    if (size <= MAX_STREAM_BUFFER_SIZE) {
        size = size * 40 / 100;
    }
    return std::min(AlignUp(size, kAlignment), MAX_STREAM_BUFFER_SIZE);
}

StagingBufferPool::StagingBufferPool(const Device& device_, MemoryAllocator& memory_allocator_,
                                     Scheduler& scheduler_)
    : device{device_}, memory_allocator{memory_allocator_}, scheduler{scheduler_} {
    stream_buffer_size = ComputeStreamBufferSize(
        HasDebuggingToolAttached(), device.GetPhysical().GetMemoryProperties().memoryProperties);
    // Also the largest size Request serves from the stream buffer.
    region_size = stream_buffer_size / NUM_SYNCS;
    stream_buffer = memory_allocator.CreateBuffer(
        BufferInfo(stream_buffer_size,
                   StagingUsage(device, VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                            VK_BUFFER_USAGE_INDEX_BUFFER_BIT)),
        MemoryUsage::Stream);
    if (HasDebuggingToolAttached()) {
        stream_buffer.SetObjectNameEXT("Stream Buffer");
    }
    stream_pointer = stream_buffer.Mapped();
    // Every stream allocation is written through this mapping: without it
    // the pool cannot serve a single upload.
    if (stream_pointer.empty()) {
        LOG_CRITICAL(Render_Vulkan, "Stream buffer must be host visible!");
        throw vk::Exception(VK_ERROR_MEMORY_MAP_FAILED);
    }
}

StagingBufferPool::~StagingBufferPool() = default;

bool StagingBufferPool::HasDebuggingToolAttached() const {
    return device.HasDebuggingToolAttached();
}

StagingBufferRef StagingBufferPool::Request(std::size_t size, MemoryUsage usage, bool deferred) {
    // Stream memory is reclaimed by tick alone, so a deferred request, which lasts until
    // FreeDeferred, has to get its own buffer.
    if (!deferred && usage == MemoryUsage::Upload && size <= region_size) {
        return GetStreamBuffer(size);
    }
    return GetStagingBuffer(size, usage, deferred);
}

void StagingBufferPool::TickFrame() {
    // One level per call, in turn, so each level is visited once in NUM_LEVELS calls.
    current_delete_level = (current_delete_level + 1) % NUM_LEVELS;
    ReleaseCache(MemoryUsage::DeviceLocal);
    ReleaseCache(MemoryUsage::Upload);
    ReleaseCache(MemoryUsage::Download);
}

StagingBufferRef StagingBufferPool::GetStreamBuffer(std::size_t size) {
    // Tests only the regions after the one holding free_iterator, up to the one the request ends
    // in; a request that goes no further tests none. On failure the iterators stay put, so a later
    // request tries the same place again.
    if (AreRegionsActive(Region(free_iterator) + 1,
                         std::min(Region(iterator + size) + 1, NUM_SYNCS))) {
        // The bytes ahead may still be read by the GPU.
        return GetStagingBuffer(size, MemoryUsage::Upload, false);
    }
    const u64 current_tick = scheduler.CurrentTick();
    // Stamps the regions the iterator has left since the last stamping. The region it now stands
    // in is left out, as more may be written there.
    std::fill(sync_ticks.begin() + Region(used_iterator), sync_ticks.begin() + Region(iterator),
              current_tick);
    used_iterator = iterator;
    free_iterator = std::max(free_iterator, iterator + size);

    // The request does not fit before the end, or would end exactly there: the remaining regions
    // are stamped and the tail is skipped, because an allocation must be contiguous.
    if (iterator + size >= stream_buffer_size) {
        std::fill(sync_ticks.begin() + Region(used_iterator), sync_ticks.begin() + NUM_SYNCS,
                  current_tick);
        used_iterator = 0;
        iterator = 0;
        free_iterator = size;
        if (AreRegionsActive(0, Region(size) + 1)) {
            return GetStagingBuffer(size, MemoryUsage::Upload, false);
        }
    }
    const std::size_t offset = iterator;
    // A 300 byte request at offset 0 moves the iterator to 512.
    iterator = AlignUp(iterator + size, kAlignment);
    // The zero level and index name no cache entry, so this ref is not one for FreeDeferred.
    return StagingBufferRef{
        .buffer = *stream_buffer,
        .offset = static_cast<VkDeviceSize>(offset),
        .mapped_span = stream_pointer.subspan(offset, size),
        .usage = MemoryUsage::DeviceLocal,
        .log2_level = 0,
        .index = 0,
    };
}

bool StagingBufferPool::AreRegionsActive(std::size_t region_begin, std::size_t region_end) const {
    // The range is half open, and an empty or inverted one counts as idle.
    if (region_begin >= region_end) {
        return false;
    }
    const u64 gpu_tick = scheduler.GetMasterSemaphore().KnownGpuTick();
    // A region stamped 7 is busy while the known GPU tick is 6 and free once it is 7.
    return std::any_of(sync_ticks.begin() + region_begin, sync_ticks.begin() + region_end,
                       [gpu_tick](u64 sync_tick) { return gpu_tick < sync_tick; });
}

StagingBufferRef StagingBufferPool::GetStagingBuffer(std::size_t size, MemoryUsage usage,
                                                     bool deferred) {
    if (const std::optional<StagingBufferRef> ref = TryGetReservedBuffer(size, usage, deferred)) {
        return *ref;
    }
    return CreateStagingBuffer(size, usage, deferred);
}

std::optional<StagingBufferRef> StagingBufferPool::TryGetReservedBuffer(std::size_t size,
                                                                        MemoryUsage usage,
                                                                        bool deferred) {
    StagingBuffers& cache_level = GetCache(usage)[SizeLevel(size)];
    const u64 gpu_tick = scheduler.GetMasterSemaphore().KnownGpuTick();
    const auto is_free = [gpu_tick](const StagingBuffer& entry) {
        // The same tick test as for stream regions, plus the deferred flag, which keeps a buffer
        // taken until FreeDeferred clears it.
        return !entry.deferred && entry.tick <= gpu_tick;
    };
    auto& entries = cache_level.entries;
    // The hint may equal the size, which makes it end(); ReleaseLevel keeps it from going beyond.
    const auto hint_it = entries.begin() + static_cast<std::ptrdiff_t>(cache_level.iterate_index);
    // Starts after the last buffer handed out and then wraps. With five entries and a hint of 3,
    // the order is 3, 4, 0, 1, 2.
    auto it = std::find_if(hint_it, entries.end(), is_free);
    if (it == entries.end()) {
        it = std::find_if(entries.begin(), hint_it, is_free);
        // The end of the second range means that no entry is free; this also covers an empty
        // level.
        if (it == hint_it) {
            return std::nullopt;
        }
    }
    cache_level.iterate_index = static_cast<std::size_t>(std::distance(entries.begin(), it)) + 1;
    // The largest tick keeps a deferred buffer from looking finished to ReleaseLevel, which tests
    // only the tick.
    it->tick = deferred ? UINT64_MAX : scheduler.CurrentTick();
    ASSERT(!it->deferred);
    it->deferred = deferred;
    return it->Ref();
}

StagingBufferRef StagingBufferPool::CreateStagingBuffer(std::size_t size, MemoryUsage usage,
                                                        bool deferred) {
    const u32 log2 = SizeLevel(size);
    // Rounded up to the level's full size so that any request of the level can reuse it: 5000
    // bytes give level 13, a buffer of 8192.
    vk::Buffer buffer = memory_allocator.CreateBuffer(
        BufferInfo(VkDeviceSize{1} << log2,
                   StagingUsage(device, VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                            VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                            VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)),
        usage);
    if (HasDebuggingToolAttached()) {
        ++buffer_index;
        buffer.SetObjectNameEXT(fmt::format("Staging Buffer {}", buffer_index).c_str());
    }
    // Read before the buffer is moved into its entry.
    const std::span<u8> mapped_span = buffer.Mapped();
    StagingBuffer& entry = GetCache(usage)[log2].entries.emplace_back(StagingBuffer{
        .buffer = std::move(buffer),
        .mapped_span = mapped_span,
        .usage = usage,
        .log2_level = log2,
        .index = unique_ids++,
        .tick = deferred ? UINT64_MAX : scheduler.CurrentTick(),
        .deferred = deferred,
    });
    return entry.Ref();
}

void StagingBufferPool::FreeDeferred(StagingBufferRef& ref) {
    auto& entries = GetCache(ref.usage)[ref.log2_level].entries;
    // Looked up by its unique index, since ReleaseLevel erases entries and shifts the positions of
    // others.
    const auto it = std::ranges::find(entries, ref.index, &StagingBuffer::index);
    ASSERT(it != entries.end());
    if (it == entries.end()) {
        return;
    }
    ASSERT(it->deferred);
    // Commands recorded up to now may still use the buffer, so it becomes reusable only when the
    // GPU reaches the current tick.
    it->tick = scheduler.CurrentTick();
    it->deferred = false;
}

StagingBufferPool::StagingBuffersCache& StagingBufferPool::GetCache(MemoryUsage usage) {
    switch (usage) {
    case MemoryUsage::DeviceLocal:
        return device_local_cache;
    case MemoryUsage::Upload:
        return upload_cache;
    case MemoryUsage::Download:
        return download_cache;
    default:
        // A usage without a cache trips the assertion; if execution continues, the upload cache
        // stands in so that a valid reference is returned.
        ASSERT_MSG(false, "Invalid memory usage={}", static_cast<u32>(usage));
        return upload_cache;
    }
}

void StagingBufferPool::ReleaseCache(MemoryUsage usage) {
    ReleaseLevel(GetCache(usage), current_delete_level);
}

void StagingBufferPool::ReleaseLevel(StagingBuffersCache& cache, std::size_t log2) {
    StagingBuffers& staging = cache[log2];
    auto& entries = staging.entries;
    const std::size_t old_size = entries.size();
    const u64 gpu_tick = scheduler.GetMasterSemaphore().KnownGpuTick();
    const std::size_t begin_offset = staging.delete_index;
    // Looks at a window of at most 16 entries. With 40 busy ones, successive visits cover 0 to 15,
    // 16 to 31 and 32 to 39, then start over.
    const std::size_t end_offset = std::min(begin_offset + kDeletesPerTick, old_size);
    const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(begin_offset);
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(end_offset);
    entries.erase(std::remove_if(begin, end,
                                 [gpu_tick](const StagingBuffer& entry) {
                                     // Deferred entries carry the largest tick and so stay until
                                     // they are released.
                                     return entry.tick <= gpu_tick;
                                 }),
                  end);
    const std::size_t new_size = entries.size();
    staging.delete_index += kDeletesPerTick;
    // Keeps delete_index inside the list, so begin_offset is valid on the next visit even if no
    // entry is added.
    if (staging.delete_index >= new_size) {
        staging.delete_index = 0;
    }
    // An index equal to the size is still a valid start for TryGetReservedBuffer, so only a larger
    // one is reset.
    if (staging.iterate_index > new_size) {
        staging.iterate_index = 0;
    }
}

} // namespace Vulkan
