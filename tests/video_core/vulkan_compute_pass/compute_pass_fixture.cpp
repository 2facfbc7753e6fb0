#include "compute_pass_fixture.h"

#include <algorithm>

namespace VkBench {

Vulkan::StagingBufferRef ComputePassTest::UploadBytes(std::span<const u8> bytes) {
    const auto ref = staging_pool->Request(std::max<std::size_t>(bytes.size(), 4),
                                           Vulkan::MemoryUsage::Upload);
    std::ranges::copy(bytes, ref.mapped_span.begin());
    return ref;
}

std::vector<u8> ComputePassTest::ReadBack(VkBuffer buffer, VkDeviceSize offset,
                                          std::size_t size) {
    if (size == 0) {
        scheduler->Finish();
        return {};
    }
    const auto download = staging_pool->Request(size, Vulkan::MemoryUsage::Download);
    scheduler->RequestOutsideRenderPassOperationContext();
    scheduler->Record([buffer, offset, size, dst = download.buffer,
                       dst_offset = download.offset](Vulkan::vk::CommandBuffer cmdbuf) {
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

} // namespace VkBench
