// The Vulkan half of the query cache: the runtime that provides the
// streamers (payloads, samples, transform-feedback bytes, primitives, a
// stub), the barriers around query result writes, the copy of final values
// into the buffer-cache buffers backing guest memory, and host conditional
// rendering.
#pragma once

#include <memory>
#include <span>

#include "common/common_types.h"
#include "video_core/query_cache/query_cache_base.h"
#include "video_core/query_cache/types.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Tegra {
class GPU;
}
namespace Tegra::Engines {
class Maxwell3D;
}
namespace ZirerOvod {
class RasterizerInterface;
}
namespace VideoCommon {
class StreamerInterface;
template <typename P>
class BufferCache;
} // namespace VideoCommon

namespace Vulkan {

class Device;
class DescriptorPool;
class MemoryAllocator;
class Scheduler;
class StagingBufferPool;
class UpdateDescriptorQueue;
struct BufferCacheParams;
class QueryCacheRuntime;

struct QueryCacheParams {
    using RuntimeType = QueryCacheRuntime;
    using GpuType = Tegra::GPU;
};

using QueryCache = VideoCommon::QueryCacheBase<QueryCacheParams>;

// One value already in a GPU buffer, to be copied to guest memory.
struct HostSyncValues {
    u64 address;
    u64 size;
    u64 offset;
};

class QueryCacheRuntime {
public:
    using BufferCacheType = VideoCommon::BufferCache<BufferCacheParams>;

    QueryCacheRuntime(ZirerOvod::RasterizerInterface* rasterizer, Tegra::MaxwellDeviceMemoryManager& device_memory,
                      BufferCacheType& buffer_cache, const Device& device, MemoryAllocator& memory_allocator,
                      Scheduler& scheduler, StagingBufferPool& staging_pool,
                      UpdateDescriptorQueue& compute_pass_descriptor_queue, DescriptorPool& descriptor_pool);
    ~QueryCacheRuntime();

    QueryCacheRuntime(const QueryCacheRuntime&) = delete;
    QueryCacheRuntime& operator=(const QueryCacheRuntime&) = delete;

    void Bind3DEngine(Tegra::Engines::Maxwell3D* maxwell3d);
    // The streamer of a report code; null where there is none.
    VideoCommon::StreamerInterface* GetStreamerInterface(VideoCommon::QueryType query_type);

    // The barrier before (true) or after (false) query results are written.
    void Barriers(bool is_prebarrier);

    void EndHostConditionalRendering();
    void PauseHostConditionalRendering();
    void ResumeHostConditionalRendering();
    bool HostConditionalRenderingCompareValue(VideoCommon::LookupData object, bool qc_dirty);
    bool HostConditionalRenderingCompareValues(VideoCommon::LookupData object_1, VideoCommon::LookupData object_2,
                                               bool qc_dirty, bool equal_check);
    void HostConditionalRenderingCompareValueImpl(VideoCommon::LookupData object, bool is_equal);
    void HostConditionalRenderingCompareBCImpl(u64 address, bool is_equal, bool single_value);

    // Copies final values into the buffer-cache buffers backing their
    // guest addresses, on the GPU timeline.
    void SyncValues(std::span<HostSyncValues> values, VkBuffer base_src_buffer);
    void SyncValues(std::span<VideoCommon::SyncValuesStruct> values, VkBuffer ignored = VK_NULL_HANDLE);

    // Inspection for tests: the predicate buffer and whether host
    // conditional rendering is armed and running.
    VkBuffer ResolveResultBuffer() const;
    bool IsHostConditionalRenderingArmed() const;
    bool IsHostConditionalRenderingRunning() const;
    const VkConditionalRenderingBeginInfoEXT& HostConditionalRenderingInfo() const;

    struct QueryCacheRuntimeImpl;

private:
    std::unique_ptr<QueryCacheRuntimeImpl> impl;
};

} // namespace Vulkan

extern template class VideoCommon::QueryCacheBase<Vulkan::QueryCacheParams>;
