// The memory layer on Mesa's CPU driver, through the interposer (counted
// allocations and barrier commands) with the validation layers as oracle.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "lavapipe_checks.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace {

using namespace Vulkan;

// Instance with validation, a device with synchronization2 on queue
// family 0, the sub-allocator and the memory allocator over it.
struct LavapipeMemory : VkBench::LavapipeDevice {
    explicit LavapipeMemory(const Common::DynamicLibrary& library)
        : LavapipeDevice(library, VK_API_VERSION_1_3, true, Sync2()) {
        sub = std::make_unique<DeviceMemoryAllocator>(device, physical, false);
        allocator = std::make_unique<MemoryAllocator>(device, *sub, MemoryAllocatorDeviceInfo{});
    }

    // Static because it is called in the base-class initialiser, before any member of this struct
    // has been constructed.
    static const VkPhysicalDeviceVulkan13Features* Sync2() {
        // A function-local static, so the address given to the base class stays valid after this
        // call returns.
        static const VkPhysicalDeviceVulkan13Features features = [] {
            VkPhysicalDeviceVulkan13Features f{};
            f.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
            f.synchronization2 = VK_TRUE;
            return f;
        }();
        return &features;
    }
    // The MemoryAllocator is built over *sub, so the order of these two matters: members are
    // destroyed in reverse, which takes the allocator down first, then sub, then the device in the
    // base class.
    std::unique_ptr<DeviceMemoryAllocator> sub;
    std::unique_ptr<MemoryAllocator> allocator;
};

class MemoryLavapipe : public VkBench::InterposedLavapipeTest {
protected:
    // The device was made from the fixture's library, so it and both allocators are destroyed
    // before the base class tears its own state down.
    void TearDown() override {
        lvp.reset();
        InterposedLavapipeTest::TearDown();
    }

    std::unique_ptr<LavapipeMemory> lvp;
};

TEST_F(MemoryLavapipe, ThousandUploadBuffersShareAtMostTwoAllocations) {
    lvp = std::make_unique<LavapipeMemory>(*library);
    // Reset after the device is built, so that the count below covers the buffers alone.
    interposer->ResetCounts();
    constexpr std::size_t kSize = 64 * 1024;
    std::vector<vk::Buffer> buffers;
    for (int i = 0; i < 1000; ++i) {
        buffers.push_back(
            lvp->allocator->CreateBuffer(VkBench::TransferSourceBuffer(kSize), MemoryUsage::Upload));
    }
    // One allocation for each buffer would give 1000; the whole set is 1000 * 64 KiB, or 62.5 MiB.
    EXPECT_LE(interposer->Count("vkAllocateMemory"), 2u);
    std::vector<std::pair<u8*, std::size_t>> mapped;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        // An ASSERT, because the memset below writes kSize bytes and must not run past a shorter
        // mapping.
        ASSERT_EQ(buffers[i].Mapped().size(), kSize);
        // memset keeps the low byte of i, so buffer 999 is filled with 231, and so are 231, 487
        // and 743. The fill alone can't tell those four apart, which is why the address ranges are
        // compared as well.
        std::memset(buffers[i].Mapped().data(), static_cast<int>(i), kSize);
        buffers[i].Flush();
        mapped.emplace_back(buffers[i].Mapped().data(), kSize);
    }
    // Pairs sort by address first, so checking each range against its successor proves that no two
    // overlap. An end equal to the next start passes: neighbours may touch.
    std::ranges::sort(mapped);
    for (std::size_t i = 1; i < mapped.size(); ++i) {
        EXPECT_LE(mapped[i - 1].first + mapped[i - 1].second, mapped[i].first);
    }
    buffers[7].SetObjectNameEXT("upload 7");
    // Each buffer still holds its own bytes.
    EXPECT_EQ(buffers[999].Mapped()[kSize - 1], static_cast<u8>(999));
    // The buffers are given back while lvp, and with it the allocator, is still alive.
    buffers.clear();
}

TEST_F(MemoryLavapipe, ImageBarriersRecordedAndSubmittedWithSync2) {
    lvp = std::make_unique<LavapipeMemory>(*library);
    // Seventeen layers give seventeen single-layer barriers, one more than the first
    // PipelineBarrier call below passes.
    const vk::Image image = lvp->allocator->CreateImage({
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = VK_FORMAT_R8G8B8A8_UNORM,
        .extent = {16, 16, 1},
        .mipLevels = 1,
        .arrayLayers = 17,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    });
    EXPECT_EQ(image.UsageFlags(), VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    image.SetObjectNameEXT("layers");
    const VkCommandBuffer raw = lvp->BeginCommands();
    const vk::CommandBuffer cmdbuf(raw, lvp->device_dld);
    std::vector<VkImageMemoryBarrier> barriers;
    for (u32 layer = 0; layer < 17; ++layer) {
        // Each barrier covers one layer of the single mip level, so the ranges within a call are
        // disjoint. An old layout of UNDEFINED is valid whatever layout the layer is in, so the
        // same barriers can be recorded twice.
        barriers.push_back(VkBench::ImageBarrier(*image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, layer, 1}, 0,
                                                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    }
    interposer->ResetCounts();
    // Sixteen image barriers are expected to go out as one synchronization2 command.
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                           {}, {}, vk::Span(barriers.data(), 16));
    EXPECT_EQ(interposer->Count("vkCmdPipelineBarrier2"), 1u);
    EXPECT_EQ(interposer->Count("vkCmdPipelineBarrier"), 0u);
    // With all seventeen the older command is expected instead. The counts are not reset in
    // between, so the 1 for vkCmdPipelineBarrier2 is still the first call's.
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                           {}, {}, barriers);
    EXPECT_EQ(interposer->Count("vkCmdPipelineBarrier2"), 1u);
    EXPECT_EQ(interposer->Count("vkCmdPipelineBarrier"), 1u);
    cmdbuf.End();
    // Submitting executes both forms on the driver, so recording them isn't the only thing tested.
    lvp->SubmitAndWait(raw);
}

} // namespace
