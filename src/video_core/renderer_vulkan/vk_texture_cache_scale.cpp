// An image's switch between the guest resolution and the scaled one.
#include <algorithm>

#include <boost/container/small_vector.hpp>

#include "video_core/renderer_vulkan/vk_image_create.h"
#include "video_core/renderer_vulkan/vk_image_transfer.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_texture_cache.h"

namespace Vulkan {

namespace {

using VideoCommon::ImageFlagBits;

// Multiplies in 64 bits so that large lengths cannot overflow, then shifts. With up_scale 3 and
// down_shift 1, 1280 becomes 3840 >> 1 = 1920. A result of 0, as for length 1 with factors 1 and
// 1, is raised to 1, since an image extent may not be zero.
s32 ScaleLength(u32 length, const Settings::ResolutionScalingInfo& resolution) {
    const u64 scaled = (u64{length} * resolution.up_scale.load()) >> resolution.down_shift.load();
    return static_cast<s32>(std::max<u64>(scaled, 1));
}

// The level's size at one of the two resolutions: 2D images scale both
// ways, 3D images keep their depth, others only widen.
VkOffset3D LevelEnd(const VideoCommon::ImageInfo& info, s32 level, bool scaled,
                    const Settings::ResolutionScalingInfo& resolution) {
    // Shrinks the already scaled base size, which matches how Vulkan sizes the mip levels of the
    // scaled image. At 3/2, width 7 becomes 10 and its level 1 is 5; scaling the guest's level 1
    // width of 3 would give 4.
    const auto shrink = [level](s32 length) { return std::max(length >> level, 1); };
    const bool both = info.type == VideoCommon::ImageType::e2D;
    const s32 width = scaled ? ScaleLength(info.size.width, resolution) : static_cast<s32>(info.size.width);
    const s32 height = scaled && both ? ScaleLength(info.size.height, resolution)
                                      : static_cast<s32>(info.size.height);
    return {shrink(width), shrink(height), shrink(static_cast<s32>(info.size.depth))};
}

} // namespace

// Returns true only when this call made the switch; an image already rescaled gives false. With
// `ignore` the old contents are not carried over.
bool Image::ScaleUp(bool ignore) {
    if (runtime == nullptr) {
        return false; // the null image
    }
    const Settings::ResolutionScalingInfo& resolution = runtime->resolution;
    if (!resolution.active.load() || IsRescaled()) {
        return false;
    }
    // Created on the first switch and kept by ScaleDown, so later switches reuse the same image.
    if (!scaled_image) {
        // Works on a copy because `info` must keep the guest size, from which LevelEnd derives
        // both resolutions.
        VideoCommon::ImageInfo scaled_info = info;
        const VkOffset3D end = LevelEnd(info, 0, true, resolution);
        scaled_info.size.width = static_cast<u32>(end.x);
        scaled_info.size.height = static_cast<u32>(end.y);
        scaled_image = MakeImage(runtime->device, runtime->memory_allocator, scaled_info,
                                 runtime->ViewFormats(info.format));
        was_rescaled = true;
        scheduler->RequestOutsideRenderPassOperationContext();
        // A new image starts in UNDEFINED and has no earlier accesses to wait for, hence the empty
        // source mask. The barrier moves all levels and layers to GENERAL and is recorded ahead of
        // the blit below.
        scheduler->Record([vk_image = *scaled_image, aspect = aspect_mask](vk::CommandBuffer cmdbuf) {
            const VkImageMemoryBarrier barrier{
                .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = 0,
                .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
                .newLayout = VK_IMAGE_LAYOUT_GENERAL,
                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .image = vk_image,
                .subresourceRange{aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS},
            };
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                   0, {}, {}, barrier);
        });
    }
    flags |= ImageFlagBits::Rescaled;
    // An image that was never initialized has nothing worth copying, so only the active side
    // changes.
    if (!ignore && initialized) {
        BlitScale(*unscaled_image, *scaled_image, true);
    }
    active_image = Active::Scaled;
    return true;
}

bool Image::ScaleDown(bool ignore) {
    if (runtime == nullptr || !runtime->resolution.active.load() || !IsRescaled()) {
        return false;
    }
    flags &= ~ImageFlagBits::Rescaled;
    if (!ignore && initialized) {
        // Brings back what was drawn at the scaled size before the guest-sized image becomes
        // active again.
        BlitScale(*scaled_image, *unscaled_image, false);
    }
    active_image = Active::Unscaled;
    return true;
}

// `up` must agree with the handles, as it alone decides which side gets the scaled extents. For a
// 1280x720 2D image at 3/2 going up, level 0 blits 1280x720 to 1920x1080 and level 1 blits 640x360
// to 960x540.
void Image::BlitScale(VkImage src, VkImage dst, bool up) {
    const Settings::ResolutionScalingInfo& resolution = runtime->resolution;
    // Vulkan requires a layer count of 1 for 3D images; their slices are covered by the z range of
    // the offsets instead.
    const u32 layers = info.type == VideoCommon::ImageType::e3D
                           ? 1u
                           : static_cast<u32>(std::max(info.resources.layers, 1));
    boost::container::small_vector<VkImageBlit, 16> regions;
    for (s32 level = 0; level < info.resources.levels; ++level) {
        const VkImageSubresourceLayers subresource{aspect_mask, static_cast<u32>(level), 0, layers};
        regions.push_back(VkImageBlit{
            .srcSubresource = subresource,
            .srcOffsets{{0, 0, 0}, LevelEnd(info, level, !up, resolution)},
            .dstSubresource = subresource,
            .dstOffsets{{0, 0, 0}, LevelEnd(info, level, up, resolution)},
        });
    }
    // Blits, like copies, must be recorded outside a render pass.
    scheduler->RequestOutsideRenderPassOperationContext();
    // Captures values and not `this`, so the command does not read the image object's members when
    // it runs.
    scheduler->Record([src, dst, aspect = aspect_mask, regions](vk::CommandBuffer cmdbuf) {
        RecordImageToImage(cmdbuf, src, dst, aspect,
                           [&](VkImageLayout src_layout, VkImageLayout dst_layout) {
                               // Nearest sampling is valid for every format
                               // that may be blitted.
                               cmdbuf.BlitImage(src, src_layout, dst, dst_layout, regions,
                                                VK_FILTER_NEAREST);
                           });
    });
}

} // namespace Vulkan
