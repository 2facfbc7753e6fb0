// The keys the emulated GPU's pipelines are cached under (both are written
// byte for byte into the pipeline cache file, so their layouts are fixed),
// and the pipeline cache the rasterizer asks for the current pipelines.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <type_traits>

#include "common/common_types.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/renderer_vulkan/fixed_pipeline_state.h"
#include "video_core/shader_cache.h"

namespace VideoCommon {
template <typename P>
class BufferCache;
template <typename P>
class TextureCache;
} // namespace VideoCommon

namespace Vulkan {

class ComputePipeline;
class DescriptorPool;
class Device;
class GraphicsPipeline;
class RenderPassCache;
class Scheduler;
class UpdateDescriptorQueue;
struct BufferCacheParams;
struct TextureCacheParams;
struct DeviceExtensions;
struct DeviceFeatures;
struct DeviceProperties;

// What the device offers of extended dynamic state 3, as its summary flags
// say.
struct DynamicState3Support {
    bool blend;
    bool enables;
    bool depth_clamp_enable;
    bool logic_op_enable;
    bool line_stipple_enable;
};

// The dynamic-state capabilities the fixed pipeline state is refreshed
// with, from the device's enabled extensions and features.
DynamicFeatures MakeDynamicFeatures(const Device& device);
DynamicFeatures MakeDynamicFeatures(const DeviceProperties& properties,
                                    const DeviceExtensions& extensions,
                                    const DeviceFeatures& features,
                                    const DynamicState3Support& eds3);

struct ComputePipelineCacheKey {
    u64 unique_hash;
    u32 shared_memory_size;
    std::array<u32, 3> workgroup_size;

    u64 Hash() const noexcept;
    bool operator==(const ComputePipelineCacheKey& rhs) const noexcept;
};
static_assert(sizeof(ComputePipelineCacheKey) == 24);
static_assert(std::is_trivially_copyable_v<ComputePipelineCacheKey>);

struct GraphicsPipelineCacheKey {
    // Program slots: vertex A, vertex B, tessellation control and
    // evaluation, geometry, fragment; 0 for an empty slot.
    std::array<u64, 6> unique_hashes;
    FixedPipelineState state;

    // Bytes that take part in hashing and comparison.
    std::size_t Size() const noexcept {
        return sizeof(unique_hashes) + state.Size();
    }

    u64 Hash() const noexcept;
    bool operator==(const GraphicsPipelineCacheKey& rhs) const noexcept;
};
static_assert(sizeof(GraphicsPipelineCacheKey) == 1056);
static_assert(offsetof(GraphicsPipelineCacheKey, state) == 48);
static_assert(std::is_trivially_copyable_v<GraphicsPipelineCacheKey>);

// The pipeline cache of the emulated GPU. It does not build pipelines from
// the guest's shaders yet: the current pipelines are the ones set through
// SetCurrentPipelinesForTest, none until then. As the shader cache it already
// tracks the guest's shader memory for the rasterizer's invalidations.
class PipelineCache : public VideoCommon::ShaderCache {
public:
    // Defined here, so that users of the keys alone do not link the shader
    // cache.
    explicit PipelineCache(Tegra::MaxwellDeviceMemoryManager& device_memory,
                           const Device& device_, Scheduler& scheduler_,
                           DescriptorPool& descriptor_pool_,
                           UpdateDescriptorQueue& descriptor_queue_,
                           RenderPassCache& render_pass_cache_,
                           VideoCommon::BufferCache<BufferCacheParams>& buffer_cache_,
                           VideoCommon::TextureCache<TextureCacheParams>& texture_cache_)
        : VideoCommon::ShaderCache{device_memory}, device{device_}, scheduler{scheduler_},
          descriptor_pool{descriptor_pool_}, descriptor_queue{descriptor_queue_},
          render_pass_cache{render_pass_cache_}, buffer_cache{buffer_cache_},
          texture_cache{texture_cache_} {}

    // The pipeline of the current 3D state; null skips the draw.
    GraphicsPipeline* CurrentGraphicsPipeline() { return current_pipeline; }
    // The pipeline of the current compute launch; null skips the dispatch.
    ComputePipeline* CurrentComputePipeline() { return current_compute_pipeline; }
    // No disk cache is read yet.
    void LoadDiskResources(u64, std::stop_token, const ZirerOvod::DiskResourceLoadCallback&) {}

    // Test hook: the pipelines the following draws and dispatches use.
    void SetCurrentPipelinesForTest(GraphicsPipeline* graphics, ComputePipeline* compute) {
        current_pipeline = graphics;
        current_compute_pipeline = compute;
    }

private:
    // What pipeline creation will stand on.
    [[maybe_unused]] const Device& device;
    [[maybe_unused]] Scheduler& scheduler;
    [[maybe_unused]] DescriptorPool& descriptor_pool;
    [[maybe_unused]] UpdateDescriptorQueue& descriptor_queue;
    [[maybe_unused]] RenderPassCache& render_pass_cache;
    [[maybe_unused]] VideoCommon::BufferCache<BufferCacheParams>& buffer_cache;
    [[maybe_unused]] VideoCommon::TextureCache<TextureCacheParams>& texture_cache;
    GraphicsPipeline* current_pipeline = nullptr;
    ComputePipeline* current_compute_pipeline = nullptr;
};

} // namespace Vulkan

template <>
struct std::hash<Vulkan::ComputePipelineCacheKey> {
    std::size_t operator()(const Vulkan::ComputePipelineCacheKey& key) const noexcept {
        return static_cast<std::size_t>(key.Hash());
    }
};

template <>
struct std::hash<Vulkan::GraphicsPipelineCacheKey> {
    std::size_t operator()(const Vulkan::GraphicsPipelineCacheKey& key) const noexcept {
        return static_cast<std::size_t>(key.Hash());
    }
};
