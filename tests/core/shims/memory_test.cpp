// The guest-memory shim against the window: copies land at window base +
// address, the top 16 bits of an address are dropped, and a range past the
// window is a fatal stop instead of a copy into other host memory.
#include <cstring>
#include <gtest/gtest.h>

#include "../../runtime/sanitizer.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"
#include "core/memory.h"
#include "memory/memory.h"

namespace {

constexpr uint64_t kBase = 0x5000000;
constexpr uint64_t P = rt::kPageSize;

class GuestMemoryShim : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        static bool reserved = (rt::g_mem.Init(), true);
        (void)reserved;
        // The window is shared by the whole process, so each test first clears it and then maps
        // four pages of its own.
        rt::g_mem.UnmapRange(0, rt::kWindowSize);
        rt::g_mem.Map(kBase, 4 * P, rt::kRead | rt::kWrite, rt::kind::kNormal, "shim");
    }
    Core::Memory::Memory& memory = Core::System::GetInstance().ApplicationMemory();
};

TEST_F(GuestMemoryShim, BlocksReachTheWindowAndIgnoreTheTopBits) {
    // The size includes the terminating zero, 12 bytes in all, so the copies read back can be
    // compared as strings.
    const char text[] = "vertex data";
    EXPECT_TRUE(memory.WriteBlock(kBase + 10, text, sizeof text));
    EXPECT_EQ(std::memcmp(rt::g_mem.WindowBase() + kBase + 10, text, sizeof text), 0);

    char plain[sizeof text] = {}, tagged[sizeof text] = {};
    EXPECT_TRUE(memory.ReadBlock(kBase + 10, plain, sizeof plain));
    EXPECT_TRUE(memory.ReadBlock(0xABCD000000000000 | (kBase + 10), tagged, sizeof tagged));
    EXPECT_STREQ(plain, text);
    EXPECT_STREQ(tagged, text);
    EXPECT_EQ(memory.GetSpan(0xFFFF000000000000 | kBase, 4), rt::g_mem.WindowBase() + kBase);

    // Six zeroes from offset 10 wipe "vertex" and end at offset 15, so " data" must survive at
    // offset 16. The tag here is bit 48, the lowest of the dropped bits.
    EXPECT_TRUE(memory.ZeroBlock(0x1000000000000 | (kBase + 10), 6));
    EXPECT_STREQ(reinterpret_cast<const char*>(rt::g_mem.WindowBase() + kBase + 16), " data");
    EXPECT_EQ(rt::g_mem.WindowBase()[kBase + 10], 0);

    EXPECT_EQ(&Kernel::KProcess().GetMemory(), &memory);
}

TEST_F(GuestMemoryShim, DevicePointerAndGpuCachedPagesPassThrough) {
    // A page has no device pointer until it is made device-visible, and the lookup then answers
    // null instead of stopping.
    EXPECT_EQ(memory.GetPointerSilent(kBase), nullptr);
    rt::g_mem.MakeDeviceVisible(kBase, P);
    EXPECT_EQ(memory.GetPointerSilent(0xFFFF000000000000 | (kBase + 3)),
              reinterpret_cast<uint8_t*>(rt::g_mem.DevicePointer(kBase + 3)));
    // The equality above would also hold if both sides were null, so this line rules that out.
    EXPECT_NE(memory.GetPointerSilent(kBase + 3), nullptr);
    memory.RasterizerMarkRegionCached(kBase + P, P, true);
    EXPECT_TRUE(rt::g_mem.IsGpuCached(kBase + P, 1));
    memory.RasterizerMarkRegionCached(kBase + P, P, false);
    EXPECT_FALSE(rt::g_mem.IsGpuCached(kBase + P, 1));
}

TEST_F(GuestMemoryShim, RangesPastTheWindowStop) {
    char byte = 0;
    // The second read starts 16 bytes below 0x8000000000 and ends 16 bytes past it, so the end of
    // a range is checked as well as its start. The write and zero addresses have their top 16 bits
    // clear, so dropping those bits does not bring them back into the window.
    const struct {
        const char* what;
        void (*call)(Core::Memory::Memory&, char*);
    } cases[] = {
        {"read", [](Core::Memory::Memory& m, char* b) { m.ReadBlock(0x8000000000, b, 1); }},
        {"read", [](Core::Memory::Memory& m, char* b) { m.ReadBlock(0x7ffffffff0, b, 0x20); }},
        {"write", [](Core::Memory::Memory& m, char* b) { m.WriteBlock(0xFFFFFFFFFFFF, b, 1); }},
        {"zero", [](Core::Memory::Memory& m, char*) { m.ZeroBlock(0x900000000000, 1); }},
        {"span", [](Core::Memory::Memory& m, char*) { (void)m.GetSpan(0x8000000000, 1); }},
    };
    for (const auto& c : cases) {
        const std::string message = std::string("gpu memory: ") + c.what + " of 0x[0-9a-f]+\\+0x[0-9a-f]+ is outside "
                                                                           "the guest window";
        // Each call ends its process with code 70, so it runs in a child and the loop can go on to
        // the next case.
        EXPECT_EXIT(c.call(memory, &byte), ::testing::ExitedWithCode(70), message) << c.what;
    }
}

} // namespace

namespace {

// What the audio DSP asks before it reads a game's wave buffer or writes a
// ring: every byte mapped, across neighbouring regions too.
TEST_F(GuestMemoryShim, IsMappedCoversEveryByteOfTheRange) {
    // A read-only region directly after the fixture's pages extends the mapped range to kBase + 5
    // * P. Being readable is enough to count as mapped.
    rt::g_mem.Map(kBase + 4 * P, P, rt::kRead, rt::kind::kNormal, "next");
    struct Case {
        uint64_t address;
        uint64_t size;
        bool mapped;
    };
    // One byte too many at either end makes the answer false. A range running off the window also
    // gives false here, where the block copies would stop the process.
    const Case cases[] = {
        {kBase, 4 * P, true},          {kBase + 4 * P - 1, 2, true}, {kBase, 5 * P, true},
        {kBase, 5 * P + 1, false},     {kBase - 1, 2, false},        {kBase + 6 * P, 1, false},
        {rt::kWindowSize - 1, 2, false}, {0xFFFF000000000000 | kBase, 4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory.IsMapped(c.address, c.size), c.mapped) << std::hex << c.address << "+" << c.size;
    }
}

} // namespace
