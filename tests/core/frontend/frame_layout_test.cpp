/*
 * Checks where the emulated screen lands inside a window and how window points map onto it. The
 * layout tests set the global aspect ratio, ask for a layout and compare the centred rectangle;
 * the window test then sends points through a minimal window that holds such a layout. The fixture
 * puts the setting back after each test, since the tests share it.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "core/frontend/emu_window.h"
#include "core/frontend/framebuffer_layout.h"
#include "log_capture.h"

namespace {

using Settings::AspectRatio;
using Screen = Common::Rectangle<u32>;

class FrameLayout : public ::testing::Test {
protected:
    // The setting is global and outlives the test, so a ratio left behind would change the layouts
    // of whatever runs next.
    void TearDown() override {
        Settings::values.aspect_ratio.SetValue(AspectRatio::R16_9);
    }
};

TEST_F(FrameLayout, ScreensForWindowSizesAndAspectRatios) {
    struct Case {
        u32 width;
        u32 height;
        AspectRatio aspect;
        Screen screen;
    };
    // Screens are given as left, top, right, bottom. For 1920x1080 at 21:9 the height is 1920 * 9
    // / 21, about 823, and the bar above is (1080 - 823) / 2 = 128 rounded down, so the screen
    // spans 128 to 951. For 1281x720 the spare column leaves a margin of 0 and the screen ends at
    // 1280.
    const Case cases[] = {
        {1920, 1080, AspectRatio::R16_9, {0, 0, 1920, 1080}},
        {1920, 1080, AspectRatio::R21_9, {0, 128, 1920, 951}},
        {1920, 1080, AspectRatio::R32_9, {0, 270, 1920, 810}},
        {1920, 1200, AspectRatio::R16_9, {0, 60, 1920, 1140}},
        {2560, 1080, AspectRatio::R16_9, {320, 0, 2240, 1080}},
        {1280, 720, AspectRatio::R4_3, {160, 0, 1120, 720}},
        {1000, 1000, AspectRatio::R16_10, {0, 187, 1000, 812}},
        {1281, 720, AspectRatio::R16_9, {0, 0, 1280, 720}},
        {1920, 1080, AspectRatio::Stretch, {0, 0, 1920, 1080}},
        {333, 1717, AspectRatio::Stretch, {0, 0, 333, 1717}},
        {7, 5, AspectRatio::Stretch, {0, 0, 7, 5}},
    };
    for (const Case& c : cases) {
        Settings::values.aspect_ratio.SetValue(c.aspect);
        const Layout::FramebufferLayout layout = Layout::DefaultFrameLayout(c.width, c.height);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_FALSE(layout.is_srgb);
        EXPECT_EQ(layout.screen, c.screen)
            << c.width << "x" << c.height << " aspect " << static_cast<u32>(c.aspect) << ": got ("
            << layout.screen.left << ", " << layout.screen.top << ", " << layout.screen.right
            << ", " << layout.screen.bottom << ")";
    }
}

TEST_F(FrameLayout, AspectRatiosAsHeightOverWidth) {
    // The second argument is the window's own ratio. It must matter only for Stretch, so 2.0 is
    // chosen to differ from every fixed result.
    EXPECT_FLOAT_EQ(Layout::EmulationAspectRatio(AspectRatio::R16_9, 2.0f), 0.5625f);
    EXPECT_FLOAT_EQ(Layout::EmulationAspectRatio(AspectRatio::R4_3, 2.0f), 0.75f);
    EXPECT_FLOAT_EQ(Layout::EmulationAspectRatio(AspectRatio::R21_9, 2.0f), 0.42857143f);
    EXPECT_FLOAT_EQ(Layout::EmulationAspectRatio(AspectRatio::R16_10, 2.0f), 0.625f);
    EXPECT_FLOAT_EQ(Layout::EmulationAspectRatio(AspectRatio::R32_9, 2.0f), 0.28125f);
    EXPECT_FLOAT_EQ(Layout::EmulationAspectRatio(AspectRatio::Stretch, 2.0f), 2.0f);
    // A value outside the enumerators falls back to 16:9.
    EXPECT_FLOAT_EQ(Layout::EmulationAspectRatio(static_cast<AspectRatio>(77), 2.0f), 0.5625f);
}

TEST_F(FrameLayout, ZeroSizeLogsTheAssertionAndGoesOn) {
    for (const auto& [width, height] : {std::pair<u32, u32>{0, 720}, {1280, 0}, {0, 0}}) {
        LogCapture::Take();
        const Layout::FramebufferLayout layout = Layout::DefaultFrameLayout(width, height);
        const auto lines = LogCapture::Take();
        // One line even when both sides are zero, because a single assertion covers width and
        // height.
        ASSERT_EQ(lines.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(lines[0].rfind("Critical: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("core/frontend/framebuffer_layout.cpp: assert width > 0 && "
                                "height > 0"),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(layout.width, width);
        EXPECT_EQ(layout.height, height);
    }
}

class TestWindow final : public Core::Frontend::EmuWindow {
public:
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override {
        return std::make_unique<Core::Frontend::GraphicsContext>();
    }
    bool IsShown() const override {
        return true;
    }
};

TEST_F(FrameLayout, WindowStartsAt720pAndMapsPointsIntoTheScreen) {
    TestWindow window;
    EXPECT_EQ(window.GetFramebufferLayout().width, 1280u);
    EXPECT_EQ(window.GetFramebufferLayout().height, 720u);
    // The size is there from construction, but the screen rectangle stays empty until the first
    // layout update.
    EXPECT_EQ(window.GetFramebufferLayout().screen, Screen{});
    EXPECT_EQ(window.GetWindowInfo().type, Core::Frontend::WindowSystemType::Headless);
    EXPECT_EQ(window.GetWindowInfo().render_surface_scale, 1.0f);

    Settings::values.aspect_ratio.SetValue(AspectRatio::R4_3);
    window.UpdateCurrentFramebufferLayout(1280, 720);
    ASSERT_EQ(window.GetFramebufferLayout().screen, (Screen{160, 0, 1120, 720}));
    // The point is clamped into the screen first: x 100 becomes the left edge 160, giving 0 / 960,
    // and y 800 becomes the last row, giving 719 / 720.
    const auto [tx, ty] = window.MapToTouchScreen(100, 800);
    EXPECT_FLOAT_EQ(tx, 0.0f);
    EXPECT_FLOAT_EQ(ty, 719.0f / 720.0f);
    // The right edge 1120 is exclusive, so the last valid column is 1119.
    EXPECT_EQ(window.ClipToTouchScreen(2000, 5), (std::pair<u32, u32>{1119, 5}));
    EXPECT_EQ(window.ClipToTouchScreen(640, 360), (std::pair<u32, u32>{640, 360}));

    const auto context = window.CreateSharedContext();
    context->MakeCurrent();
    context->SwapBuffers();
    context->DoneCurrent();
    EXPECT_EQ(context->GetDriverLibrary(), nullptr);
}

} // namespace
