/*
 * Composes the display layers into a target framebuffer in two phases. The constructor builds the
 * layouts, vertex shader and render pass, then three pipelines that share them and differ in
 * blending. Draw first prepares push constants, descriptor sets and pipelines per layer on the
 * calling thread, then moves them into one recorded function that clears the background and issues
 * the quads. List order is therefore drawing order, so later layers land over or blend with
 * earlier ones.
 */
#include "video_core/renderer_vulkan/present/window_adapt_pass.h"

#include <vector>

#include "common/settings.h"
#include "host_shaders/vulkan_present_vert_spv.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace {

// The layout's push constant range and the PushConstants call both use this mask. Vulkan requires
// the call to name the stages of the range it overlaps, so the two must change together.
constexpr VkShaderStageFlags kPushStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

// Blending modes of a display layer.
constexpr u32 kBlendingPremultiplied = 1;
constexpr u32 kBlendingCoverage = 2;

} // namespace

WindowAdaptPass::WindowAdaptPass(const Device& device, VkFormat frame_format, vk::Sampler sampler_,
                                 vk::ShaderModule fragment_shader_)
    : sampler{std::move(sampler_)}, fragment_shader{std::move(fragment_shader_)} {
    // The order matters: the pipeline layout needs the set layout, and the pipelines need the
    // layout, the vertex shader and the render pass.
    CreateDescriptorSetLayout(device);
    CreatePipelineLayout(device);
    CreateVertexShader(device);
    CreateRenderPass(device, frame_format);
    CreatePipelines(device);
}

WindowAdaptPass::~WindowAdaptPass() = default;

void WindowAdaptPass::Draw(const Device& device, const DisplayLookup& lookup, Scheduler& scheduler, u64 slot,
                           std::list<Layer>& layers, std::span<const Tegra::FramebufferConfig> framebuffers,
                           const Layout::FramebufferLayout& layout, VkFramebuffer target,
                           VkExtent2D target_extent) {
    const std::size_t count = framebuffers.size();
    std::vector<PresentPushConstants> push_constants(count, PresentPushConstants{});
    std::vector<VkDescriptorSet> descriptor_sets(count);
    std::vector<VkPipeline> pipelines(count);
    std::vector<bool> drawn(count, false);

    auto layer = layers.begin();
    // Stops at the shorter of the two sequences. Entries without a layer keep drawn false, so
    // their null pipeline and descriptor set are not bound.
    for (std::size_t i = 0; i < count && layer != layers.end(); ++i, ++layer) {
        pipelines[i] = PipelineFor(framebuffers[i].blending);
        drawn[i] = layer->ConfigureDraw(device, &push_constants[i], &descriptor_sets[i], lookup, *sampler, slot,
                                        framebuffers[i], layout);
    }

    // The function may run after Draw has returned, so it owns the vectors and holds the handles
    // by value. The pass and the target framebuffer must outlive the execution of these commands.
    scheduler.Record([target_extent, renderpass = *render_pass, target, layout_handle = *pipeline_layout,
                      push_constants = std::move(push_constants), descriptor_sets = std::move(descriptor_sets),
                      pipelines = std::move(pipelines), drawn = std::move(drawn)](vk::CommandBuffer cmdbuf) {
        // The background settings are read when this function runs, not when Draw is called; a
        // channel of 51 becomes 51 / 255 = 0.2.
        const VkClearAttachment clear{
            .aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
            .colorAttachment = 0,
            .clearValue = {.color = {.float32 = {Settings::values.bg_red.GetValue() / 255.0f,
                                                 Settings::values.bg_green.GetValue() / 255.0f,
                                                 Settings::values.bg_blue.GetValue() / 255.0f, 1.0f}}},
        };
        const VkClearRect clear_rect{{{0, 0}, target_extent}, 0, 1};
        BeginRenderPass(cmdbuf, renderpass, target, target_extent);
        cmdbuf.Dispatch().vkCmdClearAttachments(*cmdbuf, 1, &clear, 1, &clear_rect);
        for (std::size_t i = 0; i < pipelines.size(); ++i) {
            if (!drawn[i]) {
                continue;
            }
            cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[i]);
            cmdbuf.PushConstants(layout_handle, kPushStages, 0, sizeof(PresentPushConstants), &push_constants[i]);
            cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout_handle, 0, descriptor_sets[i], {});
            // No vertex buffer is bound, so the four corners have to come from the vertex shader
            // and its push constants.
            cmdbuf.Draw(4, 1, 0, 0);
        }
        cmdbuf.EndRenderPass();
    });
}

void WindowAdaptPass::CreateDescriptorSetLayout(const Device& device) {
    descriptor_set_layout = CreateWrappedDescriptorSetLayout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void WindowAdaptPass::CreatePipelineLayout(const Device& device) {
    const VkDescriptorSetLayout set_layout = *descriptor_set_layout;
    const VkPushConstantRange range{kPushStages, 0, sizeof(PresentPushConstants)};
    const VkPipelineLayoutCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = 1,
        .pSetLayouts = &set_layout,
        .pushConstantRangeCount = 1,
        .pPushConstantRanges = &range,
    };
    pipeline_layout = device.GetLogical().CreatePipelineLayout(ci);
}

void WindowAdaptPass::CreateVertexShader(const Device& device) {
    vertex_shader = BuildShader(device, VULKAN_PRESENT_VERT_SPV);
}

void WindowAdaptPass::CreateRenderPass(const Device& device, VkFormat frame_format) {
    // An UNDEFINED initial layout lets the driver drop the old image contents. Draw does not rely
    // on them, as it clears the full extent first.
    render_pass = CreateWrappedRenderPass(device, frame_format, VK_IMAGE_LAYOUT_UNDEFINED);
}

void WindowAdaptPass::CreatePipelines(const Device& device) {
    opaque_pipeline = CreateWrappedPipeline(device, render_pass, pipeline_layout, {vertex_shader, fragment_shader});
    premultiplied_pipeline =
        CreateWrappedPremultipliedBlendingPipeline(device, render_pass, pipeline_layout, {vertex_shader, fragment_shader});
    coverage_pipeline =
        CreateWrappedCoverageBlendingPipeline(device, render_pass, pipeline_layout, {vertex_shader, fragment_shader});
}

// Modes without a pipeline of their own are drawn opaque: 1 gives premultiplied, 2 gives coverage,
// 0 or 7 gives opaque.
VkPipeline WindowAdaptPass::PipelineFor(u32 blending) const {
    switch (blending) {
    case kBlendingPremultiplied:
        return *premultiplied_pipeline;
    case kBlendingCoverage:
        return *coverage_pipeline;
    default:
        return *opaque_pipeline;
    }
}

} // namespace Vulkan
