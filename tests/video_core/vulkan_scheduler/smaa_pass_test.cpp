// The renderer's SMAA pass on lavapipe with the validation layers: the
// table uploads, the per-slot clears and the three passes record without a
// report, each slot hands back its own output, and a slot outside the
// count is refused. The pixels of the shared passes are checked by the
// NVN layer's SMAA tests.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/present/smaa.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace smaa_pass_test {

using namespace Vulkan;

constexpr VkExtent2D kFrame{64, 64};

class SmaaPass : public VkBench::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        if (IsSkipped()) return;
        MakeDevice();
        scheduler.emplace(*device, state_tracker);
        frame = CreateWrappedImage(Allocator(), kFrame, VK_FORMAT_R8G8B8A8_UNORM);
        frame_view = CreateWrappedImageView(*device, frame, VK_FORMAT_R8G8B8A8_UNORM);
        // Black left of column 32, white right of it, the edge one column
        // further right in the lower half.
        std::vector<u8> texels(size_t{kFrame.width} * kFrame.height * 4);
        for (u32 y = 0; y < kFrame.height; ++y) {
            for (u32 x = 0; x < kFrame.width; ++x) {
                const u8 grey = x < (y < 32 ? 32u : 33u) ? 0 : 255;
                u8* p = &texels[(size_t{y} * kFrame.width + x) * 4];
                p[0] = p[1] = p[2] = grey;
                p[3] = 255;
            }
        }
        UploadImage(*device, Allocator(), *scheduler, frame, kFrame, VK_FORMAT_R8G8B8A8_UNORM, texels);
    }
    void TearDown() override {
        if (scheduler) scheduler->Finish();
        frame_view = {};
        frame = {};
        scheduler.reset();
        RendererTest::TearDown();
    }

    // The pass's output for the slot, from the frame.
    std::pair<VkImage, VkImageView> Draw(SMAA& smaa, size_t index) {
        VkImage image = *frame;
        VkImageView view = *frame_view;
        smaa.Draw(*device, *scheduler, index, &image, &view);
        return {image, view};
    }

    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    vk::Image frame;
    vk::ImageView frame_view;
};

TEST_F(SmaaPass, EachSlotHasItsOwnOutputAndOnlyItsSlots) {
    SMAA smaa(*device, Allocator(), 2, kFrame);
    const auto first = Draw(smaa, 0);
    const auto second = Draw(smaa, 1);
    EXPECT_NE(first.first, *frame);
    EXPECT_NE(first.second, *frame_view);
    EXPECT_NE(first.first, second.first);
    EXPECT_NE(first.second, second.second);
    EXPECT_EQ(Draw(smaa, 0), first);
    EXPECT_EQ(Draw(smaa, 1), second);
    EXPECT_TRUE(scheduler->Finish());
    EXPECT_THROW((void)Draw(smaa, 2), std::out_of_range);
}

} // namespace smaa_pass_test
