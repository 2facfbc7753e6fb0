// The pipeline cache of the emulated GPU's Vulkan renderer: finds the
// pipeline of every draw and dispatch, creates missing ones from the guest's
// Maxwell programs (translation on the calling thread, the Vulkan build on
// builder threads), records each new pipeline in the title's pipeline cache
// file and replays that file at boot, and keeps the driver's own pipeline
// cache in a file beside it.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "common/thread_worker.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/value.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/host_translate_info.h"
#include "shader_compiler/object_pool.h"
#include "shader_compiler/profile.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/renderer_vulkan/pipelines/fixed_pipeline_state.h"
#include "video_core/renderer_vulkan/pipelines/vk_compute_pipeline.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline_library.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache_keys.h"
#include "video_core/shader_cache.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Shader {
class Environment;
}

namespace VideoCommon {
template <class P>
class BufferCache;
template <class P>
class TextureCache;
} // namespace VideoCommon

namespace ZirerOvod {
class ShaderNotify;
}

namespace Vulkan {

class Device;
class DescriptorPool;
class PipelineStatistics;
class RenderPassCache;
class Scheduler;
class UpdateDescriptorQueue;
struct BufferCacheParams;
struct TextureCacheParams;

// The version of both pipeline cache files.
inline constexpr u32 PIPELINE_CACHE_VERSION = 18;

// The magic of the driver pipeline cache file.
inline constexpr std::array<char, 8> VULKAN_CACHE_MAGIC_NUMBER{'p', 'e', 'l', 'k',
                                                               'v', 'k', 'c', 'h'};

// Object pools reused by shader translation.
struct ShaderPools {
    ShaderPools();
    ~ShaderPools();
    ShaderPools(const ShaderPools&) = delete;
    ShaderPools& operator=(const ShaderPools&) = delete;

    void ReleaseContents();

    Shader::ObjectPool<Shader::IR::Inst> inst;
    Shader::ObjectPool<Shader::IR::Block> block;
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_block;
};

// What the compiler is told of the host, derived from the device.
Shader::Profile MakeShaderProfile(const Device& device);
Shader::HostTranslateInfo MakeHostTranslateInfo(const Device& device);

class PipelineCache : public VideoCommon::ShaderCache {
public:
    using RendererBufferCache = VideoCommon::BufferCache<BufferCacheParams>;
    using RendererTextureCache = VideoCommon::TextureCache<TextureCacheParams>;

    // The draw configuration is handed the buffer and texture caches by the
    // rasterizer at each draw, so the pipeline cache keeps no reference to
    // them. Every pipeline it makes reports its build to `shader_notify`.
    explicit PipelineCache(Tegra::MaxwellDeviceMemoryManager& device_memory, const Device& device,
                           Scheduler& scheduler, DescriptorPool& descriptor_pool,
                           UpdateDescriptorQueue& descriptor_queue,
                           RenderPassCache& render_pass_cache, RendererBufferCache& buffer_cache,
                           RendererTextureCache& texture_cache,
                           ZirerOvod::ShaderNotify& shader_notify);
    explicit PipelineCache(Tegra::MaxwellDeviceMemoryManager& device_memory, const Device& device,
                           Scheduler& scheduler, DescriptorPool& descriptor_pool,
                           UpdateDescriptorQueue& descriptor_queue,
                           RenderPassCache& render_pass_cache,
                           ZirerOvod::ShaderNotify& shader_notify);
    ~PipelineCache() override;

    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    // The pipeline of the current 3D state; null when the draw must be
    // skipped (no valid programs, a failed creation, or a build still
    // running that the draw need not wait for).
    GraphicsPipeline* CurrentGraphicsPipeline();
    // The pipeline of the current compute launch; null when there is none.
    ComputePipeline* CurrentComputePipeline();

    // Once per title, before its first draw: replays the title's pipeline
    // cache file and loads the driver's pipeline cache. A title id of 0
    // loads nothing and records nothing.
    void LoadDiskResources(u64 title_id, std::stop_token stop_loading,
                           const ZirerOvod::DiskResourceLoadCallback& callback);

    // What the cache derived from the device, and its state (tests and
    // diagnostics).
    const Shader::Profile& Profile() const noexcept { return profile; }
    const Shader::HostTranslateInfo& HostInfo() const noexcept { return host_info; }
    const DynamicFeatures& Features() const noexcept { return dynamic_features; }
    const GraphicsPipelineLibraryCache& LibraryCache() const noexcept { return library_cache; }
    const ZirerOvod::ShaderNotify& ShaderNotifier() const noexcept { return shader_notify; }
    std::size_t NumGraphicsPipelines() const noexcept { return graphics_cache.size(); }
    std::size_t NumComputePipelines() const noexcept { return compute_cache.size(); }
    // Graphics lookups that missed the fast path.
    u64 NumSlowLookups() const noexcept { return slow_lookups; }
    // Waits for every queued build, optimised link and file record.
    void WaitForWorkers();

    // The driver pipeline cache file (exposed for its tests). Loading
    // always answers a usable cache, empty when the file is missing, of
    // another version, or made for another device; saving writes a ".tmp"
    // file and renames it over the old one.
    vk::PipelineCache LoadVulkanPipelineCache(const std::filesystem::path& filename,
                                              u32 expected_cache_version);
    void SerializeVulkanPipelineCache(const std::filesystem::path& filename,
                                      const vk::PipelineCache& pipeline_cache,
                                      u32 cache_version) const;

    // Creation from guest programs: one environment per program slot with a
    // non-zero hash, in slot order. Null when the programs cannot make a
    // pipeline (logged).
    std::unique_ptr<GraphicsPipeline> CreateGraphicsPipeline(
        ShaderPools& pools, const GraphicsPipelineCacheKey& key,
        std::span<Shader::Environment* const> envs, PipelineStatistics* statistics,
        bool build_in_parallel);
    std::unique_ptr<ComputePipeline> CreateComputePipeline(ShaderPools& pools,
                                                           const ComputePipelineCacheKey& key,
                                                           Shader::Environment& env,
                                                           PipelineStatistics* statistics,
                                                           bool build_in_parallel);

private:
    struct BootState;

    GraphicsPipeline* CurrentGraphicsPipelineSlowPath();
    GraphicsPipeline* BuiltPipeline(GraphicsPipeline* pipeline) const;

    std::unique_ptr<GraphicsPipeline> CreateGraphicsPipeline();
    std::unique_ptr<ComputePipeline> CreateComputePipeline(const ComputePipelineCacheKey& key,
                                                           const VideoCommon::ShaderInfo* shader);

    void LoadComputeRecord(std::ifstream& file, VideoCommon::FileEnvironment env,
                           BootState& state);
    void LoadGraphicsRecord(std::ifstream& file, std::vector<VideoCommon::FileEnvironment> envs,
                            BootState& state);
    bool SameDynamicFeatures(const GraphicsPipelineCacheKey& key) const;

    const Device& device;
    Scheduler& scheduler;
    DescriptorPool& descriptor_pool;
    UpdateDescriptorQueue& descriptor_queue;
    RenderPassCache& render_pass_cache;
    ZirerOvod::ShaderNotify& shader_notify;

    bool use_asynchronous_shaders = false;
    bool use_vulkan_driver_pipeline_cache = true;
    bool libraries_usable = false;

    GraphicsPipelineCacheKey graphics_key{};
    GraphicsPipeline* current_pipeline = nullptr;
    u64 slow_lookups = 0;

    absl::flat_hash_map<ComputePipelineCacheKey, std::unique_ptr<ComputePipeline>> compute_cache;
    absl::flat_hash_map<GraphicsPipelineCacheKey, std::unique_ptr<GraphicsPipeline>> graphics_cache;

    GraphicsPipelineLibraryCache library_cache;
    ShaderPools main_pools;

    Shader::Profile profile;
    Shader::HostTranslateInfo host_info;

    std::filesystem::path pipeline_cache_filename;
    std::filesystem::path vulkan_pipeline_cache_filename;
    vk::PipelineCache vulkan_pipeline_cache;

    Common::StatefulThreadWorker<void> builder_workers;
    Common::StatefulThreadWorker<void> optimize_workers;
    Common::StatefulThreadWorker<void> serialization_worker;

    DynamicFeatures dynamic_features;
};

} // namespace Vulkan
