// The display's choices: where a texture lands in the window, the present
// mode from the offered list, the swapchain format and image count, and
// where the overlay box fits and how its bytes are ordered, and the line of
// a slow present.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../bench.h"
#include "nvn/present/display.h"

namespace display_test {

using rt::nvn::Letterbox;

TEST(DisplayLetterbox, AspectKeptAndCentred) {
    struct Case {
        uint32_t sw, sh, tw, th;
        Letterbox expected;
    } cases[] = {
        {1920, 1200, 1280, 720, {0, 60, 1920, 1080}},   // bars above and below
        {2560, 1080, 1280, 720, {320, 0, 1920, 1080}},  // bars left and right
        {1280, 720, 1280, 720, {0, 0, 1280, 720}},
        {1920, 1200, 64, 64, {360, 0, 1200, 1200}},
        {0xFFFF, 0xFFFF, 0xFFFF, 1, {0, 32767, 65535, 1}},
    };
    for (const Case& c : cases) {
        const auto box = rt::nvn::LetterboxOf(c.sw, c.sh, c.tw, c.th);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->x, c.expected.x) << c.sw << "x" << c.sh << " " << c.tw << "x" << c.th;
        EXPECT_EQ(box->y, c.expected.y) << c.sw << "x" << c.sh << " " << c.tw << "x" << c.th;
        EXPECT_EQ(box->width, c.expected.width) << c.sw << "x" << c.sh << " " << c.tw << "x" << c.th;
        EXPECT_EQ(box->height, c.expected.height) << c.sw << "x" << c.sh << " " << c.tw << "x" << c.th;
    }
    // A texture of no area is not shown (no division by its size), nor one
    // thinner than a row of the window.
    EXPECT_FALSE(rt::nvn::LetterboxOf(1920, 1080, 0, 720).has_value());
    EXPECT_FALSE(rt::nvn::LetterboxOf(1920, 1080, 1280, 0).has_value());
    EXPECT_FALSE(rt::nvn::LetterboxOf(1, 1, 4096, 1).has_value());
    EXPECT_TRUE(rt::nvn::LetterboxOf(4096, 1, 4096, 1).has_value());
}

TEST(DisplayPresentModes, FromTheOfferedList) {
    constexpr auto I = VK_PRESENT_MODE_IMMEDIATE_KHR, M = VK_PRESENT_MODE_MAILBOX_KHR, F = VK_PRESENT_MODE_FIFO_KHR,
                   R = VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    struct Case {
        std::vector<VkPresentModeKHR> offered;
        bool vsync_off;
        VkPresentModeKHR expected;
    } cases[] = {
        {{F, M, I}, true, I},  {{F, M}, true, M},  {{F}, true, F},     {{F, R}, true, F},
        {{F, M, I}, false, M}, {{I, F}, false, F}, {{F, R}, false, F}, {{}, false, F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::nvn::ChoosePresentMode(c.offered, c.vsync_off), c.expected)
            << c.offered.size() << " offered, vsync off " << c.vsync_off;
    }
}

TEST(DisplayFormats, WantedFormatsInTheSrgbColourSpaceElseTheFirst) {
    constexpr auto kNonLinear = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    constexpr auto kOther = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    const std::vector<VkSurfaceFormatKHR> lavapipe = {{VK_FORMAT_B8G8R8A8_SRGB, kNonLinear},
                                                      {VK_FORMAT_B8G8R8A8_UNORM, kNonLinear}};
    EXPECT_EQ(rt::nvn::ChooseSurfaceFormat(lavapipe, true)->format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(rt::nvn::ChooseSurfaceFormat(lavapipe, false)->format, VK_FORMAT_B8G8R8A8_UNORM);
    const std::vector<VkSurfaceFormatKHR> rgba = {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, kNonLinear},
                                                  {VK_FORMAT_R8G8B8A8_UNORM, kNonLinear},
                                                  {VK_FORMAT_R8G8B8A8_SRGB, kNonLinear}};
    EXPECT_EQ(rt::nvn::ChooseSurfaceFormat(rgba, true)->format, VK_FORMAT_R8G8B8A8_SRGB);
    EXPECT_EQ(rt::nvn::ChooseSurfaceFormat(rgba, false)->format, VK_FORMAT_R8G8B8A8_UNORM);
    // A wanted format in another colour space does not count.
    const std::vector<VkSurfaceFormatKHR> odd = {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, kOther},
                                                 {VK_FORMAT_B8G8R8A8_UNORM, kOther}};
    const auto first = rt::nvn::ChooseSurfaceFormat(odd, false);
    EXPECT_EQ(first->format, VK_FORMAT_A2B10G10R10_UNORM_PACK32);
    EXPECT_EQ(first->colorSpace, kOther);
    EXPECT_FALSE(rt::nvn::ChooseSurfaceFormat({}, false).has_value());
}

TEST(DisplaySwapchain, ImageCounts) {
    const auto count = [](uint32_t min, uint32_t max) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.minImageCount = min;
        caps.maxImageCount = max;
        return rt::nvn::SwapchainImageCount(caps);
    };
    EXPECT_EQ(count(1, 0), 3u);
    EXPECT_EQ(count(2, 8), 3u);
    EXPECT_EQ(count(3, 0), 4u);
    EXPECT_EQ(count(3, 3), 3u);
    EXPECT_EQ(count(1, 2), 2u);
}

// The box at (x, y) fits when it lies wholly inside: one pixel more does not.
TEST(DisplayOverlay, FitsAndByteOrder) {
    EXPECT_TRUE(rt::nvn::BoxFits(16, 16, 384, 64, 400, 80));
    EXPECT_FALSE(rt::nvn::BoxFits(16, 16, 384, 64, 399, 80));
    EXPECT_FALSE(rt::nvn::BoxFits(16, 16, 384, 64, 400, 79));
    EXPECT_FALSE(rt::nvn::BoxFits(-1, 16, 384, 64, 4000, 4000));
    EXPECT_FALSE(rt::nvn::BoxFits(16, -1, 384, 64, 4000, 4000));
    const std::vector<uint8_t> rgba = {10, 20, 30, 40, 1, 2, 3, 0};
    EXPECT_EQ(rt::nvn::OverlayBytes(rgba, VK_FORMAT_B8G8R8A8_UNORM), (std::vector<uint8_t>{30, 20, 10, 255, 3, 2, 1, 255}));
    EXPECT_EQ(rt::nvn::OverlayBytes(rgba, VK_FORMAT_B8G8R8A8_SRGB), (std::vector<uint8_t>{30, 20, 10, 255, 3, 2, 1, 255}));
    EXPECT_EQ(rt::nvn::OverlayBytes(rgba, VK_FORMAT_R8G8B8A8_UNORM), (std::vector<uint8_t>{10, 20, 30, 255, 1, 2, 3, 255}));
}

// A present is slow when one of its six times is above 50 ms: each at 50.0
// logs nothing, each at 50.1 logs the line with all six.
TEST(DisplaySlowPresent, OneTimeAbove50MsLogsTheLine) {
    using Times = rt::nvn::PresentTimes;
    double Times::*const fields[] = {&Times::since, &Times::lock,    &Times::create,
                                     &Times::earlier, &Times::acquire, &Times::submit};
    const auto slow_lines = [](const Times& times) {
        return nvn_test::LogOf([&] { rt::nvn::TellSlowPresent(times); });
    };
    for (size_t k = 0; k < std::size(fields); ++k) {
        Times times{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
        times.*fields[k] = 50.0;
        EXPECT_TRUE(slow_lines(times).empty()) << k;
        times.*fields[k] = 50.1;
        const std::vector<std::string> lines = slow_lines(times);
        ASSERT_EQ(lines.size(), 1u) << k;
        std::string values[6] = {"1.0", "2.0", "3.0", "4.0", "5.0", "6.0"};
        values[k] = "50.1";
        const std::string want = "\\[rt\\] nvn: window: slow present \\(t=[0-9]+\\.[0-9]{3} s\\): " + values[0] +
                                 " ms since the last one; lock " + values[1] + ", new swapchain " + values[2] +
                                 ", earlier copy " + values[3] + ", acquire " + values[4] + ", submit \\+ present " +
                                 values[5] + " ms";
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(want))) << lines[0];
    }
}

} // namespace display_test
