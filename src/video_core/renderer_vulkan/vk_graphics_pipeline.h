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
#include "video_core/renderer_vulkan/vk_pipeline_cache.h"
#include "video_core/renderer_vulkan/vk_rescaling_push_constant.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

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

class GraphicsPipeline {
public:
    // Modules and infos are indexed vertex, tessellation control,
    // tessellation evaluation, geometry, fragment; a null info marks an
    // absent stage. Without a builder the build runs before this returns.
    // The descriptor pool, render pass cache and statistics must outlive
    // the build.
    explicit GraphicsPipeline(Scheduler& scheduler, vk::PipelineCache& driver_cache,
                              const Device& device, DescriptorPool& descriptor_pool,
                              UpdateDescriptorQueue& descriptor_queue,
                              Common::StatefulThreadWorker<void>* builder,
                              PipelineStatistics* statistics, RenderPassCache& render_pass_cache,
                              const GraphicsPipelineCacheKey& key,
                              std::array<vk::ShaderModule, 5> modules,
                              const std::array<const Shader::Info*, 5>& infos);
    ~GraphicsPipeline();

    GraphicsPipeline(const GraphicsPipeline&) = delete;
    GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;

    // Creates `pipeline` from the complete create info. Throws on failure.
    void MakePipeline(VkRenderPass render_pass);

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
    VkPipelineLayout PipelineLayout() const noexcept { return *pipeline_layout; }
    VkDescriptorSetLayout DescriptorSetLayout() const noexcept { return *descriptor_set_layout; }
    VkRenderPass RenderPass() const noexcept { return render_pass; }

private:
    void Build(DescriptorPool& descriptor_pool, RenderPassCache& render_pass_cache,
               PipelineStatistics* statistics);
    void BuildLayouts(DescriptorPool& descriptor_pool, RenderPassCache& render_pass_cache,
                      u64 hash);
    void FinishBuild();
    void WaitForBuild();
    void Validate();

    GraphicsPipelineCacheKey key;
    const Device& device;
    vk::PipelineCache& driver_cache;
    Scheduler& scheduler;
    UpdateDescriptorQueue& descriptor_queue;
    ConfigureSpec spec = ConfigureSpec::Default;

    std::vector<GraphicsPipelineCacheKey> transition_keys;
    std::vector<GraphicsPipeline*> transition_pipelines;

    std::array<vk::ShaderModule, 5> stage_modules;
    std::array<Shader::Info, 5> stage_infos;
    std::array<u32, 5> enabled_uniform_buffer_masks{};
    std::array<std::array<u32, Shader::Info::MAX_CBUFS>, 5> uniform_buffer_sizes{};
    u32 num_descriptors = 0;
    u64 num_image_elements = 0;
    u32 num_textures = 0;
    bool writes_color0 = false;
    u64 layout_hash = 0;

    vk::DescriptorSetLayout descriptor_set_layout;
    DescriptorAllocator descriptor_allocator;
    vk::PipelineLayout pipeline_layout;
    vk::DescriptorUpdateTemplate descriptor_update_template;
    vk::Pipeline pipeline;
    VkRenderPass render_pass = VK_NULL_HANDLE;

    std::condition_variable build_condvar;
    std::mutex build_mutex;
    std::atomic<bool> is_built{false};
    bool has_failed = false;
    bool uses_push_descriptor = false;
};

} // namespace Vulkan
