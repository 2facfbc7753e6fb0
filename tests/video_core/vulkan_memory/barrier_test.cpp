// Pipeline-barrier translation, recorded through a scripted table.
#include <vector>

#include <gtest/gtest.h>

#include "lavapipe_device.h"
#include "video_core/vulkan_common/vulkan_resources.h"

namespace {

using namespace Vulkan;

struct Recorded {
    int classic = 0;
    int sync2 = 0;
    u32 classic_counts[3]{};
    // Kept as bare addresses, to be compared with the caller's arrays and never read through.
    const void* classic_arrays[3]{};
    // A shallow copy: its array pointers may be stale once the call returns, so tests read only
    // flags and counts from it and use the vectors below for the barriers.
    VkDependencyInfo dependency{};
    std::vector<VkMemoryBarrier2> memory;
    std::vector<VkBufferMemoryBarrier2> buffers;
    std::vector<VkImageMemoryBarrier2> images;
} g_recorded;

// The slots 0, 1 and 2 stand for memory, buffer and image barriers, the same order as kind in the
// limit test.
VKAPI_ATTR void VKAPI_CALL Classic(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags,
                                   VkDependencyFlags, uint32_t nm, const VkMemoryBarrier* m,
                                   uint32_t nb, const VkBufferMemoryBarrier* b, uint32_t ni,
                                   const VkImageMemoryBarrier* i) {
    ++g_recorded.classic;
    g_recorded.classic_counts[0] = nm;
    g_recorded.classic_counts[1] = nb;
    g_recorded.classic_counts[2] = ni;
    g_recorded.classic_arrays[0] = m;
    g_recorded.classic_arrays[1] = b;
    g_recorded.classic_arrays[2] = i;
}

// The barriers are copied out here because the translated arrays need not outlive the call.
VKAPI_ATTR void VKAPI_CALL Sync2(VkCommandBuffer, const VkDependencyInfo* info) {
    ++g_recorded.sync2;
    g_recorded.dependency = *info;
    g_recorded.memory.assign(info->pMemoryBarriers,
                             info->pMemoryBarriers + info->memoryBarrierCount);
    g_recorded.buffers.assign(info->pBufferMemoryBarriers,
                              info->pBufferMemoryBarriers + info->bufferMemoryBarrierCount);
    g_recorded.images.assign(info->pImageMemoryBarriers,
                             info->pImageMemoryBarriers + info->imageMemoryBarrierCount);
}

class Barriers : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is global, so the previous test's counts would otherwise carry over.
        g_recorded = {};
        // Only these two entries are filled; the rest of the table stays null, which is enough for
        // PipelineBarrier.
        dld.vkCmdPipelineBarrier = &Classic;
        dld.vkCmdPipelineBarrier2 = &Sync2;
    }
    vk::CommandBuffer Cmd() const {
        // An invented handle: both recorders ignore the command buffer, so nothing looks behind
        // it.
        return vk::CommandBuffer(reinterpret_cast<VkCommandBuffer>(std::uintptr_t{0x77}), dld);
    }
    static VkImageMemoryBarrier ImageBarrier(const void* next = nullptr) {
        // The range is base mip 1, 2 levels, base layer 3 and 4 layers. All four differ, so
        // swapped fields would show up.
        return VkBench::ImageBarrier(reinterpret_cast<VkImage>(std::uintptr_t{0x99}),
                                     {VK_IMAGE_ASPECT_COLOR_BIT, 1, 2, 3, 4}, VK_ACCESS_TRANSFER_WRITE_BIT,
                                     VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, next);
    }
    vk::DeviceDispatch dld{};
};

// Up to 16 barriers of one kind are translated for synchronization2. With 17, the whole call goes
// to the classic entry point with the caller's own arrays.
TEST_F(Barriers, SixteenOfAKindTranslateSeventeenFallBackUnchanged) {
    const std::vector<VkMemoryBarrier> memory(17, {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, 1, 2});
    VkBufferMemoryBarrier buffer_barrier{};
    buffer_barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    const std::vector<VkBufferMemoryBarrier> buffers(17, buffer_barrier);
    const std::vector<VkImageMemoryBarrier> images(17, ImageBarrier());
    for (int kind = 0; kind < 3; ++kind) {
        for (const std::size_t count : {std::size_t{16}, std::size_t{17}}) {
            g_recorded = {};
            // Only the kind under test gets barriers and the other two spans stay empty, so the
            // limit is tried on each kind separately.
            const vk::Span<VkMemoryBarrier> m = kind == 0 ? vk::Span(memory.data(), count) : vk::Span<VkMemoryBarrier>{};
            const vk::Span<VkBufferMemoryBarrier> b = kind == 1 ? vk::Span(buffers.data(), count) : vk::Span<VkBufferMemoryBarrier>{};
            const vk::Span<VkImageMemoryBarrier> i = kind == 2 ? vk::Span(images.data(), count) : vk::Span<VkImageMemoryBarrier>{};
            Cmd().PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, m, b, i);
            // Checking both counters shows that a call takes exactly one route, never both or
            // neither.
            EXPECT_EQ(g_recorded.sync2, count == 16 ? 1 : 0) << kind;
            EXPECT_EQ(g_recorded.classic, count == 17 ? 1 : 0) << kind;
            if (count == 17) {
                EXPECT_EQ(g_recorded.classic_counts[kind], 17u);
                const void* expected[] = {memory.data(), buffers.data(), images.data()};
                // The same address, not just equal contents: the fallback passes the array on
                // without copying it.
                EXPECT_EQ(g_recorded.classic_arrays[kind], expected[kind]);
            } else {
                const std::size_t counts[] = {g_recorded.memory.size(), g_recorded.buffers.size(),
                                              g_recorded.images.size()};
                EXPECT_EQ(counts[kind], 16u);
            }
        }
    }
}

TEST_F(Barriers, MemoryBarrierTakesTheCallStagesWidened) {
    // Access masks 0x20 and 0x40 and stages 0x400 and 0x80 all differ, so a mix-up of source with
    // destination, or of stage with access, cannot go unnoticed.
    const VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, 0x20, 0x40};
    Cmd().PipelineBarrier(0x400, 0x80, VK_DEPENDENCY_BY_REGION_BIT, barrier, {}, {});
    ASSERT_EQ(g_recorded.memory.size(), 1u);
    const VkMemoryBarrier2& out = g_recorded.memory[0];
    EXPECT_EQ(out.sType, VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    // The classic call takes stages once for all barriers, while synchronization2 keeps them in
    // each barrier. The 32-bit 0x400 therefore has to reappear here as a 64-bit mask of equal
    // value.
    EXPECT_EQ(out.srcStageMask, VkPipelineStageFlags2{0x400});
    EXPECT_EQ(out.srcAccessMask, VkAccessFlags2{0x20});
    EXPECT_EQ(out.dstStageMask, VkPipelineStageFlags2{0x80});
    EXPECT_EQ(out.dstAccessMask, VkAccessFlags2{0x40});
    EXPECT_EQ(g_recorded.dependency.dependencyFlags, VkDependencyFlags{VK_DEPENDENCY_BY_REGION_BIT});
}

TEST_F(Barriers, ImageBarrierKeepsItsFieldsAndDropsItsChain) {
    // Serves only as something non-null to chain, so that the null pNext below proves the chain
    // was cut.
    const VkMemoryBarrier unrelated{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, 0, 0};
    const VkImageMemoryBarrier barrier = ImageBarrier(&unrelated);
    Cmd().PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                          0, {}, {}, barrier);
    ASSERT_EQ(g_recorded.images.size(), 1u);
    const VkImageMemoryBarrier2& out = g_recorded.images[0];
    EXPECT_EQ(out.pNext, nullptr);
    EXPECT_EQ(out.srcStageMask, VkPipelineStageFlags2{VK_PIPELINE_STAGE_TRANSFER_BIT});
    EXPECT_EQ(out.dstStageMask, VkPipelineStageFlags2{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT});
    EXPECT_EQ(out.oldLayout, barrier.oldLayout);
    EXPECT_EQ(out.newLayout, barrier.newLayout);
    EXPECT_EQ(out.image, barrier.image);
    EXPECT_EQ(out.subresourceRange.baseMipLevel, 1u);
    EXPECT_EQ(out.subresourceRange.layerCount, 4u);
    // The ignored family index has to survive; any other value could turn the barrier into a queue
    // ownership transfer.
    EXPECT_EQ(out.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
}

TEST_F(Barriers, NoBarriersStillRecordTheDependencyAndNoSync2MeansClassic) {
    // Even an empty call must reach the driver, as the stage masks and flags are still passed
    // along.
    Cmd().PipelineBarrier(1, 2, VK_DEPENDENCY_BY_REGION_BIT, {}, {}, {});
    EXPECT_EQ(g_recorded.sync2, 1);
    EXPECT_EQ(g_recorded.dependency.memoryBarrierCount + g_recorded.dependency.imageMemoryBarrierCount +
                  g_recorded.dependency.bufferMemoryBarrierCount,
              0u);
    // A null entry stands for a device without synchronization2, so even a single barrier has to
    // go the classic way.
    dld.vkCmdPipelineBarrier2 = nullptr;
    const VkImageMemoryBarrier barrier = ImageBarrier();
    Cmd().PipelineBarrier(1, 2, 0, {}, {}, barrier);
    // The record was not reset in between, so a count of 1 also shows that the empty call above
    // did not use the classic entry point.
    EXPECT_EQ(g_recorded.classic, 1);
    EXPECT_EQ(g_recorded.classic_counts[2], 1u);
}

} // namespace
