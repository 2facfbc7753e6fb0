// The GPU bridge: what bring-up chooses from the environment and the
// options, bring-up once from racing threads, CPU accesses of GPU-cached
// guest memory translated into device addresses for the GPU, and the
// display path's calls: compositions, their captures, fences and syncpoints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../runtime/sanitizer.h"
#include "../../services/common/child_stderr.h"
#include "core/core.h"
#include "core/device_memory.h"
#include "bridge_gpu.h"
#include "core/frontend/framebuffer_layout.h"
#include "core_shims/gpu_bridge.h"
#include "core_shims/gpu_composite.h"
#include "core_shims/gpu_cpu_access.h"
#include "core_shims/gpu_state.h"
#include "frontend/capture.h"
#include "memory/memory.h"
#include "video_core/host1x/host1x.h"

namespace gpu_bridge_test {

using rt::gpu::BringUpChoice;
using rt::gpu::ChooseBringUp;

// The first four fields are the inputs to ChooseBringUp and the last three the choice expected. A
// null string stands for a variable that is not set.
struct ChoiceCase {
    const char* renderer;
    bool nvn;
    bool sync;
    const char* vsync;
    bool vulkan, synchronous, immediate;
};

TEST(GpuBridge, BringUpChoosesRendererThreadingAndPresentMode) {
    // Both strings are matched whole: "off" gives immediate presentation, while "offf", "on" and
    // null do not. The sync flag alone decides synchronous, whatever the renderer.
    const ChoiceCase cases[] = {
        {nullptr, false, false, nullptr, false, false, false},
        {"vulkan", false, false, "on", true, false, false},
        {"Vulkan", false, false, nullptr, false, false, false},  // case-sensitive
        {"vulkan ", false, false, nullptr, false, false, false}, // exact
        {"vulkan", true, false, nullptr, false, false, false},   // the NVN layer draws
        {"null", false, true, "off", false, true, true},
        {nullptr, false, true, "offf", false, true, false},
    };
    for (const ChoiceCase& c : cases) {
        const BringUpChoice choice = ChooseBringUp(c.renderer, c.nvn, c.sync, c.vsync);
        SCOPED_TRACE(c.renderer ? c.renderer : "(unset)");
        EXPECT_EQ(choice.vulkan, c.vulkan);
        EXPECT_EQ(choice.synchronous, c.synchronous);
        EXPECT_EQ(choice.immediate, c.immediate);
    }
}

// Init from four threads at once, twice each, in a child (the GPU stays up
// for the rest of a process): one bring-up, one line.
void BringUpFromThreads(const char* sync) {
    // The environment is set before the first Init, because bring-up happens once and its choices
    // then hold for the process.
    setenv("RT_GPU", "driver", 1);
    unsetenv("RT_GPU_RENDERER");
    if (sync != nullptr) setenv("RT_GPU_SYNC", sync, 1);
    rt::g_mem.Init();
    // Init's log lines are collected here as text so that they can be counted. They are printed
    // again further down, since EXPECT_EXIT matches its pattern against the child's own standard
    // error.
    const std::string text = services_test::StderrOf([] {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([] {
            rt::gpu::Init();
            rt::gpu::Init();
        });
        for (std::thread& thread : threads) thread.join();
    });
    const std::string line = std::string("[rt] gpu  video_core up: null renderer, ") +
                             (sync != nullptr ? "synchronous" : "asynchronous") + "\n";
    size_t count = 0;
    // Each search resumes one character past the last match. A count of 0 means no bring-up with
    // the expected mode, and 2 or more means that racing threads each did one.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    const bool ok = count == 1 && rt::gpu::IsUp() &&
                    Core::System::GetInstance().GPU().IsAsync() == (sync == nullptr);
    std::fprintf(stderr, "%s", text.c_str());
    // _Exit runs no destructors or exit handlers, so the GPU that is still up is not torn down
    // under its threads. It need not flush stdio either, hence the explicit flush.
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

TEST(GpuBridgeDeathTest, InitBringsTheGpuUpOnceFromRacingThreads) {
    SKIP_WITHOUT_WINDOW();
    // The threadsafe style runs the test binary anew for the child instead of only forking, so
    // each case starts with a GPU that was never brought up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BringUpFromThreads(nullptr), testing::ExitedWithCode(0), "video_core up: null renderer, asynchronous");
    // The value "0" still selects synchronous mode: it is enough that the variable is set.
    EXPECT_EXIT(BringUpFromThreads("0"), testing::ExitedWithCode(0), "video_core up: null renderer, synchronous");
}

// Bring-up in a fresh working folder, in a child: the data folders are made
// under its "user" before anything writes into them (the pipeline cache
// creates only its own title folder inside "shader").
void BringUpInFreshFolder() {
    setenv("RT_GPU", "driver", 1);
    unsetenv("RT_GPU_RENDERER");
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/gpu_bridge_test_XXXXXX";
    // Exit code 2 tells a failed setup apart from a missing data folder, which gives 1. The change
    // of folder makes the relative path "user" resolve inside the new one.
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::_Exit(2);
    rt::g_mem.Init();
    services_test::StderrOf([] { rt::gpu::Init(); });
    // The result is taken before the folder is deleted. Deletion uses the overload that reports
    // through an error code, so a failed cleanup neither throws nor changes the exit code.
    const bool made = std::filesystem::is_directory("user/cache/shader");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::_Exit(made ? 0 : 1);
}

TEST(GpuBridgeDeathTest, BringUpMakesTheDataFoldersOfAFreshWorkingFolder) {
    SKIP_WITHOUT_WINDOW();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BringUpInFreshFolder(), testing::ExitedWithCode(0), "");
}

constexpr uint64_t kGuest = 0x7000000;
constexpr uint64_t P = rt::kPageSize;

using Ranges = std::vector<std::pair<uint64_t, size_t>>;

// What the fake GPU was asked, and what it answers.
struct FakeGpu {
    // The bridge gets plain functions with no object to carry state, so requests and answers live
    // in statics. They outlast a test, which is why SetUp resets all four.
    static inline std::vector<std::pair<uint64_t, uint64_t>> reads, writes;
    static inline bool caches = true;
    static inline ZirerOvod::FlushArea area{0, 0, false};
    static ZirerOvod::FlushArea Read(uint64_t address, uint64_t size) {
        reads.emplace_back(address, size);
        return area;
    }
    static bool Write(uint64_t address, uint64_t size) {
        writes.emplace_back(address, size);
        return caches;
    }
};

// Four guest pages made device-visible and mapped at a device address by a
// host1x block of the test's own; the fake GPU answers the bridge.
class CpuAccess : public ::testing::Test {
protected:
    // The order matters: the pages must be mapped and device-visible before host1x maps them, and
    // State().host1x must be set before the bridge starts translating. Marking the pages as cached
    // comes last, so that CPU accesses are reported only once everything is in place.
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        // The static's initializer runs Init once per process, however many tests use the fixture.
        // The comma expression only supplies a value to store.
        static bool reserved = (rt::g_mem.Init(), true);
        (void)reserved;
        rt::g_mem.UnmapRange(0, rt::kWindowSize);
        rt::g_mem.Map(kGuest, 4 * P, rt::kRead | rt::kWrite, rt::kind::kNormal, "gpu bridge");
        rt::g_mem.MakeDeviceVisible(kGuest, 4 * P);
        device_memory.emplace(rt::g_mem.DeviceBacking());
        host1x.emplace(rt::gpu::State().system, *device_memory);
        auto& manager = host1x->MemoryManager();
        asid = manager.RegisterProcess(&Core::System::GetInstance().ApplicationMemory());
        device = manager.Allocate(0x10000);
        // Device address `device + x` now stands for guest address `kGuest + x` over four pages.
        // The rest of the 0x10000 allocation stays unmapped.
        manager.Map(device, kGuest, 4 * P, asid);
        rt::gpu::State().host1x = &*host1x;
        FakeGpu::reads.clear();
        FakeGpu::writes.clear();
        FakeGpu::caches = true;
        FakeGpu::area = {0, 0, false};
        rt::gpu::StartCpuAccess({FakeGpu::Read, FakeGpu::Write});
        rt::g_mem.MarkGpuCached(kGuest, 4 * P, true);
        // The write record belongs to the process-wide state, so this call throws away whatever an
        // earlier test left in it.
        Gathered();
    }
    void TearDown() override {
        rt::gpu::StopCpuAccess();
        // The state holds a bare pointer into this fixture, so it is cleared before the members
        // are destroyed. The bridge is stopped first because it translates through that pointer.
        rt::gpu::State().host1x = nullptr;
        // host1x is empty when SetUp skipped the test. In that case no pages were marked and there
        // is nothing to undo.
        if (host1x) rt::g_mem.MarkGpuCached(kGuest, 4 * P, false);
    }

    // Gathering also empties the record, so each call reports only the stores made since the
    // previous one.
    static Ranges Gathered() {
        Ranges ranges;
        Core::System::GetInstance().GatherGPUDirtyMemory(
            [&](uint64_t address, size_t size) { ranges.emplace_back(address, size); });
        return ranges;
    }
    // Stores go through the ordinary guest write path and not straight to the bridge, so the tests
    // also cover the cached-page check that leads there.
    static void Store(uint64_t address, uint64_t size) {
        const std::vector<uint8_t> bytes(size, 0x5A);
        rt::g_mem.Write(address, bytes.data(), size);
    }

    // Host1x is built on the device memory, so it is declared second: members are destroyed in
    // reverse order and host1x goes first.
    std::optional<Core::DeviceMemory> device_memory;
    std::optional<Tegra::Host1x::Host1x> host1x;
    Core::Asid asid{};
    uint64_t device = 0;
};

TEST_F(CpuAccess, WritesAreRecordedAtTheirDeviceAddresses) {
    // Both stores fall in the line from 0x100 to 0x13F, so one 64-byte range is expected and not
    // two 4-byte ones.
    Store(kGuest + 0x100, 4);
    Store(kGuest + 0x104, 4);
    EXPECT_EQ(FakeGpu::writes.size(), 1u); // the page confirmed once is not asked again
    EXPECT_EQ(Gathered(), (Ranges{{device + 0x100, 64}}));

    // Eight bytes at 0x7FC reach into the next 2 KiB page: both lines.
    Store(kGuest + 0x7FC, 8);
    // The two lines touch, yet they are reported separately, because runs are joined only within
    // one 2 KiB page.
    EXPECT_EQ(Gathered(), (Ranges{{device + 0x7C0, 64}, {device + 0x800, 64}}));

    // A range over a 4 KiB guest boundary is cut there; each page's device
    // address is asked for.
    Store(kGuest + P - 4, 8);
    // Four of the eight bytes lie on each side of the boundary. The first page was confirmed
    // earlier, so the last question is about the second page and its 4 bytes.
    EXPECT_EQ(FakeGpu::writes.back(), (std::pair<uint64_t, uint64_t>{device + P, 4}));
    EXPECT_EQ(Gathered(), (Ranges{{device + P - 64, 64}, {device + P, 64}}));
}

TEST_F(CpuAccess, PagesTheGpuDoesNotCacheAreAskedAgainAndNotRecorded) {
    // Only a positive answer is remembered. Both stores hit the same page, and each has to ask,
    // since the GPU may begin caching it in between.
    FakeGpu::caches = false;
    Store(kGuest + 2 * P, 4);
    Store(kGuest + 2 * P + 8, 4);
    EXPECT_EQ(FakeGpu::writes.size(), 2u);
    EXPECT_TRUE(Gathered().empty());
}

TEST_F(CpuAccess, ReadsInsideTheLastDownloadAreaAreNotAskedAgain) {
    // The answer to the first read covers two pages, from `device` to `device + 2 * P`. The second
    // read falls inside and asks nothing, while the third, at 3 * P, asks again: three reads, two
    // questions.
    FakeGpu::area = {device, device + 2 * P, true};
    std::vector<uint8_t> buffer(16);
    rt::g_mem.Read(kGuest + 0x10, buffer.data(), buffer.size());
    rt::g_mem.Read(kGuest + P + 0x10, buffer.data(), buffer.size()); // inside the area
    rt::g_mem.Read(kGuest + 3 * P, buffer.data(), buffer.size());    // outside
    EXPECT_EQ(FakeGpu::reads, (std::vector<std::pair<uint64_t, uint64_t>>{{device + 0x10, 16}, {device + 3 * P, 16}}));
}

TEST_F(CpuAccess, APageShownTwiceReportsBothDeviceAddressesAndAnUnmappedOneDevicePageZero) {
    auto& manager = host1x->MemoryManager();
    // The first guest page gets a second device address, so a single store has to mark a line at
    // each of them. The result is sorted so that the comparison does not depend on their order.
    const uint64_t second = manager.Allocate(0x10000);
    manager.Map(second, kGuest, P, asid);
    Store(kGuest + 0x40, 4);
    Ranges gathered = Gathered();
    std::sort(gathered.begin(), gathered.end());
    EXPECT_EQ(gathered, (Ranges{{device + 0x40, 64}, {second + 0x40, 64}}));

    // Without a mapping the page translates to device page 0 and only the offset within the page
    // remains: 3 * P + 0x80 becomes 0x80. The GPU is still asked.
    manager.Unmap(device + 3 * P, P);
    Store(kGuest + 3 * P + 0x80, 4);
    EXPECT_EQ(FakeGpu::writes.back(), (std::pair<uint64_t, uint64_t>{0x80, 4}));
}

TEST_F(CpuAccess, NothingIsReportedWhileTheGpuIsDown) {
    // The pages stay marked as cached, so the accesses still take the reporting path and it is the
    // stopped bridge that must drop them. TearDown stops it a second time, which has to be
    // harmless.
    rt::gpu::StopCpuAccess();
    Store(kGuest, 4);
    std::vector<uint8_t> buffer(4);
    rt::g_mem.Read(kGuest, buffer.data(), buffer.size());
    EXPECT_TRUE(FakeGpu::writes.empty());
    EXPECT_TRUE(FakeGpu::reads.empty());
    EXPECT_TRUE(Gathered().empty());
}

} // namespace gpu_bridge_test

namespace gpu_bridge_display_test {

using rt::gpu::DisplayFence;
using rt::gpu::DisplayLayer;

// The bridge's GPU up, then the recording one in its place; null renderer.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        static const bool reserved = (rt::g_mem.Init(), true);
        (void)reserved;
        renderer = &bridge_gpu::Install();
        renderer->Reset();
        // Drawing is a setting that outlives a test, so it is switched off here and the capture
        // tests switch it on themselves.
        bridge_gpu::SetDraws(false);
    }
    // These syncpoints belong to the running GPU and keep their values from test to test. Tests
    // therefore read the current value and count from there.
    static Tegra::Host1x::SyncpointManager& Syncpoints() {
        return rt::gpu::State().gpu->Host1x().GetSyncpointManager();
    }
    static std::string TempPath(const char* name) {
        const std::string folder = ::testing::TempDir();
        return (folder.back() == '/' ? folder : folder + "/") + name;
    }

    bridge_gpu::RecordingRenderer* renderer = nullptr;
};

// Nearly every field has its own value, so a field copied into the wrong place shows up in the
// comparison.
DisplayLayer SomeLayer() {
    DisplayLayer layer;
    layer.device_address = 0x123450000;
    layer.offset = 0x400;
    layer.width = 1280;
    layer.height = 720;
    layer.stride = 1280;
    layer.pixel_format = 0x101;
    layer.transform = 2;
    layer.crop_left = 4;
    layer.crop_top = 8;
    layer.crop_right = 1200;
    layer.crop_bottom = 700;
    layer.blending = 0xFF;
    return layer;
}

TEST_F(Display, TheNullRendererComposesAndCapturesNothing) {
    const std::string path = TempPath("null_capture.png");
    std::remove(path.c_str());
    EXPECT_FALSE(rt::gpu::RendererDraws());
    // Composite returns whether a capture was requested, not whether the frame was composed: it is
    // false here, and yet both layers arrive.
    EXPECT_FALSE(rt::gpu::Composite({SomeLayer(), DisplayLayer{}}, {}, path));
    const auto compositions = renderer->Compositions();
    ASSERT_EQ(compositions.size(), 1u);
    ASSERT_EQ(compositions[0].size(), 2u);
    const Tegra::FramebufferConfig& config = compositions[0][0];
    EXPECT_EQ(std::tuple(config.address, config.offset, config.width, config.height, config.stride,
                         static_cast<uint32_t>(config.pixel_format), config.transform_flags),
              std::tuple(0x123450000ull, 0x400u, 1280u, 720u, 1280u, 0x101u, 2u));
    EXPECT_EQ(std::tuple(config.crop_left, config.crop_top, config.crop_right, config.crop_bottom, config.blending),
              std::tuple(4u, 8u, 1200u, 700u, 0xFFu)); // blending widened, not sign-extended
    EXPECT_FALSE(renderer->IsScreenshotPending());
    rt::FinishCaptures();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// The renderer draws: the composed image is saved at the path as a PNG,
// which `file` reads as 1280 x 720 RGB; without a path, or while a capture
// is pending, nothing is asked and the frame is still composed.
TEST_F(Display, AVulkanRenderersCaptureIsA1280x720RgbPng) {
    bridge_gpu::SetDraws(true);
    const std::string path = TempPath("vulkan_capture.png");
    std::remove(path.c_str());
    EXPECT_TRUE(rt::gpu::RendererDraws());
    EXPECT_TRUE(rt::gpu::Composite({SomeLayer()}, {}, path));
    // The image is written after Composite has returned, so the file is polled for, at most 1000
    // times 10 ms, or about ten seconds.
    for (int i = 0; i < 1000 && access(path.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    rt::FinishCaptures();
    FILE* pipe = popen(("file -b '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char kind[256] = {};
    const size_t read = std::fread(kind, 1, sizeof kind - 1, pipe);
    pclose(pipe);
    EXPECT_NE(std::string(kind, read).find("PNG image data, 1280 x 720, 8-bit/color RGB,"), std::string::npos)
        << kind;

    EXPECT_FALSE(rt::gpu::Composite({SomeLayer()}, {}, ""));
    std::vector<uint8_t> elsewhere(1280 * 720 * 4);
    std::atomic<bool> served{false};
    // This request takes the only capture slot, so the Composite below finds it busy. The buffer
    // holds 4 bytes per pixel and must outlive the request.
    renderer->RequestScreenshot(elsewhere.data(), [&served](bool) { served = true; },
                                Layout::DefaultFrameLayout(1280, 720));
    EXPECT_FALSE(rt::gpu::Composite({SomeLayer()}, {}, TempPath("not_taken.png")));
    // The three are the captured frame, the one without a path and the one composed while a
    // capture was pending.
    EXPECT_EQ(renderer->Compositions().size(), 3u);
    for (int i = 0; i < 1000 && !served; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(served);
    const uint32_t pixel = bridge_gpu::CapturedPixel(7, 5);
    // Pixel (7, 5) starts at byte (5 * 1280 + 7) * 4 = 25628, which shows that the rows are
    // tightly packed.
    EXPECT_EQ(std::memcmp(elsewhere.data() + (5 * 1280 + 7) * 4, &pixel, 4), 0);
    rt::FinishCaptures();
    EXPECT_NE(access(TempPath("not_taken.png").c_str(), F_OK), 0);
}

// A capture whose file cannot be written is logged by its writer thread
// (standard error read from a file until the line is there).
TEST_F(Display, ACaptureThatCannotBeWrittenIsLogged) {
    bridge_gpu::SetDraws(true);
    const std::string path = TempPath("no such folder/capture.png");
    const std::string log_path = TempPath("capture_failure.log");
    std::fflush(stderr);
    // Standard error is redirected at descriptor level, so output from the writer thread is caught
    // too. The duplicate keeps the original for restoring.
    const int saved = dup(2);
    FILE* log_file = std::fopen(log_path.c_str(), "w+");
    ASSERT_NE(log_file, nullptr);
    dup2(fileno(log_file), 2);
    // The capture counts as requested even though its folder does not exist. The failure appears
    // only later, when the file is written.
    EXPECT_TRUE(rt::gpu::Composite({SomeLayer()}, {}, path));
    const std::string expected = "[rt] gpu  could not write " + path + "\n";
    std::string text;
    for (int i = 0; i < 1000 && text.find(expected) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log_path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Captures are finished and stderr is flushed before the descriptor is restored, so that late
    // output still lands in the log file.
    rt::FinishCaptures();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(log_file);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// Fences handed to Composite hold the composition until the guest value
// is reached; negative ids are dropped.
TEST_F(Display, CompositeFencesWaitForTheGuestValue) {
    // The target is one above the current value, so a single guest increment releases the
    // composition. The fence with id -1 asks for 1000 and would block if it were not dropped.
    const uint32_t target = Syncpoints().GetGuestSyncpointValue(7) + 1;
    EXPECT_FALSE(rt::gpu::Composite({SomeLayer()}, {{-1, 1000}, {7, target}}, ""));
    EXPECT_TRUE(renderer->Compositions().empty());
    Syncpoints().IncrementGuest(7);
    for (int i = 0; i < 1000 && renderer->Compositions().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(renderer->Compositions().size(), 1u);
}

TEST_F(Display, WaitForFencesWaitsForGuestValuesAndSkipsOthers) {
    // Nothing to wait for: negative ids and syncpoints that do not exist.
    const std::string log = services_test::StderrOf([] {
        rt::gpu::WaitForFences({});
        rt::gpu::WaitForFences({{-1, 5}, {-7, 1}, {192, 1}});
    });
    // The log must match exactly: the unknown syncpoint is named once, and the negative ids are
    // skipped without a line.
    EXPECT_EQ(log, "[rt] gpu  display fence names syncpoint 192, which does not exist: not waited for\n");

    const uint32_t base = Syncpoints().GetGuestSyncpointValue(191);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        rt::gpu::WaitForFences({{191, base + 2}});
        returned = true;
    });
    Syncpoints().IncrementGuest(191);
    // The target is base + 2. One guest and one host increment would reach it if the two sides
    // were added together, so the waiter must still be blocked after the pause.
    Syncpoints().IncrementHost(191); // host values do not count
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    Syncpoints().IncrementGuest(191);
    waiter.join();
    EXPECT_TRUE(returned);
}

TEST_F(Display, SyncpointValuesReadTheGuestAndHostSides) {
    const uint32_t guest = Syncpoints().GetGuestSyncpointValue(191);
    const uint32_t host = Syncpoints().GetHostSyncpointValue(191);
    // The guest side goes up by two and the host side by one, so a mix-up of the two would show.
    // Syncpoint 192 does not exist and reads as 0 on both sides.
    Syncpoints().IncrementGuest(191);
    Syncpoints().IncrementGuest(191);
    Syncpoints().IncrementHost(191);
    EXPECT_EQ(rt::gpu::SyncpointGuestValue(191), guest + 2);
    EXPECT_EQ(rt::gpu::SyncpointHostValue(191), host + 1);
    EXPECT_EQ(rt::gpu::SyncpointGuestValue(192), 0u);
    EXPECT_EQ(rt::gpu::SyncpointHostValue(192), 0u);
}

} // namespace gpu_bridge_display_test
