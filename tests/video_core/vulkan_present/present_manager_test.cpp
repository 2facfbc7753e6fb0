// The present manager and swapchain on lavapipe, in a window of the
// program's own Xvfb, read back from the screen with ImageMagick's import.
// The validation layers (with synchronization validation) must stay silent.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "core/frontend/emu_window.h"
#include "lavapipe_checks.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/present/vk_present_manager.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/present/vk_swapchain.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_surface.h"
#include "x_window_resize.h"

namespace present_manager_test {

using namespace Vulkan;
using VkBench::Interposer;

// Starting size of both the X window and the swapchain; most colour checks read the centre, (160,
// 120).
constexpr u32 kWidth = 320;
constexpr u32 kHeight = 240;

// Satisfies the manager's need for a window object. The surface is made from x_window instead, so
// no graphics context is ever supplied from here.
class TestWindow final : public Core::Frontend::EmuWindow {
public:
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override { return nullptr; }
    bool IsShown() const override { return true; }
};

// Injections the overridden entry points apply.
struct Faults {
    std::optional<std::pair<u32, u32>> image_counts; // (min, max) the surface reports
    int surface_losses = 0;                          // acquires answering SURFACE_LOST
    int acquire_errors = 0;                          // acquires answering VK_ERROR_UNKNOWN
    int copy_failures = 0;                           // copy submissions refused
    int copies = 0;                                  // copy submissions made
    std::chrono::milliseconds acquire_delay{0};      // each acquire sleeps this long first
};
// Global because Vulkan entry points are plain functions with no user data. SetUp clears it, so a
// test sets its faults afterwards. The fields are not atomic: in asynchronous mode, set them
// before presenting and read them only after WaitPresent or after the manager is destroyed.
Faults g_faults;

VKAPI_ATTR VkResult VKAPI_CALL FakeCapabilities(VkPhysicalDevice physical, VkSurfaceKHR surface,
                                                VkSurfaceCapabilitiesKHR* capabilities) {
    const auto real = reinterpret_cast<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"));
    const VkResult result = real(physical, surface, capabilities);
    // Only the counts are replaced, after the real query, so the extent still follows the real
    // window. The test below expects (2, 3) to give 3 images and (7, 8) to give 8.
    if (g_faults.image_counts) {
        capabilities->minImageCount = g_faults.image_counts->first;
        capabilities->maxImageCount = g_faults.image_counts->second;
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL LosingAcquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                             VkSemaphore semaphore, VkFence fence, uint32_t* index) {
    std::this_thread::sleep_for(g_faults.acquire_delay);
    // Losses are used up before errors, one per acquire. Neither answer reaches the driver, so the
    // semaphore stays unsignalled and the index unwritten.
    if (g_faults.surface_losses > 0) {
        --g_faults.surface_losses;
        return VK_ERROR_SURFACE_LOST_KHR;
    }
    if (g_faults.acquire_errors > 0) {
        --g_faults.acquire_errors;
        return VK_ERROR_UNKNOWN;
    }
    const auto real = reinterpret_cast<PFN_vkAcquireNextImageKHR>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkAcquireNextImageKHR"));
    return real(device, swapchain, timeout, semaphore, fence, index);
}

// The copy into the swapchain is the one submission waiting on two
// semaphores with a command buffer.
VKAPI_ATTR VkResult VKAPI_CALL FailingSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                             VkFence fence) {
    if (count == 1 && submits[0].waitSemaphoreCount == 2 && submits[0].commandBufferCount == 1) {
        // Counted before the refusal, so copies includes the attempts that copy_failures turns
        // away. A refused submission never reaches the queue: its semaphores are not waited on and
        // its fence is not signalled.
        ++g_faults.copies;
        if (g_faults.copy_failures > 0) {
            --g_faults.copy_failures;
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
    }
    const auto real = reinterpret_cast<PFN_vkQueueSubmit>(Interposer::Current().Real(Interposer::Current().LastInstance(), "vkQueueSubmit"));
    return real(queue, count, submits, fence);
}

// The colour of one screen pixel, read by ImageMagick.
std::optional<std::array<int, 3>> ScreenPixel(u32 x, u32 y) {
    // The coordinates are those of the root window. Tests pass window positions unchanged, which
    // relies on the window lying at the screen's top left corner.
    const std::string command =
        "import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    pclose(pipe);
    // "0,0: (255,0,128)  #FF0080  srgb(...)"
    const auto open = output.find(": (");
    // The header line that ImageMagick prints first has no ": (", so the search lands on the pixel
    // line. If import fails, the output is empty and the caller's ASSERT_TRUE reports it.
    if (open == std::string::npos) return std::nullopt;
    std::array<int, 3> rgb{};
    // Skipping the three characters of ": (" leaves "255,0,128)", which parses to {255, 0, 128};
    // fewer than three integers count as no pixel.
    if (std::sscanf(output.c_str() + open + 3, "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) != 3) return std::nullopt;
    return rgb;
}

// Linux lists each thread of the process under /proc/self/task with its name in comm. The kernel
// keeps only 15 characters, so longer names would not match. A thread that ends during the scan
// yields an empty line and simply does not match.
bool ThreadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) return true;
    }
    return false;
}

// Setup is split in two: SetUp opens the window and installs the overrides, Start builds the
// Vulkan objects. Between them a test can set what construction reads, such as image_counts or the
// pacing mode. TearDown also copes with a Start that never ran, so tests with several cases call
// TearDown and SetUp themselves to begin each case afresh.
class PresentManagerTest : public VkBench::InterposedLavapipeTest {
protected:
    void SetUp() override {
        g_faults = {};
        InterposedLavapipeTest::SetUp();
        if (IsSkipped()) return;
        // The server resets when its last client leaves (the previous
        // case's window): it may refuse connections for a moment.
        for (int attempt = 0; attempt < 100 && !x_window.display; ++attempt) {
            // A hundred tries 50 ms apart give the server about five seconds before the assertion
            // below fails.
            x_window = VkBench::OpenXWindow(kWidth, kHeight);
            if (!x_window.display) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(x_window.display, nullptr) << "no X server";
        // The overrides are in place before Start creates the instance and device that use these
        // entry points.
        interposer->Override("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", &FakeCapabilities);
        interposer->Override("vkAcquireNextImageKHR", &LosingAcquire);
        interposer->Override("vkQueueSubmit", &FailingSubmit);
        // FIFO: the driver's other modes may add images of their own.
        Settings::values.use_speed_limit.SetValue(true);
        Settings::values.frame_pacing_mode.SetValue(Settings::FramePacingMode::Target_Auto);
    }

    void Start(bool async_presentation) {
        // Set before the manager is built, since it starts its present thread only in asynchronous
        // mode.
        Settings::values.async_presentation.SetValue(async_presentation);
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
        // The render pass takes its format from the swapchain, so it can only be made after it;
        // PresentColour gives the frames the same format.
        render_pass = CreateWrappedRenderPass(*device, swapchain->GetImageViewFormat(), VK_IMAGE_LAYOUT_UNDEFINED);
        manager.emplace(instance, window, *device, *allocator, *scheduler, *swapchain, surface);
        // Lines logged during construction must not count towards the exact numbers the tests
        // expect.
        VkBench::ClearCapturedLines();
    }

    void TearDown() override {
        // Let recorded work end first, then destroy in reverse order of Start. The X window closes
        // last because the surface was made on its display connection.
        if (scheduler) scheduler->Finish();
        manager.reset();
        render_pass = {};
        swapchain.reset();
        scheduler.reset();
        allocator.reset();
        device.reset();
        surface = {};
        messenger = {};
        instance = {};
        VkBench::CloseXWindow(x_window);
        x_window = {};
        // The setting is global and would otherwise carry over into later tests.
        Settings::values.async_presentation.SetValue(false);
        InterposedLavapipeTest::TearDown();
    }

    // Takes a frame, fills it with one colour at `width` x `height` and
    // presents it.
    void PresentColour(std::array<float, 4> colour, u32 width = kWidth, u32 height = kHeight) {
        // Blocks until a frame is free, so a frame that was never returned would hang the test
        // here.
        Frame* frame = manager->GetRenderFrame();
        // Frames are reused. One is rebuilt when it has no image yet or still has the size of an
        // earlier request, as after a window resize.
        if (frame->width != width || frame->height != height || !frame->image) {
            manager->RecreateFrame(frame, width, height, swapchain->GetImageViewFormat(), *render_pass);
        }
        scheduler->RequestOutsideRenderPassOperationContext();
        // The scheduler's worker runs this later, so the handles, extent and colour are captured
        // by value.
        scheduler->Record([this, pass = *render_pass, framebuffer = *frame->framebuffer, extent = VkExtent2D{width, height},
                           colour](vk::CommandBuffer cmdbuf) {
            BeginRenderPass(cmdbuf, pass, framebuffer, extent);
            const VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                          VkClearValue{.color = {.float32 = {colour[0], colour[1], colour[2], colour[3]}}}};
            const VkClearRect rect{{{0, 0}, extent}, 0, 1};
            // Clearing inside the render pass fills the frame without needing a pipeline or a
            // shader.
            device->GetDispatchLoader().vkCmdClearAttachments(*cmdbuf, 1, &clear, 1, &rect);
            cmdbuf.EndRenderPass();
        });
        // Signals render_ready when the clear is done. The copy waits on it as well as on the
        // acquire semaphore, which are the two waits FailingSubmit looks for.
        scheduler->Flush(*frame->render_ready);
        manager->Present(frame);
        // Hands what is recorded to the worker at once; otherwise the present could sit in an
        // unsent batch.
        scheduler->DispatchWork();
    }

    VkBench::XWindow x_window;
    TestWindow window;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    vk::DebugUtilsMessenger messenger;
    vk::SurfaceKHR surface;
    std::optional<Device> device;
    std::optional<MemoryAllocator> allocator;
    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    std::optional<Swapchain> swapchain;
    vk::RenderPass render_pass;
    std::optional<PresentManager> manager;
};

TEST_F(PresentManagerTest, FramesFollowTheSwapchainUpToSeven) {
    const struct {
        u32 min, max;
        // Three images give three frames, but eight images give only seven, the upper limit.
        u64 images, frames;
    } cases[] = {{2, 3, 3, 3}, {7, 8, 8, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.images);
        TearDown();
        SetUp();
        // Must come after SetUp, which clears the faults, and before Start, which creates the
        // swapchain from these counts.
        g_faults.image_counts = {c.min, c.max};
        Start(false);
        EXPECT_EQ(swapchain->GetImageCount(), c.images);
        EXPECT_EQ(manager->NumFrames(), c.frames);
        PresentColour({0.0f, 1.0f, 0.0f, 1.0f});
    }
}

// The parameter is the async_presentation setting handed to Start.
class PresentModes : public PresentManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PresentModes, ThreeHundredFramesReachTheWindow) {
    Start(GetParam());
    if (GetParam()) {
        // The thread names itself once it runs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Without this wait the check below could look before the new thread has set its name.
        // After ten seconds the loop gives up and the check fails.
        while (!ThreadNamed("VulkanPresent") && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Checks both directions: the thread exists in asynchronous mode and is absent in synchronous
    // mode.
    EXPECT_EQ(ThreadNamed("VulkanPresent"), GetParam());
    for (int i = 0; i < 299; ++i) {
        // Alternates blue and magenta. Neither is the last frame's colour, so a stale picture
        // cannot pass the pixel check.
        PresentColour({i % 2 ? 1.0f : 0.0f, 0.0f, 1.0f, 1.0f});
    }
    // 255, 0, 128 in an UNORM swapchain.
    PresentColour({1.0f, 0.0f, 128.0f / 255.0f, 1.0f});
    // The frames reach the present thread from the scheduler's worker.
    ASSERT_TRUE(scheduler->Finish());
    // Must follow Finish: until the worker has handed over its frames, the present queue can look
    // empty too early.
    manager->WaitPresent();
    // 299 frames and the last one: exactly one copy each, with none dropped.
    EXPECT_EQ(g_faults.copies, 300);
    const auto pixel = ScreenPixel(kWidth / 2, kHeight / 2);
    ASSERT_TRUE(pixel);
    EXPECT_EQ(*pixel, (std::array<int, 3>{255, 0, 128}));
}

INSTANTIATE_TEST_SUITE_P(Presentation, PresentModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Asynchronous" : "Synchronous"; });

// A lower bound only: a loaded machine may take longer.
TEST_F(PresentManagerTest, PacingAt60HoldsTwentyFramesToAThirdOfASecond) {
    // Set after SetUp, which selects Target_Auto, and before the manager is built.
    Settings::values.frame_pacing_mode.SetValue(Settings::FramePacingMode::Target_60);
    Start(false);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        PresentColour({0.0f, 0.0f, 1.0f, 1.0f});
    }
    // Twenty frames at 60 a second take 333 ms, and the 19 gaps between them 317 ms, so 300 ms
    // leaves room for the first frame to go out at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    Settings::values.frame_pacing_mode.SetValue(Settings::FramePacingMode::Target_Auto);
}

TEST_F(PresentManagerTest, AResizeRecreatesTheSwapchain) {
    Start(false);
    PresentColour({0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(swapchain->GetExtent().width, kWidth);
    VkBench::ResizeXWindow(x_window, 400, 300);
    // The frame is drawn at the new size while the swapchain still has the old one; presenting it
    // has to bring the swapchain to 400x300. The mode is synchronous, so the extent can be read
    // straight afterwards.
    PresentColour({0.0f, 0.0f, 1.0f, 1.0f}, 400, 300);
    EXPECT_EQ(swapchain->GetExtent().width, 400u);
    EXPECT_EQ(swapchain->GetExtent().height, 300u);
    ASSERT_TRUE(scheduler->Finish());
    // This point lies outside the old 320x240 area, so blue here shows that the enlarged part is
    // really presented.
    const auto pixel = ScreenPixel(390, 290);
    ASSERT_TRUE(pixel);
    EXPECT_EQ(*pixel, (std::array<int, 3>{0, 0, 255}));
}

TEST_F(PresentManagerTest, ALostSurfaceIsRecovered) {
    Start(false);
    g_faults.surface_losses = 1;
    PresentColour({0.0f, 1.0f, 0.0f, 1.0f});
    ASSERT_TRUE(scheduler->Finish());
    // The lost acquire copies nothing and the retry copies once, so one loss costs neither a frame
    // nor a second copy.
    EXPECT_EQ(g_faults.copies, 1);
    EXPECT_EQ(VkBench::LinesContaining("Surface lost").size(), 1u);
    EXPECT_TRUE(VkBench::LinesContaining("Dropping").empty());
    VkBench::ClearCapturedLines();
    const auto pixel = ScreenPixel(kWidth / 2, kHeight / 2);
    ASSERT_TRUE(pixel);
    EXPECT_EQ(*pixel, (std::array<int, 3>{0, 255, 0}));
}

// Surface loss is retried three times on the same frame: three losses in a
// row still show it, a fourth drops it, and the next frame is shown.
TEST_F(PresentManagerTest, SurfaceLossIsRetriedThreeTimesThenTheFrameIsDropped) {
    const struct {
        int losses;
        int copies;
        size_t dropped;
    } cases[] = {{3, 1, 0}, {4, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.losses);
        TearDown();
        SetUp();
        Start(false);
        g_faults.surface_losses = c.losses;
        PresentColour({1.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_EQ(g_faults.copies, c.copies);
        // Three in both cases, because the line goes with a retry; the fourth loss is reported as
        // a dropped frame instead.
        EXPECT_EQ(VkBench::LinesContaining("Surface lost").size(), 3u);
        EXPECT_EQ(VkBench::LinesContaining("Dropping a frame").size(), c.dropped);
        // The losses are used up by now, so this frame must get through, which adds one copy to
        // either case.
        PresentColour({0.0f, 1.0f, 0.0f, 1.0f});
        ASSERT_TRUE(scheduler->Finish());
        EXPECT_EQ(g_faults.copies, c.copies + 1);
        VkBench::ClearCapturedLines();
        const auto pixel = ScreenPixel(kWidth / 2, kHeight / 2);
        ASSERT_TRUE(pixel);
        EXPECT_EQ(*pixel, (std::array<int, 3>{0, 255, 0}));
    }
}

// An acquire error the swapchain does not know acquired nothing: the frame
// is dropped without a copy waiting on the unsignalled semaphore.
TEST_F(PresentManagerTest, AFailedAcquirePresentsNothing) {
    // Limits the pool to three frames, so the four failures below also need a dropped frame to
    // come back: the fourth GetRenderFrame would otherwise block.
    g_faults.image_counts = {2, 3};
    Start(false);
    g_faults.acquire_errors = 4;
    for (int i = 0; i < 4; ++i) {
        PresentColour({1.0f, 0.0f, 0.0f, 1.0f});
    }
    // A copy here would wait on an acquire semaphore that nothing will ever signal.
    EXPECT_EQ(g_faults.copies, 0);
    PresentColour({0.0f, 1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(g_faults.copies, 1);
    // Four lines for four frames: unlike a lost surface, this error is not retried.
    EXPECT_EQ(VkBench::LinesContaining("vkAcquireNextImageKHR returned VK_ERROR_UNKNOWN").size(), 4u);
    EXPECT_EQ(VkBench::LinesContaining("Dropping a frame").size(), 4u);
    VkBench::ClearCapturedLines();
    const auto pixel = ScreenPixel(kWidth / 2, kHeight / 2);
    ASSERT_TRUE(pixel);
    EXPECT_EQ(*pixel, (std::array<int, 3>{0, 255, 255}));
}

// Every failed copy returns its frame: ten in a row on three frames would
// otherwise leave GetRenderFrame waiting for ever.
TEST_F(PresentManagerTest, FailedCopiesReturnTheirFrames) {
    for (const bool async_presentation : {false, true}) {
        SCOPED_TRACE(async_presentation);
        TearDown();
        SetUp();
        g_faults.image_counts = {2, 3};
        Start(async_presentation);
        // The test proves something only if the failures outnumber the frames, hence the hard
        // check on three.
        ASSERT_EQ(manager->NumFrames(), 3u);
        // Set before the first frame, as in asynchronous mode the present thread counts it down.
        g_faults.copy_failures = 10;
        for (int i = 0; i < 10; ++i) {
            PresentColour({1.0f, 0.0f, 0.0f, 1.0f});
        }
        // As many good frames as the pool holds, presented after the failures have run out.
        for (int i = 0; i < 3; ++i) {
            PresentColour({1.0f, 1.0f, 0.0f, 1.0f});
        }
        // The frames reach the present thread from the scheduler's worker.
        ASSERT_TRUE(scheduler->Finish());
        manager->WaitPresent();
        // Zero means that all ten refusals took place; together with ten drops, each refusal cost
        // exactly one frame.
        EXPECT_EQ(g_faults.copy_failures, 0);
        EXPECT_EQ(VkBench::LinesContaining("Dropping a frame").size(), 10u);
        VkBench::ClearCapturedLines();
        const auto pixel = ScreenPixel(kWidth / 2, kHeight / 2);
        ASSERT_TRUE(pixel);
        EXPECT_EQ(*pixel, (std::array<int, 3>{255, 255, 0}));
    }
}

// Frames the present thread has not taken yet when the manager goes are
// still shown: their fences were reset when they were taken, so leaving
// them would keep the destructor waiting for ever.
TEST_F(PresentManagerTest, QueuedFramesAreShownBeforeTheManagerGoes) {
    g_faults.image_counts = {2, 3};
    Start(true);
    // The first copy's acquire is still asleep when the others are queued.
    g_faults.acquire_delay = std::chrono::milliseconds(500);
    // Three frames use up the whole pool without blocking, and their acquires sleep for 1.5
    // seconds in total.
    for (int i = 0; i < 3; ++i) {
        PresentColour({0.0f, 0.0f, 1.0f, 1.0f});
    }
    // Makes sure the worker has queued the frames. WaitPresent is left out on purpose, since it
    // would empty the queue before the manager is destroyed.
    ASSERT_TRUE(scheduler->Finish());
    std::atomic<bool> gone{false};
    // Destruction runs on its own thread so that a hang can be noticed here; the atomic flag tells
    // when it has ended.
    std::thread destroy([&] {
        manager.reset();
        gone = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!gone && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
        ADD_FAILURE() << "the present manager still waits for its frames after 60 s";
        // A stuck thread cannot be joined, and destroying it unjoined would call std::terminate.
        // Leaving at once skips the destructors and still reports failure through the exit code.
        std::_Exit(1);
    }
    // Joining first makes the present thread's last count visible here. TearDown then finds the
    // manager already empty, and its reset does nothing.
    destroy.join();
    EXPECT_EQ(g_faults.copies, 3);
}

} // namespace present_manager_test
