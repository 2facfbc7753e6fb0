// The renderer's rasterizer: the rasterizer template over the renderer's
// texture, buffer and query caches, pipeline cache and fence manager, which
// it owns.
#pragma once

#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/query_cache/query_cache_base.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"
#include "video_core/renderer_vulkan/buffer_cache/vk_buffer_cache.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/rasterizer/vk_fence_manager.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_cache.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_accelerate.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_of.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/texture_cache/texture_cache_base.h"

namespace Vulkan {

// The hooks below take pipelines by reference only, so declarations are enough for them.
class ComputePipeline;
class GraphicsPipeline;

using AccelerateDMA = AccelerateDMAOf<VideoCommon::BufferCache<BufferCacheParams>,
                                      VideoCommon::TextureCache<TextureCacheParams>>;

// What the renderer's rasterizer owns, in construction order.
struct RasterizerObjects {
    explicit RasterizerObjects(ZirerOvod::RasterizerInterface& rasterizer,
                               const RasterizerDeps& deps);
    ~RasterizerObjects();

    // Shared by the texture, buffer and query cache runtimes, so it has to be built before them
    // and outlive them.
    StagingBufferPool staging_pool;
    // Used by the blit helper, the three cache runtimes and the pipeline cache.
    DescriptorPool descriptor_pool;
    // Given to both the buffer cache runtime and the pipeline cache, which therefore work on the
    // same queue.
    UpdateDescriptorQueue guest_descriptor_queue;
    // A second queue for the three runtimes, which keeps compute pass descriptors apart from those
    // of guest pipelines.
    UpdateDescriptorQueue compute_pass_descriptor_queue;
    BlitImageHelper blit_image;
    RenderPassCache render_pass_cache;
    // Each runtime comes just before its cache, since the cache is constructed from it.
    TextureCacheRuntime texture_cache_runtime;
    VideoCommon::TextureCache<TextureCacheParams> texture_cache;
    BufferCacheRuntime buffer_cache_runtime;
    // Must precede the query cache runtime, which takes the buffer cache itself as well as the
    // staging pool.
    VideoCommon::BufferCache<BufferCacheParams> buffer_cache;
    QueryCacheRuntime query_cache_runtime;
    VideoCommon::QueryCacheBase<QueryCacheParams> query_cache;
    // Takes both the buffer and the texture cache, so it can't move above either.
    PipelineCache pipeline_cache;
    // Holds plain references to the two caches and locks them itself on each copy or clear.
    AccelerateDMA accelerate_dma;
    // Keep this last: its constructor starts the release thread, so by then the caches it is given
    // must be complete, and being last also makes it the first to be destroyed.
    FenceManager fence_manager;
};

// The compile-time policy handed to RasterizerVulkanOf: it names the type of the owned objects and
// supplies static hooks for the pipeline steps. It has no state, so whatever a hook needs arrives
// as an argument.
struct RasterizerParams {
    using Objects = RasterizerObjects;

    static bool ConfigureGraphics(GraphicsPipeline& pipeline, Tegra::Engines::Maxwell3D& maxwell3d,
                                  Tegra::MemoryManager& gpu_memory,
                                  VideoCommon::BufferCache<BufferCacheParams>& buffer_cache,
                                  VideoCommon::TextureCache<TextureCacheParams>& texture_cache,
                                  bool is_indexed);
    static bool ConfigureCompute(ComputePipeline& pipeline,
                                 Tegra::Engines::KeplerCompute& kepler_compute,
                                 Tegra::MemoryManager& gpu_memory, Scheduler& scheduler,
                                 VideoCommon::BufferCache<BufferCacheParams>& buffer_cache,
                                 VideoCommon::TextureCache<TextureCacheParams>& texture_cache);
    // Returns a small value rather than a reference into the pipeline, so the caller can keep it
    // independently of the pipeline's lifetime.
    static CurrentPipelineFacts PipelineFacts(const GraphicsPipeline& pipeline);
};

// Compiled once in vk_rasterizer.cpp: files that also see the template's
// member definitions (vk_rasterizer_impl.h) use that copy.
extern template class RasterizerVulkanOf<RasterizerParams>;

// Adds nothing but the inherited constructors. Being a real class rather than an alias, it can be
// forward declared by name without the template.
class RasterizerVulkan final : public RasterizerVulkanOf<RasterizerParams> {
public:
    using RasterizerVulkanOf::RasterizerVulkanOf;
};

} // namespace Vulkan
