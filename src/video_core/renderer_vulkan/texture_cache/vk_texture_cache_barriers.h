// Access and stage masks and barrier records shared by the texture cache
// runtime's image-to-image operations (copies, reinterpretations, blits).
#pragma once

#include <algorithm>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

namespace CopyMasks {
// Every write an image may have had before a copy.
constexpr VkAccessFlags WRITES_ALL =
    VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
// The same without colour attachment writes (blits).
constexpr VkAccessFlags BLIT_SOURCE_WRITES = VK_ACCESS_SHADER_WRITE_BIT |
                                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                             VK_ACCESS_TRANSFER_WRITE_BIT;
// Every use an image may have after a copy.
constexpr VkAccessFlags READS_WRITES_ALL =
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
    VK_ACCESS_TRANSFER_WRITE_BIT;
// The same without colour attachment access (blits).
constexpr VkAccessFlags BLIT_DEST_READS =
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;

constexpr VkPipelineStageFlags GRAPHICS_COMPUTE =
    VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags GRAPHICS_COMPUTE_TRANSFER =
    GRAPHICS_COMPUTE | VK_PIPELINE_STAGE_TRANSFER_BIT;
constexpr VkPipelineStageFlags ATTACHMENT_COMPUTE_TRANSFER =
    VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
} // namespace CopyMasks

inline VkImageMemoryBarrier ImageBarrier(VkImage image, const VkImageSubresourceRange& range,
                                         VkAccessFlags src_access, VkAccessFlags dst_access,
                                         VkImageLayout old_layout, VkImageLayout new_layout) {
    return VkImageMemoryBarrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = src_access,
        .dstAccessMask = dst_access,
        .oldLayout = old_layout,
        .newLayout = new_layout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = range,
    };
}

inline VkMemoryBarrier MemoryBarrier(VkAccessFlags src_access, VkAccessFlags dst_access) {
    return VkMemoryBarrier{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = src_access,
        .dstAccessMask = dst_access,
    };
}

// Every level and layer of the image with this aspect.
inline VkImageSubresourceRange WholeRange(VkImageAspectFlags aspect_mask) {
    return {aspect_mask, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
}

// The smallest range holding the sub-resources `layers_of` names in every
// region (levels from the lowest to the highest named, layers likewise).
template <typename Container, typename LayersOf>
VkImageSubresourceRange UnionRange(VkImageAspectFlags aspect_mask, const Container& regions,
                                   LayersOf&& layers_of) {
    if (regions.empty()) {
        return {aspect_mask, 0, 0, 0, 0};
    }
    u32 min_level = ~0u;
    u32 max_level = 0;
    u32 min_layer = ~0u;
    u32 end_layer = 0;
    for (const auto& region : regions) {
        const VkImageSubresourceLayers layers = layers_of(region);
        min_level = std::min(min_level, layers.mipLevel);
        max_level = std::max(max_level, layers.mipLevel);
        min_layer = std::min(min_layer, layers.baseArrayLayer);
        end_layer = std::max(end_layer, layers.baseArrayLayer + layers.layerCount);
    }
    return {aspect_mask, min_level, max_level + 1 - min_level, min_layer, end_layer - min_layer};
}

} // namespace Vulkan
