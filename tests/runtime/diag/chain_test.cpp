// The guest call chain along frame records: where the walk stops.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "../sanitizer.h"
#include "diag/diag.h"
#include "memory/memory.h"

namespace {

using rt::g_mem;

constexpr uint64_t kStack = 0x30000000; // two pages of frame records
constexpr uint64_t kUnmapped = kStack + 2 * rt::kPageSize;

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        static const bool mapped = (g_mem.Init(), g_mem.Map(kStack, 2 * rt::kPageSize, rt::kRead | rt::kWrite,
                                                            rt::kind::kStack, "test stack"),
                                    true);
        ASSERT_TRUE(mapped);
    }

    // A frame record at address: the caller's frame pointer, then the
    // return address.
    static void Record(uint64_t address, uint64_t next, uint64_t return_address) {
        const uint64_t words[2] = {next, return_address};
        std::memcpy(g_mem.WindowBase() + address, words, sizeof words);
    }
};

TEST_F(Chain, WalksUpwardUntilTheLinkStopsRising) {
    Record(kStack + 0x100, kStack + 0x200, 0x8000010);
    Record(kStack + 0x200, kStack + 0x300, 0x8000020);
    Record(kStack + 0x300, kStack + 0x300, 0x8000030); // a link to itself ends the walk after this frame
    EXPECT_EQ(rt::diag::GuestCallChain(kStack + 0x100, 32), (std::vector<uint64_t>{0x8000010, 0x8000020, 0x8000030}));
    EXPECT_EQ(rt::diag::GuestCallChain(kStack + 0x100, 2), (std::vector<uint64_t>{0x8000010, 0x8000020}));
    EXPECT_TRUE(rt::diag::GuestCallChain(kStack + 0x100, 0).empty());
    EXPECT_TRUE(rt::diag::GuestCallChain(0, 32).empty());
    Record(kStack + 0x300, kStack + 0x10, 0x8000030); // a lower link too
    EXPECT_EQ(rt::diag::GuestCallChain(kStack + 0x200, 32).size(), 2u);
}

TEST_F(Chain, StopsBeforeARecordThatIsNotWhollyMapped) {
    // The last record's second half lies in the unmapped page above.
    Record(kStack + 0x100, kUnmapped - 8, 0x8000010);
    std::memcpy(g_mem.WindowBase() + kUnmapped - 8, "\0\0\0\0\0\0\0\0", 8);
    EXPECT_EQ(rt::diag::GuestCallChain(kStack + 0x100, 32), (std::vector<uint64_t>{0x8000010}));
    EXPECT_TRUE(rt::diag::GuestCallChain(kUnmapped, 32).empty());
    EXPECT_TRUE(rt::diag::GuestCallChain(0x7ffffffff8, 32).empty()); // the window's last bytes
}

} // namespace
