// NVN windows on lavapipe without a window surface (children: the core and
// the process-wide frame state are made once per process): the builder's
// bytes, the window's checks, pacing on an injected steady clock, the
// frame-rate option, F9 and RT_CAPTURE captures decoded with stb_image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>

#include "../child_checks.h"
#include "frontend/capture.h"
#include "frontend/input.h"
#include "frontend/sdl_layer.h"
#include "nvn/vk_core.h"
#include "../gpu.h"
#include "nvn/commands/draw_log.h"
#include "nvn/nvn.h"
#include "nvn/object.h"
#include "nvn/pipelines/pipeline_cache_file.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/ui_target.h"
#include "nvn/present/window.h"
#include "../recording.h"
#include "../window_ring.h"

namespace window_test {

using namespace rt::nvn;
using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::Int;
using nvn_test::Ring;
using nvn_test::MakeRing;
using nvn_test::Builder;
using nvn_test::Acquire;
using nvn_test::Present;
using nvn_test::ClearTo;

// The steady clock of the pacing, moved only by the test and by sleeps.
struct FakeClock {
    int64_t now = 5'000'000'000;
    int64_t slept = 0;
};
FakeClock& Fake() {
    static FakeClock clock;
    return clock;
}
void UseFakeClock() {
    SetPacingClock({[] { return Fake().now; },
                    [](int64_t until) {
                        if (until <= Fake().now) return;
                        Fake().slept += until - Fake().now;
                        Fake().now = until;
                    }});
}

class Windows : public nvn_test::LayerOnLavapipe {
protected:
    static void ExpectFatal(const std::function<void()>& body, const std::string& line) {
        const auto run = InChild(body);
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_EQ(run.CountStartingWith("[rt] FATAL: " + line), 1u) << line << "\n" << run.Text();
    }
};

// Every setter changes its field of the 40 bytes; the getters read them;
// a texture index just outside the count answers 0.
TEST_F(Windows, BuilderBytesAndGetters) {
    const auto run = InChild([] {
        const uint64_t builder = Alloc(64);
        nvn_test::PutBytes(builder, std::vector<uint8_t>(64, 0xee));
        Call("nvnWindowBuilderSetDevice", {builder, 0x1122334455667788});
        Call("nvnWindowBuilderSetDefaults", {builder});
        NVN_CHILD_CHECK(nvn_test::Read<uint64_t>(builder) == 0x1122334455667788); // the device stays
        std::vector<uint8_t> bytes = nvn_test::Bytes(builder, 48);
        bool zeroed = true;
        for (size_t i = 8; i < 40; ++i) zeroed &= bytes[i] == 0;
        NVN_CHILD_CHECK(zeroed);
        NVN_CHILD_CHECK(bytes[40] == 0xee); // beyond the 40 bytes the layer uses
        const uint64_t array = Alloc(16);
        nvn_test::Write<uint64_t>(array, 0xaaa0);
        nvn_test::Write<uint64_t>(array + 8, 0xbbb0);
        Call("nvnWindowBuilderSetTextures", {builder, 2, array});
        Call("nvnWindowBuilderSetNativeWindow", {builder, 0x77});
        Call("nvnWindowBuilderSetPresentInterval", {builder, 2});
        Call("nvnWindowBuilderSetNumActiveTextures", {builder, 1});
        NVN_CHILD_CHECK(nvn_test::Read<uint64_t>(builder + 8) == array);
        NVN_CHILD_CHECK(nvn_test::Read<uint64_t>(builder + 16) == 0x77);
        NVN_CHILD_CHECK(nvn_test::Read<int32_t>(builder + 24) == 2);
        NVN_CHILD_CHECK(nvn_test::Read<int32_t>(builder + 28) == 1);
        NVN_CHILD_CHECK(nvn_test::Read<int32_t>(builder + 32) == 1); // interval minus one
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetDevice", {builder}) == 0x1122334455667788);
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetNumTextures", {builder}) == 2);
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetPresentInterval", {builder}) == 2);
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetNumActiveTextures", {builder}) == 1);
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetNativeWindow", {builder}) == 0x77);
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetTexture", {builder, 1}) == 0xbbb0);
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetTexture", {builder, 2}) == 0);
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetTexture", {builder, Int(-1)}) == 0);
        // Zeroed memory means interval 1.
        Call("nvnWindowBuilderSetDefaults", {builder});
        NVN_CHILD_CHECK(Call("nvnWindowBuilderGetPresentInterval", {builder}) == 1);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

// 2 and 16 textures make a window; 1 and 17 stop the run; the window's
// getters, a changed interval logged, a negative one fatal, finalize.
TEST_F(Windows, TextureCountsIntervalsAndFinalize) {
    const auto run = InChild([] {
        const Ring two = MakeRing(2, 3);
        NVN_CHILD_CHECK(Call("nvnWindowGetNumTextures", {two.window}) == 2);
        NVN_CHILD_CHECK(Call("nvnWindowGetPresentInterval", {two.window}) == 3);
        Call("nvnWindowSetPresentInterval", {two.window, 3});
        Call("nvnWindowSetPresentInterval", {two.window, 0});
        NVN_CHILD_CHECK(Call("nvnWindowGetPresentInterval", {two.window}) == 0);
        std::vector<uint64_t> many(16, two.textures[0]);
        const uint64_t window = Alloc(384);
        NVN_CHILD_CHECK(Call("nvnWindowInitialize", {window, Builder(two.device, many, 1, 0)}) == 1);
        NVN_CHILD_CHECK(Call("nvnWindowGetNumTextures", {window}) == 16);
        Call("nvnWindowFinalize", {window});
        NVN_CHILD_CHECK(FindObject(window, Type::window) == nullptr);
        NVN_CHILD_CHECK(nvn_test::Read<uint32_t>(window + 4) == 13);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn window: present interval 3 -> 0 (guest return address 0x"), 1u)
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn window: present interval 3 -> 3"), 0u) << run.Text();
    for (const int32_t count : {1, 17, -2}) {
        ExpectFatal(
            [count] {
                const Ring ring = MakeRing(2);
                const uint64_t builder = Builder(ring.device, ring.textures, 1, 0);
                Call("nvnWindowBuilderSetTextures", {builder, Int(count), ring.textures[0]});
                Call("nvnWindowInitialize", {Alloc(384), builder});
            },
            "nvn: nvnWindowInitialize with " + std::to_string(count) + " textures (the layer handles 2 to 16)");
    }
    ExpectFatal([] { Call("nvnWindowSetPresentInterval", {MakeRing(2).window, Int(-1)}); },
                "nvn: nvnWindowSetPresentInterval(-1)");
}

// The game's misuse of acquire and present stops the run.
TEST_F(Windows, AcquireAndPresentMisuse) {
    ExpectFatal(
        [] {
            const Ring ring = MakeRing(2, 1, 37, 1);
            Present(ring, Acquire(ring));
            Acquire(ring);
        },
        "nvn: nvnWindowAcquireTexture: texture 0 is still on the screen (one active texture?)");
    ExpectFatal(
        [] {
            const Ring ring = MakeRing(2);
            Acquire(ring);
            Present(ring, 1);
        },
        "nvn: nvnQueuePresentTexture of texture 1, which is not acquired");
    ExpectFatal(
        [] {
            const Ring ring = MakeRing(2);
            Acquire(ring);
            Present(ring, 2);
        },
        "nvn: nvnQueuePresentTexture of texture 2, which is not acquired");
    ExpectFatal(
        [] {
            const Ring ring = MakeRing(3, 1, 37, 1);
            Acquire(ring);
            Acquire(ring);
        },
        "nvn: nvnWindowAcquireTexture: texture 0 is acquired and not presented");
}

TEST(WindowPacing, OnScreenTimesLieOnTheGrid) {
    constexpr int64_t F = kFrameNs;
    struct Case {
        int64_t base, target, now;
        int32_t interval;
        int64_t expected;
    } cases[] = {
        {0, 0, 0, 1, F},                      // first present: one step after the anchor
        {0, F, F + 5'000'000, 1, 2 * F},      // early: one interval after the last
        {0, F, F + 5'000'000, 2, 3 * F},      // interval 2: two steps
        {0, F, 3 * F + 1, 1, 4 * F},          // late: the next grid point after now
        {0, F, 3 * F, 1, 3 * F},              // exactly on a grid point
        {100, 100 + F, 100 + F + 1, 1, 100 + 2 * F},
        {0, F, 7 * F + 3, 0, 7 * F + 3},      // interval 0: now
        {0, F, 7 * F + 3, -1, 7 * F + 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnScreenTime(c.base, c.target, c.now, c.interval), c.expected)
            << c.base << " " << c.target << " " << c.now << " " << c.interval;
    }
}

// A game presenting every 5 ms on an injected clock: each present lands
// `steps` grid points after the previous one, and acquires sleep (or, for
// interval 0, never do).
TEST_F(Windows, PacingOnAnInjectedClock) {
    struct Case {
        const char* fps;
        const char* cap;
        int32_t game_interval;
        int64_t steps;
    } cases[] = {
        {"60", nullptr, 1, 1}, {"30", nullptr, 1, 2}, {"uncapped", nullptr, 1, 0},
        {nullptr, "1", 2, 1},  // the game's interval lowered to RT_PRESENT_INTERVAL
        {nullptr, "5", 2, 2},
    };
    for (const Case& c : cases) {
        const auto run = InChild([c] {
            if (c.fps) setenv("RT_FPS", c.fps, 1);
            if (c.cap) setenv("RT_PRESENT_INTERVAL", c.cap, 1);
            UseFakeClock();
            const Ring ring = MakeRing(3, c.game_interval);
            Window* window = As<Window>(ring.window, Type::window);
            int64_t base = 0;
            bool on_grid = true;
            for (int64_t k = 1; k <= 30; ++k) {
                const int32_t index = Acquire(ring);
                Fake().now += 5'000'000;
                const int64_t now = Fake().now;
                Present(ring, index);
                if (k == 1) base = window->base;
                const int64_t expected = c.steps == 0 ? now : base + k * c.steps * kFrameNs;
                if (window->target != expected) {
                    std::fprintf(stderr, "present %lld on screen at +%lld, expected +%lld\n",
                                 static_cast<long long>(k), static_cast<long long>(window->target - base),
                                 static_cast<long long>(expected - base));
                    on_grid = false;
                }
            }
            NVN_CHILD_CHECK(on_grid);
            NVN_CHILD_CHECK((Fake().slept == 0) == (c.steps == 0));
            // Settled: one present per interval, so the run took 30 intervals.
            if (c.steps != 0) NVN_CHILD_CHECK(Fake().now - base <= (30 * c.steps + 1) * kFrameNs);
            std::fprintf(stderr, "child done\n");
        });
        nvn_test::ExpectChildPassed(run);
        if (c.fps) {
            EXPECT_TRUE(run.Has(std::string("[rt] nvn window: frame rate ") + c.fps + " (RT_FPS)")) << run.Text();
        }
        if (c.cap) {
            EXPECT_TRUE(run.Has(std::string("[rt] nvn window: present interval at most ") + c.cap +
                                " (RT_PRESENT_INTERVAL)"))
                << run.Text();
        }
    }
}

void PressKey(rt::sdl::Key key) {
    rt::sdl::Event press;
    press.type = rt::sdl::EventType::KeyDown;
    press.key = key;
    rt::input::OnEvent(press);
}

// RT_FPS: unset is 30, and F8 cycles 60, uncapped, 30 from there; an
// unknown value stops the run with its own message.
TEST_F(Windows, TheFrameRateOption) {
    const auto unset = InChild([] {
        unsetenv("RT_FPS");
        setenv("RT_DEBUG", "on", 1);
        UseFakeClock();
        const Ring ring = MakeRing(2);
        Window* window = As<Window>(ring.window, Type::window);
        Present(ring, Acquire(ring));
        for (const int64_t steps : {1, 0, 2}) {
            PressKey(rt::sdl::Key::F8);
            const int64_t before = window->target;
            Present(ring, Acquire(ring));
            const int64_t now = Fake().now;
            NVN_CHILD_CHECK(window->target == (steps == 0 ? now : before + steps * kFrameNs));
        }
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(unset);
    EXPECT_TRUE(unset.Has("[rt] nvn window: frame rate 30 (RT_FPS)")) << unset.Text();
    size_t at = 0;
    for (const char* rate : {"60", "uncapped", "30"}) {
        while (at < unset.lines.size() && !(unset.lines[at].starts_with("[rt] nvn window: F8 (t=") &&
                                            unset.lines[at].ends_with(std::string("): frame rate ") + rate))) {
            ++at;
        }
        EXPECT_LT(at, unset.lines.size()) << rate << "\n" << unset.Text();
    }
    ExpectFatal(
        [] {
            setenv("RT_FPS", "45", 1);
            const Ring ring = MakeRing(2);
            Present(ring, Acquire(ring));
        },
        "RT_FPS=45: expected 30, 60 or uncapped");
    ExpectFatal(
        [] {
            unsetenv("RT_FPS");
            setenv("RT_PRESENT_INTERVAL", "-1", 1);
            const Ring ring = MakeRing(2);
            Present(ring, Acquire(ring));
        },
        "RT_PRESENT_INTERVAL=-1: expected 0 or more");
}

TEST(WindowCaptures, FrameListsAndFormats) {
    EXPECT_EQ(CaptureFrames("5,,7"), (std::set<uint64_t>{5, 7}));
    EXPECT_EQ(CaptureFrames(" 10, 20x,"), (std::set<uint64_t>{10, 20}));
    EXPECT_EQ(CaptureFrames(""), (std::set<uint64_t>{}));
    EXPECT_EQ(CaptureFrames("a,3"), (std::set<uint64_t>{3}));
    for (const uint32_t rgba : {37u, 55u, 56u, 109u}) EXPECT_EQ(CaptureSwap(rgba), std::optional<bool>(true));
    for (const uint32_t bgra : {153u, 154u, 155u, 156u}) EXPECT_EQ(CaptureSwap(bgra), std::optional<bool>(false));
    for (const uint32_t other : {36u, 38u, 41u, 152u, 157u}) EXPECT_EQ(CaptureSwap(other), std::nullopt);
}

// The colour of present n in the capture tests.
std::array<uint8_t, 3> ColourOf(uint64_t n) {
    return {static_cast<uint8_t>(n * 20), static_cast<uint8_t>(255 - n * 7), static_cast<uint8_t>(n * 3 + 1)};
}

// Presents `frames` frames of a ring in `format`, each cleared to its
// colour (`before` runs ahead of each present with its number); then, with
// the device idle, one more present polls the downloads still pending and
// the capture writers are waited for.
void PresentColours(uint32_t format, uint64_t frames, const std::function<void(uint64_t)>& before = {}) {
    UseFakeClock();
    const Ring ring = MakeRing(3, 1, format);
    for (uint64_t n = 1; n <= frames + 1; ++n) {
        const int32_t index = Acquire(ring);
        const auto colour = ColourOf(n);
        ClearTo(ring, index, colour[0], colour[1], colour[2]);
        if (n == frames + 1) {
            Call("nvnQueueFinish", {ring.queue});
            std::lock_guard lock(QueueLock());
            Vk().device->GetDispatchLoader().vkDeviceWaitIdle(*Vk().device->GetLogical());
        }
        if (before) before(n);
        Present(ring, index);
    }
    rt::FinishCaptures();
}

// Whether frame_<n>.png in `folder` is 64 x 64 of frame n's colour
// (decoded by stb_image).
bool PngHasColour(const std::string& folder, uint64_t n) {
    const std::string path = folder + "/frame_" + std::to_string(n) + ".png";
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (pixels == nullptr) return false;
    const auto colour = ColourOf(n);
    bool same = w == 64 && h == 64;
    for (int i = 0; same && i < w * h; ++i) {
        same = pixels[4 * i] == colour[0] && pixels[4 * i + 1] == colour[1] && pixels[4 * i + 2] == colour[2];
        if (!same) {
            std::fprintf(stderr, "%s: pixel %d is %u %u %u, not %u %u %u\n", path.c_str(), i, pixels[4 * i],
                         pixels[4 * i + 1], pixels[4 * i + 2], colour[0], colour[1], colour[2]);
        }
    }
    stbi_image_free(pixels);
    return same;
}

std::string ScratchFolder(const char* name) {
    const auto folder = std::filesystem::temp_directory_path() / (std::string("window_test_") + name + "_" +
                                                                 std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    return folder.string();
}

// RT_CAPTURE=5,,7 writes frame_5.png and frame_7.png (and no other) in
// RT_OUTPUT_DIR, each the texture's colour, for an RGBA and a BGRA format.
TEST_F(Windows, CapturesLandInTheOutputFolder) {
    for (const uint32_t format : {37u, 153u}) {
        const std::string folder = ScratchFolder("capture");
        const auto run = InChild([&] {
            setenv("RT_CAPTURE", "5,,7", 1);
            setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
            PresentColours(format, 9);
            std::fprintf(stderr, "child done\n");
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_TRUE(PngHasColour(folder, 5)) << format << "\n" << run.Text();
        EXPECT_TRUE(PngHasColour(folder, 7)) << format << "\n" << run.Text();
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            files += entry.path().filename().string().starts_with("frame_");
        }
        EXPECT_EQ(files, 2u) << format;
        EXPECT_EQ(run.CountStartingWith("[rt] nvn: frame 5 (t="), 1u) << run.Text();
        std::filesystem::remove_all(folder);
    }
}

// Download fences answer "not ready" while this is set.
std::atomic<bool> g_hold_downloads{false};
PFN_vkGetFenceStatus g_real_fence_status = nullptr;
VkResult VKAPI_CALL HeldFenceStatus(VkDevice device, VkFence fence) {
    return g_hold_downloads ? VK_NOT_READY : g_real_fence_status(device, fence);
}

// A flag press captures its frame; the flag's poll window (120 presents)
// ends while the download is still pending, and the capture is written
// anyway on a later present: pending captures are polled while any is.
TEST_F(Windows, APendingCaptureIsPolledUntilWritten) {
    const std::string folder = ScratchFolder("pending");
    const auto run = InChild([&] {
        setenv("RT_DEBUG", "on", 1);
        setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
        unsetenv("RT_CAPTURE");
        auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader());
        g_real_fence_status = dispatch.vkGetFenceStatus;
        dispatch.vkGetFenceStatus = HeldFenceStatus;
        PresentColours(37, 140, [](uint64_t n) {
            if (n == 3) {
                PressKey(rt::sdl::Key::F7);
                g_hold_downloads = true;
            }
            if (n == 130) g_hold_downloads = false; // past the flag's window (frames 3 to 123)
        });
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] FLAG 1 (t="), 1u) << run.Text();
    EXPECT_TRUE(PngHasColour(folder, 3)) << run.Text();
    std::filesystem::remove_all(folder);
}

// RT_NVN_F9_AT=0x10: the F9 window opens at present 16, logs frames 17-19
// and captures them; the draw-log frame ends at 0 after frame 19.
TEST_F(Windows, F9AtAPresentCapturesTheNextThreeFrames) {
    const std::string folder = ScratchFolder("f9");
    const auto run = InChild([&] {
        setenv("RT_NVN_F9_AT", "0x10", 1);
        setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
        PresentColours(37, 22);
        NVN_CHILD_CHECK(DrawLogFrame() == 0);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: F9 (t="), 1u) << run.Text();
    bool told = false;
    for (const auto& line : run.lines) {
        told |= line.starts_with("[rt] nvn: F9 (t=") &&
                line.ends_with("): logging the draws of frames 17-19 and capturing them");
    }
    EXPECT_TRUE(told) << run.Text();
    for (uint64_t n = 16; n <= 20; ++n) {
        EXPECT_EQ(PngHasColour(folder, n), n >= 17 && n <= 19) << n << "\n" << run.Text();
    }
    std::filesystem::remove_all(folder);
}

// A 16-bit float texture with a capture requested is told and presented.
TEST_F(Windows, AFloatTextureIsNotCaptured) {
    const std::string folder = ScratchFolder("float");
    const auto run = InChild([&] {
        setenv("RT_CAPTURE", "2", 1);
        setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
        UseFakeClock();
        const Ring ring = MakeRing(2, 1, 41);
        for (int n = 0; n < 3; ++n) Present(ring, Acquire(ring));
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("[rt] nvn: frame 2: no capture of format 0x29")) << run.Text();
    EXPECT_FALSE(std::filesystem::exists(folder + "/frame_2.png"));
    std::filesystem::remove_all(folder);
}

// The pipeline cache's policy clock: the steady clock moved on by the test.
std::atomic<int64_t> g_cache_ahead_ns{0};
int64_t CacheClock() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           g_cache_ahead_ns;
}

// Presents write the pipeline cache at quiet moments only: a present after
// 16 new pipelines, 300 s after the last write and 60 s after the newest
// pipeline writes the file (the device's header); presents without new
// pipelines, with fewer, too soon or once the file is kept do not.
TEST_F(Windows, PresentsWriteThePipelineCacheAtQuietMoments) {
    constexpr int64_t kSecond = 1'000'000'000;
    struct Step {
        const char* what;
        int64_t ahead_s;     // the clock moves on this much first
        uint64_t new_pipelines;
        int64_t newest_ago_s; // -1: the newest pipeline stays where it is
        bool keep;
        bool writes;
    };
    static constexpr Step kSteps[] = {
        {"300 s on, no new pipelines", 301, 0, -1, false, false},
        {"15 new", 0, 15, -1, false, false},
        {"16 new", 0, 1, -1, false, true},
        {"16 more, 100 s after the write", 100, 16, -1, false, false},
        {"301 s after the write, the newest 30 s ago", 201, 0, 30, false, false},
        {"the newest 61 s ago", 31, 0, -1, false, true},
        {"16 more, 400 s on, the file kept", 400, 16, -1, true, false},
    };
    const std::string folder = ScratchFolder("vkpc");
    const std::string file = folder + "/0000000000000000.nvn.vkpc";
    const auto run = InChild([&] {
        setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
        SetPipelineCacheClock(CacheClock);
        UseFakeClock();
        const Ring ring = MakeRing(2);
        (void)DiskCache();
        for (const Step& step : kSteps) {
            g_cache_ahead_ns += step.ahead_s * kSecond;
            TheDisk().made += step.new_pipelines;
            if (step.newest_ago_s >= 0) TheDisk().newest = CacheClock() - step.newest_ago_s * kSecond;
            if (step.keep) KeepPipelineCacheFile();
            std::filesystem::remove(file);
            Present(ring, Acquire(ring));
            bool written = std::filesystem::exists(file);
            for (int i = 0; step.writes && !written && i < 2000; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                written = std::filesystem::exists(file);
            }
            if (written != step.writes) std::fprintf(stderr, "CHECK FAILED: %s: written %d\n", step.what, written);
            if (!written) continue;
            std::vector<uint8_t> bytes(32);
            std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), 32);
            NVN_CHILD_CHECK(CacheDataFits(bytes, Vk().device->Properties().properties));
            // The write thread ends after the rename and its line.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        SavePipelineCacheAtExit();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache " + file + ": none yet (0 KB"), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache written at a quiet moment ("), 2u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache written at exit"), 0u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: pipeline cache not written at exit: kept for the run that follows "
                        "(KeepPipelineCacheFile)"))
        << run.Text();
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    std::filesystem::remove_all(folder);
}

} // namespace window_test
