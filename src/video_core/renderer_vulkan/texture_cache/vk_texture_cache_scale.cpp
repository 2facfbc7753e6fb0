// An image's switch between the guest resolution and the scaled one, and
// the copy of its contents across: a blit of every level when the device
// can blit the format, else a draw of level 0 through the blit helper.
#include <algorithm>

#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/formatter.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using VideoCommon::ImageFlagBits;

// 0 stays 0; anything else is at least 1.
u32 ScaleImageLength(u32 length, const Settings::ResolutionScalingInfo& resolution) {
    if (length == 0) {
        return 0;
    }
    // Multiplies before shifting so that the fraction is dropped only once: with up_scale 3 and
    // down_shift 1, a length of 1280 becomes 3840 >> 1 = 1920, and 5 becomes 15 >> 1 = 7. With
    // up_scale 1 and the same shift, a length of 1 would come out as 0, which is no valid image
    // size, hence the minimum.
    const u32 scaled = (length * resolution.up_scale.load()) >> resolution.down_shift.load();
    return std::max(scaled, 1u);
}

// The image's size at one of the two resolutions: the height is scaled
// only for 2D images, the depth never.
VkExtent2D ScaledSize(const VideoCommon::ImageInfo& info, bool scaled,
                      const Settings::ResolutionScalingInfo& resolution) {
    if (!scaled) {
        return {info.size.width, info.size.height};
    }
    const bool is_2d = info.type == VideoCommon::ImageType::e2D;
    return {ScaleImageLength(info.size.width, resolution),
            is_2d ? ScaleImageLength(info.size.height, resolution) : info.size.height};
}

// A combined format yields both bits, so that barriers and blits treat depth and stencil together.
// Every format type without a case of its own counts as colour.
VkImageAspectFlags AspectOf(ZirerOvod::Surface::PixelFormat format) {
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

// Vulkan permits linear blits neither for integer formats nor for depth and stencil, so those have
// to use nearest filtering.
bool IsFilterable(VkImageAspectFlags aspect_mask, ZirerOvod::Surface::PixelFormat format) {
    return aspect_mask == VK_IMAGE_ASPECT_COLOR_BIT &&
           !ZirerOvod::Surface::IsPixelFormatInteger(format);
}

// Expects src in the general layout and leaves both images in it, so later commands need not know
// that a copy between resolutions took place.
void RecordBlitScale(vk::CommandBuffer cmdbuf, VkImage src, VkImage dst,
                     VkImageAspectFlags aspect_mask, std::span<const VkImageBlit> regions,
                     VkFilter filter) {
    const VkImageSubresourceRange range{aspect_mask, 0, VK_REMAINING_MIP_LEVELS, 0,
                                        VK_REMAINING_ARRAY_LAYERS};
    // The source must really be in the general layout, as its contents have to survive the change.
    // The destination is declared UNDEFINED, which is valid whatever its layout is, but lets the
    // driver drop its old pixels: nothing may count on them after this barrier.
    const std::array before{
        VkImageMemoryBarrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
            .newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = src,
            .subresourceRange = range,
        },
        VkImageMemoryBarrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT |
                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                             VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
            .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = dst,
            .subresourceRange = range,
        },
    };
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                               VK_PIPELINE_STAGE_TRANSFER_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, before);
    cmdbuf.BlitImage(src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, regions, filter);
    // The blit only read the source, so there is no write to make available and its source access
    // is 0. The destination's transfer writes do have to be made visible before later reads.
    const std::array after{
        VkImageMemoryBarrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = 0,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = src,
            .subresourceRange = range,
        },
        VkImageMemoryBarrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = dst,
            .subresourceRange = range,
        },
    };
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                           VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                           0, {}, {}, after);
}

// Builds one region per mip level, each spanning all layers, and records them as a single blit.
// The caller passes src and dst in the order of the copy; up_scaling only tells which of them has
// the scaled size.
void BlitScale(Scheduler& scheduler, VkImage src, VkImage dst, const VideoCommon::ImageInfo& info,
               VkImageAspectFlags aspect_mask, const Settings::ResolutionScalingInfo& resolution,
               bool up_scaling) {
    const VkFilter filter =
        IsFilterable(aspect_mask, info.format) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    // With a factor of 1.5 and a 1280x720 image, scaling up gives a source of 1280x720 and a
    // destination of 1920x1080; scaling down swaps the two.
    const VkExtent2D src_size = ScaledSize(info, !up_scaling, resolution);
    const VkExtent2D dst_size = ScaledSize(info, up_scaling, resolution);
    const u32 layers = static_cast<u32>(std::max(info.resources.layers, 1));
    boost::container::small_vector<VkImageBlit, 4> regions;
    for (s32 level = 0; level < info.resources.levels; ++level) {
        const auto end = [level](VkExtent2D size) {
            // Each level halves the size and rounds down: 1920x1080 is 480x270 at level 2. A side
            // that reaches 0 is held at 1, so 16x4 at level 3 is 2x1 and not an empty region.
            return VkOffset3D{std::max(1, static_cast<s32>(size.width) >> level),
                              std::max(1, static_cast<s32>(size.height) >> level), 1};
        };
        const VkImageSubresourceLayers subresource{aspect_mask, static_cast<u32>(level), 0,
                                                   layers};
        regions.push_back(VkImageBlit{
            .srcSubresource = subresource,
            .srcOffsets{{0, 0, 0}, end(src_size)},
            .dstSubresource = subresource,
            .dstOffsets{{0, 0, 0}, end(dst_size)},
        });
    }
    // Vulkan forbids blits inside a render pass, so an open one has to end before the commands are
    // recorded.
    scheduler.RequestOutsideRenderPassOperationContext();
    // Everything is captured by value, so the lambda does not depend on locals of this call. Of
    // the images only the handles are copied: both images have to stay alive until the GPU has run
    // the blit.
    scheduler.Record([src, dst, aspect_mask, regions, filter](vk::CommandBuffer cmdbuf) {
        RecordBlitScale(cmdbuf, src, dst, aspect_mask,
                        std::span<const VkImageBlit>(regions.data(), regions.size()), filter);
    });
}

// The scaled image's one move out of VK_IMAGE_LAYOUT_UNDEFINED.
void RecordFirstTransition(Scheduler& scheduler, VkImage image, VkImageAspectFlags aspect_mask) {
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([image, aspect_mask](vk::CommandBuffer cmdbuf) {
        // A new image has no earlier writes to wait for, so the source access is empty and the
        // source stage is the top of the pipe. The general layout is the one RecordBlitScale
        // expects of its source when this image is later scaled down.
        const VkImageMemoryBarrier barrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = 0,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image,
            .subresourceRange{aspect_mask, 0, VK_REMAINING_MIP_LEVELS, 0,
                              VK_REMAINING_ARRAY_LAYERS},
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, {}, {}, barrier);
    });
}

} // namespace

// Asks for source and destination support together, because ScaleUp and ScaleDown share the answer
// and both images have the same guest format. When it is false, BlitScaleHelper takes over the
// copy.
bool Image::CanBlitScale() const {
    const Device& device = runtime->device;
    const VkFormat vk_format =
        MaxwellToVK::SurfaceFormat(device, FormatType::Optimal, false, info.format).format;
    const bool blit_msaa = info.samples == 1 || !device.CantBlitMSAA();
    return blit_msaa &&
           device.IsFormatSupported(vk_format,
                                    VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT,
                                    FormatType::Optimal);
}

// Returns true once the scaled image is the current one, and false if nothing changed or the
// contents could not be carried over. The flag and active_image are switched before the copy, and
// BlitScaleHelper takes that back when it cannot draw. With ignore the caller declares that it
// does not need the old contents.
bool Image::ScaleUp(bool ignore) {
    if (runtime == nullptr) {
        return false; // the null image
    }
    const Settings::ResolutionScalingInfo& resolution = runtime->resolution;
    if (!resolution.active.load() || IsRescaled()) {
        return false;
    }
    ASSERT(info.type != VideoCommon::ImageType::Linear);
    // ScaleDown clears the Rescaled flag but leaves this one set, so it tells that the image was
    // switched to the scaled size at some time.
    was_rescaled = true;
    flags |= ImageFlagBits::Rescaled;
    // ScaleDown keeps the scaled image, so a later round finds it here. It has already left the
    // undefined layout and only its contents are stale.
    if (scaled_image) {
        active_image = Active::Scaled;
        if (ignore) {
            return true;
        }
    } else {
        // Only width and height change. Levels, layers, format and sample count stay those of the
        // guest image, which lets BlitScale pair the two images level by level.
        VideoCommon::ImageInfo scaled_info = info;
        const VkExtent2D size = ScaledSize(info, true, resolution);
        scaled_info.size.width = size.width;
        scaled_info.size.height = size.height;
        scaled_image = MakeImage(runtime->device, runtime->memory_allocator, scaled_info,
                                 runtime->ViewFormats(info.format));
        active_image = Active::Scaled;
        // Recorded before the check of initialized: even when there is nothing to copy, the image
        // has to be in the general layout for its first use.
        RecordFirstTransition(*scheduler, *scaled_image, AspectOf(info.format));
        // The new image has no contents: copy even when told to ignore them.
    }
    if (!initialized) {
        return true; // nothing to carry over yet
    }
    // With an empty mask the barriers and blit regions would name no aspect, and BlitScaleHelper
    // would take the image for one that it cannot draw.
    if (aspect_mask == 0) {
        aspect_mask = AspectOf(info.format);
    }
    if (CanBlitScale()) {
        Vulkan::BlitScale(*scheduler, *unscaled_image, *scaled_image, info, aspect_mask,
                          resolution, true);
        return true;
    }
    return BlitScaleHelper(true);
}

// Mirrors ScaleUp with the scaled image as the source. The scaled image is not freed, so switching
// back later costs a copy but no allocation.
bool Image::ScaleDown(bool ignore) {
    if (runtime == nullptr || !runtime->resolution.active.load() || !IsRescaled()) {
        return false;
    }
    ASSERT(info.type != VideoCommon::ImageType::Linear);
    flags &= ~ImageFlagBits::Rescaled;
    active_image = Active::Unscaled;
    // With ignore the unscaled image becomes current with whatever it held before, so the caller
    // must not rely on its pixels.
    if (ignore || !initialized) {
        return true;
    }
    if (aspect_mask == 0) {
        aspect_mask = AspectOf(info.format);
    }
    if (CanBlitScale()) {
        Vulkan::BlitScale(*scheduler, *scaled_image, *unscaled_image, info, aspect_mask,
                          runtime->resolution, false);
        return true;
    }
    return BlitScaleHelper(false);
}

// Each view is named after the direction in which it is the target: scale_up_view shows the scaled
// image, scale_down_view the unscaled one. In the opposite direction the same view serves as the
// source, so two cached views cover both directions.
ImageView& Image::HelperView(bool of_scaled) {
    std::unique_ptr<ImageView>& view = of_scaled ? scale_up_view : scale_down_view;
    if (!view) {
        // A view is made of the current image: switch to the wanted one
        // for the moment.
        const Active current = active_image;
        active_image = of_scaled ? Active::Scaled : Active::Unscaled;
        // Restricted to one level and one layer, starting at level 0 and layer 0.
        const VideoCommon::ImageViewInfo view_info(VideoCommon::ImageViewType::e2D, info.format,
                                                   {.base = {0, 0}, .extent = {1, 1}});
        // The constructor stores the image handle in the view, so putting active_image back
        // afterwards does not change what the view shows.
        view = std::make_unique<ImageView>(*runtime, view_info, VideoCommon::ImageId{}, *this);
        active_image = current;
    }
    return *view;
}

// The draw used when the format cannot be blitted. It relies on the caller having filled
// aspect_mask and having switched the flag and active_image already. False means that no draw was
// recorded and that the unscaled image is current.
bool Image::BlitScaleHelper(bool scale_up) {
    using namespace Tegra::Engines;
    const bool is_color = aspect_mask == VK_IMAGE_ASPECT_COLOR_BIT;
    const bool is_depth_stencil =
        aspect_mask == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
    // Drawing stencil values needs a fragment shader that can write them, which is what the
    // stencil export extension provides. A mask with depth alone or stencil alone meets neither
    // test, so such images can be scaled only by the blit path.
    const bool can_draw =
        is_color || (is_depth_stencil && runtime->device.Extensions().shader_stencil_export);
    if (!can_draw) {
        // Nothing would be drawn: the scaled image would hold undefined
        // contents, so the unscaled one stays current.
        LOG_ERROR(Render_Vulkan, "Device does not support scaling format {}", info.format);
        // Takes back the switch made by ScaleUp. Flag and active_image have to change together, or
        // IsRescaled and the current image would disagree about the resolution.
        flags &= ~ImageFlagBits::Rescaled;
        active_image = Active::Unscaled;
        return false;
    }
    const Fermi2D::Filter filter =
        IsFilterable(aspect_mask, info.format) ? Fermi2D::Filter::Bilinear : Fermi2D::Filter::Point;
    const VkExtent2D unscaled = ScaledSize(info, false, runtime->resolution);
    const VkExtent2D scaled = ScaledSize(info, true, runtime->resolution);
    const VkExtent2D src_size = scale_up ? unscaled : scaled;
    const VkExtent2D dst_size = scale_up ? scaled : unscaled;
    const VideoCommon::Region2D src_region{
        {0, 0}, {static_cast<s32>(src_size.width), static_cast<s32>(src_size.height)}};
    const VideoCommon::Region2D dst_region{
        {0, 0}, {static_cast<s32>(dst_size.width), static_cast<s32>(dst_size.height)}};
    // Scaling up draws into the scaled image and reads the unscaled one; scaling down does the
    // reverse. The opposite arguments make sure that target and source are never the same view.
    ImageView& dst_view = HelperView(scale_up);
    ImageView& src_view = HelperView(!scale_up);
    std::unique_ptr<Framebuffer>& framebuffer =
        scale_up ? scale_up_framebuffer : scale_down_framebuffer;
    // Each direction has its own framebuffer because each has its own target. It can be kept after
    // the first use, since HelperView never replaces a view that it has made.
    if (!framebuffer) {
        const VkExtent2D extent{std::max(unscaled.width, scaled.width),
                                std::max(unscaled.height, scaled.height)};
        framebuffer = std::make_unique<Framebuffer>(*runtime, is_color ? &dst_view : nullptr,
                                                    is_color ? nullptr : &dst_view, extent,
                                                    scale_up);
    }
    if (is_color) {
        // The helper takes the destination region before the source region; both have the same
        // type, so the compiler would not notice a swap.
        runtime->blit_image_helper.BlitColor(framebuffer.get(), src_view, dst_region, src_region,
                                             filter, Fermi2D::Operation::SrcCopy);
    } else {
        runtime->blit_image_helper.BlitDepthStencil(framebuffer.get(), src_view, dst_region,
                                                    src_region, filter,
                                                    Fermi2D::Operation::SrcCopy);
    }
    return true;
}

} // namespace Vulkan
