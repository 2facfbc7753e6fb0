// The screen blit on lavapipe in a window of the program's own Xvfb: when
// it rebuilds its pass, its layers and the frame (counted at the
// interposer), and a guest frame drawn through it and presented shows on
// the screen as it is in guest memory (read back with ImageMagick).
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "core/frontend/emu_window.h"
#include "gpu_memory_fixture.h"
#include "lavapipe_checks.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/present/vk_blit_screen.h"
#include "video_core/renderer_vulkan/present/vk_present_manager.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/present/vk_swapchain.h"
#include "video_core/textures/decoders.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_surface.h"
#include "screen_pixel.h"
#include "x_window_resize.h"

namespace blit_screen_test {

using namespace Vulkan;

// The X window, the swapchain, the guest framebuffer and the layout all use this size, so a guest
// pixel maps to one screen pixel without scaling.
constexpr u32 kWidth = 64;
constexpr u32 kHeight = 48;

// The least a window must provide for the present manager here: it reports itself as shown and
// offers no shared graphics context.
class ShownWindow final : public Core::Frontend::EmuWindow {
public:
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override { return nullptr; }
    bool IsShown() const override { return true; }
};

class BlitScreenTest : public VkBench::InterposedLavapipeTest {
protected:
    // Builds the chain in order of dependency: the surface needs the instance and the X window,
    // the device needs the surface, and the scheduler, swapchain and manager need the device.
    void SetUp() override {
        InterposedLavapipeTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // as well.
        if (IsSkipped()) return;
        x_window = VkBench::OpenXWindow(kWidth, kHeight);
        ASSERT_NE(x_window.display, nullptr) << "no X server";
        // Settings are global to the process and outlast a test: RebuildsOnlyWhatChanged leaves
        // the filter at Gaussian. Each value is therefore set afresh for every test.
        Settings::values.use_speed_limit.SetValue(true);
        Settings::values.frame_pacing_mode.SetValue(Settings::FramePacingMode::Target_Auto);
        Settings::values.async_presentation.SetValue(false);
        Settings::values.scaling_filter.SetValue(Settings::ScalingFilter::Bilinear);
        Settings::values.anti_aliasing.SetValue(Settings::AntiAliasing::None);
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_3, Core::Frontend::WindowSystemType::X11, true);
        messenger = CreateDebugUtilsCallback(instance);
        const Core::Frontend::EmuWindow::WindowSystemInfo info{
            .type = Core::Frontend::WindowSystemType::X11,
            .display_connection = x_window.display,
            .render_surface = x_window.window,
        };
        surface = CreateSurface(instance, info);
        const auto physicals = instance.EnumeratePhysicalDevices();
        device.emplace(*instance, vk::PhysicalDevice(physicals.front(), dld), *surface, dld);
        allocator.emplace(device->GetLogical(), device->GetAllocator(), MemoryAllocatorDeviceInfo{});
        scheduler.emplace(*device, state_tracker);
        swapchain.emplace(*surface, *device, *scheduler, kWidth, kHeight);
        manager.emplace(instance, window, *device, *allocator, *scheduler, *swapchain, surface);
        world.emplace();
        // Drops the lines captured while setting up, so that those found later come from the test
        // itself.
        VkBench::ClearCapturedLines();
    }

    // Runs also after a skipped or failed SetUp, when some optionals are still empty: resetting
    // those does nothing, and the scheduler is tested before use. Finish comes first so that no
    // submitted work still uses what is destroyed next. The blits go before the manager,
    // scheduler, guest memory, allocator and device they were given.
    void TearDown() override {
        if (scheduler) scheduler->Finish();
        display.reset();
        applet.reset();
        frames = {};
        manager.reset();
        swapchain.reset();
        scheduler.reset();
        world.reset();
        allocator.reset();
        device.reset();
        // Vulkan requires the surface and the messenger to be destroyed before their instance, and
        // the surface must outlive the swapchain made for it. The X window behind the surface is
        // closed after all of them.
        surface = {};
        messenger = {};
        instance = {};
        if (x_window.display) VkBench::CloseXWindow(x_window);
        InterposedLavapipeTest::TearDown();
    }

    // A solid RGBA8888 guest framebuffer of the window's size.
    Tegra::FramebufferConfig SolidFramebuffer(std::array<u8, 4> colour) {
        // The picture is first written row by row, 64 * 48 * 4 = 12288 bytes, and then converted
        // to the block layout of guest memory.
        std::vector<u8> linear;
        for (u32 i = 0; i < kWidth * kHeight; ++i) linear.insert(linear.end(), colour.begin(), colour.end());
        // The size is computed with the same block arguments, 4 and 0, as the swizzle below. It
        // must not be taken from the linear buffer, as whole blocks can need more room.
        std::vector<u8> tiled(Tegra::Texture::CalculateSize(true, 4, kWidth, kHeight, 1, 4, 0));
        Tegra::Texture::SwizzleTexture(tiled, linear, 4, kWidth, kHeight, 1, 4, 0, 1);
        // Every call writes to the same device address, so a second framebuffer replaces the
        // pixels of the first.
        world->dmm->WriteBlockUnsafe(GpuMemoryFixture::kDeviceBase, tiled.data(), tiled.size());
        Tegra::FramebufferConfig config{};
        config.address = GpuMemoryFixture::kDeviceBase;
        config.width = kWidth;
        config.height = kHeight;
        config.stride = kWidth;
        config.pixel_format = Service::android::PixelFormat::Rgba8888;
        return config;
    }

    // The screen rectangle fills the window, so no border of background is left around the
    // picture.
    Layout::FramebufferLayout WindowLayout() const {
        Layout::FramebufferLayout layout{};
        layout.width = kWidth;
        layout.height = kHeight;
        layout.screen = {0, 0, kWidth, kHeight};
        return layout;
    }

    // Draws a single layer and waits for the GPU, so the frame is idle again when the next draw or
    // check starts.
    void Draw(BlitScreen& blit, Frame& frame, const Tegra::FramebufferConfig& config) {
        blit.DrawToFrame(*device, {}, &frame, {&config, 1}, WindowLayout(), 1, swapchain->GetImageViewFormat());
        scheduler->Finish();
    }

    VkBench::XWindow x_window;
    ShownWindow window;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    vk::DebugUtilsMessenger messenger;
    vk::SurfaceKHR surface;
    // Optionals, because these objects can only be built in SetUp from run-time handles, and
    // TearDown has to destroy them in an order of its own.
    std::optional<Device> device;
    std::optional<MemoryAllocator> allocator;
    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    std::optional<Swapchain> swapchain;
    std::optional<PresentManager> manager;
    std::optional<GpuMemoryFixture::World> world;
    std::optional<BlitScreen> display;
    std::optional<BlitScreen> applet;
    // One frame for each blit. With a shared frame, the counts could not be put down to one blit's
    // own changes.
    std::array<Frame, 2> frames;
};

TEST_F(BlitScreenTest, RebuildsOnlyWhatChanged) {
    // The two blits differ only in the filter functions they are given: one set follows the user's
    // settings, the other is fixed.
    display.emplace(*world->dmm, *device, *allocator, &*manager, *scheduler, PresentFiltersForDisplay);
    applet.emplace(*world->dmm, *device, *allocator, &*manager, *scheduler, PresentFiltersForAppletCapture);
    const Tegra::FramebufferConfig config = SolidFramebuffer({10, 20, 30, 255});
    auto& counts = *interposer;

    counts.ResetCounts();
    Draw(*display, frames[0], config);
    EXPECT_EQ(counts.Count("vkDeviceWaitIdle"), 1u) << "a fresh frame";
    EXPECT_EQ(counts.Count("vkCreateFramebuffer"), 1u) << "a fresh frame is recreated once";
    // A warm-up outside the checks: the applet blit does its first-time building here, so that the
    // next round finds both blits settled.
    Draw(*applet, frames[1], config);

    // The same two draws with nothing changed: no wait, framebuffer, pipeline or image may be
    // created.
    counts.ResetCounts();
    Draw(*display, frames[0], config);
    Draw(*applet, frames[1], config);
    EXPECT_EQ(counts.Count("vkDeviceWaitIdle"), 0u) << "equal parameters";
    EXPECT_EQ(counts.Count("vkCreateFramebuffer"), 0u);
    EXPECT_EQ(counts.Count("vkCreateGraphicsPipelines"), 0u);
    EXPECT_EQ(counts.Count("vkCreateImage"), 0u);

    // SetUp chose Bilinear, so this is a real change, which the display blit has to notice on its
    // next draw.
    Settings::values.scaling_filter.SetValue(Settings::ScalingFilter::Gaussian);
    counts.ResetCounts();
    Draw(*display, frames[0], config);
    EXPECT_EQ(counts.Count("vkDeviceWaitIdle"), 1u) << "a filter change on the display blit";
    // Size and format are as before, so the filter change must not reach the frame.
    EXPECT_EQ(counts.Count("vkCreateFramebuffer"), 0u) << "the frame stays";
    // The applet blit draws for the first time since the setting changed and must not react; the
    // display blit has already rebuilt and must not do so again.
    counts.ResetCounts();
    Draw(*applet, frames[1], config);
    Draw(*display, frames[0], config);
    EXPECT_EQ(counts.Count("vkDeviceWaitIdle"), 0u) << "the applet's filter is fixed";
}

// A change of the number of layers rebuilds the layers, not the pass; zero
// layers draw the background alone.
TEST_F(BlitScreenTest, LayerCountChangeKeepsThePass) {
    display.emplace(*world->dmm, *device, *allocator, &*manager, *scheduler, PresentFiltersForDisplay);
    const Tegra::FramebufferConfig config = SolidFramebuffer({10, 20, 30, 255});
    // The same framebuffer twice: only the number of layers matters here.
    const std::array<Tegra::FramebufferConfig, 2> two{config, config};
    // The first draw, with one layer, does the initial building, which the reset below keeps out
    // of the counts.
    Draw(*display, frames[0], config);
    auto& counts = *interposer;
    counts.ResetCounts();
    // From one layer to two, then to none. Both draws are recorded before the single Finish, so
    // the layers are rebuilt while earlier work may still be pending, and yet no device-wide wait
    // is allowed.
    display->DrawToFrame(*device, {}, &frames[0], two, WindowLayout(), 1, swapchain->GetImageViewFormat());
    display->DrawToFrame(*device, {}, &frames[0], {}, WindowLayout(), 1, swapchain->GetImageViewFormat());
    scheduler->Finish();
    EXPECT_EQ(counts.Count("vkDeviceWaitIdle"), 0u);
    EXPECT_EQ(counts.Count("vkCreateGraphicsPipelines"), 0u);
    EXPECT_EQ(counts.Count("vkCreateFramebuffer"), 0u);
}

// A guest frame drawn by the blit and presented is on the screen as it is
// in guest memory.
TEST_F(BlitScreenTest, PresentedFrameShowsTheGuestFramebuffer) {
    display.emplace(*world->dmm, *device, *allocator, &*manager, *scheduler, PresentFiltersForDisplay);
    // Three different colour values, so that swapped channels would show: with red and blue
    // exchanged the pixel would read 64, 128, 255.
    const Tegra::FramebufferConfig config = SolidFramebuffer({255, 128, 64, 255});
    // Several rounds, so that taking, drawing and presenting a frame is repeated and not just done
    // once.
    for (int i = 0; i < 3; ++i) {
        Frame* frame = manager->GetRenderFrame();
        // Drawing to the frame begins outside any render pass the scheduler may still have open.
        scheduler->RequestOutsideRenderPassOperationContext();
        // The frames come from the manager here, so its own frame count is passed instead of the 1
        // used for the fixture's frames.
        display->DrawToFrame(*device, {}, frame, {&config, 1}, WindowLayout(), manager->NumFrames(),
                             swapchain->GetImageViewFormat());
        // The drawing is submitted with the frame's render_ready handle before the frame goes to
        // Present, which must not get it while the commands are still unsubmitted.
        scheduler->Flush(*frame->render_ready);
        manager->Present(frame);
    }
    scheduler->Finish();
    std::optional<std::array<int, 3>> pixel;
    // Finish covers the GPU work, not the moment the X server shows the image, so the centre pixel
    // (32, 24) is read up to 50 times. If it never matches, the last reading is kept and appears
    // in the failure message.
    for (int attempt = 0; attempt < 50; ++attempt) {
        pixel = VkBench::ScreenPixel(kWidth / 2, kHeight / 2);
        if (pixel && *pixel == std::array<int, 3>{255, 128, 64}) break;
    }
    // An ASSERT, because a failed read leaves the optional empty and the next line dereferences
    // it.
    ASSERT_TRUE(pixel.has_value());
    EXPECT_EQ(*pixel, (std::array<int, 3>{255, 128, 64}));
}

} // namespace blit_screen_test
