// Buffer-image transfers of the texture cache's images: the cache's copy
// records as Vulkan regions, and the recorded upload with the barriers that
// take an image out of (and back to) the general layout it lives in.
#pragma once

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

} // namespace Vulkan
