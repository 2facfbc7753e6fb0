// The blit image helper's reinterpretations between depth and colour
// images: each draws the source view texel by texel into the destination.
#include <algorithm>

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image_commands.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image_states.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using namespace BlitImageCommands;
using namespace BlitImageStates;

namespace {

// The view's size, scaled up when the image behind it is rescaled.
VkExtent2D ConvertExtent(const ImageView& view) {
    u32 width = view.size.width;
    u32 height = view.size.height;
    if (view.IsRescaled()) {
        const auto scale = [](u32 length) -> u32 {
            const auto& resolution = Settings::values.resolution_info;
            // Zero has to stay zero so that Convert and ConvertDepthStencil can skip the draw; the
            // clamp below would otherwise turn it into one texel.
            if (length == 0) {
                return 0;
            }
            // Multiplying in 64 bits avoids overflow before the shift. With up_scale 3 and
            // down_shift 1, 1280 becomes 3840 >> 1 = 1920. With up_scale 1 and down_shift 1, a
            // length of 1 shifts to 0 and is raised to 1, so a small image still gets drawn.
            const u64 scaled = (u64{length} * resolution.up_scale.load()) >>
                               resolution.down_shift.load();
            return static_cast<u32>(std::max<u64>(scaled, 1));
        };
        width = scale(width);
        height = scale(height);
    }
    return {width, height};
}

} // namespace

// The pipeline is built on first use and has to exist before it is dereferenced for Convert. The
// other conversions follow the same two steps, each with its own cached pipeline.
void BlitImageHelper::ConvertD32ToR32(const Framebuffer* dst_framebuffer,
                                      const ImageView& src_image_view) {
    ConvertDepthToColorPipeline(convert_d32_to_r32_pipeline, dst_framebuffer);
    Convert(*convert_d32_to_r32_pipeline, dst_framebuffer, src_image_view);
}

// The shader writes the sampled value as fragment depth, so the pipeline needs depth testing and
// writing on; ConvertColorToDepthPipeline selects that state.
void BlitImageHelper::ConvertR32ToD32(const Framebuffer* dst_framebuffer,
                                      const ImageView& src_image_view) {
    ConvertColorToDepthPipeline(convert_r32_to_d32_pipeline, dst_framebuffer);
    Convert(*convert_r32_to_d32_pipeline, dst_framebuffer, src_image_view);
}

// Shares its fragment shader with ConvertD32ToR32. It keeps a separate pipeline because a pipeline
// is tied to the render pass, and so to the attachment formats, it was built with.
void BlitImageHelper::ConvertD16ToR16(const Framebuffer* dst_framebuffer,
                                      const ImageView& src_image_view) {
    ConvertDepthToColorPipeline(convert_d16_to_r16_pipeline, dst_framebuffer);
    Convert(*convert_d16_to_r16_pipeline, dst_framebuffer, src_image_view);
}

// Uses the same shader as ConvertR32ToD32, with a pipeline of its own for the D16 render pass.
void BlitImageHelper::ConvertR16ToD16(const Framebuffer* dst_framebuffer,
                                      const ImageView& src_image_view) {
    ConvertColorToDepthPipeline(convert_r16_to_d16_pipeline, dst_framebuffer);
    Convert(*convert_r16_to_d16_pipeline, dst_framebuffer, src_image_view);
}

void BlitImageHelper::ConvertABGR8ToD24S8(const Framebuffer* dst_framebuffer,
                                          const ImageView& src_image_view) {
    // Filling the stencil half of D24S8 from a fragment shader takes the stencil export extension.
    // Without it nothing is recorded and the destination keeps its old contents, so callers can't
    // assume the conversion took place.
    if (!device.Extensions().shader_stencil_export) {
        LOG_WARNING(Render_Vulkan,
                    "ConvertABGR8ToD24S8 requires shader_stencil_export, skipping");
        return;
    }
    ConvertPipelineDepthTargetEx(convert_abgr8_to_d24s8_pipeline, dst_framebuffer,
                                 convert_abgr8_to_d24s8_frag);
    Convert(*convert_abgr8_to_d24s8_pipeline, dst_framebuffer, src_image_view);
}

// Needs no stencil export check, since a D32F target holds depth alone.
void BlitImageHelper::ConvertABGR8ToD32F(const Framebuffer* dst_framebuffer,
                                         const ImageView& src_image_view) {
    ConvertPipelineDepthTargetEx(convert_abgr8_to_d32f_pipeline, dst_framebuffer,
                                 convert_abgr8_to_d32f_frag);
    Convert(*convert_abgr8_to_d32f_pipeline, dst_framebuffer, src_image_view);
}

// Although D32F has no stencil, its pipeline is built on the two-texture layout, so it must be
// drawn through ConvertDepthStencil. Convert would bind a set made for the one-texture layout.
void BlitImageHelper::ConvertD32FToABGR8(const Framebuffer* dst_framebuffer,
                                         ImageView& src_image_view) {
    ConvertPipelineColorTargetEx(convert_d32f_to_abgr8_pipeline, dst_framebuffer,
                                 convert_d32f_to_abgr8_frag);
    ConvertDepthStencil(*convert_d32f_to_abgr8_pipeline, dst_framebuffer, src_image_view);
}

// Depth and stencil arrive as two separate textures, and the shader packs them into one colour
// value.
void BlitImageHelper::ConvertD24S8ToABGR8(const Framebuffer* dst_framebuffer,
                                          ImageView& src_image_view) {
    ConvertPipelineColorTargetEx(convert_d24s8_to_abgr8_pipeline, dst_framebuffer,
                                 convert_d24s8_to_abgr8_frag);
    ConvertDepthStencil(*convert_d24s8_to_abgr8_pipeline, dst_framebuffer, src_image_view);
}

// Differs from ConvertD24S8ToABGR8 in the fragment shader and cached pipeline alone; the recording
// path is the same.
void BlitImageHelper::ConvertS8D24ToABGR8(const Framebuffer* dst_framebuffer,
                                          ImageView& src_image_view) {
    ConvertPipelineColorTargetEx(convert_s8d24_to_abgr8_pipeline, dst_framebuffer,
                                 convert_s8d24_to_abgr8_frag);
    ConvertDepthStencil(*convert_s8d24_to_abgr8_pipeline, dst_framebuffer, src_image_view);
}

// Draws a single-texture source. The pipeline must have been created with
// one_texture_pipeline_layout, because the set and push constants are bound against that layout.
void BlitImageHelper::Convert(VkPipeline pipeline, const Framebuffer* dst_framebuffer,
                              const ImageView& src_image_view) {
    // The source decides the drawn area, which starts at (0, 0) in the destination, so the
    // framebuffer must be at least this large.
    const VkExtent2D extent = ConvertExtent(src_image_view);
    // Returning before the scheduler is touched means an empty source starts no render pass and
    // records no barrier.
    if (extent.width == 0 || extent.height == 0) {
        return;
    }
    const VkPipelineLayout layout = *one_texture_pipeline_layout;
    const VkImageView src_view = src_image_view.Handle(Shader::TextureType::Tex2D);
    const VkSampler sampler = *nearest_sampler;
    // The order matters: the barrier asks for a context outside any render pass, so issuing it
    // after RequestRenderpass would leave the draw without one.
    RecordShaderReadBarrier(scheduler, src_image_view);
    scheduler.RequestRenderpass(dst_framebuffer);
    // Vulkan handles are captured by value, but `this` is captured too, so the helper with its
    // device and descriptor allocator must outlive the recorded command.
    scheduler.Record([this, pipeline, layout, sampler, src_view,
                      extent](vk::CommandBuffer cmdbuf) {
        // The set is taken when the command executes, not when it is recorded, and is written
        // before it is bound.
        const VkDescriptorSet set = one_texture_descriptor_allocator.Commit();
        UpdateOneTextureDescriptorSet(device, set, sampler, src_view);
        RecordConvertDraw(cmdbuf, pipeline, layout, set, extent);
    });
    // The draw replaced the bound pipeline, descriptor sets, viewport and scissor, so state
    // tracked from before it no longer describes the command buffer.
    scheduler.InvalidateState();
}

// Counterpart of Convert for pipelines on two_textures_pipeline_layout. It keeps the same order:
// size check, barrier, render pass, draw, invalidation.
void BlitImageHelper::ConvertDepthStencil(VkPipeline pipeline, const Framebuffer* dst_framebuffer,
                                          ImageView& src_image_view) {
    const VkExtent2D extent = ConvertExtent(src_image_view);
    if (extent.width == 0 || extent.height == 0) {
        return;
    }
    const VkPipelineLayout layout = *two_textures_pipeline_layout;
    const VkImageView depth_view = src_image_view.DepthView();
    // A depth-only source (D32F) has no stencil view; its shader reads only
    // binding 0, which then fills binding 1 too.
    const bool has_stencil = ZirerOvod::Surface::GetFormatType(src_image_view.format) ==
                             ZirerOvod::Surface::FormatType::DepthStencil;
    // Both bindings of the set get a valid view either way, so the two-texture update needs no
    // special case for depth-only sources.
    const VkImageView stencil_view = has_stencil ? src_image_view.StencilView() : depth_view;
    const VkSampler sampler = *nearest_sampler;
    RecordShaderReadBarrier(scheduler, src_image_view);
    scheduler.RequestRenderpass(dst_framebuffer);
    // As in Convert, the descriptor set is committed and filled inside the command, so the helper
    // must still exist when it runs.
    scheduler.Record([this, pipeline, layout, sampler, depth_view, stencil_view,
                      extent](vk::CommandBuffer cmdbuf) {
        const VkDescriptorSet set = two_textures_descriptor_allocator.Commit();
        UpdateTwoTexturesDescriptorSet(device, set, sampler, depth_view, stencil_view);
        RecordConvertDraw(cmdbuf, pipeline, layout, set, extent);
    });
    scheduler.InvalidateState();
}

void BlitImageHelper::ConvertPipeline(vk::Pipeline& pipeline, const Framebuffer* framebuffer,
                                      bool is_target_depth) {
    // Once built, the pipeline is returned to as is and the framebuffer argument is ignored. Later
    // framebuffers must therefore have a render pass compatible with the first one, including its
    // formats and number of colour attachments.
    if (pipeline) {
        return;
    }
    if (is_target_depth) {
        // The empty blend list fits a subpass without colour attachments; the result goes out
        // through depth alone.
        pipeline = MakePipeline(framebuffer->RenderPass(), *one_texture_pipeline_layout,
                                *full_screen_vert, *convert_float_to_depth_frag,
                                &PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO, {});
        return;
    }
    pipeline = MakePipeline(
        framebuffer->RenderPass(), *one_texture_pipeline_layout, *full_screen_vert,
        *convert_depth_to_float_frag, nullptr,
        FirstAttachmentBlend(framebuffer->NumColorAttachments(), COLOR_BLEND_ATTACHMENT_STATE));
}

void BlitImageHelper::ConvertDepthToColorPipeline(vk::Pipeline& pipeline,
                                                  const Framebuffer* framebuffer) {
    if (pipeline) {
        return;
    }
    // The blend list is sized from the framebuffer, as Vulkan wants one entry per colour
    // attachment of the subpass. The converted value goes to attachment 0 and the others are left
    // unwritten.
    pipeline = MakePipeline(
        framebuffer->RenderPass(), *one_texture_pipeline_layout, *full_screen_vert,
        *convert_depth_to_float_frag, &PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        FirstAttachmentBlend(framebuffer->NumColorAttachments(), COLOR_BLEND_ATTACHMENT_STATE));
}

void BlitImageHelper::ConvertColorToDepthPipeline(vk::Pipeline& pipeline,
                                                  const Framebuffer* framebuffer) {
    ConvertPipeline(pipeline, framebuffer, true);
}

// Builds pipelines for conversions that bring their own fragment shader. `single_texture` picks
// the pipeline layout and must match the later draw: true for Convert, false for
// ConvertDepthStencil.
void BlitImageHelper::ConvertPipelineEx(vk::Pipeline& pipeline, const Framebuffer* framebuffer,
                                        vk::ShaderModule& module, bool single_texture,
                                        bool is_target_depth) {
    if (pipeline) {
        return;
    }
    // A depth-only framebuffer reports zero colour attachments and gets an empty blend list, so
    // the same call serves both kinds of target.
    pipeline = MakePipeline(
        framebuffer->RenderPass(),
        single_texture ? *one_texture_pipeline_layout : *two_textures_pipeline_layout,
        *full_screen_vert, *module,
        is_target_depth ? &PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO : nullptr,
        FirstAttachmentBlend(framebuffer->NumColorAttachments(), COLOR_BLEND_ATTACHMENT_STATE));
}

// Colour targets read depth and stencil as two textures and need no depth state.
void BlitImageHelper::ConvertPipelineColorTargetEx(vk::Pipeline& pipeline,
                                                   const Framebuffer* framebuffer,
                                                   vk::ShaderModule& module) {
    ConvertPipelineEx(pipeline, framebuffer, module, false, false);
}

// Depth targets read one colour texture and write through the depth/stencil state.
void BlitImageHelper::ConvertPipelineDepthTargetEx(vk::Pipeline& pipeline,
                                                   const Framebuffer* framebuffer,
                                                   vk::ShaderModule& module) {
    ConvertPipelineEx(pipeline, framebuffer, module, true, true);
}

} // namespace Vulkan
