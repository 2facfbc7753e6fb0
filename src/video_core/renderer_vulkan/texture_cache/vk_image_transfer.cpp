/*
 * Records the commands that move texels between buffers and images, each time wrapping the copies
 * in a pair of barriers. Cache copy records first become Vulkan regions in
 * TransformBufferImageCopies; CopyBufferToImage then derives from such regions the range it must
 * transition, while CopyImageToBuffers transitions the whole image. Both count on an initialised
 * image being in the general layout when the commands execute, and both return it there. Nothing
 * is kept between calls, so the caller supplies the initialised state and the matching aspect
 * mask.
 */
#include "video_core/renderer_vulkan/texture_cache/vk_image_transfer.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache_barriers.h"

#include <algorithm>

namespace Vulkan {

namespace {

// Writes an image may hold from the stages that use images.
constexpr VkAccessFlags IMAGE_WRITE_ACCESS = VK_ACCESS_SHADER_WRITE_BIT |
                                             VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
// Used as the destination mask when an upload ends. The source mask at its start holds writes
// only, because reads leave nothing to make available.
constexpr VkAccessFlags IMAGE_ACCESS =
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | IMAGE_WRITE_ACCESS;
constexpr VkPipelineStageFlags IMAGE_STAGES = VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                              VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                              VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

// The levels and layers the copies touch, as one range.
VkImageSubresourceRange CopiedRange(VkImageAspectFlags aspect_mask,
                                    std::span<const VkBufferImageCopy> copies) {
    // With no copies the minimums below would stay at ~0u, and 0 - ~0u wraps to 1, giving one
    // level starting at 4294967295. An empty range is returned instead.
    if (copies.empty()) {
        return {aspect_mask, 0, 0, 0, 0};
    }
    u32 min_level = ~0u;
    u32 max_level = 0;
    u32 min_layer = ~0u;
    u32 max_layer = 0;
    // Maximums are exclusive ends, so end minus start is a count. Level 1 with layer 2, plus level
    // 3 with layers 4 and 5, gives levels 1 to 3 (count 3) and layers 2 to 5 (count 4). Level 2 is
    // included although no copy names it.
    for (const VkBufferImageCopy& copy : copies) {
        const VkImageSubresourceLayers& layers = copy.imageSubresource;
        min_level = std::min(min_level, layers.mipLevel);
        max_level = std::max(max_level, layers.mipLevel + 1);
        min_layer = std::min(min_layer, layers.baseArrayLayer);
        max_layer = std::max(max_layer, layers.baseArrayLayer + layers.layerCount);
    }
    return {aspect_mask, min_level, max_level - min_level, min_layer, max_layer - min_layer};
}

// The record's own offset is relative to its data, and buffer_offset says where that data starts
// in the buffer: 0x100 in data placed at 0x1000 reads from 0x1100.
VkBufferImageCopy MakeRegion(const VideoCommon::BufferImageCopy& copy, VkDeviceSize buffer_offset,
                             VkImageAspectFlags aspect_mask) {
    return VkBufferImageCopy{
        .bufferOffset = copy.buffer_offset + buffer_offset,
        .bufferRowLength = copy.buffer_row_length,
        .bufferImageHeight = copy.buffer_image_height,
        .imageSubresource{
            .aspectMask = aspect_mask,
            .mipLevel = static_cast<u32>(copy.image_subresource.base_level),
            .baseArrayLayer = static_cast<u32>(copy.image_subresource.base_layer),
            .layerCount = static_cast<u32>(copy.image_subresource.num_layers),
        },
        .imageOffset{copy.image_offset.x, copy.image_offset.y, copy.image_offset.z},
        .imageExtent{copy.image_extent.width, copy.image_extent.height, copy.image_extent.depth},
    };
}

} // namespace

VkBufferImageCopies TransformBufferImageCopies(std::span<const VideoCommon::BufferImageCopy> copies,
                                               VkDeviceSize buffer_offset,
                                               VkImageAspectFlags aspect_mask) {
    VkBufferImageCopies result;
    constexpr VkImageAspectFlags DEPTH_STENCIL =
        VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    // A region names one aspect of a depth-stencil image.
    if (aspect_mask == DEPTH_STENCIL) {
        // Three copies give six regions, depth at 0 to 2 and stencil at 3 to 5, so region i and
        // region i + copies.size() come from the same copy. Up to eight such copies fit the
        // vector's 16 inline elements without a heap allocation.
        result.reserve(copies.size() * 2);
        for (const auto& copy : copies) {
            result.push_back(MakeRegion(copy, buffer_offset, VK_IMAGE_ASPECT_DEPTH_BIT));
        }
        for (const auto& copy : copies) {
            result.push_back(MakeRegion(copy, buffer_offset, VK_IMAGE_ASPECT_STENCIL_BIT));
        }
        return result;
    }
    result.reserve(copies.size());
    for (const auto& copy : copies) {
        result.push_back(MakeRegion(copy, buffer_offset, aspect_mask));
    }
    return result;
}

void CopyBufferToImage(vk::CommandBuffer cmdbuf, VkBuffer src_buffer, VkImage image,
                       VkImageAspectFlags aspect_mask, bool is_initialized,
                       std::span<const VkBufferImageCopy> copies) {
    // The range comes from the same regions that are copied, so each of them lies in subresources
    // already moved to the transfer layout. For a depth-stencil image aspect_mask names both
    // aspects here, even though each region names one.
    const VkImageSubresourceRange range = CopiedRange(aspect_mask, copies);
    // The old layout must match the image's real state: passing is_initialized as false for an
    // image with contents lets the driver drop everything in the range, including texels no copy
    // overwrites.
    const VkImageMemoryBarrier to_transfer =
        ImageBarrier(image, range, IMAGE_WRITE_ACCESS, VK_ACCESS_TRANSFER_WRITE_BIT,
                     is_initialized ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageMemoryBarrier to_general =
        ImageBarrier(image, range, VK_ACCESS_TRANSFER_WRITE_BIT, IMAGE_ACCESS,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    cmdbuf.PipelineBarrier(IMAGE_STAGES, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, to_transfer);
    cmdbuf.CopyBufferToImage(src_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copies);
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, IMAGE_STAGES, 0, {}, {}, to_general);
}

void CopyImageToBuffers(vk::CommandBuffer cmdbuf, VkImage image, VkImageAspectFlags aspect_mask,
                        std::span<const VkBuffer> buffers,
                        std::span<const VkBufferImageCopies> copies) {
    // Unlike an upload, this moves all levels and layers, whichever of them the copy lists name.
    const VkImageSubresourceRange range{aspect_mask, 0, VK_REMAINING_MIP_LEVELS, 0,
                                        VK_REMAINING_ARRAY_LAYERS};
    const VkImageMemoryBarrier to_transfer =
        ImageBarrier(image, range, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, to_transfer);
    // Buffers and copy lists are paired by index without a check, so copies needs at least as many
    // entries as buffers.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        cmdbuf.CopyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffers[i],
                                 copies[i]);
    }
    // The image barrier below covers the image alone. This global barrier covers the writes to the
    // destination buffers, however many there are.
    const VkMemoryBarrier memory_write{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
    };
    // The source access is 0 because the copies only read the image; the layout change just has to
    // wait for them.
    const VkImageMemoryBarrier to_general =
        ImageBarrier(image, range, 0, VK_ACCESS_MEMORY_WRITE_BIT,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                           VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                           0, memory_write, {}, to_general);
}

// Lets the RecordImageToImage template build its barriers without its header including the barrier
// helpers. Mind the argument order: layouts come before accesses here, but after them in
// ImageBarrier.
VkImageMemoryBarrier detail::GeneralLayoutBarrier(VkImage image, VkImageAspectFlags aspect_mask,
                                                  VkImageLayout old_layout, VkImageLayout new_layout,
                                                  VkAccessFlags src_access, VkAccessFlags dst_access) {
    return ImageBarrier(image, WholeRange(aspect_mask), src_access, dst_access, old_layout,
                        new_layout);
}

} // namespace Vulkan
