// The window objects without an X server: the headless window a run
// without a window gets, the minimised flag of the SDL window, and the
// letterboxed layout a size change produces.
#include <array>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "window.h"

namespace rt::window {
namespace {

TEST(Headless, OpenRunsWithoutSdlAndEmuGivesTheHeadlessWindow) {
    for (const char* value : {"", "1", "00"}) {
        setenv("RT_HEADLESS", value, 1);
        EXPECT_FALSE(Open()) << '"' << value << '"';
    }
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(Sdl(), nullptr);
    Core::Frontend::EmuWindow& emu = Emu();
    EXPECT_EQ(&emu, &Emu()); // made once
    EXPECT_TRUE(emu.IsShown());
    EXPECT_EQ(emu.GetWindowInfo().type, Core::Frontend::WindowSystemType::Headless);
    EXPECT_NE(emu.CreateSharedContext(), nullptr);
    const Layout::FramebufferLayout layout = CurrentLayout();
    EXPECT_EQ(layout.width, 1280u);
    EXPECT_EQ(layout.height, 720u);
    EXPECT_EQ(layout.screen.right, 1280u);
    EXPECT_EQ(layout.screen.bottom, 720u);
}

TEST(SdlWindowObject, MinimisedHidesAndTheLayoutLetterboxes) {
    SdlWindow window(nullptr);
    EXPECT_TRUE(window.IsShown());
    window.minimised = true;
    EXPECT_FALSE(window.IsShown());
    window.minimised = false;
    EXPECT_TRUE(window.IsShown());

    struct Case {
        u32 width, height, left, top, right, bottom;
    };
    // 16:9, the default aspect ratio.
    const Case cases[] = {{1920, 1080, 0, 0, 1920, 1080},
                          {1920, 1200, 0, 60, 1920, 1140},
                          {2560, 1080, 320, 0, 2240, 1080},
                          {1281, 720, 0, 0, 1280, 720}};
    for (const Case& c : cases) {
        window.UpdateCurrentFramebufferLayout(c.width, c.height);
        const auto& screen = window.GetFramebufferLayout().screen;
        EXPECT_EQ((std::array{screen.left, screen.top, screen.right, screen.bottom}),
                  (std::array{c.left, c.top, c.right, c.bottom}))
            << c.width << "x" << c.height;
    }
}

} // namespace
} // namespace rt::window
