// The swapchain's choices on fake surface answers, and the frame pacer on an
// injected clock.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/present/vk_swapchain.h"

namespace swapchain_choice_test {

using namespace Vulkan;
using namespace std::chrono_literals;
namespace Choice = SwapchainChoice;

// A zeroed fake surface that offers opaque alpha. Its current extent is 0 x 0, so the extent test
// fills that in itself.
VkSurfaceCapabilitiesKHR Capabilities(u32 min_images, u32 max_images) {
    VkSurfaceCapabilitiesKHR capabilities{};
    capabilities.minImageCount = min_images;
    capabilities.maxImageCount = max_images;
    capabilities.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    return capabilities;
}

TEST(SwapchainChoice, ImageCount) {
    // The expected count is one above the minimum, at least 3, then cut to the maximum; a maximum
    // of 0 means no limit in Vulkan. So {1, 0} gives 3 rather than 2, and {3, 3} gives 3 because 4
    // is cut back.
    const struct {
        u32 min, max, expected;
    } cases[] = {{2, 0, 3}, {3, 3, 3}, {1, 2, 2}, {4, 8, 5}, {1, 0, 3}, {7, 0, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(Choice::ChooseImageCount(Capabilities(c.min, c.max)), c.expected)
            << "min " << c.min << " max " << c.max;
    }
}

TEST(SwapchainChoice, SurfaceFormat) {
    // A single undefined entry is how a surface says it has no preference, so the choice has to
    // name a real format itself.
    const VkSurfaceFormatKHR undefined{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR chosen = Choice::ChooseSurfaceFormat(std::vector{undefined});
    EXPECT_EQ(chosen.format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(chosen.colorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);

    // Without B8G8R8A8_UNORM the first entry offered wins. Below, the wanted format is appended
    // last, so finding it takes a search of the whole list.
    const std::vector<VkSurfaceFormatKHR> without{{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                                  {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(Choice::ChooseSurfaceFormat(without).format, VK_FORMAT_R8G8B8A8_SRGB);
    std::vector<VkSurfaceFormatKHR> with = without;
    with.push_back({VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR});
    EXPECT_EQ(Choice::ChooseSurfaceFormat(with).format, VK_FORMAT_B8G8R8A8_UNORM);
}

TEST(SwapchainChoice, PresentMode) {
    using Settings::VSyncMode;
    // The offers carry no flag for FIFO because Vulkan requires it of every surface that can
    // present; an empty offer therefore still leaves one mode to fall back on.
    const Choice::PresentModeOffer fifo_mailbox{.immediate = false, .mailbox = true, .fifo_relaxed = false};
    const Choice::PresentModeOffer fifo_only{};
    const Choice::PresentModeOffer fifo_immediate{.immediate = true, .mailbox = false, .fifo_relaxed = false};
    // An unlimited Fifo request moves to mailbox or immediate, whichever is offered, while a
    // limited one stays FIFO. Immediate falls back to mailbox before FIFO. The value 7 is no known
    // mode and ends at FIFO even though mailbox is offered.
    const struct {
        VSyncMode requested;
        bool limited;
        Choice::PresentModeOffer offer;
        VkPresentModeKHR expected;
    } cases[] = {
        {VSyncMode::Fifo, false, fifo_mailbox, VK_PRESENT_MODE_MAILBOX_KHR},
        {VSyncMode::Fifo, true, fifo_mailbox, VK_PRESENT_MODE_FIFO_KHR},
        {VSyncMode::Fifo, false, fifo_immediate, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {VSyncMode::Mailbox, true, fifo_only, VK_PRESENT_MODE_FIFO_KHR},
        {VSyncMode::Immediate, true, fifo_mailbox, VK_PRESENT_MODE_MAILBOX_KHR},
        {VSyncMode::Immediate, true, fifo_only, VK_PRESENT_MODE_FIFO_KHR},
        {VSyncMode::FifoRelaxed, true, fifo_only, VK_PRESENT_MODE_FIFO_KHR},
        {static_cast<VSyncMode>(7), true, fifo_mailbox, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Choice::ChoosePresentMode(c.requested, c.limited, c.offer), c.expected)
            << "requested " << static_cast<int>(c.requested) << " limited " << c.limited;
    }
}

TEST(SwapchainChoice, CompositeAlpha) {
    // The captured log outlives a single test, so it is emptied here for the count of one below
    // and again at the end for whoever reads it next.
    VkBench::ClearCapturedLines();
    VkSurfaceCapabilitiesKHR capabilities = Capabilities(2, 0);
    capabilities.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    EXPECT_EQ(Choice::ChooseAlphaFlags(capabilities), VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    EXPECT_TRUE(VkBench::CapturedLines().empty());
    // Pre-multiplied is the only bit offered here, yet the answer is opaque, with one error line
    // that prints the raw flags.
    capabilities.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    EXPECT_EQ(Choice::ChooseAlphaFlags(capabilities), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    const auto lines = VkBench::CapturedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Unknown composite alpha flags value 0x2");
    EXPECT_EQ(lines[0].level, Common::Log::Level::Error);
    VkBench::ClearCapturedLines();
}

TEST(SwapchainChoice, ExtentFollowsTheSurfaceUnlessLeftOpen) {
    VkSurfaceCapabilitiesKHR capabilities = Capabilities(2, 0);
    capabilities.currentExtent = {640, 480};
    EXPECT_EQ(Choice::ChooseExtent(capabilities, 1280, 720).width, 640u);
    // All ones in both fields is Vulkan's sign that the surface leaves the size to the swapchain,
    // so the requested 1280 x 720 now counts.
    capabilities.currentExtent = {0xFFFFFFFF, 0xFFFFFFFF};
    capabilities.minImageExtent = {100, 100};
    // Width 1280 is cut to 1000. Height 720 is cut to 50 and then raised to 100, so the minimum
    // has to be applied last; std::clamp is undefined for such a crossed range.
    capabilities.maxImageExtent = {1000, 50};
    const VkExtent2D extent = Choice::ChooseExtent(capabilities, 1280, 720);
    EXPECT_EQ(extent.width, 1000u);
    EXPECT_EQ(extent.height, 100u); // the minimum wins over the maximum
}

using Settings::FramePacingMode;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(FramePacer, DeadlinesFollowThePeriodFromTheEpoch) {
    FramePacerState pacer;
    const TimePoint start{1s};
    // The first call on a fresh state sets the epoch to the given time and returns the deadline
    // one period later.
    const auto first = Choice::PaceFrame(pacer, FramePacingMode::Target_60, true, start);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first - start, 16'666'666ns);
    // The period is truncated to whole nanoseconds before it is multiplied: two periods are
    // 33'333'332 ns, not the 33'333'333 ns of an exact 2/60 s.
    const auto second = Choice::PaceFrame(pacer, FramePacingMode::Target_60, true, *first);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second - start, 2 * 16'666'666ns);
    // Another target restarts the schedule at the frame that asks.
    const TimePoint later = start + 100ms;
    const auto third = Choice::PaceFrame(pacer, FramePacingMode::Target_30, true, later);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third - later, 33'333'333ns);
    EXPECT_EQ(pacer.counter, 1u);
}

TEST(FramePacer, UnpacedModesAndNoSpeedLimitNeverWait) {
    // The cast value 9 is no known target and has to behave like Target_Auto: no deadline.
    for (const FramePacingMode mode : {FramePacingMode::Target_Auto, static_cast<FramePacingMode>(9)}) {
        FramePacerState pacer;
        EXPECT_FALSE(Choice::PaceFrame(pacer, mode, true, TimePoint{1s}));
    }
    FramePacerState pacer;
    EXPECT_FALSE(Choice::PaceFrame(pacer, FramePacingMode::Target_60, false, TimePoint{1s}));
    EXPECT_EQ(pacer.counter, 0u);
}

// Within the catch-up limit late frames go back to back without a new
// schedule; past it, the schedule restarts at the late frame.
TEST(FramePacer, LateFramesCatchUpWithinTheLimitThenRestart) {
    FramePacerState pacer;
    const TimePoint start{1s};
    ASSERT_TRUE(Choice::PaceFrame(pacer, FramePacingMode::Target_60, true, start));
    const TimePoint late = start + 90ms; // 5.4 periods
    // Deadlines 2 to 5 fall between 33.3 and 83.3 ms, all before 90 ms, so these frames get no
    // wait. Each still advances the counter, which is how the schedule catches up with its
    // unchanged epoch.
    for (u64 frame = 2; frame <= 5; ++frame) {
        EXPECT_FALSE(Choice::PaceFrame(pacer, FramePacingMode::Target_60, true, late)) << frame;
        EXPECT_EQ(pacer.counter, frame);
        EXPECT_EQ(pacer.epoch, start);
    }
    // Frame 6's deadline (100 ms) is still ahead.
    EXPECT_TRUE(Choice::PaceFrame(pacer, FramePacingMode::Target_60, true, late));
    // Frame 7 was due at about 116.7 ms and comes some 883 ms late. The late frame itself does not
    // wait and becomes the new epoch with counter 0, so the next call is due one period after it.
    const TimePoint very_late = start + 1s;
    EXPECT_FALSE(Choice::PaceFrame(pacer, FramePacingMode::Target_60, true, very_late));
    EXPECT_EQ(pacer.counter, 0u);
    EXPECT_EQ(pacer.epoch, very_late);
    const auto next = Choice::PaceFrame(pacer, FramePacingMode::Target_60, true, very_late);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next - very_late, 16'666'666ns);
}

} // namespace swapchain_choice_test
