/*
 * Checks the sizes, first-level marking, entry access and moves of MultiLevelPageTable, and the
 * functions that allocate and free memory pages. Most tables are built with 40 address bits, 10
 * first-level bits and 16 page bits, which gives 2^24 entries and 1024 first-level slots. Captured
 * log lines outlive a test, so tests that judge the log call LogCapture::Take first to start from
 * an empty one, and read SoftAssertCount before they take the lines again.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/multi_level_page_table.h"
#include "common/virtual_buffer.h"
#include "log_capture.h"

namespace {

using Table32 = Common::MultiLevelPageTable<u32>;

TEST(MultiLevelPageTable, SizesFollowTheAddressAndPageBits) {
    Table32 table{40, 10, 16};
    EXPECT_EQ(table.AllocSize(), (std::size_t{1} << 24) * 4);
    EXPECT_EQ(table.FirstLevelCount(), 1024u);
    // 40 - 10 - 16 leaves 14 bits below a slot, so a chunk holds 2^14 entries of 4 bytes, 64 KiB.
    EXPECT_EQ(table.ChunkBytes(), (u64{1} << 14) * 4);
    ASSERT_NE(table.data(), nullptr);

    Common::MultiLevelPageTable<u64> wide{34, 10, 12};
    EXPECT_EQ(wide.AllocSize(), (std::size_t{1} << 22) * 8);
    EXPECT_EQ(wide.ChunkBytes(), (u64{1} << 12) * 8);
}

// The first-level slots in use, by index.
std::vector<u64> MarkedSlots(const Table32& table) {
    std::vector<u64> marked;
    for (u64 level = 0; level < table.FirstLevelCount(); ++level) {
        if (table.FirstLevel(level) != nullptr) {
            marked.push_back(level);
        }
    }
    return marked;
}

// Checked by the table's own guard, which logs and refuses a slot past the
// map in every build, not only under the address sanitizer.
TEST(MultiLevelPageTable, ReserveRangeMarksBothEndSlotsAndStopsAtTheTop) {
    LogCapture::Take();
    Table32 table{40, 10, 16}; // one first-level slot per 2^30 bytes
    // The end address counts as part of the range: 2^30 >> 30 is 1, so slot 1 is marked although
    // the last byte lies in slot 0.
    table.ReserveRange(0, std::size_t{1} << 30);
    EXPECT_NE(table.FirstLevel(0), nullptr);
    EXPECT_NE(table.FirstLevel(1), nullptr);
    EXPECT_EQ(table.FirstLevel(2), nullptr);
    EXPECT_EQ(table.FirstLevel(1),
              reinterpret_cast<const u8*>(table.data()) + table.ChunkBytes());

    // A range reaching the very top of the space marks the last slot and no
    // slot past it.
    table.ReserveRange((u64{1} << 40) - (u64{1} << 30), std::size_t{1} << 30);
    EXPECT_NE(table.FirstLevel(1023), nullptr);
    EXPECT_EQ(table.FirstLevel(1022), nullptr);
    // A range wholly above the space marks nothing.
    table.ReserveRange(u64{1} << 40, std::size_t{1} << 31);
    // 2^40 >> 30 is 1024, one past the last slot, so the last call leaves the set as it was.
    EXPECT_EQ(MarkedSlots(table), (std::vector<u64>{0, 1, 1023}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST(MultiLevelPageTable, ALevelPastTheMapIsRefused) {
    LogCapture::Take();
    Table32 table{40, 10, 16};
    table.AllocateLevel(1023);
    // 1023 is the last valid slot. The refused call logs one soft assert and returns, so the test
    // can go on and count it.
    table.AllocateLevel(1024);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    const std::vector<std::string> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("assert level < first_level_map.size()"), std::string::npos) << lines[0];
    EXPECT_EQ(MarkedSlots(table), std::vector<u64>{1023});
}

TEST(MultiLevelPageTable, EntriesReadBackAndStartZero) {
    Table32 table{40, 10, 16};
    EXPECT_EQ(table[12345], 0u);
    table[12345] = 0xDEADBEEF;
    table[(std::size_t{1} << 24) - 1] = 7;
    EXPECT_EQ(table[12345], 0xDEADBEEFu);
    EXPECT_EQ(std::as_const(table)[(std::size_t{1} << 24) - 1], 7u);
}

TEST(MultiLevelPageTable, MovesLeaveTheSourceEmpty) {
    Table32 source{40, 10, 16};
    source[5] = 55;
    Table32 moved{std::move(source)};
    EXPECT_EQ(moved[5], 55u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.AllocSize(), 0u);
    EXPECT_EQ(source.FirstLevelCount(), 0u);

    // The target already owns a smaller table of 2^22 entries. After the move it must report the
    // size of the source, 2^24 entries, and not its own.
    Table32 assigned{34, 10, 12};
    assigned = std::move(moved);
    EXPECT_EQ(assigned[5], 55u);
    EXPECT_EQ(assigned.AllocSize(), (std::size_t{1} << 24) * 4);
    EXPECT_EQ(moved.data(), nullptr);
}

TEST(MultiLevelPageTable, ZeroPageBitsReservesNothing) {
    LogCapture::Take();
    {
        // The inner block destroys the table before the log is read, so its destructor has to stay
        // silent too.
        Table32 table{40, 10, 0};
        EXPECT_EQ(table.data(), nullptr);
        EXPECT_EQ(table.AllocSize(), 0u);
        table.ReserveRange(0, 4096);
    }
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST(MemoryPages, AllocateGivesZeroedWritableMemoryAndFreeOfNullIsANoOp) {
    constexpr std::size_t kSize = 1 << 20;
    auto* const pages = static_cast<u8*>(Common::AllocateMemoryPages(kSize));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages[0], 0);
    EXPECT_EQ(pages[kSize - 1], 0);
    pages[kSize - 1] = 9;
    Common::FreeMemoryPages(pages, kSize);
    // Drops whatever came before, so the empty check covers just the null call.
    LogCapture::Take();
    Common::FreeMemoryPages(nullptr, kSize);
    EXPECT_TRUE(LogCapture::Take().empty());
}

} // namespace
