// The 2D engine's blits between the texture cache's views (native blits
// and resolves, or draws of the blit image helper) and the conversions
// drawn between formats of different kinds.
#include <array>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache_barriers.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/formatter.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using ZirerOvod::Surface::PixelFormat;
using Tegra::Engines::Fermi2D;

namespace {

// The view's base level and layer are already relative to the image, so they go into the Vulkan
// structure as they are. The layer count comes from the view's extent, so an array view has all
// its layers handled by one command. The caller picks the aspects.
VkImageSubresourceLayers ViewLayers(const ImageView& view, VkImageAspectFlags aspect_mask) {
    return {
        .aspectMask = aspect_mask,
        .mipLevel = static_cast<u32>(view.range.base.level),
        .baseArrayLayer = static_cast<u32>(view.range.base.layer),
        .layerCount = static_cast<u32>(view.range.extent.layers),
    };
}

// A 2D region has no depth coordinate, so the caller supplies z: 0 for a start corner and 1 for an
// end corner.
VkOffset3D Offset(const VideoCommon::Offset2D& offset, s32 z) {
    return {offset.x, offset.y, z};
}

// Whether the device blits this depth-stencil format natively; any other
// source format is a caller's error.
bool NativeDepthStencilBlit(const Device& device, PixelFormat format) {
    // Both orderings of the 24-bit depth formats share one device query; the 32-bit float format
    // has its own.
    switch (format) {
    case PixelFormat::D24_UNORM_S8_UINT:
    case PixelFormat::S8_UINT_D24_UNORM:
        return device.IsBlitDepth24Stencil8Supported();
    case PixelFormat::D32_FLOAT_S8_UINT:
        return device.IsBlitDepth32Stencil8Supported();
    default:
        UNREACHABLE();
    }
}

// Picks the sources that ConvertImage can draw into D24S8: four-channel, 8 bits per channel, in
// either channel order, linear or sRGB.
bool IsAbgr8Or8888(PixelFormat format) {
    switch (format) {
    case PixelFormat::A8B8G8R8_UNORM:
    case PixelFormat::B8G8R8A8_UNORM:
    case PixelFormat::A8B8G8R8_SRGB:
    case PixelFormat::B8G8R8A8_SRGB:
        return true;
    default:
        return false;
    }
}

} // namespace

void TextureCacheRuntime::BlitImage(Framebuffer* dst_framebuffer, ImageView& dst, ImageView& src,
                                    const VideoCommon::Region2D& dst_region,
                                    const VideoCommon::Region2D& src_region,
                                    Fermi2D::Filter filter, Fermi2D::Operation operation) {
    const VkImageAspectFlags aspect_mask = ImageAspectMask(src.format);
    const bool is_dst_msaa = dst.Samples() != VK_SAMPLE_COUNT_1_BIT;
    const bool is_src_msaa = src.Samples() != VK_SAMPLE_COUNT_1_BIT;
    // Source and destination must have exactly the same aspects. On a mismatch nothing is recorded
    // and the destination keeps its contents.
    if (aspect_mask != ImageAspectMask(dst.format)) {
        UNIMPLEMENTED_MSG("Incompatible blit from format {} to {}", src.format, dst.format);
        return;
    }
    // Single-sampled colour is drawn by the helper, which takes the filter and operation along.
    // What passes this point is depth, stencil, or colour with multisampling on at least one side.
    if (aspect_mask == VK_IMAGE_ASPECT_COLOR_BIT && !is_src_msaa && !is_dst_msaa) {
        blit_image_helper.BlitColor(dst_framebuffer, src, dst_region, src_region, filter,
                                    operation);
        return;
    }
    ASSERT(src.format == dst.format);
    // The aspect test comes first and needs depth and stencil together, so a depth-only format
    // such as D32_FLOAT never reaches NativeDepthStencilBlit, whose switch does not accept it.
    if (aspect_mask == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) &&
        !NativeDepthStencilBlit(device, src.format)) {
        UNIMPLEMENTED_IF(is_src_msaa || is_dst_msaa);
        blit_image_helper.BlitDepthStencil(dst_framebuffer, src, dst_region, src_region, filter,
                                           operation);
        return;
    }
    ASSERT(!(is_dst_msaa && !is_src_msaa));
    // Transfer commands can only copy or filter texels, not blend them, so no other operation may
    // get this far.
    ASSERT(operation == Fermi2D::Operation::SrcCopy);
    bool is_resolve = false;
    // A multisampled source with a single-sampled destination, such as 4 samples to 1, is a
    // resolve.
    if (is_src_msaa && !is_dst_msaa) {
        is_resolve = true;
    } else if (is_src_msaa && is_dst_msaa && device.CantBlitMSAA()) {
        UNIMPLEMENTED_MSG("MSAA to MSAA blit not supported on this driver");
        return;
    }
    const VkImageSubresourceLayers dst_layers = ViewLayers(dst, ImageAspectMask(dst.format));
    const VkImageSubresourceLayers src_layers = ViewLayers(src, aspect_mask);
    // Depth and stencil may only be blitted with the nearest filter.
    const VkFilter vk_filter =
        filter == Fermi2D::Filter::Bilinear && aspect_mask == VK_IMAGE_ASPECT_COLOR_BIT
            ? VK_FILTER_LINEAR
            : VK_FILTER_NEAREST;
    // Blits, resolves and their layout transitions may not be recorded inside a render pass, so
    // any open one has to end first.
    scheduler.RequestOutsideRenderPassOperationContext();
    // The lambda captures handles, regions and layers by value, so it does not depend on the views
    // or region references when the scheduler runs it.
    scheduler.Record([dst_image = dst.ImageHandle(), src_image = src.ImageHandle(), dst_region,
                      src_region, dst_layers, src_layers, vk_filter, aspect_mask,
                      is_resolve](vk::CommandBuffer cmdbuf) {
        // The barriers span every level and layer, not just the blitted ones, so the whole
        // destination image changes layout and comes back together.
        const VkImageSubresourceRange range = WholeRange(aspect_mask);
        const std::array before{
            ImageBarrier(src_image, range, CopyMasks::BLIT_SOURCE_WRITES,
                         VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL,
                         VK_IMAGE_LAYOUT_GENERAL),
            ImageBarrier(dst_image, range, CopyMasks::BLIT_SOURCE_WRITES,
                         VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
        };
        cmdbuf.PipelineBarrier(CopyMasks::GRAPHICS_COMPUTE_TRANSFER,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, before);
        if (is_resolve) {
            // A resolve cannot scale, so it has a single extent, taken from the destination; only
            // the start of the source region is used. A destination from (16, 8) to (80, 40) gives
            // 64 by 32 texels.
            const VkImageResolve region{
                .srcSubresource = src_layers,
                .srcOffset = Offset(src_region.start, 0),
                .dstSubresource = dst_layers,
                .dstOffset = Offset(dst_region.start, 0),
                .extent{static_cast<u32>(dst_region.end.x - dst_region.start.x),
                        static_cast<u32>(dst_region.end.y - dst_region.start.y), 1},
            };
            cmdbuf.ResolveImage(src_image, VK_IMAGE_LAYOUT_GENERAL, dst_image,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region);
        } else {
            // A blit takes two corners per side and scales between them: a 64 by 64 source and a
            // 128 by 128 destination double the size. The z range from 0 to 1 covers the one slice
            // of a 2D image.
            const VkImageBlit region{
                .srcSubresource = src_layers,
                .srcOffsets{Offset(src_region.start, 0), Offset(src_region.end, 1)},
                .dstSubresource = dst_layers,
                .dstOffsets{Offset(dst_region.start, 0), Offset(dst_region.end, 1)},
            };
            cmdbuf.BlitImage(src_image, VK_IMAGE_LAYOUT_GENERAL, dst_image,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region, vk_filter);
        }
        // Only the destination needs a barrier here: it returns to the general layout and its new
        // contents become visible to later work. The source was only read and never left that
        // layout.
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, CopyMasks::GRAPHICS_COMPUTE, 0, {},
                               {},
                               ImageBarrier(dst_image, range, VK_ACCESS_TRANSFER_WRITE_BIT,
                                            CopyMasks::BLIT_DEST_READS,
                                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                            VK_IMAGE_LAYOUT_GENERAL));
    });
}

void TextureCacheRuntime::ConvertImage(Framebuffer* dst_framebuffer, ImageView& dst_view,
                                       ImageView& src_view) {
    if (dst_framebuffer == nullptr || dst_framebuffer->RenderPass() == nullptr) {
        return;
    }
    const PixelFormat dst_format = dst_view.format;
    const PixelFormat src_format = src_view.format;
    // This compares enumerator positions, so it depends on the order of PixelFormat. The D24S8
    // case below is tested only for formats placed after R32_FLOAT.
    if (static_cast<u32>(dst_format) <= static_cast<u32>(PixelFormat::R32_FLOAT)) {
        // D32_FLOAT is always drawn into B5G6R5_UNORM, but into other formats of this range only
        // with the bloom setting on. Other pairs fall through to the warning.
        const bool converts = src_format == PixelFormat::D32_FLOAT &&
                              (dst_format == PixelFormat::B5G6R5_UNORM ||
                               Settings::values.fix_bloom_effects.GetValue());
        if (converts) {
            const VkExtent2D area = dst_framebuffer->RenderArea();
            const VideoCommon::Region2D region{
                .start{0, 0},
                .end{static_cast<s32>(area.width), static_cast<s32>(area.height)},
            };
            // The same rectangle serves as source and destination, so texels map one to one and
            // point filtering is enough.
            blit_image_helper.BlitColor(dst_framebuffer, src_view, region, region,
                                        Fermi2D::Filter::Point, Fermi2D::Operation::SrcCopy);
            return;
        }
    } else if (dst_format == PixelFormat::D24_UNORM_S8_UINT && IsAbgr8Or8888(src_format)) {
        blit_image_helper.ConvertABGR8ToD24S8(dst_framebuffer, src_view);
        return;
    }
    WarnUnconverted(src_format, dst_format);
}

void TextureCacheRuntime::WarnUnconverted(PixelFormat src, PixelFormat dst) {
    constexpr std::size_t FORMATS = ZirerOvod::Surface::NUM_PIXEL_FORMATS;
    // Each ordered pair has its own index: with N formats, source 2 and destination 3 give 2N + 3,
    // while the reverse gives 3N + 2.
    const std::size_t pair = static_cast<std::size_t>(src) * FORMATS + static_cast<std::size_t>(dst);
    // An index past the table is dropped without a warning, which keeps the accesses below in
    // bounds.
    if (pair >= FORMATS * FORMATS) {
        return;
    }
    // The first call fills the table with false; later calls ask for the same size and leave the
    // recorded flags alone.
    warned_conversions.resize(FORMATS * FORMATS);
    if (warned_conversions[pair]) {
        return;
    }
    warned_conversions[pair] = true;
    LOG_WARNING(Render_Vulkan,
                "Unimplemented texture conversion from {} to {}: the destination keeps its contents",
                src, dst);
}

} // namespace Vulkan
