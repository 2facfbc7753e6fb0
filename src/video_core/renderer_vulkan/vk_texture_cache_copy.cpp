// Copies between the texture cache's images: same surface type copies on
// the transfer queue, and the paths that have no host implementation yet.
#include <boost/container/small_vector.hpp>

#include "common/logging/log.h"
#include "video_core/renderer_vulkan/vk_image_transfer.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_texture_cache.h"

namespace Vulkan {

namespace {

// The aspect comes from the caller because the cache's layer description carries only a level and
// a layer range.
VkImageSubresourceLayers MakeLayers(const VideoCommon::SubresourceLayers& layers,
                                    VkImageAspectFlags aspect_mask) {
    return {
        .aspectMask = aspect_mask,
        .mipLevel = static_cast<u32>(layers.base_level),
        .baseArrayLayer = static_cast<u32>(layers.base_layer),
        .layerCount = static_cast<u32>(layers.num_layers),
    };
}

VkOffset3D MakeOffset(const VideoCommon::Offset3D& offset) {
    return {offset.x, offset.y, offset.z};
}

} // namespace

void TextureCacheRuntime::CopyImage(Image& dst, Image& src,
                                    std::span<const VideoCommon::ImageCopy> copies) {
    // Same surface type: both images have the same aspects.
    const VkImageAspectFlags aspect_mask = dst.AspectMask();
    // Up to 16 regions stay in inline storage without a heap allocation.
    boost::container::small_vector<VkImageCopy, 16> regions;
    for (const VideoCommon::ImageCopy& copy : copies) {
        regions.push_back(VkImageCopy{
            .srcSubresource = MakeLayers(copy.src_subresource, aspect_mask),
            .srcOffset = MakeOffset(copy.src_offset),
            .dstSubresource = MakeLayers(copy.dst_subresource, aspect_mask),
            .dstOffset = MakeOffset(copy.dst_offset),
            .extent{copy.extent.width, copy.extent.height, copy.extent.depth},
        });
    }
    // Vulkan requires at least one region per copy. Returning here also avoids leaving a render
    // pass for nothing.
    if (regions.empty()) {
        return;
    }
    // Images live in the general layout once they leave UNDEFINED.
    TransitionImageLayout(src);
    TransitionImageLayout(dst);
    // vkCmdCopyImage is not allowed inside a render pass.
    scheduler.RequestOutsideRenderPassOperationContext();
    // Handles, aspect and regions are captured by value, so the command does not depend on this
    // function's locals or on the caller's span when it runs later.
    scheduler.Record([src_image = src.Handle(), dst_image = dst.Handle(), aspect_mask,
                      regions](vk::CommandBuffer cmdbuf) {
        // The helper hands the callback the layouts to use for both images, so the copy command
        // must take them from its parameters rather than assume fixed ones. The inner lambda
        // captures by reference and must not be kept beyond this call.
        RecordImageToImage(cmdbuf, src_image, dst_image, aspect_mask,
                           [&](VkImageLayout src_layout, VkImageLayout dst_layout) {
                               cmdbuf.CopyImage(src_image, src_layout, dst_image, dst_layout,
                                                regions);
                           });
    });
}

void TextureCacheRuntime::CopyImageMSAA(Image& dst, Image& src,
                                        std::span<const VideoCommon::ImageCopy> copies) {
    // Without the pass the request is logged and dropped, and dst keeps its contents.
    if (!msaa_copy_pass) {
        LOG_WARNING(Render_Vulkan, "Copying images with different samples is not supported");
        return;
    }
    // The last argument tells the direction: 4 samples to 1 gives true, 1 sample to 4 gives false.
    msaa_copy_pass->CopyImage(dst, src, copies, src.info.samples > dst.info.samples);
}

void TextureCacheRuntime::ReinterpretImage(Image& dst, Image& src,
                                           std::span<const VideoCommon::ImageCopy>) {
    // Formats are logged as their enum numbers.
    LOG_WARNING(Render_Vulkan, "Reinterpreting copies from {} to {} are not implemented",
                static_cast<int>(src.info.format), static_cast<int>(dst.info.format));
}

void TextureCacheRuntime::ConvertImage(Framebuffer*, ImageView& dst_view, ImageView& src_view) {
    LOG_WARNING(Render_Vulkan, "Conversions drawn from {} to {} are not implemented",
                static_cast<int>(src_view.format), static_cast<int>(dst_view.format));
}

} // namespace Vulkan
