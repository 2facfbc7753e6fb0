// The GPU bridge: what bring-up chooses from the environment and the
// options, bring-up once from racing threads, and CPU accesses of GPU-cached
// guest memory translated into device addresses for the GPU.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../runtime/sanitizer.h"
#include "../../services/common/child_stderr.h"
#include "core/core.h"
#include "core/device_memory.h"
#include "core_shims/gpu_bridge.h"
#include "core_shims/gpu_cpu_access.h"
#include "core_shims/gpu_state.h"
#include "memory/memory.h"
#include "video_core/host1x/host1x.h"

namespace gpu_bridge_test {

using rt::gpu::BringUpChoice;
using rt::gpu::ChooseBringUp;

struct ChoiceCase {
    const char* renderer;
    bool nvn;
    bool sync;
    const char* vsync;
    bool vulkan, synchronous, immediate;
};

TEST(GpuBridge, BringUpChoosesRendererThreadingAndPresentMode) {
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
    setenv("RT_GPU", "driver", 1);
    unsetenv("RT_GPU_RENDERER");
    if (sync != nullptr) setenv("RT_GPU_SYNC", sync, 1);
    rt::g_mem.Init();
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
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    const bool ok = count == 1 && rt::gpu::IsUp() && &Core::System::GetInstance().GPU() != nullptr &&
                    Core::System::GetInstance().GPU().IsAsync() == (sync == nullptr);
    std::fprintf(stderr, "%s", text.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

TEST(GpuBridgeDeathTest, InitBringsTheGpuUpOnceFromRacingThreads) {
    SKIP_WITHOUT_WINDOW();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BringUpFromThreads(nullptr), testing::ExitedWithCode(0), "video_core up: null renderer, asynchronous");
    EXPECT_EXIT(BringUpFromThreads("0"), testing::ExitedWithCode(0), "video_core up: null renderer, synchronous");
}

// Bring-up in a fresh working folder, in a child: the data folders are made
// under its "user" before anything writes into them (the pipeline cache
// creates only its own title folder inside "shader").
void BringUpInFreshFolder() {
    setenv("RT_GPU", "driver", 1);
    unsetenv("RT_GPU_RENDERER");
    char folder[] = "/tmp/gpu_bridge_test_XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::_Exit(2);
    rt::g_mem.Init();
    services_test::StderrOf([] { rt::gpu::Init(); });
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
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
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
        manager.Map(device, kGuest, 4 * P, asid);
        rt::gpu::State().host1x = &*host1x;
        FakeGpu::reads.clear();
        FakeGpu::writes.clear();
        FakeGpu::caches = true;
        FakeGpu::area = {0, 0, false};
        rt::gpu::StartCpuAccess({FakeGpu::Read, FakeGpu::Write});
        rt::g_mem.MarkGpuCached(kGuest, 4 * P, true);
        Gathered();
    }
    void TearDown() override {
        rt::gpu::StopCpuAccess();
        rt::gpu::State().host1x = nullptr;
        if (host1x) rt::g_mem.MarkGpuCached(kGuest, 4 * P, false);
    }

    static Ranges Gathered() {
        Ranges ranges;
        Core::System::GetInstance().GatherGPUDirtyMemory(
            [&](uint64_t address, size_t size) { ranges.emplace_back(address, size); });
        return ranges;
    }
    static void Store(uint64_t address, uint64_t size) {
        const std::vector<uint8_t> bytes(size, 0x5A);
        rt::g_mem.Write(address, bytes.data(), size);
    }

    std::optional<Core::DeviceMemory> device_memory;
    std::optional<Tegra::Host1x::Host1x> host1x;
    Core::Asid asid{};
    uint64_t device = 0;
};

TEST_F(CpuAccess, WritesAreRecordedAtTheirDeviceAddresses) {
    Store(kGuest + 0x100, 4);
    Store(kGuest + 0x104, 4);
    EXPECT_EQ(FakeGpu::writes.size(), 1u); // the page confirmed once is not asked again
    EXPECT_EQ(Gathered(), (Ranges{{device + 0x100, 64}}));

    // Eight bytes at 0x7FC reach into the next 2 KiB page: both lines.
    Store(kGuest + 0x7FC, 8);
    EXPECT_EQ(Gathered(), (Ranges{{device + 0x7C0, 64}, {device + 0x800, 64}}));

    // A range over a 4 KiB guest boundary is cut there; each page's device
    // address is asked for.
    Store(kGuest + P - 4, 8);
    EXPECT_EQ(FakeGpu::writes.back(), (std::pair<uint64_t, uint64_t>{device + P, 4}));
    EXPECT_EQ(Gathered(), (Ranges{{device + P - 64, 64}, {device + P, 64}}));
}

TEST_F(CpuAccess, PagesTheGpuDoesNotCacheAreAskedAgainAndNotRecorded) {
    FakeGpu::caches = false;
    Store(kGuest + 2 * P, 4);
    Store(kGuest + 2 * P + 8, 4);
    EXPECT_EQ(FakeGpu::writes.size(), 2u);
    EXPECT_TRUE(Gathered().empty());
}

TEST_F(CpuAccess, ReadsInsideTheLastDownloadAreaAreNotAskedAgain) {
    FakeGpu::area = {device, device + 2 * P, true};
    std::vector<uint8_t> buffer(16);
    rt::g_mem.Read(kGuest + 0x10, buffer.data(), buffer.size());
    rt::g_mem.Read(kGuest + P + 0x10, buffer.data(), buffer.size()); // inside the area
    rt::g_mem.Read(kGuest + 3 * P, buffer.data(), buffer.size());    // outside
    EXPECT_EQ(FakeGpu::reads, (std::vector<std::pair<uint64_t, uint64_t>>{{device + 0x10, 16}, {device + 3 * P, 16}}));
}

TEST_F(CpuAccess, APageShownTwiceReportsBothDeviceAddressesAndAnUnmappedOneDevicePageZero) {
    auto& manager = host1x->MemoryManager();
    const uint64_t second = manager.Allocate(0x10000);
    manager.Map(second, kGuest, P, asid);
    Store(kGuest + 0x40, 4);
    Ranges gathered = Gathered();
    std::sort(gathered.begin(), gathered.end());
    EXPECT_EQ(gathered, (Ranges{{device + 0x40, 64}, {second + 0x40, 64}}));

    manager.Unmap(device + 3 * P, P);
    Store(kGuest + 3 * P + 0x80, 4);
    EXPECT_EQ(FakeGpu::writes.back(), (std::pair<uint64_t, uint64_t>{0x80, 4}));
}

TEST_F(CpuAccess, NothingIsReportedWhileTheGpuIsDown) {
    rt::gpu::StopCpuAccess();
    Store(kGuest, 4);
    std::vector<uint8_t> buffer(4);
    rt::g_mem.Read(kGuest, buffer.data(), buffer.size());
    EXPECT_TRUE(FakeGpu::writes.empty());
    EXPECT_TRUE(FakeGpu::reads.empty());
    EXPECT_TRUE(Gathered().empty());
}

} // namespace gpu_bridge_test
