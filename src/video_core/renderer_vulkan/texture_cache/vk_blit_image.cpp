/*
 * Records colour blits, depth-stencil blits and clears as single three-vertex draws into a
 * caller's framebuffer. The blit and clear methods get a rectangle from the destination region and
 * stop if there is none, look up or build a pipeline, then hand the scheduler a lambda that binds
 * state, pushes constants and draws. Pipelines are built on first use and kept in vectors paired
 * with vectors of keys, so a repeated request costs only a search. The blit lambdas also take a
 * descriptor set from allocators owned by the helper, so the helper must still exist when they
 * run. Each method ends by invalidating the scheduler's state, because the draw has replaced the
 * bindings.
 */
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/assert.h"
#include "common/settings.h"
#include "host_shaders/blit_color_float_frag_spv.h"
#include "host_shaders/convert_abgr8_to_d24s8_frag_spv.h"
#include "host_shaders/convert_abgr8_to_d32f_frag_spv.h"
#include "host_shaders/convert_d24s8_to_abgr8_frag_spv.h"
#include "host_shaders/convert_d32f_to_abgr8_frag_spv.h"
#include "host_shaders/convert_depth_to_float_frag_spv.h"
#include "host_shaders/convert_float_to_depth_frag_spv.h"
#include "host_shaders/convert_s8d24_to_abgr8_frag_spv.h"
#include "host_shaders/full_screen_triangle_vert_spv.h"
#include "host_shaders/vulkan_blit_depth_stencil_frag_spv.h"
#include "host_shaders/vulkan_color_clear_frag_spv.h"
#include "host_shaders/vulkan_color_clear_vert_spv.h"
#include "host_shaders/vulkan_depthstencil_clear_frag_spv.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image_commands.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image_states.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using namespace BlitImageCommands;
using namespace BlitImageStates;
using VideoCommon::Region2D;

namespace {

// The module's words with the literal of every Location decoration (the
// clear shader has one, on its output) set to `location`.
std::vector<u32> WithOutputLocation(std::span<const u32> code, u32 location) {
    constexpr u32 OP_DECORATE = 71;
    constexpr u32 DECORATION_LOCATION = 30;
    // A SPIR-V module starts with five header words, and the instruction stream follows directly
    // after them.
    constexpr std::size_t HEADER_WORDS = 5;
    std::vector<u32> words(code.begin(), code.end());
    for (std::size_t i = HEADER_WORDS; i < words.size();) {
        // The first word of an instruction holds its length in words in the upper half and the
        // opcode in the lower half. For example 0x00040047 is four words long with opcode 0x47,
        // which is 71, OpDecorate.
        const u32 word_count = words[i] >> 16;
        // A length of zero would keep the loop on the same word forever, and a length past the end
        // would read outside the vector. Either one ends the walk, and the words patched so far
        // are still returned.
        if (word_count == 0 || i + word_count > words.size()) {
            break;
        }
        // A Location decoration is laid out as opcode word, target id, decoration, literal. The
        // length test guarantees that words i + 2 and i + 3 belong to this instruction before they
        // are touched.
        if ((words[i] & 0xFFFF) == OP_DECORATE && word_count == 4 &&
            words[i + 2] == DECORATION_LOCATION) {
            words[i + 3] = location;
        }
        i += word_count;
    }
    return words;
}

// Yields an empty module when the condition is false, so a shader that depends on an optional
// device feature is not handed to a driver lacking it. Users of such a member have to test the
// same condition before building a pipeline from it.
vk::ShaderModule BuildShaderIf(const Device& device, bool condition, std::span<const u32> code) {
    return condition ? BuildShader(device, code) : vk::ShaderModule{};
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// descriptor allocators dereference the set layouts, so the layouts have to be declared ahead of
// them. The pipeline layouts are filled in by the body, since they need the address of a raw set
// layout handle.
BlitImageHelper::BlitImageHelper(const Device& device_, Scheduler& scheduler_,
                                 StateTracker& state_tracker_, DescriptorPool& descriptor_pool)
    : device{device_}, scheduler{scheduler_}, state_tracker{state_tracker_},
      one_texture_set_layout(device.GetLogical().CreateDescriptorSetLayout(
          ONE_TEXTURE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO)),
      two_textures_set_layout(device.GetLogical().CreateDescriptorSetLayout(
          TWO_TEXTURES_DESCRIPTOR_SET_LAYOUT_CREATE_INFO)),
      one_texture_descriptor_allocator{
          descriptor_pool.Allocator(*one_texture_set_layout, TEXTURE_DESCRIPTOR_BANK_INFO<1>)},
      two_textures_descriptor_allocator{
          descriptor_pool.Allocator(*two_textures_set_layout, TEXTURE_DESCRIPTOR_BANK_INFO<2>)},
      full_screen_vert(BuildShader(device, FULL_SCREEN_TRIANGLE_VERT_SPV)),
      blit_color_to_color_frag(BuildShader(device, BLIT_COLOR_FLOAT_FRAG_SPV)),
      blit_depth_stencil_frag(BuildShaderIf(device, device.Extensions().shader_stencil_export,
                                            VULKAN_BLIT_DEPTH_STENCIL_FRAG_SPV)),
      clear_color_vert(BuildShader(device, VULKAN_COLOR_CLEAR_VERT_SPV)),
      clear_stencil_frag(BuildShader(device, VULKAN_DEPTHSTENCIL_CLEAR_FRAG_SPV)),
      convert_depth_to_float_frag(BuildShader(device, CONVERT_DEPTH_TO_FLOAT_FRAG_SPV)),
      convert_float_to_depth_frag(BuildShader(device, CONVERT_FLOAT_TO_DEPTH_FRAG_SPV)),
      convert_abgr8_to_d24s8_frag(BuildShaderIf(device, device.Extensions().shader_stencil_export,
                                                CONVERT_ABGR8_TO_D24S8_FRAG_SPV)),
      convert_abgr8_to_d32f_frag(BuildShader(device, CONVERT_ABGR8_TO_D32F_FRAG_SPV)),
      convert_d32f_to_abgr8_frag(BuildShader(device, CONVERT_D32F_TO_ABGR8_FRAG_SPV)),
      convert_d24s8_to_abgr8_frag(BuildShader(device, CONVERT_D24S8_TO_ABGR8_FRAG_SPV)),
      convert_s8d24_to_abgr8_frag(BuildShader(device, CONVERT_S8D24_TO_ABGR8_FRAG_SPV)),
      linear_sampler(device.GetLogical().CreateSampler(SAMPLER_CREATE_INFO<VK_FILTER_LINEAR>)),
      nearest_sampler(device.GetLogical().CreateSampler(SAMPLER_CREATE_INFO<VK_FILTER_NEAREST>)) {
    // Only target 0 gets its clear shader up front, from the unpatched words, which relies on the
    // shader's own output location being 0. The slots for targets 1 to 7 stay empty until
    // FindOrEmplaceClearColorPipeline needs them.
    clear_color_frags[0] = BuildShader(device, VULKAN_COLOR_CLEAR_FRAG_SPV);
    const vk::Device& dev = device.GetLogical();
    // Copied into locals because the create info takes a pointer to the handle, which must stay
    // valid until CreatePipelineLayout returns.
    const VkDescriptorSetLayout one_texture = *one_texture_set_layout;
    const VkDescriptorSetLayout two_textures = *two_textures_set_layout;
    // Both blit layouts expose their push constants to the vertex stage, while the clear layout
    // exposes them to the fragment stage and has no descriptor sets. Each PushConstants call must
    // name the stage of the layout it uses.
    one_texture_pipeline_layout = dev.CreatePipelineLayout(
        PipelineLayoutCreateInfo(&one_texture, PUSH_CONSTANT_RANGE_VERTEX));
    two_textures_pipeline_layout = dev.CreatePipelineLayout(
        PipelineLayoutCreateInfo(&two_textures, PUSH_CONSTANT_RANGE_VERTEX));
    clear_color_pipeline_layout =
        dev.CreatePipelineLayout(PipelineLayoutCreateInfo(nullptr, PUSH_CONSTANT_RANGE_FRAGMENT));
}

BlitImageHelper::~BlitImageHelper() = default;

namespace {

// Linear search over the keys. The position of the match is used as the index into the pipelines,
// so the two vectors must grow together and keep the same order. A miss returns VK_NULL_HANDLE,
// which callers take as the signal to build; an empty cache gives the same result.
template <typename Key>
VkPipeline FindPipeline(const std::vector<Key>& keys, const std::vector<vk::Pipeline>& pipelines,
                        const Key& key) {
    const auto it = std::ranges::find(keys, key);
    return it == keys.end() ? VK_NULL_HANDLE : *pipelines[std::distance(keys.begin(), it)];
}

} // namespace

// Draws with the helper's own samplers and lets the scheduler open the render pass. The other
// overload takes a foreign view and sampler and begins the pass itself.
void BlitImageHelper::BlitColor(const Framebuffer* dst_framebuffer,
                                const ImageView& src_image_view, const Region2D& dst_region,
                                const Region2D& src_region,
                                Tegra::Engines::Fermi2D::Filter filter,
                                Tegra::Engines::Fermi2D::Operation operation) {
    // Without a rectangle there is nothing to draw, and returning here also avoids building a
    // pipeline that would go unused.
    const auto rect = DestinationRect(dst_region);
    if (!rect) {
        return;
    }
    const BlitImagePipelineKey key{
        .renderpass = dst_framebuffer->RenderPass(),
        .operation = operation,
    };
    const VkPipelineLayout layout = *one_texture_pipeline_layout;
    const VkImageView src_view = src_image_view.Handle(Shader::TextureType::Tex2D);
    // Any filter other than Bilinear falls back to nearest sampling.
    const VkSampler sampler = filter == Tegra::Engines::Fermi2D::Filter::Bilinear
                                  ? *linear_sampler
                                  : *nearest_sampler;
    // The pipeline is resolved before anything is recorded, so if building it throws, no barrier
    // or render pass request is left behind.
    const VkPipeline pipeline =
        FindOrEmplaceColorPipeline(key, dst_framebuffer->NumColorAttachments());
    // The barrier goes in ahead of the render pass request, so earlier writes to the source are
    // covered before the draw samples it.
    RecordShaderReadBarrier(scheduler, src_image_view);
    scheduler.RequestRenderpass(dst_framebuffer);
    // Everything is captured by value except the helper itself, so the lambda does not depend on
    // the caller's regions or views by reference. The helper is needed for the device and the
    // descriptor allocator.
    scheduler.Record([this, rect = *rect, src_region, pipeline, layout, sampler,
                      src_view](vk::CommandBuffer cmdbuf) {
        const VkDescriptorSet set = one_texture_descriptor_allocator.Commit();
        // The set is written before it is bound. Updating an ordinary descriptor set after binding
        // it would invalidate the command buffer.
        UpdateOneTextureDescriptorSet(device, set, sampler, src_view);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set, {});
        BindBlitState(cmdbuf, rect);
        const std::array<f32, 4> push_constants = TexelPushConstants(src_region);
        cmdbuf.PushConstants(layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                             static_cast<u32>(sizeof(push_constants)), push_constants.data());
        // Three vertices make one triangle. No vertex buffer is bound, so the vertex shader has to
        // produce the positions itself.
        cmdbuf.Draw(3, 1, 0, 0);
    });
    // The lambda bound its own pipeline, descriptors and dynamic state, so whatever the scheduler
    // assumed to be bound before no longer holds for the next draw.
    scheduler.InvalidateState();
}

// Opens and closes its own render pass inside the lambda, so that the source barrier can be placed
// directly before it. It shares the pipelines of the other overload, always under the SrcCopy
// operation.
void BlitImageHelper::BlitColor(const Framebuffer* dst_framebuffer, VkImageView src_image_view,
                                VkImage src_image, VkSampler src_sampler,
                                const Region2D& dst_region, const Region2D& src_region,
                                const VideoCommon::Extent3D& src_size) {
    const auto rect = DestinationRect(dst_region);
    // A zero width or height would make the divisions for the push constants below produce
    // infinities or NaN.
    if (!rect || src_size.width == 0 || src_size.height == 0) {
        return;
    }
    const BlitImagePipelineKey key{
        .renderpass = dst_framebuffer->RenderPass(),
        .operation = Tegra::Engines::Fermi2D::Operation::SrcCopy,
    };
    const VkPipelineLayout layout = *one_texture_pipeline_layout;
    const VkPipeline pipeline =
        FindOrEmplaceColorPipeline(key, dst_framebuffer->NumColorAttachments());
    // Handle, pass and area are read from the framebuffer now and captured as plain values, so the
    // lambda does not touch the framebuffer object.
    const VkRenderPass renderpass = dst_framebuffer->RenderPass();
    const VkFramebuffer framebuffer = dst_framebuffer->Handle();
    const VkExtent2D render_area = dst_framebuffer->RenderArea();
    const f32 width = static_cast<f32>(src_size.width);
    const f32 height = static_cast<f32>(src_size.height);
    // The first two values are the size of the source region and the last two its start, as
    // fractions of the whole image. For a 1280x720 source and a region from (320, 180) to (960,
    // 540) they are 640/1280 = 0.5, 360/720 = 0.5, 320/1280 = 0.25 and 180/720 = 0.25.
    const std::array<f32, 4> push_constants{
        static_cast<f32>(src_region.end.x - src_region.start.x) / width,
        static_cast<f32>(src_region.end.y - src_region.start.y) / height,
        static_cast<f32>(src_region.start.x) / width,
        static_cast<f32>(src_region.start.y) / height,
    };
    // The lambda begins a render pass of its own, and Vulkan does not allow one to be begun inside
    // another, so any open pass has to end first.
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([this, rect = *rect, pipeline, layout, src_image, src_image_view,
                      src_sampler, renderpass, framebuffer, render_area,
                      push_constants](vk::CommandBuffer cmdbuf) {
        // The texture cache keeps its images in the general layout, which
        // the descriptor names too.
        const VkImageMemoryBarrier barrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                             VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                             VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = src_image,
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
        };
        // Recorded before BeginRenderPass, because inside a pass an image barrier is restricted to
        // attachments and needs a matching subpass self-dependency.
        cmdbuf.PipelineBarrier(
            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, {}, {},
            barrier);
        // No clear values are supplied, so the render pass must not have an attachment that is
        // cleared on load. The area is the whole framebuffer, while the drawing itself is governed
        // by the rectangle bound below.
        cmdbuf.BeginRenderPass(
            VkRenderPassBeginInfo{
                .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                .pNext = nullptr,
                .renderPass = renderpass,
                .framebuffer = framebuffer,
                .renderArea = {.offset = {0, 0}, .extent = render_area},
                .clearValueCount = 0,
                .pClearValues = nullptr,
            },
            VK_SUBPASS_CONTENTS_INLINE);
        const VkDescriptorSet set = one_texture_descriptor_allocator.Commit();
        UpdateOneTextureDescriptorSet(device, set, src_sampler, src_image_view);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set, {});
        BindBlitState(cmdbuf, rect);
        cmdbuf.PushConstants(layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                             static_cast<u32>(sizeof(push_constants)), push_constants.data());
        cmdbuf.Draw(3, 1, 0, 0);
        cmdbuf.EndRenderPass();
    });
    scheduler.InvalidateState();
}

// Samples depth and stencil through two separate views and writes both from the fragment shader.
// It returns before the assertions when the device has no stencil export, since the fragment
// module was left empty by the constructor in that case.
void BlitImageHelper::BlitDepthStencil(const Framebuffer* dst_framebuffer,
                                       ImageView& src_image_view, const Region2D& dst_region,
                                       const Region2D& src_region,
                                       Tegra::Engines::Fermi2D::Filter filter,
                                       Tegra::Engines::Fermi2D::Operation operation) {
    if (!device.Extensions().shader_stencil_export) {
        return;
    }
    // The draw uses the nearest sampler whatever filter is passed, so only point filtering and a
    // plain copy match what is recorded.
    ASSERT(filter == Tegra::Engines::Fermi2D::Filter::Point);
    ASSERT(operation == Tegra::Engines::Fermi2D::Operation::SrcCopy);
    const auto rect = DestinationRect(dst_region);
    if (!rect) {
        return;
    }
    const BlitImagePipelineKey key{
        .renderpass = dst_framebuffer->RenderPass(),
        .operation = operation,
    };
    const VkPipelineLayout layout = *two_textures_pipeline_layout;
    const VkSampler sampler = *nearest_sampler;
    const VkPipeline pipeline =
        FindOrEmplaceDepthStencilPipeline(key, dst_framebuffer->NumColorAttachments());
    // One view exposes only one aspect to a shader, so the depth and the stencil of the same image
    // are bound as two textures.
    const VkImageView depth_view = src_image_view.DepthView();
    const VkImageView stencil_view = src_image_view.StencilView();
    RecordShaderReadBarrier(scheduler, src_image_view);
    scheduler.RequestRenderpass(dst_framebuffer);
    scheduler.Record([this, rect = *rect, src_region, pipeline, layout, sampler, depth_view,
                      stencil_view](vk::CommandBuffer cmdbuf) {
        const VkDescriptorSet set = two_textures_descriptor_allocator.Commit();
        UpdateTwoTexturesDescriptorSet(device, set, sampler, depth_view, stencil_view);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set, {});
        BindBlitState(cmdbuf, rect);
        const std::array<f32, 4> push_constants = TexelPushConstants(src_region);
        cmdbuf.PushConstants(layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                             static_cast<u32>(sizeof(push_constants)), push_constants.data());
        cmdbuf.Draw(3, 1, 0, 0);
    });
    scheduler.InvalidateState();
}

// Draws the clear colour from a push constant and lets blending apply the channel mask. Neither
// colour nor mask is part of the pipeline key, so a single pipeline serves every colour and mask
// for a given render pass and target.
void BlitImageHelper::ClearColor(const Framebuffer* dst_framebuffer, u32 render_target,
                                 u8 color_mask, const std::array<f32, 4>& clear_color,
                                 const Region2D& dst_region) {
    const auto rect = DestinationRect(dst_region);
    const u32 num_attachments = dst_framebuffer->NumColorAttachments();
    // The target indexes both the blend states, one per attachment, and the array of eight clear
    // shaders, so it has to be below both sizes. With three attachments, targets 0 to 2 pass and
    // target 3 records nothing.
    if (!rect || render_target >= num_attachments || render_target >= clear_color_frags.size()) {
        return;
    }
    const ClearColorPipelineKey key{
        .renderpass = dst_framebuffer->RenderPass(),
        .render_target = render_target,
    };
    const VkPipeline pipeline = FindOrEmplaceClearColorPipeline(key, num_attachments);
    const VkPipelineLayout layout = *clear_color_pipeline_layout;
    scheduler.RequestRenderpass(dst_framebuffer);
    scheduler.Record([pipeline, layout, color_mask, clear_color,
                      rect = *rect](vk::CommandBuffer cmdbuf) {
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        // Turns the mask into one blend factor per channel: 1 lets the clear colour through and 0
        // keeps the old value. A mask of 0x5 gives {1, 0, 1, 0}, so red and blue are cleared while
        // green and alpha stay.
        const std::array<f32, 4> blend_constants{
            (color_mask & 0x1) != 0 ? 1.0f : 0.0f,
            (color_mask & 0x2) != 0 ? 1.0f : 0.0f,
            (color_mask & 0x4) != 0 ? 1.0f : 0.0f,
            (color_mask & 0x8) != 0 ? 1.0f : 0.0f,
        };
        cmdbuf.SetBlendConstants(blend_constants.data());
        BindBlitState(cmdbuf, rect);
        cmdbuf.PushConstants(layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                             static_cast<u32>(sizeof(clear_color)), clear_color.data());
        cmdbuf.Draw(3, 1, 0, 0);
    });
    scheduler.InvalidateState();
}

// The stencil values and the choice to clear depth are fixed in the pipeline through the key, so
// each new combination builds another pipeline. The depth value is a push constant and can change
// freely without that cost.
void BlitImageHelper::ClearDepthStencil(const Framebuffer* dst_framebuffer, bool depth_clear,
                                        f32 clear_depth, u8 stencil_mask, u32 stencil_ref,
                                        u32 stencil_compare_mask, const Region2D& dst_region) {
    const auto rect = DestinationRect(dst_region);
    if (!rect) {
        return;
    }
    const BlitDepthStencilPipelineKey key{
        .renderpass = dst_framebuffer->RenderPass(),
        .depth_clear = depth_clear,
        .stencil_mask = stencil_mask,
        .stencil_compare_mask = stencil_compare_mask,
        .stencil_ref = stencil_ref,
    };
    const VkPipeline pipeline =
        FindOrEmplaceClearStencilPipeline(key, dst_framebuffer->NumColorAttachments());
    const VkPipelineLayout layout = *clear_color_pipeline_layout;
    scheduler.RequestRenderpass(dst_framebuffer);
    scheduler.Record([pipeline, layout, clear_depth, rect = *rect](vk::CommandBuffer cmdbuf) {
        // Colour writes are switched off in this pipeline, so these constants do not affect any
        // attachment.
        constexpr std::array<f32, 4> blend_constants{0.0f, 0.0f, 0.0f, 0.0f};
        cmdbuf.SetBlendConstants(blend_constants.data());
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        BindBlitState(cmdbuf, rect);
        // Pushed even when depth_clear is false; whether depth is written is decided by the
        // pipeline, not by this value.
        cmdbuf.PushConstants(layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(clear_depth),
                             &clear_depth);
        cmdbuf.Draw(3, 1, 0, 0);
    });
    scheduler.InvalidateState();
}

// Combines the states shared by all pipelines with the parts that vary: shaders, layout,
// depth-stencil state and blending. The blend span needs exactly one entry per colour attachment
// of the render pass's subpass 0. A null depth state is valid only if that subpass has no
// depth-stencil attachment. The pointers passed in need to live only until the call returns.
vk::Pipeline BlitImageHelper::MakePipeline(
    VkRenderPass renderpass, VkPipelineLayout layout, VkShaderModule vertex,
    VkShaderModule fragment, const VkPipelineDepthStencilStateCreateInfo* depth,
    std::span<const VkPipelineColorBlendAttachmentState> blend_attachments) const {
    const std::array stages{
        ShaderStage(VK_SHADER_STAGE_VERTEX_BIT, vertex),
        ShaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, fragment),
    };
    // This state depends on whether the driver is MoltenVK, so it is computed here instead of
    // being a shared constant like its neighbours.
    const VkPipelineInputAssemblyStateCreateInfo input_assembly =
        InputAssemblyState(device.GetDriverID() == VK_DRIVER_ID_MOLTENVK);
    const VkPipelineColorBlendStateCreateInfo color_blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .logicOpEnable = VK_FALSE,
        .logicOp = VK_LOGIC_OP_CLEAR,
        .attachmentCount = static_cast<u32>(blend_attachments.size()),
        .pAttachments = blend_attachments.data(),
        .blendConstants = {0.0f, 0.0f, 0.0f, 0.0f},
    };
    return device.GetLogical().CreateGraphicsPipeline({
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .stageCount = static_cast<u32>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .pInputAssemblyState = &input_assembly,
        .pTessellationState = nullptr,
        .pViewportState = &PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .pRasterizationState = &PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pMultisampleState = &PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .pDepthStencilState = depth,
        .pColorBlendState = &color_blend,
        .pDynamicState = &PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .layout = layout,
        .renderPass = renderpass,
        .subpass = 0,
        .basePipelineHandle = VK_NULL_HANDLE,
        .basePipelineIndex = 0,
    });
}

// The attachment count is not in the key because the render pass already determines it; a caller
// must pass the count that belongs to key.renderpass.
VkPipeline BlitImageHelper::FindOrEmplaceColorPipeline(const BlitImagePipelineKey& key,
                                                       u32 num_color_attachments) {
    if (const VkPipeline found = FindPipeline(blit_color_keys, blit_color_pipelines, key)) {
        return found;
    }
    const auto blend = FirstAttachmentBlend(num_color_attachments, COLOR_BLEND_ATTACHMENT_STATE);
    // Built before the key is stored, so an exception from pipeline creation leaves both vectors
    // as they were and their indices still matching.
    vk::Pipeline pipeline =
        MakePipeline(key.renderpass, *one_texture_pipeline_layout, *full_screen_vert,
                     *blit_color_to_color_frag, nullptr, blend);
    blit_color_keys.push_back(key);
    return *blit_color_pipelines.emplace_back(std::move(pipeline));
}

// Differs from the colour variant in sampling two textures and passing a depth-stencil state.
// Callers must have checked for stencil export, because the fragment module is empty without it.
VkPipeline BlitImageHelper::FindOrEmplaceDepthStencilPipeline(const BlitImagePipelineKey& key,
                                                              u32 num_color_attachments) {
    if (const VkPipeline found =
            FindPipeline(blit_depth_stencil_keys, blit_depth_stencil_pipelines, key)) {
        return found;
    }
    const auto blend = FirstAttachmentBlend(num_color_attachments, COLOR_BLEND_ATTACHMENT_STATE);
    vk::Pipeline pipeline = MakePipeline(
        key.renderpass, *two_textures_pipeline_layout, *full_screen_vert,
        *blit_depth_stencil_frag, &PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO, blend);
    blit_depth_stencil_keys.push_back(key);
    return *blit_depth_stencil_pipelines.emplace_back(std::move(pipeline));
}

// Requires key.render_target to be below both num_color_attachments and the number of clear
// shaders. ClearColor checks this; nothing here does.
VkPipeline BlitImageHelper::FindOrEmplaceClearColorPipeline(const ClearColorPipelineKey& key,
                                                            u32 num_color_attachments) {
    if (const VkPipeline found = FindPipeline(clear_color_keys, clear_color_pipelines, key)) {
        return found;
    }
    // Only the cleared target is written; depth and stencil are untouched.
    std::vector<VkPipelineColorBlendAttachmentState> blend(num_color_attachments,
                                                           NO_WRITE_BLEND_ATTACHMENT_STATE);
    // One entry now differs from the rest, which Vulkan permits only with the independentBlend
    // feature enabled.
    blend[key.render_target] = CLEAR_COLOR_BLEND_ATTACHMENT_STATE;
    vk::ShaderModule& fragment = clear_color_frags[key.render_target];
    // The output location is part of the shader code, so each target needs a module of its own. It
    // is built on first use and reused by later pipelines for the same target under other render
    // passes.
    if (!fragment) {
        fragment = BuildShader(device, WithOutputLocation(VULKAN_COLOR_CLEAR_FRAG_SPV,
                                                          key.render_target));
    }
    vk::Pipeline pipeline =
        MakePipeline(key.renderpass, *clear_color_pipeline_layout, *clear_color_vert,
                     *fragment, &PIPELINE_DEPTH_STENCIL_DISABLED_CREATE_INFO, blend);
    clear_color_keys.push_back(key);
    return *clear_color_pipelines.emplace_back(std::move(pipeline));
}

// Shares the vertex shader and layout of the colour clear, but takes its depth-stencil state from
// the key. That state is a local, which is enough because it is read only while the pipeline is
// being created.
VkPipeline BlitImageHelper::FindOrEmplaceClearStencilPipeline(
    const BlitDepthStencilPipelineKey& key, u32 num_color_attachments) {
    if (const VkPipeline found = FindPipeline(clear_stencil_keys, clear_stencil_pipelines, key)) {
        return found;
    }
    const VkPipelineDepthStencilStateCreateInfo depth_stencil = ClearStencilState(key);
    // Colour attachments of the pass keep their contents.
    const std::vector<VkPipelineColorBlendAttachmentState> blend(num_color_attachments,
                                                                 NO_WRITE_BLEND_ATTACHMENT_STATE);
    vk::Pipeline pipeline =
        MakePipeline(key.renderpass, *clear_color_pipeline_layout, *clear_color_vert,
                     *clear_stencil_frag, &depth_stencil, blend);
    clear_stencil_keys.push_back(key);
    return *clear_stencil_pipelines.emplace_back(std::move(pipeline));
}

} // namespace Vulkan
