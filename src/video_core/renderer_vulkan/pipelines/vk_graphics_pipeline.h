// One graphics pipeline of the emulated GPU: the Vulkan objects made for a
// pipeline key and its translated stages, built once on a builder thread or
// inline, and bound by the draws that use it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "common/common_types.h"
#include "common/thread_worker.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline_library.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache_keys.h"
#include "video_core/renderer_vulkan/pipelines/vk_rescaling_push_constant.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace ZirerOvod {
class ShaderNotify;
}

namespace Vulkan {

class Device;
class Framebuffer;
class PipelineStatistics;
class RenderPassCache;
class Scheduler;
class UpdateDescriptorQueue;

// The configuration variants a pipeline can take at draw time, tried in
// this order: the first whose stages and resource kinds cover the
// pipeline's is used.
enum class ConfigureSpec : u32 {
    SimpleVertex,
    SimpleVertexFragment,
    SimpleStorage,
    SimpleImage,
    Default,
};

// Which stages and resource kinds a configuration variant handles; uniform
// buffers and textures are handled by all.
struct ConfigureSpecTraits {
    std::array<bool, 5> enabled_stages;
    bool has_storage_buffers;
    bool has_texture_buffers;
    bool has_image_buffers;
    bool has_images;
};

inline constexpr std::array<std::pair<ConfigureSpec, ConfigureSpecTraits>, 5> CONFIGURE_SPECS{{
    {ConfigureSpec::SimpleVertex, {{true, false, false, false, false}, false, false, false, false}},
    {ConfigureSpec::SimpleVertexFragment,
     {{true, false, false, false, true}, false, false, false, false}},
    {ConfigureSpec::SimpleStorage, {{true, false, false, false, true}, true, false, false, false}},
    {ConfigureSpec::SimpleImage, {{true, false, false, false, true}, false, false, false, true}},
    {ConfigureSpec::Default, {{true, true, true, true, true}, true, true, true, true}},
}};

constexpr const ConfigureSpecTraits& SpecTraitsOf(ConfigureSpec spec) {
    return CONFIGURE_SPECS[static_cast<std::size_t>(spec)].second;
}

ConfigureSpec SelectConfigureSpec(const std::array<bool, 5>& has_module,
                                  const std::array<Shader::Info, 5>& infos);

// The hash of a descriptor set layout's bindings that pipeline libraries
// share layouts by.
u64 LayoutHash(std::span<const VkDescriptorSetLayoutBinding> bindings, bool uses_push_descriptor);

// The device enables graphics pipeline libraries with fast linking.
bool PipelineLibrariesUsable(const Device& device);

class GraphicsPipeline {
public:
    // Modules, their SPIR-V hashes (all 0 without pipeline libraries) and
    // infos are indexed vertex, tessellation control, tessellation
    // evaluation, geometry, fragment; a null info marks an absent stage.
    // Without a builder the build runs before this returns. The descriptor
    // pool, render pass cache, shader notify and statistics (both may be
    // null) must outlive the build; the library cache and the optimiser
    // must outlive the pipeline. With
    // `defer_link` a build on the library path stops after the parts and
    // the first draw links them.
    explicit GraphicsPipeline(Scheduler& scheduler, vk::PipelineCache& driver_cache,
                              ZirerOvod::ShaderNotify* shader_notify, const Device& device,
                              DescriptorPool& descriptor_pool,
                              UpdateDescriptorQueue& descriptor_queue,
                              Common::StatefulThreadWorker<void>* builder,
                              PipelineStatistics* statistics, RenderPassCache& render_pass_cache,
                              GraphicsPipelineLibraryCache& library_cache,
                              Common::StatefulThreadWorker<void>& optimizer,
                              const GraphicsPipelineCacheKey& key, bool defer_link,
                              std::array<vk::ShaderModule, 5> modules,
                              const std::array<u64, 5>& module_hashes,
                              const std::array<const Shader::Info*, 5>& infos);
    ~GraphicsPipeline();

    GraphicsPipeline(const GraphicsPipeline&) = delete;
    GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;

    // Creates `pipeline` from the complete create info, from shared library
    // parts when the device can link them (only the parts while the link is
    // deferred). Throws on failure.
    void MakePipeline(VkRenderPass render_pass);

    // Links the library parts again with link-time optimisation; later
    // draws bind the result. Runs on the optimiser; logs its failures.
    void OptimizePipeline();

    // Binds the pipeline for a draw inside `framebuffer`'s render pass,
    // waiting for its build when it is not finished, and records the push
    // constants and the descriptor set this draw wrote into the descriptor
    // queue since its Acquire. False when the pipeline cannot be used: the
    // draw must then be skipped.
    bool ConfigureDraw(const RescalingPushConstant& rescaling,
                       const RenderAreaPushConstant& render_area, const Framebuffer* framebuffer,
                       bool is_rescaling);

    void AddTransition(GraphicsPipeline* transition);
    GraphicsPipeline* FindTransition(const GraphicsPipelineCacheKey& current) noexcept;

    // What the per-draw configuration reads.
    const std::array<Shader::Info, 5>& StageInfos() const noexcept { return stage_infos; }
    const std::array<u32, 5>& EnabledUniformBufferMasks() const noexcept {
        return enabled_uniform_buffer_masks;
    }
    const std::array<std::array<u32, Shader::Info::MAX_CBUFS>, 5>& UniformBufferSizes()
        const noexcept {
        return uniform_buffer_sizes;
    }
    u64 NumImageElements() const noexcept { return num_image_elements; }
    u32 NumTextures() const noexcept { return num_textures; }
    Scheduler& GetScheduler() const noexcept { return scheduler; }
    UpdateDescriptorQueue& DescriptorQueue() const noexcept { return descriptor_queue; }

    const GraphicsPipelineCacheKey& Key() const noexcept { return key; }
    bool UsesExtendedDynamicState() const noexcept { return key.state.extended_dynamic_state != 0; }
    ConfigureSpec Spec() const noexcept { return spec; }
    bool IsBuilt() const noexcept { return is_built.load(std::memory_order_acquire); }
    bool HasFailed() const noexcept { return has_failed; }
    bool UsesPushDescriptor() const noexcept { return uses_push_descriptor; }
    u64 LayoutHashValue() const noexcept { return layout_hash; }
    u32 NumDescriptors() const noexcept { return num_descriptors; }
    VkPipeline Handle() const noexcept { return *pipeline; }
    bool HasLibraryParts() const noexcept { return static_cast<bool>(library_parts[0]); }
    bool IsOptimized() const noexcept { return optimized_ready.load(std::memory_order_acquire); }
    VkPipelineLayout PipelineLayout() const noexcept { return *pipeline_layout; }
    VkDescriptorSetLayout DescriptorSetLayout() const noexcept { return *descriptor_set_layout; }
    VkRenderPass RenderPass() const noexcept { return render_pass; }

private:
    void Build(DescriptorPool& descriptor_pool, RenderPassCache& render_pass_cache,
               PipelineStatistics* statistics, ZirerOvod::ShaderNotify* shader_notify);
    void BuildLayouts(DescriptorPool& descriptor_pool, RenderPassCache& render_pass_cache,
                      u64 hash);
    void FinishBuild(ZirerOvod::ShaderNotify* shader_notify);
    void WaitForBuild();
    void Validate();
    bool LibraryPathApplies() const;
    void MakeLibraryPipeline(const VkGraphicsPipelineCreateInfo& create_info, VkRenderPass pass,
                             u64 hash, bool timed);
    GraphicsPipelineLibraryCache::Library
    FindOrCreatePart(const VkGraphicsPipelineCreateInfo& create_info, u32 part, u64 hash, bool timed);
    void LinkParts(VkRenderPass pass, VkPipelineCreateFlags flags, u64 hash, bool timed);
    // The link a build deferred, at the first draw; false when the pipeline
    // cannot be used.
    bool LinkDeferred();

    GraphicsPipelineCacheKey key;
    const Device& device;
    vk::PipelineCache& driver_cache;
    GraphicsPipelineLibraryCache& library_cache;
    Common::StatefulThreadWorker<void>& optimize_worker;
    Scheduler& scheduler;
    UpdateDescriptorQueue& descriptor_queue;
    ConfigureSpec spec = ConfigureSpec::Default;

    std::vector<GraphicsPipelineCacheKey> transition_keys;
    std::vector<GraphicsPipeline*> transition_pipelines;

    std::array<vk::ShaderModule, 5> stage_modules;
    std::array<u64, 5> module_hashes{};
    std::array<Shader::Info, 5> stage_infos;
    std::array<u32, 5> enabled_uniform_buffer_masks{};
    std::array<std::array<u32, Shader::Info::MAX_CBUFS>, 5> uniform_buffer_sizes{};
    u32 num_descriptors = 0;
    u64 num_image_elements = 0;
    u32 num_textures = 0;
    bool writes_color0 = false;
    u64 layout_hash = 0;
    bool defer_link = false;

    vk::DescriptorSetLayout descriptor_set_layout;
    DescriptorAllocator descriptor_allocator;
    vk::PipelineLayout pipeline_layout;
    vk::DescriptorUpdateTemplate descriptor_update_template;
    vk::Pipeline pipeline;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    std::array<GraphicsPipelineLibraryCache::Library, NUM_LIBRARY_PARTS> library_parts;
    vk::Pipeline optimized_pipeline;
    VkRenderPass link_render_pass = VK_NULL_HANDLE;
    VkPipelineCreateFlags link_flags = 0;
    VkPipelineMultisampleStateCreateInfo link_multisample{};
    std::atomic<bool> optimize_requested{false};
    std::atomic<bool> optimized_ready{false};
    bool bound_optimized = false;

    std::condition_variable build_condvar;
    std::mutex build_mutex;
    std::atomic<bool> is_built{false};
    bool has_failed = false;
    bool uses_push_descriptor = false;
};

} // namespace Vulkan
