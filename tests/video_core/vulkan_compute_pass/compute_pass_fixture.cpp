/*
 * Moves bytes between the tests and the GPU's buffers and images by way of staging memory. Uploads
 * are written straight into mapped memory; copies are recorded on the scheduler between barriers,
 * outside any render pass. The read functions end with Finish, so their result is complete on
 * return, while FillImage just records its copy and leaves the waiting to a later call. Images
 * have to be in the general layout beforehand and are returned to it, so fills, shader passes and
 * reads can follow each other in any order.
 */
#include "compute_pass_fixture.h"

#include <algorithm>

namespace VkBench {

// Asks for at least 4 bytes, so empty input still yields a range that can be bound, with nothing
// written to it. No command is recorded: the bytes are in mapped memory when this returns.
Vulkan::StagingBufferRef ComputePassTest::UploadBytes(std::span<const u8> bytes) {
    const auto ref = staging_pool->Request(std::max<std::size_t>(bytes.size(), 4),
                                           Vulkan::MemoryUsage::Upload);
    std::ranges::copy(bytes, ref.mapped_span.begin());
    return ref;
}

std::vector<u8> ComputePassTest::ReadBack(VkBuffer buffer, VkDeviceSize offset,
                                          std::size_t size) {
    // Vulkan doesn't allow a copy of zero bytes. The scheduler is still finished, so the caller
    // can count on earlier work being done whatever the size.
    if (size == 0) {
        scheduler->Finish();
        return {};
    }
    const auto download = staging_pool->Request(size, Vulkan::MemoryUsage::Download);
    scheduler->RequestOutsideRenderPassOperationContext();
    scheduler->Record([buffer, offset, size, dst = download.buffer,
                       dst_offset = download.offset](Vulkan::vk::CommandBuffer cmdbuf) {
        // Takes in writes by shaders and by earlier transfers, so the buffer may have been filled
        // either way before it is read.
        static constexpr VkMemoryBarrier TO_TRANSFER{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               0, TO_TRANSFER, {}, {});
        cmdbuf.CopyBuffer(buffer, dst,
                          VkBufferCopy{.srcOffset = offset, .dstOffset = dst_offset, .size = size});
        // Waiting for the GPU doesn't by itself make its writes visible to the host; this barrier
        // does that for the copy, ahead of the read from mapped memory below.
        static constexpr VkMemoryBarrier TO_HOST{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                               TO_HOST, {}, {});
    });
    scheduler->Finish();
    return std::vector<u8>(download.mapped_span.begin(), download.mapped_span.begin() + size);
}

namespace {

// Moves the image between the general layout and a transfer layout,
// ordering every earlier access before the transfer and it before
// everything later.
void RecordTransferBarrier(Vulkan::vk::CommandBuffer cmdbuf, VkImage image,
                           VkImageAspectFlags image_aspect, VkImageLayout old_layout,
                           VkImageLayout new_layout) {
    // The access masks and stages are as wide as possible, so one barrier serves before and after
    // a copy in either direction, at the cost of some speed. It covers all levels and layers,
    // which keeps the image in a single layout.
    const VkImageMemoryBarrier barrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT,
        .dstAccessMask = VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT,
        .oldLayout = old_layout,
        .newLayout = new_layout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = {image_aspect, 0, VK_REMAINING_MIP_LEVELS, 0,
                             VK_REMAINING_ARRAY_LAYERS},
    };
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                           0, {}, {}, barrier);
}

// Describes a tightly packed copy of level 0, layer 0. The defaults suit a 2D image; z and depth
// pick a range of slices in a 3D one.
VkBufferImageCopy Level0Copy(VkDeviceSize offset, VkImageAspectFlags aspect, u32 width,
                             u32 height, s32 z = 0, u32 depth = 1) {
    return {
        .bufferOffset = offset,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {aspect, 0, 0, 1},
        .imageOffset = {0, 0, z},
        .imageExtent = {width, height, depth},
    };
}

} // namespace

// There are two aspect arguments because the barrier has to name the aspects of the whole image,
// such as depth and stencil together, while a buffer copy takes a single one. Starting from the
// general layout, not an undefined one, keeps the texels outside the copied area.
void ComputePassTest::FillImage(VkImage image, VkImageAspectFlags image_aspect,
                                VkImageAspectFlags aspect, u32 width, u32 height,
                                std::span<const u8> texels) {
    const auto upload = UploadBytes(texels);
    scheduler->RequestOutsideRenderPassOperationContext();
    scheduler->Record([image, image_aspect, aspect, width, height, buffer = upload.buffer,
                       offset = upload.offset](Vulkan::vk::CommandBuffer cmdbuf) {
        RecordTransferBarrier(cmdbuf, image, image_aspect, VK_IMAGE_LAYOUT_GENERAL,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        cmdbuf.CopyBufferToImage(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 Level0Copy(offset, aspect, width, height));
        RecordTransferBarrier(cmdbuf, image, image_aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_GENERAL);
    });
}

// The texel size is that of the copied aspect as it lies in the buffer: stencil alone takes 1 byte
// a texel, so 16 x 16 texels are 256 bytes.
std::vector<u8> ComputePassTest::ReadImage(VkImage image, VkImageAspectFlags image_aspect,
                                           VkImageAspectFlags aspect, u32 width, u32 height,
                                           u32 texel_size) {
    return ReadSlices(image, image_aspect, aspect, width, height, 0, 1,
                      std::size_t{width} * height * texel_size);
}

// The caller gives size in bytes for all the slices together. It sets the length of the staging
// range and of the result, while the extent decides how much the GPU writes, so the two have to
// agree.
std::vector<u8> ComputePassTest::ReadSlices(VkImage image, VkImageAspectFlags image_aspect,
                                            VkImageAspectFlags aspect, u32 width, u32 height,
                                            u32 z, u32 depth, std::size_t size) {
    const auto download = staging_pool->Request(size, Vulkan::MemoryUsage::Download);
    scheduler->RequestOutsideRenderPassOperationContext();
    scheduler->Record([image, image_aspect, aspect, width, height, z, depth,
                       buffer = download.buffer,
                       offset = download.offset](Vulkan::vk::CommandBuffer cmdbuf) {
        RecordTransferBarrier(cmdbuf, image, image_aspect, VK_IMAGE_LAYOUT_GENERAL,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        cmdbuf.CopyImageToBuffer(
            image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer,
            Level0Copy(offset, aspect, width, height, static_cast<s32>(z), depth));
        RecordTransferBarrier(cmdbuf, image, image_aspect, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_IMAGE_LAYOUT_GENERAL);
    });
    // The copy and both barriers have run after this, so the mapped range can be read and the
    // image is back in the general layout.
    scheduler->Finish();
    return std::vector<u8>(download.mapped_span.begin(), download.mapped_span.begin() + size);
}

} // namespace VkBench
