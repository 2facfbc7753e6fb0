// The code check every game hook makes before it installs anything, over
// the fixture's mapped code pages and heap.
#include <gtest/gtest.h>
#include <optional>

#include "hook_game.h"
#include "ui/code_check.h"

namespace {

using rt::code_check::FirstDifference;
using rt::code_check::Row;
using ui_test::HookGame;

constexpr uint64_t kHeapEnd = FE_HEAP + FE_HEAP_SIZE; // nothing is mapped above

Row RowOf(uint64_t address) {
    Row row{address, {}};
    std::memcpy(row.code.data(), rt::g_mem.WindowBase() + address, row.code.size());
    return row;
}

using CodeCheck = HookGame;

TEST_F(CodeCheck, TheFirstDifferingRowInCheckOrderTurnsAHookOff) {
    EXPECT_EQ(FirstDifference({0x9E4F7E0, 0x9F7A3B4, 0x9F7A728}), std::nullopt);
    std::vector<Row> table = ui_test::PassingTable();
    table[1].code[15] ^= 1;
    table[2].code[0] ^= 1;
    rt::code_check::UseTable(table);
    EXPECT_EQ(FirstDifference({0x9E4F7E0, 0x9F7A3B4, 0x9F7A728}), 0x9F7A3B4u);
    EXPECT_EQ(FirstDifference({0x9F7A728, 0x9F7A3B4}), 0x9F7A728u);
    // An address without a row differs.
    EXPECT_EQ(FirstDifference({0x9E4F7E0, 0x9E4F7E4}), 0x9E4F7E4u);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rt::code_check::Matches("cvars", {0x9F7A3B4}, ": the effect options do nothing"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[rt] cvars: off (the game's code at 0x9f7a3b4 is not 1.0.1's): the effect options do nothing\n");
    rt::code_check::UseTable(ui_test::PassingTable());
}

TEST_F(CodeCheck, AnUnknownRowNeverMatchesAndAnUncoveredRowDiffers) {
    // Zero code over zero memory: a row not yet filled in must not pass for
    // an image that lacks the code (its overrides would land on no function).
    const uint64_t zeros = FE_HEAP + 0x80000;
    // The 16 bytes up to the end of the heap are covered; 8 bytes further
    // they are not, even though the expected bytes past the end are zero.
    const uint64_t inside = kHeapEnd - 16;
    const uint64_t outside = kHeapEnd - 8;
    for (uint64_t a = inside; a < kHeapEnd; ++a) ui_test::Guest<uint8_t>(a) = static_cast<uint8_t>(a);
    Row uncovered{outside, {}};
    std::memcpy(uncovered.code.data(), rt::g_mem.WindowBase() + outside, 8);
    rt::code_check::UseTable({Row{zeros, {}}, RowOf(inside), uncovered});
    EXPECT_EQ(FirstDifference({zeros}), zeros);
    EXPECT_EQ(FirstDifference({inside}), std::nullopt);
    EXPECT_EQ(FirstDifference({outside}), outside);
    rt::code_check::UseTable(ui_test::PassingTable());
}

TEST_F(CodeCheck, GuardedGuestAccessStaysInsideOneRegion) {
    uint64_t word = 0;
    EXPECT_TRUE(rt::code_check::ReadMapped(kHeapEnd - 8, &word, 8));
    EXPECT_FALSE(rt::code_check::ReadMapped(kHeapEnd - 7, &word, 8));
    EXPECT_FALSE(rt::code_check::WriteMapped(kHeapEnd - 7, &word, 8));
    EXPECT_EQ(rt::code_check::Peek<uint32_t>(0x1000), std::nullopt);
    EXPECT_EQ(rt::code_check::Hex(0xAF53BE8), "0xaf53be8");
}

TEST(Noteworthy, CountsOneTwoThreeAndEveryTenThousandth) {
    for (const uint64_t count : {1, 2, 3, 10000, 20000, 1230000}) EXPECT_TRUE(rt::code_check::Noteworthy(count));
    for (const uint64_t count : {4, 9999, 10001, 25000}) EXPECT_FALSE(rt::code_check::Noteworthy(count));
}

} // namespace
