// The renderer's rasterizer over the renderer's caches, compiled once here.
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/query_cache/query_cache.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_configure.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_guest.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_impl.h"
#include "video_core/texture_cache/texture_cache.h"

namespace Vulkan {

// Members are built in the order the struct declares them, whatever the order of this list, and
// most take references to earlier ones: the texture cache runtime needs the staging pool, blit
// helper, render pass cache, descriptor pool and compute pass queue. Moving a member above
// something it is given would hand it an object that isn't constructed yet.
RasterizerObjects::RasterizerObjects(ZirerOvod::RasterizerInterface& rasterizer,
                                     const RasterizerDeps& deps)
    : staging_pool(deps.device, deps.memory_allocator, deps.scheduler),
      descriptor_pool(deps.device, deps.scheduler), guest_descriptor_queue(deps.device),
      compute_pass_descriptor_queue(deps.device),
      blit_image(deps.device, deps.scheduler, deps.state_tracker, descriptor_pool),
      render_pass_cache(deps.device),
      texture_cache_runtime(deps.device, deps.scheduler, deps.memory_allocator, staging_pool,
                            blit_image, render_pass_cache, descriptor_pool,
                            compute_pass_descriptor_queue),
      texture_cache(texture_cache_runtime, deps.device_memory),
      buffer_cache_runtime(deps.device, deps.memory_allocator, deps.scheduler, staging_pool,
                           guest_descriptor_queue, compute_pass_descriptor_queue,
                           descriptor_pool),
      buffer_cache(deps.device_memory, buffer_cache_runtime),
      query_cache_runtime(&rasterizer, deps.device_memory, buffer_cache, deps.device,
                          deps.memory_allocator, deps.scheduler, staging_pool,
                          compute_pass_descriptor_queue, descriptor_pool),
      query_cache(deps.gpu, rasterizer, deps.device_memory, query_cache_runtime),
      pipeline_cache(deps.device_memory, deps.device, deps.scheduler, descriptor_pool,
                     guest_descriptor_queue, render_pass_cache, buffer_cache, texture_cache,
                     deps.gpu.ShaderNotify()),
      accelerate_dma(buffer_cache, texture_cache, deps.scheduler),
      fence_manager(rasterizer, deps.gpu, texture_cache, buffer_cache, query_cache, deps.device,
                    deps.scheduler) {}

// Runs the member destructors in reverse order, so the fence manager goes first and stops its
// release thread while the caches that thread works with still exist.
RasterizerObjects::~RasterizerObjects() = default;

// Packs the 3D engine and its memory manager into one GraphicsGuest, the form the pipeline code
// takes, and passes that code's result back unchanged.
bool RasterizerParams::ConfigureGraphics(
    GraphicsPipeline& pipeline, Tegra::Engines::Maxwell3D& maxwell3d,
    Tegra::MemoryManager& gpu_memory, VideoCommon::BufferCache<BufferCacheParams>& buffer_cache,
    VideoCommon::TextureCache<TextureCacheParams>& texture_cache, bool is_indexed) {
    // The Vulkan:: prefix is needed: inside this member the plain name finds the static function
    // itself, which hides the free function of the same name.
    return Vulkan::ConfigureGraphics(pipeline, GraphicsGuest{maxwell3d, gpu_memory},
                                     buffer_cache, texture_cache, is_indexed);
}

// The compute counterpart, with a ComputeGuest. The scheduler stays unnamed because the call below
// doesn't take it.
bool RasterizerParams::ConfigureCompute(
    ComputePipeline& pipeline, Tegra::Engines::KeplerCompute& kepler_compute,
    Tegra::MemoryManager& gpu_memory, Scheduler&,
    VideoCommon::BufferCache<BufferCacheParams>& buffer_cache,
    VideoCommon::TextureCache<TextureCacheParams>& texture_cache) {
    return Vulkan::ConfigureCompute(pipeline, ComputeGuest{kepler_compute, gpu_memory}, buffer_cache,
                             texture_cache);
}

// Answers from the key the pipeline carries, so the facts describe that pipeline even if the
// guest's registers have changed since.
CurrentPipelineFacts RasterizerParams::PipelineFacts(const GraphicsPipeline& pipeline) {
    const FixedPipelineState& state = pipeline.Key().state;
    // Comparing with 0 turns each state field into a bool: 0 gives false, 1 gives true. Designated
    // initialisers must follow the order in which CurrentPipelineFacts declares its members.
    return CurrentPipelineFacts{
        .allows_alpha_to_coverage = state.alpha_to_coverage_enabled != 0,
        .has_dynamic_vertex_input = state.dynamic_vertex_input != 0,
    };
}

// Emits the template's members for these params, matching the extern declaration in the header. It
// can only emit members whose definitions are visible here, so the headers that define them must
// stay included above.
template class RasterizerVulkanOf<RasterizerParams>;

} // namespace Vulkan
