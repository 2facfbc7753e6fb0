// The Vulkan renderer on lavapipe under the validation layers, built the way
// the GPU builds it (its loader from the window's context): the headless
// path with its progress lines and host-memory frame, screenshots, the
// applet capture, the start-up report and a bad device index; and, in the
// program's own Xvfb, a hidden window (nothing presented) and a shown one
// (the layer on the screen, read back with ImageMagick's import).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "core/frontend/emu_window.h"
#include "gpu_fixture.h"
#include "gpu_memory_fixture.h"
#include "lavapipe_checks.h"
#include "screen_pixel.h"
#include "video_core/renderer_vulkan/renderer_vulkan.h"
#include "video_core/textures/decoders.h"
#include "video_core/video_core.h"
#include "x_window.h"

namespace renderer_vulkan_test {

using Rgba = std::array<u8, 4>;

// Hands the renderer the bench's loader, so its instance runs through the
// interposer and under the validation layers.
class BenchContext final : public Core::Frontend::GraphicsContext {
public:
    std::shared_ptr<Common::DynamicLibrary> GetDriverLibrary() const override {
        return std::make_shared<Common::DynamicLibrary>(VkBench::BenchLoaderPath());
    }
};

class TestWindow final : public Core::Frontend::EmuWindow {
public:
    TestWindow() = default;
    TestWindow(const VkBench::XWindow& x_window, u32 width, u32 height) {
        window_info.type = Core::Frontend::WindowSystemType::X11;
        window_info.display_connection = x_window.display;
        window_info.render_surface = x_window.window;
        UpdateCurrentFramebufferLayout(width, height);
    }
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override {
        return std::make_unique<BenchContext>();
    }
    bool IsShown() const override { return shown; }
    void OnFrameDisplayed() override { ++frames_displayed; }

    bool shown = true;
    int frames_displayed = 0;
};

class RendererVulkanTest : public VkBench::InterposedLavapipeTest {
protected:
    void SetUp() override {
        InterposedLavapipeTest::SetUp();
        if (IsSkipped()) return;
        Settings::values.vulkan_device.SetValue(0);
        Settings::values.debug.SetValue(false);
        Settings::values.force_max_clock.SetValue(false);
        Settings::values.async_presentation.SetValue(false);
        Settings::values.scaling_filter.SetValue(Settings::ScalingFilter::Bilinear);
        Settings::values.anti_aliasing.SetValue(Settings::AntiAliasing::None);
        // The GPU first: the memory world starts the fake guest afresh.
        gpu_world = std::make_unique<GpuFixture::World>(false);
        memory = std::make_unique<GpuMemoryFixture::World>();
    }

    void TearDown() override {
        renderer.reset();
        memory.reset();
        gpu_world.reset();
        if (x_window.display) VkBench::CloseXWindow(x_window);
        InterposedLavapipeTest::TearDown();
    }

    void MakeRenderer(TestWindow& window) {
        renderer = std::make_unique<Vulkan::RendererVulkan>(window, *memory->dmm, *gpu_world->gpu,
                                                            window.CreateSharedContext());
    }

    // A solid RGBA8888 guest framebuffer, block-linear in device memory.
    Tegra::FramebufferConfig SolidLayer(Rgba colour, u32 width = 64, u32 height = 48) {
        std::vector<u8> linear;
        for (u32 i = 0; i < width * height; ++i) linear.insert(linear.end(), colour.begin(), colour.end());
        std::vector<u8> tiled(Tegra::Texture::CalculateSize(true, 4, width, height, 1, 4, 0));
        Tegra::Texture::SwizzleTexture(tiled, linear, 4, width, height, 1, 4, 0, 1);
        memory->dmm->WriteBlockUnsafe(GpuMemoryFixture::kDeviceBase, tiled.data(), tiled.size());
        Tegra::FramebufferConfig config{};
        config.address = GpuMemoryFixture::kDeviceBase;
        config.width = width;
        config.height = height;
        config.stride = width;
        config.pixel_format = Service::android::PixelFormat::Rgba8888;
        return config;
    }

    void Composite(const Tegra::FramebufferConfig& layer) { renderer->Composite({&layer, 1}); }

    std::unique_ptr<GpuFixture::World> gpu_world;
    std::unique_ptr<GpuMemoryFixture::World> memory;
    VkBench::XWindow x_window;
    std::unique_ptr<Vulkan::RendererVulkan> renderer;
};

// Counts the pixels of `bytes` (4 bytes each) that differ from `pixel`.
std::size_t PixelsOtherThan(const std::vector<u8>& bytes, Rgba pixel) {
    std::size_t other = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        other += !std::equal(pixel.begin(), pixel.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return other;
}

// Progress lines for composites 1 to 5 and every 60th; the frame lands in
// host memory in B8G8R8A8 at the window's size; a composite without layers
// counts but keeps the last frame.
TEST_F(RendererVulkanTest, HeadlessCompositesReportProgressAndKeepTheFrame) {
    TestWindow window;
    MakeRenderer(window);
    EXPECT_TRUE(renderer->IsHeadless());
    // The window's size: every output pixel is one texel, edges included.
    const Tegra::FramebufferConfig layer = SolidLayer({200, 100, 50, 255}, 1280, 720);
    const u64 frames_before = FakeSystem::Frames();

    testing::internal::CaptureStderr();
    for (int i = 0; i < 120; ++i) Composite(layer);
    renderer->Composite({});
    const std::string err = testing::internal::GetCapturedStderr();

    std::string expected;
    for (const int n : {1, 2, 3, 4, 5, 60, 120}) {
        expected += "[zunt-vulkan] Headless Composite #" + std::to_string(n) + ", 1 layers\n";
    }
    EXPECT_EQ(err, expected);
    EXPECT_EQ(window.frames_displayed, 121);
    EXPECT_EQ(FakeSystem::Frames() - frames_before, 121u);
    EXPECT_EQ(renderer->GetHeadlessWidth(), 1280u);
    EXPECT_EQ(renderer->GetHeadlessHeight(), 720u);
    const std::vector<u8>& frame = renderer->GetLastRenderedFrame();
    ASSERT_EQ(frame.size(), 1280u * 720 * 4);
    EXPECT_EQ(PixelsOtherThan(frame, {50, 100, 200, 255}), 0u);
}

VKAPI_ATTR VkResult VKAPI_CALL LoseDeviceOnSubmit2(VkQueue, u32, const VkSubmitInfo2*, VkFence) {
    return VK_ERROR_DEVICE_LOST;
}
VKAPI_ATTR VkResult VKAPI_CALL LoseDeviceOnSubmit(VkQueue, u32, const VkSubmitInfo*, VkFence) {
    return VK_ERROR_DEVICE_LOST;
}

// Every submission loses the device: composites go on without the GPU, and
// the renderer's teardown, which finishes the recorded work first, returns.
TEST_F(RendererVulkanTest, TeardownAfterADeviceLossReturns) {
    interposer->Override("vkQueueSubmit2", &LoseDeviceOnSubmit2);
    interposer->Override("vkQueueSubmit2KHR", &LoseDeviceOnSubmit2);
    interposer->Override("vkQueueSubmit", &LoseDeviceOnSubmit);
    TestWindow window;
    MakeRenderer(window);
    const Tegra::FramebufferConfig layer = SolidLayer({10, 20, 30, 255});
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) Composite(layer);
    renderer.reset();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(VkBench::LinesContaining("VK_ERROR_DEVICE_LOST").empty());
    VkBench::ClearCapturedLines();
}

// Zero bytes before any composite; after a solid layer the block-linear
// capture unswizzles to that colour everywhere.
TEST_F(RendererVulkanTest, AppletCaptureIsTheComposedLayerBlockLinear) {
    TestWindow window;
    MakeRenderer(window);
    const std::vector<u8> before = renderer->GetAppletCaptureBuffer();
    ASSERT_EQ(before.size(), 3'932'160u);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](u8 b) { return b == 0; }));

    Composite(SolidLayer({10, 20, 30, 255}, 1280, 720));
    const std::vector<u8> tiled = renderer->GetAppletCaptureBuffer();
    ASSERT_EQ(tiled.size(), 3'932'160u);
    std::vector<u8> linear(1280u * 720 * 4);
    Tegra::Texture::UnswizzleTexture(linear, tiled, 4, 1280, 720, 1, 4, 0, 1);
    EXPECT_EQ(PixelsOtherThan(linear, {10, 20, 30, 255}), 0u);
}

// A screenshot is served by the next composite at the requested size, in
// B8G8R8A8, reported as no failure; the request is clear afterwards.
TEST_F(RendererVulkanTest, ScreenshotComesBackInB8G8R8A8) {
    TestWindow window;
    MakeRenderer(window);
    Layout::FramebufferLayout layout{};
    layout.width = 32;
    layout.height = 16;
    layout.screen = {0, 0, 32, 16};
    std::vector<u8> shot(32 * 16 * 4);
    std::atomic<int> answers{0};
    std::atomic<bool> failed{true};
    renderer->RequestScreenshot(
        shot.data(),
        [&](bool failure) {
            failed = failure;
            ++answers;
        },
        layout);
    ASSERT_TRUE(renderer->IsScreenshotPending());
    Composite(SolidLayer({1, 2, 250, 255}));
    EXPECT_FALSE(renderer->IsScreenshotPending());
    for (int i = 0; i < 500 && answers == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(failed);
    EXPECT_EQ(PixelsOtherThan(shot, {250, 2, 1, 255}), 0u);
}

// The four report lines at start-up, in order.
TEST_F(RendererVulkanTest, ConstructionReportsTheDevice) {
    TestWindow window;
    MakeRenderer(window);
    std::vector<std::string> report;
    for (const VkBench::LogLine& line : VkBench::CapturedLines()) {
        for (const char* prefix : {"Driver: ", "Device: ", "Vulkan: ", "Available VRAM: "}) {
            if (line.message.rfind(prefix, 0) == 0) report.push_back(prefix);
        }
    }
    EXPECT_EQ(report, (std::vector<std::string>{"Driver: ", "Device: ", "Vulkan: ", "Available VRAM: "}));
    EXPECT_FALSE(renderer->GetDeviceVendor().empty());
}

// An index equal to the device count (lavapipe alone: 1) fails construction
// with the renderer's own error, after the device factory's line.
TEST_F(RendererVulkanTest, DeviceIndexPastTheListFailsConstruction) {
    TestWindow window;
    Settings::values.vulkan_device.SetValue(1);
    try {
        MakeRenderer(window);
        ADD_FAILURE() << "constructed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Vulkan initialization error VK_ERROR_INITIALIZATION_FAILED");
    }
    Settings::values.vulkan_device.SetValue(0);
    EXPECT_EQ(VkBench::LinesContaining("Invalid device index 1!").size(), 1u);
    EXPECT_EQ(VkBench::LinesContaining("Vulkan initialization failed with error: VK_ERROR_INITIALIZATION_FAILED")
                  .size(),
              1u);
    VkBench::ClearCapturedLines(); // both lines are errors on purpose
}

// The GPU's bring-up makes this renderer for the Vulkan backend, over the
// system's device memory, with its pipeline cache reporting to the GPU's
// shader-build counters.
TEST_F(RendererVulkanTest, TheVulkanBackendGivesThisRenderer) {
    TestWindow window;
    Settings::values.backend.SetValue(Settings::RendererBackend::Vulkan);
    std::optional<Tegra::GPU> gpu;
    ZirerOvod::CreateGPU(gpu, window, gpu_world->system);
    Settings::values.backend.SetValue(Settings::RendererBackend::Null);
    ASSERT_TRUE(gpu.has_value());
    EXPECT_NE(dynamic_cast<Vulkan::RendererVulkan*>(&gpu->Renderer()), nullptr);
    EXPECT_TRUE(gpu->Renderer().IsHeadless());
    // Its pipelines report their builds to the GPU's counters.
    auto* const rasterizer =
        dynamic_cast<Vulkan::RasterizerVulkan*>(gpu->Renderer().ReadRasterizer());
    ASSERT_NE(rasterizer, nullptr);
    EXPECT_EQ(&rasterizer->Owned().pipeline_cache.ShaderNotifier(), &gpu->ShaderNotify());
}

constexpr u32 kWindowWidth = 64;
constexpr u32 kWindowHeight = 36;

// A hidden window: nothing drawn or presented, no frame end, but the window
// hears of the composite once.
TEST_F(RendererVulkanTest, HiddenWindowPresentsNothing) {
    x_window = VkBench::OpenXWindow(kWindowWidth, kWindowHeight);
    ASSERT_NE(x_window.display, nullptr) << "no X server";
    TestWindow window{x_window, kWindowWidth, kWindowHeight};
    window.shown = false;
    MakeRenderer(window);
    EXPECT_FALSE(renderer->IsHeadless());
    const Tegra::FramebufferConfig layer = SolidLayer({255, 0, 0, 255}, kWindowWidth, kWindowHeight);
    const u64 frames_before = FakeSystem::Frames();
    interposer->ResetCounts();
    Composite(layer);
    EXPECT_EQ(window.frames_displayed, 1);
    EXPECT_EQ(interposer->Count("vkQueuePresentKHR"), 0u);
    EXPECT_EQ(FakeSystem::Frames(), frames_before);
}

// A shown window presents the composed layer: the screen shows its colour.
TEST_F(RendererVulkanTest, ShownWindowPresentsTheLayer) {
    x_window = VkBench::OpenXWindow(kWindowWidth, kWindowHeight);
    ASSERT_NE(x_window.display, nullptr) << "no X server";
    TestWindow window{x_window, kWindowWidth, kWindowHeight};
    MakeRenderer(window);
    const Tegra::FramebufferConfig layer = SolidLayer({40, 160, 90, 255}, kWindowWidth, kWindowHeight);
    const u64 frames_before = FakeSystem::Frames();
    interposer->ResetCounts();
    std::optional<std::array<int, 3>> pixel;
    for (int i = 0; i < 5; ++i) {
        Composite(layer);
        pixel = VkBench::ScreenPixel(kWindowWidth / 2, kWindowHeight / 2);
        if (pixel == std::array<int, 3>{40, 160, 90}) break;
    }
    EXPECT_EQ(pixel, (std::array<int, 3>{40, 160, 90}));
    EXPECT_GE(interposer->Count("vkQueuePresentKHR"), 1u);
    EXPECT_GE(FakeSystem::Frames() - frames_before, 1u);
    EXPECT_EQ(static_cast<u64>(window.frames_displayed), FakeSystem::Frames() - frames_before);
}

} // namespace renderer_vulkan_test
