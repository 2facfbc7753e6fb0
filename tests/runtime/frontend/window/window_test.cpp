// The window objects without an X server: the headless window a run
// without a window gets, the minimised flag of the SDL window, and the
// letterboxed layout a size change produces.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "frontend/window.h"

namespace rt::window {
namespace {

// The virtual-table slot of a virtual member function: in the Itanium C++
// ABI its member pointer holds 1 + the slot's byte offset. Renderers built
// apart from the runtime call the windows through these slots.
template <typename MemberPointer>
std::uintptr_t Slot(MemberPointer member) {
    struct {
        std::uintptr_t pointer;
        std::ptrdiff_t adjust;
    } raw;
    static_assert(sizeof(raw) == sizeof(member));
    std::memcpy(&raw, &member, sizeof(raw));
    return (raw.pointer - 1) / sizeof(void*);
}

// Reaches the protected slot of the window base.
struct ProtectedSlots : Core::Frontend::EmuWindow {
    static std::uintptr_t MinimalClientArea() {
        return Slot(&ProtectedSlots::OnMinimalClientAreaChangeRequest);
    }
};

TEST(VirtualTables, SlotsInTheSharedOrder) {
    using Core::Frontend::EmuWindow;
    using Core::Frontend::GraphicsContext;
    EXPECT_EQ(Slot(&EmuWindow::OnFrameDisplayed), 0u);
    EXPECT_EQ(Slot(&EmuWindow::CreateSharedContext), 1u);
    EXPECT_EQ(Slot(&EmuWindow::IsShown), 2u);
    // Slots 3 and 4: the plain and the deleting destructor.
    EXPECT_EQ(ProtectedSlots::MinimalClientArea(), 5u);
    // Slots 0 and 1 of the context: its destructors.
    EXPECT_EQ(Slot(&GraphicsContext::SwapBuffers), 2u);
    EXPECT_EQ(Slot(&GraphicsContext::MakeCurrent), 3u);
    EXPECT_EQ(Slot(&GraphicsContext::DoneCurrent), 4u);
    EXPECT_EQ(Slot(&GraphicsContext::GetDriverLibrary), 5u);
    // The runtime's windows override in place and add no slot before them.
    EXPECT_EQ(Slot(&SdlWindow::IsShown), 2u);
    EXPECT_EQ(Slot(&HeadlessWindow::CreateSharedContext), 1u);
}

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
