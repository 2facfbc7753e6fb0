// Commands the blit image helper records around its draws.
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image_commands.h"

#include <cstdlib>

#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan::BlitImageCommands {

using VideoCommon::Region2D;

// The destination rectangle, unmirrored; empty when the region has no area.
std::optional<VkRect2D> DestinationRect(const Region2D& region) {
    // Taking the minimum on each axis gives the top-left corner whichever way the region runs:
    // start (100, 20) and end (40, 80) yield offset (40, 20) and extent 60x60. The mirroring is
    // lost here and has to come from the source side, see TexelPushConstants.
    const s32 x = std::min(region.start.x, region.end.x);
    const s32 y = std::min(region.start.y, region.end.y);
    // The corners are widened to s64 before subtracting because the distance between two s32
    // values can exceed s32: from -2000000000 to 2000000000 is 4000000000, which still fits u32.
    const u32 width = static_cast<u32>(std::abs(s64{region.end.x} - s64{region.start.x}));
    const u32 height = static_cast<u32>(std::abs(s64{region.end.y} - s64{region.start.y}));
    // One zero side is enough to reject the region, since Vulkan requires a viewport width greater
    // than zero.
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    return VkRect2D{.offset = {x, y}, .extent = {width, height}};
}

// The pipelines list viewport and scissor as dynamic state, so both have to be set in the command
// buffer before a draw. The 0 to 1 depth range passes depth through unscaled.
void BindBlitState(vk::CommandBuffer cmdbuf, const VkRect2D& rect) {
    const VkViewport viewport{
        .x = static_cast<f32>(rect.offset.x),
        .y = static_cast<f32>(rect.offset.y),
        .width = static_cast<f32>(rect.extent.width),
        .height = static_cast<f32>(rect.extent.height),
        .minDepth = 0.0f,
        .maxDepth = 1.0f,
    };
    cmdbuf.SetViewport(0, viewport);
    cmdbuf.SetScissor(0, rect);
}

// Texel-space scale and offset of a source region (unnormalized sampling;
// a reversed region mirrors).
std::array<f32, 4> TexelPushConstants(const Region2D& src) {
    // Scale comes first, then offset, the same order RecordConvertDraw pushes. A source from (64,
    // 0) to (0, 32) gives {-64, 32, 64, 0}: x starts at 64 and runs down to 0, which mirrors the
    // image.
    return {static_cast<f32>(src.end.x - src.start.x), static_cast<f32>(src.end.y - src.start.y),
            static_cast<f32>(src.start.x), static_cast<f32>(src.start.y)};
}

// Binding 0 and the combined image sampler type must agree with
// ONE_TEXTURE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO. The set must not be in use by pending GPU work
// while it is written.
void UpdateOneTextureDescriptorSet(const Device& device, VkDescriptorSet set, VkSampler sampler,
                                   VkImageView image_view) {
    // The layout named here has to be the one the image is in when the draw runs;
    // RecordShaderReadBarrier keeps it in GENERAL.
    const VkDescriptorImageInfo image_info{
        .sampler = sampler,
        .imageView = image_view,
        .imageLayout = VK_IMAGE_LAYOUT_GENERAL,
    };
    const VkWriteDescriptorSet write{
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .pNext = nullptr,
        .dstSet = set,
        .dstBinding = 0,
        .dstArrayElement = 0,
        .descriptorCount = 1,
        .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
        .pImageInfo = &image_info,
        .pBufferInfo = nullptr,
        .pTexelBufferView = nullptr,
    };
    // Vulkan reads the write and the image info during this call, so both may live on the stack.
    device.GetLogical().UpdateDescriptorSets(write, {});
}

// One sampler serves both bindings. ConvertDepthStencil passes depth for binding 0 and stencil for
// binding 1, and may pass the same view twice.
void UpdateTwoTexturesDescriptorSet(const Device& device, VkDescriptorSet set, VkSampler sampler,
                                    VkImageView image_view_0, VkImageView image_view_1) {
    const std::array image_infos{
        VkDescriptorImageInfo{sampler, image_view_0, VK_IMAGE_LAYOUT_GENERAL},
        VkDescriptorImageInfo{sampler, image_view_1, VK_IMAGE_LAYOUT_GENERAL},
    };
    std::array<VkWriteDescriptorSet, 2> writes{};
    // Each write points into image_infos, which therefore has to stay alive until the update
    // below.
    for (u32 binding = 0; binding < 2; ++binding) {
        writes[binding] = {
            .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
            .pNext = nullptr,
            .dstSet = set,
            .dstBinding = binding,
            .dstArrayElement = 0,
            .descriptorCount = 1,
            .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
            .pImageInfo = &image_infos[binding],
            .pBufferInfo = nullptr,
            .pTexelBufferView = nullptr,
        };
    }
    device.GetLogical().UpdateDescriptorSets(writes, {});
}

namespace {

// A combined format names both aspects, because a barrier on such an image must cover depth and
// stencil together unless separate depth/stencil layouts are enabled.
VkImageAspectFlags ViewAspect(ZirerOvod::Surface::PixelFormat format) {
    switch (ZirerOvod::Surface::GetFormatType(format)) {
    case ZirerOvod::Surface::FormatType::Depth:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    case ZirerOvod::Surface::FormatType::Stencil:
        return VK_IMAGE_ASPECT_STENCIL_BIT;
    case ZirerOvod::Surface::FormatType::DepthStencil:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

} // namespace

// Earlier writes of the view's image made visible to the fragment shader.
void RecordShaderReadBarrier(Scheduler& scheduler, const ImageView& view) {
    const VkImage image = view.ImageHandle();
    // For a slice of a 3D image the view's base layer is a depth slice, not an array layer. Slice
    // 5 would name layer 5 of an image that has only layer 0, so the range falls back to layer 0,
    // which covers the whole depth of the mip level.
    const bool is_slice = view.HasFlag(VideoCommon::ImageViewFlagBits::SliceOf3D);
    const VkImageSubresourceRange range{
        .aspectMask = ViewAspect(view.format),
        .baseMipLevel = static_cast<u32>(view.range.base.level),
        .levelCount = static_cast<u32>(view.range.extent.levels),
        .baseArrayLayer = is_slice ? 0u : static_cast<u32>(view.range.base.layer),
        .layerCount = is_slice ? 1u : static_cast<u32>(view.range.extent.layers),
    };
    // The barrier needs to sit outside a render pass, where no subpass self-dependency is
    // required. Callers therefore record it before they request their render pass.
    scheduler.RequestOutsideRenderPassOperationContext();
    // The handle and range are captured by value, so the recorded command does not refer back to
    // the view. Equal layouts and ignored queue families make this a pure memory dependency, with
    // no transition or ownership transfer.
    scheduler.Record([image, range](vk::CommandBuffer cmdbuf) {
        const VkImageMemoryBarrier barrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                             VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_READ_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image,
            .subresourceRange = range,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                   VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                   VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                   VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               0, {}, {}, barrier);
    });
}

// Expects an active render pass compatible with the pipeline, and a set already written for the
// same layout.
void RecordConvertDraw(vk::CommandBuffer cmdbuf, VkPipeline pipeline, VkPipelineLayout layout,
                       VkDescriptorSet set, VkExtent2D extent) {
    cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set, {});
    BindBlitState(cmdbuf, VkRect2D{.offset = {0, 0}, .extent = extent});
    // A scale equal to the extent with zero offset maps each destination pixel to the source texel
    // at the same position: in a 1920x1080 draw, pixel (10, 10) reads texel (10, 10).
    const std::array<f32, 4> push_constants{static_cast<f32>(extent.width),
                                            static_cast<f32>(extent.height), 0.0f, 0.0f};
    cmdbuf.PushConstants(layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                         static_cast<u32>(sizeof(push_constants)), push_constants.data());
    // No vertex buffer is bound, so the vertex shader has to derive the three positions from the
    // vertex index. The scissor trims the triangle to the extent.
    cmdbuf.Draw(3, 1, 0, 0);
}

} // namespace Vulkan::BlitImageCommands
