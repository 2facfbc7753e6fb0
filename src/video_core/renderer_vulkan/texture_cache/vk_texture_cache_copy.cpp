// Copies between the texture cache's images: direct image-to-image copies,
// copies that reinterpret the bytes through a temporary buffer, and copies
// between different sample counts.
#include <algorithm>
#include <array>
#include <numeric>

#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache_barriers.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using ZirerOvod::Surface::BitsPerBlock;
using ZirerOvod::Surface::DefaultBlockHeight;
using ZirerOvod::Surface::DefaultBlockWidth;

namespace {

using VkImageCopies = boost::container::small_vector<VkImageCopy, 16>;
using VkBufferImageCopies = boost::container::small_vector<VkBufferImageCopy, 16>;

// The aspect is a parameter because the two sides of a reinterpreting copy can have different
// ones. The casts check nothing, so level, layer and count must already be non-negative.
VkImageSubresourceLayers MakeLayers(const VideoCommon::SubresourceLayers& layers,
                                    VkImageAspectFlags aspect_mask) {
    return {
        .aspectMask = aspect_mask,
        .mipLevel = static_cast<u32>(layers.base_level),
        .baseArrayLayer = static_cast<u32>(layers.base_layer),
        .layerCount = static_cast<u32>(layers.num_layers),
    };
}

// Signs are kept: ClipToImage has to see a negative offset to drop the region.
VkOffset3D MakeOffset(const VideoCommon::Offset3D& offset) {
    return {offset.x, offset.y, offset.z};
}

// The texels one block covers and the bytes of the whole block. BC1 gives 4, 4 and 8; an
// uncompressed RGBA8 format has a block of one texel and gives 1, 1 and 4.
struct BlockShape {
    u32 width;
    u32 height;
    u32 bytes;
};

// The initializer is positional, so its order has to follow the fields of BlockShape.
BlockShape ShapeOf(ZirerOvod::Surface::PixelFormat format) {
    // Each lookup stops the program on a format outside the table.
    return {DefaultBlockWidth(format), DefaultBlockHeight(format), BitsPerBlock(format) / 8};
}

// The texel size of one level of an image.
VkExtent3D LevelSize(const VideoCommon::ImageInfo& info, u32 level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the cap at 31. The lower bound
    // keeps small levels at one texel: a length of 20 gives 2 at level 3 and 1 at level 6.
    const auto shrink = [level](u32 length) { return std::max(1u, length >> std::min(level, 31u)); };
    return {shrink(info.size.width), shrink(info.size.height), shrink(info.size.depth)};
}

// Cuts a region down to what lies inside its level; false when nothing is
// left of it.
bool ClipToImage(VkBufferImageCopy& region, const VideoCommon::ImageInfo& info) {
    const VkExtent3D size = LevelSize(info, region.imageSubresource.mipLevel);
    // Trims one axis. With a limit of 64, offset 48 and length 32 leave 16, while offset 64 leaves
    // 0.
    const auto clip = [](s32 offset, u32& length, u32 limit) {
        // A region that starts outside is dropped whole instead of being moved inside, since
        // moving one side alone would pair the wrong texels with the other side.
        if (offset < 0 || static_cast<u32>(offset) >= limit) {
            length = 0;
            return;
        }
        // The offset is below the limit here, so the subtraction cannot wrap, and offset plus
        // length is never formed, so a huge length cannot overflow.
        length = std::min(length, limit - static_cast<u32>(offset));
    };
    clip(region.imageOffset.x, region.imageExtent.width, size.width);
    clip(region.imageOffset.y, region.imageExtent.height, size.height);
    // Only a 3D image has depth slices to address through z. For the other types z must be 0 and
    // the depth is cut to 1, whatever size.depth says.
    clip(region.imageOffset.z, region.imageExtent.depth, info.type == VideoCommon::ImageType::e3D
                                                             ? size.depth
                                                             : 1u);
    // An extent that was zero from the start also ends up here as false; Vulkan accepts no copy
    // region with an empty side.
    return region.imageExtent.width != 0 && region.imageExtent.height != 0 &&
           region.imageExtent.depth != 0;
}

// Bytes a tightly packed region of a format occupies in a buffer.
VkDeviceSize PackedSize(const VkBufferImageCopy& region, const BlockShape& shape) {
    // A partly covered block still takes its full bytes, so the count rounds up: 10 texels in
    // blocks of 4 make 3 blocks. The 64-bit result makes the product below 64-bit as well.
    const auto blocks = [](u32 length, u32 block) -> VkDeviceSize {
        return (length + block - 1) / block;
    };
    // Valid only for regions whose bufferRowLength and bufferImageHeight are 0. A 10x6 region of
    // BC1 in one layer takes 3 * 2 * 1 * 8 = 48 bytes.
    return blocks(region.imageExtent.width, shape.width) *
           blocks(region.imageExtent.height, shape.height) * region.imageExtent.depth *
           shape.bytes * region.imageSubresource.layerCount;
}

// The "in" (source to buffer) and "out" (buffer to destination) regions of
// one reinterpreting copy, before they are given their buffer offsets.
struct ReinterpretRegions {
    // Each half counts offset and extent in the texels of its own image, so the two can differ in
    // size although they share one place in the buffer.
    VkBufferImageCopy in;
    VkBufferImageCopy out;
};

// Both halves start from the same extent, then one is rescaled so that they describe matching
// data. Nothing is checked against the image sizes here; ReinterpretImage clips the result
// afterwards.
ReinterpretRegions MakeReinterpretRegions(const VideoCommon::ImageCopy& copy,
                                          VkImageAspectFlags src_aspect,
                                          VkImageAspectFlags dst_aspect, const BlockShape& src,
                                          const BlockShape& dst) {
    // Zero row length and image height tell Vulkan that the buffer is tightly packed, which is the
    // layout PackedSize computes.
    ReinterpretRegions regions{
        .in{
            .bufferOffset = 0,
            .bufferRowLength = 0,
            .bufferImageHeight = 0,
            .imageSubresource = MakeLayers(copy.src_subresource, src_aspect),
            .imageOffset = MakeOffset(copy.src_offset),
            .imageExtent{copy.extent.width, copy.extent.height, copy.extent.depth},
        },
        .out{
            .bufferOffset = 0,
            .bufferRowLength = 0,
            .bufferImageHeight = 0,
            .imageSubresource = MakeLayers(copy.dst_subresource, dst_aspect),
            .imageOffset = MakeOffset(copy.dst_offset),
            .imageExtent{copy.extent.width, copy.extent.height, copy.extent.depth},
        },
    };
    // With equal block dimensions the rows of both images correspond, so only x and width need
    // rescaling.
    if (src.width == dst.width && src.height == dst.height) {
        // The copy counts destination texels; the source side is rescaled
        // by the ratio of the texel sizes.
        const u64 dst_bytes = dst.bytes / src.width;
        // The integer division gives 0 for a block with fewer bytes than texels across; the floor
        // of 1 keeps the divisions below valid.
        const u64 src_bytes = std::max<u64>(1, src.bytes / src.width);
        regions.in.imageOffset.x = static_cast<s32>(copy.src_offset.x * dst_bytes / src_bytes);
        // The multiplication comes first to keep precision. 64 destination texels of 16 bytes need
        // 64 * 16 / 8 = 128 source texels of 8 bytes. The result rounds down: 5 texels of 4 bytes
        // become 20 / 8 = 2.
        regions.in.imageExtent.width = static_cast<u32>(copy.extent.width * dst_bytes / src_bytes);
    } else {
        // With different block dimensions the destination values are taken as block counts and
        // turned into texels. For a 4x4 destination, x offset 8 and width 16 become 32 and 64. The
        // source half stays as given.
        regions.out.imageOffset.x = static_cast<s32>(copy.dst_offset.x * dst.width);
        regions.out.imageOffset.y = static_cast<s32>(copy.dst_offset.y * dst.height);
        regions.out.imageExtent.width = copy.extent.width * dst.width;
        regions.out.imageExtent.height = copy.extent.height * dst.height;
    }
    return regions;
}

} // namespace

// Picks between a direct vkCmdCopyImage and the detour through a buffer in ReinterpretImage. On
// the detour the caller's list is not consulted, so even an empty one leads to a copy of level 0,
// layer 0.
void TextureCacheRuntime::CopyImage(Image& dst, Image& src,
                                    std::span<const VideoCommon::ImageCopy> copies) {
    const BlockShape dst_shape = ShapeOf(dst.info.format);
    const BlockShape src_shape = ShapeOf(src.info.format);
    const bool different_shape =
        dst_shape.width != src_shape.width || dst_shape.height != src_shape.height;
    // vkCmdCopyImage needs formats with equal bytes per block. Equal bytes with different block
    // dimensions, such as BC1 and a 64-bit uncompressed format, still qualify, except on MoltenVK,
    // where they take the detour too.
    if (dst_shape.bytes != src_shape.bytes ||
        (different_shape && device.GetDriverID() == VK_DRIVER_ID_MOLTENVK)) {
        // The whole destination, reinterpreted from the start of the source.
        const std::array whole{VideoCommon::ImageCopy{
            .src_subresource{.base_level = 0, .base_layer = 0, .num_layers = 1},
            .dst_subresource{.base_level = 0, .base_layer = 0, .num_layers = 1},
            .src_offset{0, 0, 0},
            .dst_offset{0, 0, 0},
            .extent = dst.info.size,
        }};
        ReinterpretImage(dst, src, whole);
        return;
    }
    const VkImageAspectFlags aspect_mask = dst.AspectMask();
    // One mask serves both sides of each region and both barriers, so the images have to agree on
    // it.
    ASSERT(aspect_mask == src.AspectMask());
    VkImageCopies regions;
    for (const VideoCommon::ImageCopy& copy : copies) {
        // Unlike the regions of ReinterpretImage, these are not clipped and must already lie
        // inside both images.
        regions.push_back(VkImageCopy{
            .srcSubresource = MakeLayers(copy.src_subresource, aspect_mask),
            .srcOffset = MakeOffset(copy.src_offset),
            .dstSubresource = MakeLayers(copy.dst_subresource, aspect_mask),
            .dstOffset = MakeOffset(copy.dst_offset),
            .extent{copy.extent.width, copy.extent.height, copy.extent.depth},
        });
    }
    // Vulkan requires at least one region per copy command.
    if (regions.empty()) {
        return;
    }
    // Images live in the general layout once they leave UNDEFINED.
    TransitionImageLayout(src);
    // The barriers recorded below name the general layout as the old one, so both images have to
    // be in it first, a destination never used before included.
    TransitionImageLayout(dst);
    // A single barrier per image serves all regions, so its range has to take in the levels and
    // layers of each of them.
    const VkImageSubresourceRange src_range = UnionRange(
        aspect_mask, regions, [](const VkImageCopy& region) { return region.srcSubresource; });
    const VkImageSubresourceRange dst_range = UnionRange(
        aspect_mask, regions, [](const VkImageCopy& region) { return region.dstSubresource; });
    // Vulkan forbids copy commands inside a render pass, so this has to come before the recording.
    scheduler.RequestOutsideRenderPassOperationContext();
    // Handles, ranges and regions are captured by value, so the recorded command does not depend
    // on the locals of this call.
    scheduler.Record([src_image = src.Handle(), dst_image = dst.Handle(), src_range, dst_range,
                      regions](vk::CommandBuffer cmdbuf) {
        // An image copied onto itself stays in the general layout.
        const bool same = src_image == dst_image;
        // A subresource has one layout at a time. If source and destination are the same image,
        // two different transitions from the general layout would contradict each other, so both
        // sides keep it.
        const VkImageLayout src_layout =
            same ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        const VkImageLayout dst_layout =
            same ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        // Earlier writes to either image must be finished and visible before the copy reads the
        // source or overwrites the destination.
        const std::array before{
            ImageBarrier(src_image, src_range, CopyMasks::WRITES_ALL,
                         VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, src_layout),
            ImageBarrier(dst_image, dst_range, CopyMasks::WRITES_ALL,
                         VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, dst_layout),
        };
        // The copy only read the source, so its barrier has no writes to publish and just restores
        // the layout. The destination's barrier also makes the new contents visible to later reads
        // and writes.
        const std::array after{
            ImageBarrier(src_image, src_range, 0, 0, src_layout, VK_IMAGE_LAYOUT_GENERAL),
            ImageBarrier(dst_image, dst_range, VK_ACCESS_TRANSFER_WRITE_BIT,
                         CopyMasks::READS_WRITES_ALL, dst_layout, VK_IMAGE_LAYOUT_GENERAL),
        };
        cmdbuf.PipelineBarrier(CopyMasks::ATTACHMENT_COMPUTE_TRANSFER,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, before);
        cmdbuf.CopyImage(src_image, src_layout, dst_image, dst_layout, regions);
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                               CopyMasks::ATTACHMENT_COMPUTE_TRANSFER, 0, {}, {}, after);
    });
}

// Hands the work to the sample-count copy pass, which is optional. Without it the destination
// keeps its contents.
void TextureCacheRuntime::CopyImageMSAA(Image& dst, Image& src,
                                        std::span<const VideoCommon::ImageCopy> copies) {
    // True only when going from several samples to one; any other pairing is passed on as false.
    const bool msaa_to_non_msaa = src.info.samples > 1 && dst.info.samples == 1;
    if (!msaa_copy_pass) {
        ASSERT_MSG(false, "Copying images with different samples is not supported.");
        return;
    }
    msaa_copy_pass->CopyImage(dst, src, copies, msaa_to_non_msaa);
}

// Copies the bytes of the source into a temporary buffer and from there into the destination, so
// the formats need not be compatible. Regions are clipped and placed in the buffer first, then one
// recorded command does both copies for all of them.
void TextureCacheRuntime::ReinterpretImage(Image& dst, Image& src,
                                           std::span<const VideoCommon::ImageCopy> copies) {
    const VkImageAspectFlags src_aspect = src.AspectMask();
    const VkImageAspectFlags dst_aspect = dst.AspectMask();
    const BlockShape src_shape = ShapeOf(src.info.format);
    const BlockShape dst_shape = ShapeOf(dst.info.format);
    // Each region has its own part of the buffer, at an offset both texel
    // sizes (and the depth-stencil rule of 4) divide.
    const VkDeviceSize alignment =
        std::lcm(std::lcm<VkDeviceSize>(std::max(1u, src_shape.bytes), std::max(1u, dst_shape.bytes)),
                 VkDeviceSize{4});
    // The two lists run in parallel: entries with the same index share a buffer offset, so they
    // may only grow together.
    VkBufferImageCopies in_regions;
    VkBufferImageCopies out_regions;
    VkDeviceSize buffer_size = 0;
    for (const VideoCommon::ImageCopy& copy : copies) {
        ReinterpretRegions regions =
            MakeReinterpretRegions(copy, src_aspect, dst_aspect, src_shape, dst_shape);
        // Neither side reaches past its image (a whole-image copy of a
        // destination with larger blocks would).
        if (!ClipToImage(regions.in, src.info) || !ClipToImage(regions.out, dst.info)) {
            // If either half is empty, both are skipped, which keeps the lists paired.
            continue;
        }
        // Rounds up by division because the alignment need not be a power of two: blocks of 12 and
        // 8 bytes give 24, and a size of 100 moves up to 120.
        buffer_size = (buffer_size + alignment - 1) / alignment * alignment;
        // The shared offset is what carries the bytes across: the second copy reads where the
        // first one wrote.
        regions.in.bufferOffset = buffer_size;
        regions.out.bufferOffset = buffer_size;
        // After clipping the halves can differ in bytes. Advancing by the larger one keeps either
        // from running into the next region's part: 64 bytes in and 48 out advance by 64.
        buffer_size += std::max(PackedSize(regions.in, src_shape), PackedSize(regions.out, dst_shape));
        in_regions.push_back(regions.in);
        out_regions.push_back(regions.out);
    }
    if (in_regions.empty()) {
        return;
    }
    // Requested only once the total is known, so that one buffer holds all regions.
    const VkBuffer buffer = GetTemporaryBuffer(buffer_size);
    TransitionImageLayout(src);
    TransitionImageLayout(dst);
    const VkImageSubresourceRange src_range =
        UnionRange(src_aspect, in_regions,
                   [](const VkBufferImageCopy& region) { return region.imageSubresource; });
    const VkImageSubresourceRange dst_range =
        UnionRange(dst_aspect, out_regions,
                   [](const VkBufferImageCopy& region) { return region.imageSubresource; });
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([dst_image = dst.Handle(), src_image = src.Handle(), buffer, src_range,
                      dst_range, in_regions, out_regions](vk::CommandBuffer cmdbuf) {
        constexpr VkPipelineStageFlags GRAPHICS_COMPUTE = CopyMasks::GRAPHICS_COMPUTE;
        constexpr VkPipelineStageFlags GRAPHICS_COMPUTE_TRANSFER =
            CopyMasks::GRAPHICS_COMPUTE_TRANSFER;
        cmdbuf.PipelineBarrier(GRAPHICS_COMPUTE_TRANSFER, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {},
                               ImageBarrier(src_image, src_range, CopyMasks::WRITES_ALL,
                                            VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL,
                                            VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
        cmdbuf.CopyImageToBuffer(src_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer,
                                 in_regions);
        // Restoring the source before the destination is touched keeps the layouts consistent even
        // if both are the same image. This barrier ends in the graphics and compute stages, and
        // the next one starts from them, so together they order the buffer write before the buffer
        // read.
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, GRAPHICS_COMPUTE, 0,
                               MemoryBarrier(VK_ACCESS_TRANSFER_WRITE_BIT,
                                             VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT),
                               {},
                               ImageBarrier(src_image, src_range, 0, 0,
                                            VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                            VK_IMAGE_LAYOUT_GENERAL));
        // Makes the bytes in the buffer readable for the second copy and prepares the destination,
        // whose earlier writes must be finished before it is overwritten.
        cmdbuf.PipelineBarrier(GRAPHICS_COMPUTE_TRANSFER, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                               MemoryBarrier(VK_ACCESS_MEMORY_WRITE_BIT,
                                             VK_ACCESS_TRANSFER_READ_BIT |
                                                 VK_ACCESS_TRANSFER_WRITE_BIT),
                               {},
                               ImageBarrier(dst_image, dst_range, CopyMasks::WRITES_ALL,
                                            VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL,
                                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
        cmdbuf.CopyBufferToImage(buffer, dst_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 out_regions);
        // Only the destination is left to restore; the source returned to the general layout right
        // after it was read.
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, GRAPHICS_COMPUTE, 0, {}, {},
                               ImageBarrier(dst_image, dst_range, VK_ACCESS_TRANSFER_WRITE_BIT,
                                            CopyMasks::READS_WRITES_ALL,
                                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                            VK_IMAGE_LAYOUT_GENERAL));
    });
}

} // namespace Vulkan
