// The device memory manager on the runtime's own guest memory: device pages
// over device-visible guest pages, and the cached counters' marking calls
// reaching the guest memory's GPU-cached pages.
#include <cstring>

#include <gtest/gtest.h>

#include "../../runtime/sanitizer.h"
#include "core/core.h"
#include "core/device_memory.h"
#include "core/memory.h"
#include "memory/memory.h"
#include "video_core/host1x/gpu_device_memory_manager.h"

namespace {

constexpr uint64_t kBase = 0x6000000;
constexpr uint64_t P = rt::kPageSize;

TEST(DeviceMemoryOnGuestMemory, CountersMarkGuestPagesGpuCached) {
    SKIP_WITHOUT_WINDOW();
    // A local static is initialised once per process, so Init runs once even if the test repeats;
    // the comma expression supplies the bool.
    static bool reserved = (rt::g_mem.Init(), true);
    (void)reserved;
    // Unmapping the whole window first drops whatever was mapped in it before, so the page states
    // checked below come from this test.
    rt::g_mem.UnmapRange(0, rt::kWindowSize);
    rt::g_mem.Map(kBase, 4 * P, rt::kRead | rt::kWrite, rt::kind::kNormal, "gpu");
    rt::g_mem.MakeDeviceVisible(kBase, 4 * P);

    Core::DeviceMemory device_memory(rt::g_mem.DeviceBacking());
    Tegra::MaxwellDeviceMemoryManager dmm(device_memory);
    const Core::Asid asid = dmm.RegisterProcess(&Core::System::GetInstance().ApplicationMemory());
    const u64 device = dmm.Allocate(0x10000);
    dmm.Map(device, kBase, 4 * P, asid, true);
    EXPECT_EQ(dmm.GetPointer(device + P + 5), reinterpret_cast<u8*>(rt::g_mem.DevicePointer(kBase + P + 5)));

    const char text[] = "texels";
    // The text goes in by guest address and comes back by device address. sizeof text counts the
    // terminating zero, so read ends up a proper C string.
    rt::g_mem.Write(kBase + 2 * P + 8, text, sizeof text);
    char read[sizeof text] = {};
    dmm.ReadBlockUnsafe(device + 2 * P + 8, read, sizeof read);
    EXPECT_STREQ(read, text);

    // The range covers pages 1 and 2 of the four, so pages 0 and 3 show that marking stops at both
    // edges. The matching -1 below takes the counts back to zero, which must clear the marks.
    dmm.UpdatePagesCachedCount(device + P, 2 * P, 1);
    EXPECT_FALSE(rt::g_mem.IsGpuCached(kBase, 1));
    EXPECT_TRUE(rt::g_mem.IsGpuCached(kBase + P, 1));
    EXPECT_TRUE(rt::g_mem.IsGpuCached(kBase + 2 * P, 1));
    EXPECT_FALSE(rt::g_mem.IsGpuCached(kBase + 3 * P, 1));
    dmm.UpdatePagesCachedCount(device + P, 2 * P, -1);
    EXPECT_FALSE(rt::g_mem.IsGpuCached(kBase + P, 2 * P));
}

} // namespace
