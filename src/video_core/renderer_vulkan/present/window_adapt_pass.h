// The last pass of a composed frame: every display layer drawn as one
// textured quad over the background colour, through the sampler and
// fragment shader of the window filter, with opaque, premultiplied or
// coverage blending by the layer's mode.
#pragma once

#include <list>
#include <span>

#include "common/common_types.h"
#include "core/frontend/framebuffer_layout.h"
#include "video_core/framebuffer_config.h"
#include "video_core/renderer_vulkan/present/layer.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;

class WindowAdaptPass final {
public:
    // Takes the filter's sampler and fragment shader.
    explicit WindowAdaptPass(const Device& device, VkFormat frame_format, vk::Sampler sampler,
                             vk::ShaderModule fragment_shader);
    ~WindowAdaptPass();
    WindowAdaptPass(const WindowAdaptPass&) = delete;
    WindowAdaptPass& operator=(const WindowAdaptPass&) = delete;

    // Records the drawing of the first framebuffers.size() layers, in order,
    // into the target framebuffer (made with GetRenderPass) of the given
    // extent. `layers` holds at least as many layers as framebuffers.
    void Draw(const Device& device, const DisplayLookup& lookup, Scheduler& scheduler, u64 slot,
              std::list<Layer>& layers, std::span<const Tegra::FramebufferConfig> framebuffers,
              const Layout::FramebufferLayout& layout, VkFramebuffer target, VkExtent2D target_extent);

    VkDescriptorSetLayout GetDescriptorSetLayout() const { return *descriptor_set_layout; }
    VkRenderPass GetRenderPass() const { return *render_pass; }

private:
    void CreateDescriptorSetLayout(const Device& device);
    void CreatePipelineLayout(const Device& device);
    void CreateVertexShader(const Device& device);
    void CreateRenderPass(const Device& device, VkFormat frame_format);
    void CreatePipelines(const Device& device);
    VkPipeline PipelineFor(u32 blending) const;

    vk::DescriptorSetLayout descriptor_set_layout;
    vk::PipelineLayout pipeline_layout;
    vk::Sampler sampler;
    vk::ShaderModule vertex_shader;
    vk::ShaderModule fragment_shader;
    vk::RenderPass render_pass;
    vk::Pipeline opaque_pipeline;
    vk::Pipeline premultiplied_pipeline;
    vk::Pipeline coverage_pipeline;
};

} // namespace Vulkan
