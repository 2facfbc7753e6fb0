// Construction, lookups and destruction of the pipeline cache.
#include <algorithm>
#include <thread>

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace PipelineCacheDetail {

constexpr std::size_t MIN_VERTEX_INPUTS = 32;
// Draws this small always wait for their pipeline: they are often
// full-screen passes whose results later draws read.
constexpr u32 SMALL_DRAW_LIMIT = 6;

// Leaves one hardware thread free but never returns zero: 8 threads give 7 builders, while 1, or
// the 0 reported when the count is unknown, gives 1.
std::size_t BuilderThreadCount() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency()) - 1;
}

} // namespace PipelineCacheDetail

ShaderPools::ShaderPools() : inst{8192}, block{32}, flow_block{32} {}

ShaderPools::~ShaderPools() = default;

// Empties the pools in the reverse of their declaration order, the order in which their
// destructors would run.
void ShaderPools::ReleaseContents() {
    flow_block.ReleaseContents();
    block.ReleaseContents();
    inst.ReleaseContents();
}

PipelineCache::PipelineCache(Tegra::MaxwellDeviceMemoryManager& device_memory,
                             const Device& device_, Scheduler& scheduler_,
                             DescriptorPool& descriptor_pool_,
                             UpdateDescriptorQueue& descriptor_queue_,
                             RenderPassCache& render_pass_cache_, RendererBufferCache&,
                             RendererTextureCache&, ZirerOvod::ShaderNotify& shader_notify_)
    : PipelineCache(device_memory, device_, scheduler_, descriptor_pool_, descriptor_queue_,
                    render_pass_cache_, shader_notify_) {}

PipelineCache::PipelineCache(Tegra::MaxwellDeviceMemoryManager& device_memory,
                             const Device& device_, Scheduler& scheduler_,
                             DescriptorPool& descriptor_pool_,
                             UpdateDescriptorQueue& descriptor_queue_,
                             RenderPassCache& render_pass_cache_,
                             ZirerOvod::ShaderNotify& shader_notify_)
    : VideoCommon::ShaderCache{device_memory}, device{device_}, scheduler{scheduler_},
      descriptor_pool{descriptor_pool_}, descriptor_queue{descriptor_queue_},
      render_pass_cache{render_pass_cache_}, shader_notify{shader_notify_},
      use_asynchronous_shaders{Settings::values.use_asynchronous_shaders.GetValue()},
      use_vulkan_driver_pipeline_cache{
          Settings::values.use_vulkan_driver_pipeline_cache.GetValue()},
      libraries_usable{PipelineLibrariesUsable(device_)},
      builder_workers{PipelineCacheDetail::BuilderThreadCount(), "VkPipelineBuilder"},
      optimize_workers{libraries_usable ? 1U : 0U, "VkPipelineOptimize"},
      serialization_worker{1, "VkPipelineSerialization"} {
    // Runs after the member initialisers, where `libraries_usable` has to be declared ahead of
    // `optimize_workers` because it decides whether that pool gets one thread or none.
    compute_cache.reserve(4);
    graphics_cache.reserve(4);
    profile = MakeShaderProfile(device);
    host_info = MakeHostTranslateInfo(device);
    const VkPhysicalDeviceLimits& limits = device.GetLimits();
    // Falling short of either limit is only logged; construction carries on.
    if (limits.maxVertexInputAttributes < PipelineCacheDetail::MIN_VERTEX_INPUTS) {
        LOG_WARNING(Render_Vulkan, "maxVertexInputAttributes is too low: {} < {}",
                    limits.maxVertexInputAttributes, PipelineCacheDetail::MIN_VERTEX_INPUTS);
    }
    if (limits.maxVertexInputBindings < PipelineCacheDetail::MIN_VERTEX_INPUTS) {
        LOG_WARNING(Render_Vulkan, "maxVertexInputBindings is too low: {} < {}",
                    limits.maxVertexInputBindings, PipelineCacheDetail::MIN_VERTEX_INPUTS);
    }
    LOG_INFO(Render_Vulkan, "DynamicState setting value: {}",
             static_cast<u32>(Settings::values.dyna_state.GetValue()));
    dynamic_features = MakeDynamicFeatures(device);
}

// Drains the build and link queues first, so the statistics and the driver cache written below
// include the work that was still queued.
PipelineCache::~PipelineCache() {
    builder_workers.WaitForRequests();
    optimize_workers.WaitForRequests();
    if (libraries_usable) {
        const std::array<u64, NUM_LIBRARY_PARTS> unique = library_cache.UniqueParts();
        for (std::size_t part = 0; part < NUM_LIBRARY_PARTS; ++part) {
            LOG_INFO(Render_Vulkan, "GPL library part {}: {} hits, {} compile attempts, {} unique",
                     part, library_cache.hits[part].load(),
                     library_cache.compile_attempts[part].load(), unique[part]);
        }
        constexpr std::array<const char*, 2> LINK_NAMES{"fast", "optimized"};
        for (std::size_t index = 0; index < LINK_NAMES.size(); ++index) {
            const u64 completed = library_cache.links_completed[index].load();
            // Nanoseconds to milliseconds: 3,000,000 ns over 2 links is 3 ms in total and a mean
            // of 1.5 ms. With no links the mean is printed as 0 instead of dividing by zero.
            const double total_ms = static_cast<double>(library_cache.link_total_ns[index]) * 1e-6;
            LOG_INFO(Render_Vulkan, "GPL {} links: {} completed, mean {:.3f} ms, max {:.3f} ms",
                     LINK_NAMES[index], completed,
                     completed == 0 ? 0.0 : total_ms / static_cast<double>(completed),
                     static_cast<double>(library_cache.link_max_ns[index]) * 1e-6);
        }
    }
    // The filename stays empty until one has been set, and then there is nowhere to save to.
    if (use_vulkan_driver_pipeline_cache && !vulkan_pipeline_cache_filename.empty()) {
        SerializeVulkanPipelineCache(vulkan_pipeline_cache_filename, vulkan_pipeline_cache,
                                     PIPELINE_CACHE_VERSION);
    }
}

void PipelineCache::WaitForWorkers() {
    builder_workers.WaitForRequests();
    optimize_workers.WaitForRequests();
    serialization_worker.WaitForRequests();
}

// Brings the key up to date in place, stages before fixed state, then tries the transitions
// remembered by the previous pipeline before falling back to the hash map. Both routes end in
// BuiltPipeline, which decides whether this draw may use the result.
GraphicsPipeline* PipelineCache::CurrentGraphicsPipeline() {
    if (!RefreshStages(graphics_key.unique_hashes)) {
        // Forgetting the pipeline sends the next valid draw down the slow path, with no transition
        // recorded across the gap.
        current_pipeline = nullptr;
        return nullptr;
    }
    graphics_key.state.Refresh(Maxwell3DEngine()->regs, dynamic_features);
    if (current_pipeline == nullptr) {
        return CurrentGraphicsPipelineSlowPath();
    }
    GraphicsPipeline* const next = current_pipeline->FindTransition(graphics_key);
    if (next == nullptr) {
        return CurrentGraphicsPipelineSlowPath();
    }
    // Updated even if BuiltPipeline answers null below, so later draws still start from the
    // pipeline that matches the state.
    current_pipeline = next;
    return BuiltPipeline(next);
}

GraphicsPipeline* PipelineCache::CurrentGraphicsPipelineSlowPath() {
    ++slow_lookups;
    // Inserts an empty entry and fills it afterwards. Creation must not add to `graphics_cache`
    // itself, since a rehash of the flat map would invalidate `it`. Pipelines are held by
    // unique_ptr, so the raw pointers kept elsewhere survive a rehash.
    const auto [it, is_new] = graphics_cache.try_emplace(graphics_key);
    if (is_new) {
        it->second = CreateGraphicsPipeline();
    }
    GraphicsPipeline* const pipeline = it->second.get();
    // A failed creation leaves its null entry in the map, so the same key is not tried again.
    // `current_pipeline` is left as it was.
    if (pipeline == nullptr) {
        return nullptr;
    }
    // Links the old pipeline to the new one before it is replaced, so the same change of state can
    // be resolved by FindTransition next time.
    if (current_pipeline != nullptr) {
        current_pipeline->AddTransition(pipeline);
    }
    current_pipeline = pipeline;
    return BuiltPipeline(pipeline);
}

// Answers the pipeline itself when it is built or when asynchronous building is off, and otherwise
// null for draws that can be skipped. An unbuilt pipeline can therefore be returned, and its user
// has to wait for the build.
GraphicsPipeline* PipelineCache::BuiltPipeline(GraphicsPipeline* pipeline) const {
    if (pipeline->IsBuilt() || !use_asynchronous_shaders) {
        return pipeline;
    }
    const auto& draw_state = Maxwell3DEngine()->draw_manager->GetDrawState();
    // Both counts must exceed the limit for a skip: 300 indices with a vertex count of 4 still
    // returns the pipeline, as does exactly 6 in either count.
    if (draw_state.index_buffer.count > PipelineCacheDetail::SMALL_DRAW_LIMIT &&
        draw_state.vertex_buffer.count > PipelineCacheDetail::SMALL_DRAW_LIMIT) {
        return nullptr;
    }
    return pipeline;
}

ComputePipeline* PipelineCache::CurrentComputePipeline() {
    // The shared pointer keeps the shader information alive while the pipeline is created from the
    // raw pointer below.
    const std::shared_ptr<const VideoCommon::ShaderInfo> shader = ComputeShader();
    if (!shader) {
        return nullptr;
    }
    const auto& launch = ComputeEngine()->GetLaunchDescription();
    // The same code launched with another shared memory or workgroup size gets its own pipeline.
    const ComputePipelineCacheKey key{
        .unique_hash = shader->code_hash,
        .shared_memory_size = launch.SharedAllocation(),
        .workgroup_size = launch.BlockDim(),
    };
    // As with graphics, a failed creation stays cached as null. There is no BuiltPipeline check
    // here, so a dispatch is not skipped because its build is still running.
    const auto [it, is_new] = compute_cache.try_emplace(key);
    if (is_new) {
        it->second = CreateComputePipeline(key, shader.get());
    }
    return it->second.get();
}

} // namespace Vulkan
