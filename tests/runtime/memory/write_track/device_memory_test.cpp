// Device-visible guest memory: aliases onto the shared backing as the
// kernel shows them (/proc/self/maps names the memory file), bytes shared
// both ways, holes left alone, and the aliases dropped by unmapping.
#include <cstring>

#include "fixture.h"

namespace {

using namespace wt_test;
namespace wt = rt::writetrack;

constexpr uint32_t RW = rt::kRead | rt::kWrite;
// The kernel shows a memfd as "/memfd:" and its name, followed by " (deleted)" because the file
// has no directory entry.
constexpr const char* kBackingName = "/memfd:guest-device-memory (deleted)";

// Three pages at base: mapped, unmapped, mapped.
class DeviceMemory : public Window {
protected:
    static constexpr uint64_t kBase = 0x3000000;

    void SetUp() override {
        Window::SetUp();
        // A skip in the base class returns only from the base SetUp, so without this check the
        // mapping below would run without a window.
        if (IsSkipped()) return;
        rt::g_mem.Map(kBase, P, RW, rt::kind::kNormal, "left");
        rt::g_mem.Map(kBase + 2 * P, P, RW, rt::kind::kNormal, "right");
        // Written before any alias exists, so a test that reads these bytes through the device
        // pointer proves that the old contents were copied to the backing.
        Host(kBase)[1] = 0xa1;
        Host(kBase + 2 * P)[1] = 0xa2;
    }

    // Looks the pointer up anew on each call and gives null for a page without an alias.
    static uint8_t* Device(uint64_t guest) { return reinterpret_cast<uint8_t*>(rt::g_mem.DevicePointer(guest)); }
};

TEST_F(DeviceMemory, MappedPagesAreAliasedAndTheHoleIsNot) {
    rt::g_mem.MakeDeviceVisible(kBase, 3 * P);
    EXPECT_EQ(HostMapping(kBase).name, kBackingName);
    EXPECT_EQ(HostMapping(kBase + 2 * P).name, kBackingName);
    EXPECT_EQ(HostMapping(kBase + P).permissions, "---p") << "the hole stays unmapped";
    ASSERT_NE(Device(kBase), nullptr);
    ASSERT_NE(Device(kBase + 2 * P), nullptr);
    EXPECT_EQ(Device(kBase + P), nullptr);
    // Device addresses are packed: the right page lies two pages above the left one in the guest
    // but only one page above it here, because the hole uses no backing.
    EXPECT_EQ(Device(kBase + 2 * P) - Device(kBase), static_cast<ptrdiff_t>(P)) << "two extents, one after the other";
    // The bytes were carried over, and are shared both ways.
    EXPECT_EQ(Device(kBase)[1], 0xa1);
    EXPECT_EQ(Device(kBase + 2 * P)[1], 0xa2);
    Host(kBase + 100)[0] = 0x42;
    EXPECT_EQ(Device(kBase + 100)[0], 0x42);
    Device(kBase + 2 * P + 7)[0] = 0x24;
    EXPECT_EQ(Host(kBase + 2 * P + 7)[0], 0x24);
}

TEST_F(DeviceMemory, ASecondCallUsesNoNewBacking) {
    rt::g_mem.MakeDeviceVisible(kBase, 3 * P);
    uint8_t* const left = Device(kBase);
    uint8_t* const right = Device(kBase + 2 * P);
    // The range runs from 10 bytes into the first page to 10 bytes before the end of the third, so
    // it touches the same pages without being aligned.
    rt::g_mem.MakeDeviceVisible(kBase + 10, 3 * P - 20);
    EXPECT_EQ(Device(kBase), left);
    EXPECT_EQ(Device(kBase + 2 * P), right);
    // The next new alias starts right after the earlier ones.
    rt::g_mem.Map(kBase + 3 * P, P, RW, rt::kind::kNormal, "more");
    rt::g_mem.MakeDeviceVisible(kBase + 3 * P, P);
    // Had the second call used up backing, this alias would begin further on than one page after
    // the right one.
    EXPECT_EQ(Device(kBase + 3 * P), right + P);
}

TEST_F(DeviceMemory, UnmappingTheMiddleKeepsTheEnds) {
    rt::g_mem.Map(kBase + P, P, RW, rt::kind::kNormal, "middle");
    rt::g_mem.MakeDeviceVisible(kBase, 3 * P);
    uint8_t* const left = Device(kBase);
    uint8_t* const right = Device(kBase + 2 * P);
    // Leaves a value in the page about to be unmapped, so that the zero read after mapping it
    // again shows the old bytes are gone.
    Host(kBase + P)[5] = 0x77;
    rt::g_mem.UnmapRange(kBase + P, P);
    EXPECT_EQ(Device(kBase), left);
    EXPECT_EQ(Device(kBase + 2 * P), right);
    EXPECT_EQ(Device(kBase + P), nullptr);
    EXPECT_EQ(HostMapping(kBase).name, kBackingName);
    EXPECT_EQ(HostMapping(kBase + P).name, "");
    rt::g_mem.Map(kBase + P, P, RW, rt::kind::kNormal, "middle");
    EXPECT_EQ(Host(kBase + P)[5], 0);
    // Mapping the page again does not bring its alias back; that takes another MakeDeviceVisible.
    EXPECT_EQ(Device(kBase + P), nullptr);
}

TEST_F(DeviceMemory, AnAliasedWatchedPageIsNeverWriteProtected) {
    wt::Watch(kBase, P);
    ASSERT_EQ(HostMapping(kBase).permissions, "r--p");
    rt::g_mem.MakeDeviceVisible(kBase, P);
    // The "s" marks a shared mapping, and the page is writable again although it was being
    // watched.
    EXPECT_EQ(HostMapping(kBase).permissions, "rw-s");
    wt::Watch(kBase, P);
    EXPECT_EQ(HostMapping(kBase).permissions, "rw-s");
    // Page protection belongs to one mapping, so a store through the device address would not
    // fault here. An aliased page therefore counts as changed even against the current generation.
    EXPECT_TRUE(wt::ChangedSince(kBase, P, wt::Now()));
    // Unaliased, the page can be watched again.
    rt::g_mem.UnmapRange(kBase, P);
    rt::g_mem.Map(kBase, P, RW, rt::kind::kNormal, "left");
    wt::Watch(kBase, P);
    EXPECT_EQ(HostMapping(kBase).permissions, "r--p");
}

} // namespace
