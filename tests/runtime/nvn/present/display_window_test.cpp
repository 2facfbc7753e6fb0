// The display in a real window: each case starts an X server of its own
// with the screen size it needs, opens the runtime's window borderless over
// the whole screen in a child, presents NVN textures on lavapipe with the
// validation layers, and reads the screen back with ImageMagick's import.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "../child_checks.h"
#include "frontend/overlay.h"
#include "frontend/window.h"
#include "../gpu.h"
#include "nvn/present/display.h"
#include "nvn/ui_target.h"
#include "nvn/vk_core.h"
#include "../recording.h"
#include "../window_ring.h"

namespace display_window_test {

using nvn_test::Acquire;
using nvn_test::ClearTo;
using nvn_test::InChild;
using nvn_test::MakeRing;
using nvn_test::Present;
using nvn_test::Ring;

// An Xvfb on a display number it picks itself, answering clients; stopped
// with the object. A server that does not answer (its number taken by
// another server at the same moment) is kept until the end, so that the
// next one picks another number.
class OwnX {
public:
    OwnX(uint32_t width, uint32_t height) {
        for (int attempt = 0; attempt < 4 && display_.empty(); ++attempt) {
            std::string display = Start(width, height);
            const std::string probe = "xdpyinfo -display " + display + " > /dev/null 2>&1";
            for (int i = 0; i < 50 && !display.empty(); ++i) {
                if (std::system(probe.c_str()) == 0) {
                    display_ = display;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
    ~OwnX() {
        for (const pid_t pid : pids_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    OwnX(const OwnX&) = delete;
    OwnX& operator=(const OwnX&) = delete;

    const std::string& Display() const { return display_; }

private:
    std::string Start(uint32_t width, uint32_t height) {
        int fds[2];
        if (pipe(fds) != 0) return "";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pids_.push_back(pid);
        const std::string number = ReadLine(fds[0]);
        close(fds[0]);
        return number.empty() ? "" : ":" + number;
    }

    // The server writes its number and the newline in two writes, and dies
    // when the second meets a closed pipe: its number then goes to the next
    // test's server while this test goes on with it. So the pipe stays open
    // until the whole line has come.
    static std::string ReadLine(int fd) {
        std::string line;
        char c = 0;
        while (line.size() < 16) {
            const ssize_t got = read(fd, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n') break;
            line += c;
        }
        return c == '\n' ? line : "";
    }

    std::vector<pid_t> pids_;
    std::string display_;
};

// The screen's RGB bytes, row after row, as import reads the root window.
std::vector<uint8_t> Screenshot(const std::string& display, const std::string& path) {
    const std::string command = "import -display " + display + " -window root -depth 8 rgb:" + path;
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Screen {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> rgb;

    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[3 * (uint64_t{y} * width + x)]; }
    bool Is(uint32_t x, uint32_t y, const std::array<uint8_t, 3>& colour) const {
        const uint8_t* p = At(x, y);
        return p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
    }
};

constexpr std::array<uint8_t, 3> kBlack = {0, 0, 0};
constexpr std::array<uint8_t, 3> kColour = {200, 40, 120};

// Takes screenshots until one is whole and `ready` holds for it, for up to
// 10 s: on a loaded machine import sometimes fails to write its file, and
// the last present may reach the screen late.
bool ShotWhenReady(const std::string& display, const std::string& path, uint32_t width, uint32_t height,
                   const std::function<bool(const Screen&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Screen screen{width, height, Screenshot(display, path)};
        if (screen.rgb.size() == uint64_t{width} * height * 3 && (!ready || ready(screen))) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Runs `body` in a child with the runtime's window open borderless over a
// width x height screen of its own X server, then the screenshot taken
// after it (empty when `shot` is false; the first whole one for which
// `ready` holds, when given) and the child's run.
std::pair<Screen, nvn_test::ChildRun> InWindow(uint32_t width, uint32_t height, const std::function<void()>& body,
                                               bool shot = true,
                                               const std::function<bool(const Screen&)>& ready = nullptr) {
    OwnX x(width, height);
    const std::string path = std::filesystem::temp_directory_path() / ("display_" + std::to_string(getpid()) + ".rgb");
    const auto run = InChild([&] {
        rt::env::Set("DISPLAY", x.Display());
        std::fprintf(stderr, "X server %s\n", x.Display().c_str());
        rt::env::Set("RT_HEADLESS", "0");
        rt::env::Set("RT_WINDOW", "borderless");
        rt::env::Set("RT_WINDOW_SIZE", std::to_string(width) + "x" + std::to_string(height));
        rt::env::Set("RT_FPS", "uncapped");
        rt::window::Open();
        nvn_test::ValidatedCore();
        body();
        nvn_test::ReportValidation();
        if (shot) NVN_CHILD_CHECK(ShotWhenReady(x.Display(), path, width, height, ready));
        std::fprintf(stderr, "child done\n");
    });
    Screen screen{width, height, {}};
    if (shot) {
        std::ifstream in(path, std::ios::binary);
        screen.rgb.assign(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(path);
    }
    return {screen, run};
}

// Presents `frames` frames of a ring of two textures (1280 x 720 unless
// given) in `format` cleared to kColour.
void PresentTextures(uint32_t format, int frames, uint32_t width = 1280, uint32_t height = 720) {
    const Ring ring = MakeRing(2, 0, format, 0, width, height);
    for (int n = 0; n < frames; ++n) {
        const int32_t index = Acquire(ring);
        ClearTo(ring, index, kColour[0], kColour[1], kColour[2]);
        Present(ring, index);
    }
    nvn_test::Call("nvnQueueFinish", {ring.queue});
}

size_t CountContaining(const nvn_test::ChildRun& run, const std::string& text) {
    size_t count = 0;
    for (const auto& line : run.lines) count += line.find(text) != std::string::npos;
    return count;
}

class DisplayWindow : public nvn_test::LayerOnLavapipe {
protected:
    void SetUp() override {
        LayerOnLavapipe::SetUp();
        if (std::system("command -v Xvfb > /dev/null && command -v import > /dev/null") != 0) {
            GTEST_SKIP() << "Xvfb or ImageMagick's import is missing";
        }
    }
};

// The presented texture has reached the middle of the screen.
bool ShowsTheColour(const Screen& screen) { return screen.Is(screen.width / 2, screen.height / 2, kColour); }

// Letterboxing: bars above and below in a taller window, left and right in
// a wider one; the texture's colour between them. The first present of a
// UNORM texture makes a B8G8R8A8_UNORM swapchain.
TEST_F(DisplayWindow, LetterboxedIntoTheWholeWindow) {
    {
        const auto [screen, run] = InWindow(1920, 1200, [] { PresentTextures(37, 3); }, true, ShowsTheColour);
        nvn_test::ExpectChildPassed(run);
        EXPECT_EQ(CountContaining(run, "nvn: window swapchain 1920x1200, format 44, colour space 0, "), 1u)
            << run.Text();
        ASSERT_EQ(screen.rgb.size(), 1920u * 1200 * 3);
        for (const uint32_t x : {0u, 960u, 1919u}) {
            for (const uint32_t y : {0u, 59u, 1140u, 1199u}) EXPECT_TRUE(screen.Is(x, y, kBlack)) << x << "," << y;
            for (const uint32_t y : {60u, 600u, 1139u}) EXPECT_TRUE(screen.Is(x, y, kColour)) << x << "," << y;
        }
    }
    {
        const auto [screen, run] = InWindow(2560, 1080, [] { PresentTextures(37, 3); }, true, ShowsTheColour);
        nvn_test::ExpectChildPassed(run);
        ASSERT_EQ(screen.rgb.size(), 2560u * 1080 * 3);
        for (const uint32_t y : {0u, 540u, 1079u}) {
            for (const uint32_t x : {0u, 319u, 2240u, 2559u}) EXPECT_TRUE(screen.Is(x, y, kBlack)) << x << "," << y;
            for (const uint32_t x : {320u, 1280u, 2239u}) EXPECT_TRUE(screen.Is(x, y, kColour)) << x << "," << y;
        }
    }
}

// An sRGB texture makes an sRGB swapchain (format 50); a UNORM one after it
// a new UNORM swapchain; the start screen's pass after that keeps UNORM,
// and the first game present after EndUi makes a new swapchain.
TEST_F(DisplayWindow, SwapchainFormatsFollowTheTextureAndTheStartScreen) {
    const auto [screen, run] = InWindow(1280, 720, [] {
        PresentTextures(56, 2, 64, 64);
        PresentTextures(37, 2, 64, 64);
        VkRenderPass pass = VK_NULL_HANDLE;
        uint32_t images = 0;
        VkFormat format = VK_FORMAT_UNDEFINED;
        NVN_CHILD_CHECK(rt::nvn::UiTarget(&pass, &images, &format));
        NVN_CHILD_CHECK(format == VK_FORMAT_B8G8R8A8_UNORM);
        VkExtent2D extent{};
        NVN_CHILD_CHECK(rt::nvn::ShowUi([](VkCommandBuffer) {}, &extent));
        NVN_CHILD_CHECK(extent.width == 1280 && extent.height == 720);
        rt::nvn::EndUi();
        PresentTextures(37, 2, 64, 64);
    }, false);
    nvn_test::ExpectChildPassed(run);
    std::vector<std::string> swapchains;
    for (const auto& line : run.lines) {
        if (line.starts_with("[rt] nvn: window swapchain ")) swapchains.push_back(line);
    }
    ASSERT_EQ(swapchains.size(), 3u) << run.Text();
    EXPECT_TRUE(swapchains[0].starts_with("[rt] nvn: window swapchain 1280x720, format 50, colour space 0, "))
        << swapchains[0];
    EXPECT_TRUE(swapchains[1].starts_with("[rt] nvn: window swapchain 1280x720, format 44, colour space 0, "))
        << swapchains[1];
    EXPECT_EQ(swapchains[2], swapchains[1]);
}

// The overlay box lands at the letterbox origin plus (16, 16) with the
// box's own pixels (alpha dropped, red and blue in the swapchain's order);
// in a window too narrow for it there is none.
TEST_F(DisplayWindow, TheOverlayBoxAtTheLetterboxOrigin) {
    const std::string box_path =
        std::filesystem::temp_directory_path() / ("display_box_" + std::to_string(getpid()) + ".rgba");
    const auto [screen, run] = InWindow(1920, 1200, [&] {
        rt::env::Set("RT_OVERLAY", "1");
        PresentTextures(37, 2);
        const auto box = rt::overlay::CurrentBox();
        NVN_CHILD_CHECK(box.has_value());
        if (box) std::ofstream(box_path, std::ios::binary).write(reinterpret_cast<const char*>(box->pixels.data()),
                                                                  static_cast<std::streamsize>(box->pixels.size()));
    });
    nvn_test::ExpectChildPassed(run);
    ASSERT_EQ(screen.rgb.size(), 1920u * 1200 * 3);
    std::ifstream in(box_path, std::ios::binary);
    const std::vector<uint8_t> box(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(box_path);
    ASSERT_EQ(box.size(), 384u * 64 * 4);
    size_t differing = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 384; ++x) {
            const uint8_t* want = &box[4 * (y * 384 + x)];
            const uint8_t* got = screen.At(16 + x, 76 + y);
            differing += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(screen.Is(15, 76, kColour));
    EXPECT_TRUE(screen.Is(16 + 384, 76, kColour));

    const auto [narrow, narrow_run] = InWindow(399, 300, [] {
        rt::env::Set("RT_OVERLAY", "1");
        PresentTextures(37, 2);
    });
    nvn_test::ExpectChildPassed(narrow_run);
    ASSERT_EQ(narrow.rgb.size(), 399u * 300 * 3);
    // 1280 x 720 in 399 x 300: 399 x 224 at y = 38; no box anywhere in it.
    for (uint32_t y = 38; y < 38 + 224; y += 7) {
        for (uint32_t x = 0; x < 399; x += 5) ASSERT_TRUE(narrow.Is(x, y, kColour)) << x << "," << y;
    }
}

PFN_vkAcquireNextImageKHR g_real_acquire = nullptr;
uint32_t g_presents = 0;
PFN_vkQueuePresentKHR g_real_present = nullptr;

// An acquire that fails with -4 stops the display for the rest of the run;
// the game goes on.
TEST_F(DisplayWindow, AFailedAcquireLeavesTheWindowAsItIs) {
    const auto [screen, run] = InWindow(640, 480, [] {
        auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
        g_real_present = dispatch.vkQueuePresentKHR;
        dispatch.vkQueuePresentKHR = [](VkQueue queue, const VkPresentInfoKHR* info) {
            ++g_presents;
            return g_real_present(queue, info);
        };
        PresentTextures(37, 2, 64, 64);
        NVN_CHILD_CHECK(g_presents == 2);
        dispatch.vkAcquireNextImageKHR = [](VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t*) {
            return VK_ERROR_DEVICE_LOST;
        };
        PresentTextures(37, 3, 64, 64);
        NVN_CHILD_CHECK(g_presents == 2);
    }, false);
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: window: vkAcquireNextImageKHR failed (VkResult -4); the window stays "
                                    "as it is"),
              1u)
        << run.Text();
}

// A surface that offers no format makes no swapchain, told once; presents
// go on without a picture.
TEST_F(DisplayWindow, ASurfaceWithoutFormatsMakesNoSwapchain) {
    const auto [screen, run] = InWindow(640, 480, [] {
        rt::nvn::Vk().dld.vkGetPhysicalDeviceSurfaceFormatsKHR = [](VkPhysicalDevice, VkSurfaceKHR, uint32_t* count,
                                                                    VkSurfaceFormatKHR*) {
            *count = 0;
            return VK_SUCCESS;
        };
        PresentTextures(37, 3, 64, 64);
    }, false);
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: window: the surface offers no format: no swapchain (logged once)"), 1u)
        << run.Text();
    EXPECT_EQ(CountContaining(run, "nvn: window swapchain"), 0u) << run.Text();
}

} // namespace display_window_test
