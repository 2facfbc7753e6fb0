// Buffer-image transfers of the texture cache's images: the cache's copy
// records as Vulkan regions, and the recorded upload with the barriers that
// take an image out of (and back to) the general layout it lives in.
#pragma once

#include <array>
#include <span>

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/vulkan_common/vulkan_resources.h"

namespace Vulkan {

using VkBufferImageCopies = boost::container::small_vector<VkBufferImageCopy, 16>;

// One region per copy, shifted by buffer_offset; a depth-stencil aspect
// gives every copy twice: all depth regions, then all stencil regions.
VkBufferImageCopies TransformBufferImageCopies(std::span<const VideoCommon::BufferImageCopy> copies,
                                               VkDeviceSize buffer_offset,
                                               VkImageAspectFlags aspect_mask);

// Records the copies from src_buffer into image and leaves the image in
// the general layout. An image that was never initialised starts from
// UNDEFINED (its old contents are discarded).
void CopyBufferToImage(vk::CommandBuffer cmdbuf, VkBuffer src_buffer, VkImage image,
                       VkImageAspectFlags aspect_mask, bool is_initialized,
                       std::span<const VkBufferImageCopy> copies);

// Records every buffer's copy list from image, which is in the general
// layout before and after.
void CopyImageToBuffers(vk::CommandBuffer cmdbuf, VkImage image, VkImageAspectFlags aspect_mask,
                        std::span<const VkBuffer> buffers,
                        std::span<const VkBufferImageCopies> copies);

namespace detail {
VkImageMemoryBarrier GeneralLayoutBarrier(VkImage image, VkImageAspectFlags aspect_mask,
                                          VkImageLayout old_layout, VkImageLayout new_layout,
                                          VkAccessFlags src_access, VkAccessFlags dst_access);
} // namespace detail

// Records transfer(src_layout, dst_layout) from one image to another, both
// in the general layout before and after; in between they are in the
// transfer layouts (an image copied onto itself stays general).
template <typename Transfer>
void RecordImageToImage(vk::CommandBuffer cmdbuf, VkImage src, VkImage dst,
                        VkImageAspectFlags aspect_mask, Transfer&& transfer) {
    constexpr VkImageLayout GENERAL = VK_IMAGE_LAYOUT_GENERAL;
    constexpr VkAccessFlags ANY = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    const VkImageLayout src_layout = src == dst ? GENERAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    const VkImageLayout dst_layout = src == dst ? GENERAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    const std::array before{
        detail::GeneralLayoutBarrier(src, aspect_mask, GENERAL, src_layout, ANY,
                                     VK_ACCESS_TRANSFER_READ_BIT),
        detail::GeneralLayoutBarrier(dst, aspect_mask, GENERAL, dst_layout, ANY,
                                     VK_ACCESS_TRANSFER_WRITE_BIT),
    };
    const std::array after{
        detail::GeneralLayoutBarrier(src, aspect_mask, src_layout, GENERAL,
                                     VK_ACCESS_TRANSFER_READ_BIT, ANY),
        detail::GeneralLayoutBarrier(dst, aspect_mask, dst_layout, GENERAL,
                                     VK_ACCESS_TRANSFER_WRITE_BIT, ANY),
    };
    const size_t count = src == dst ? 1 : 2;
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {},
                           {}, vk::Span<VkImageMemoryBarrier>(before.data(), count));
    transfer(src_layout, dst_layout);
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, {},
                           {}, vk::Span<VkImageMemoryBarrier>(after.data(), count));
}

} // namespace Vulkan
