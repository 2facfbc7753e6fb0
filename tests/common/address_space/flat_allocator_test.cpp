/*
 * Checks an allocator of virtual addresses through its block list, where a block holds a start and
 * a used flag and ends where the next one starts. Small cases compare the whole list with a
 * written-out one. Random runs then apply the same operations to the allocator and to a bitmap
 * with one byte per address, and compare the two after each step. Captured log lines are shared
 * between tests, so they are drained before a test that counts them. A last case repeats the
 * basics with 64-bit addresses.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/address_space.h"
#include "log_capture.h"

namespace {

using Allocator32 = Common::FlatAllocator<u32, 32>;
using Block = Allocator32::Block;

// Start and state are enough to compare lists, since a block's end is the start of the next entry.
struct Expected {
    u32 virt;
    bool in_use;
};

// Returns a copy, so a list taken before an operation can be compared with the one after it.
std::vector<Expected> BlocksOf(const Allocator32& allocator) {
    std::vector<Expected> result;
    for (const Block& block : allocator.GetBlocks()) {
        result.push_back({block.virt, block.in_use});
    }
    return result;
}

// Needed by the comparison of two vectors of Expected inside EXPECT_EQ.
bool operator==(const Expected& a, const Expected& b) {
    return a.virt == b.virt && a.in_use == b.in_use;
}

// GoogleTest finds this by argument lookup and uses it in failure messages, so a block reads
// {0x1000 used} instead of raw bytes.
void PrintTo(const Expected& block, std::ostream* out) {
    *out << "{0x" << std::hex << block.virt << (block.in_use ? " used}" : " free}");
}

class FlatAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Throws away lines left by earlier tests; otherwise a later check for an empty log could
        // fail for a reason outside its test.
        LogCapture::Take();
    }
    Allocator32 allocator{0x1000, 0xFFFFFFFF};
};

TEST_F(FlatAllocatorTest, LinearAllocationsKeepOneBlockEach) {
    EXPECT_EQ(allocator.GetVAStart(), 0x1000u);
    EXPECT_EQ(allocator.Allocate(0x1000), 0x1000u);
    EXPECT_EQ(allocator.Allocate(0x1000), 0x2000u);
    // Used neighbours are not joined. The free block at 0 covers the space below the start 0x1000,
    // and the one at 0x3000 runs up to the limit.
    EXPECT_EQ(BlocksOf(allocator), (std::vector<Expected>{
                                       {0, false}, {0x1000, true}, {0x2000, true}, {0x3000, false}}));
}

TEST_F(FlatAllocatorTest, FreeingJoinsFreeNeighboursAndFreeingFreeSpaceChangesNothing) {
    ASSERT_EQ(allocator.Allocate(0x1000), 0x1000u);
    ASSERT_EQ(allocator.Allocate(0x1000), 0x2000u);
    allocator.Free(0x1000, 0x1000);
    // The freed range 0x1000 to 0x2000 joins the free block at 0, so its own entry vanishes and
    // 0x2000 follows directly.
    const std::vector<Expected> expected{{0, false}, {0x2000, true}, {0x3000, false}};
    EXPECT_EQ(BlocksOf(allocator), expected);
    // Frees the same range twice and then a part of the free tail. Neither may split a block or
    // write to the log.
    allocator.Free(0x1000, 0x1000);
    allocator.Free(0x8000, 0x1000);
    EXPECT_EQ(BlocksOf(allocator), expected);
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST_F(FlatAllocatorTest, LinearSearchPassesOverAFixedAllocation) {
    allocator.AllocateFixed(0x5800, 0x800);
    EXPECT_EQ(allocator.Allocate(0x4000), 0x1000u);
    // The first allocation ends at 0x5000. Another 0x1000 from there would end at 0x6000 and run
    // into the fixed block at 0x5800, so the search goes on behind that block.
    EXPECT_EQ(allocator.Allocate(0x1000), 0x6000u);
}

TEST_F(FlatAllocatorTest, FixedAllocationAtTheLinearPointerIsNotHandedOutAgain) {
    ASSERT_EQ(allocator.Allocate(0x1000), 0x1000u);
    // 0x2000 is where the next linear allocation would have started. The fixed block takes it, so
    // the pointer has to move on to 0x3000.
    allocator.AllocateFixed(0x2000, 0x1000);
    EXPECT_EQ(allocator.Allocate(0x100), 0x3000u);
}

TEST_F(FlatAllocatorTest, ExhaustionReturnsZeroAndChangesNothing) {
    Allocator32 small{0x1000, 0x10000};
    ASSERT_EQ(small.Allocate(0x8000), 0x1000u);
    const auto before = BlocksOf(small);
    // The first block ends at 0x9000, which leaves 0x7000 up to the limit, less than the 0x8000
    // asked for. Zero can stand for failure because allocations start at 0x1000.
    EXPECT_EQ(small.Allocate(0x8000), 0u);
    EXPECT_EQ(BlocksOf(small), before);
    // A size of zero gives the same result as a full space and must not leave an empty block in
    // the list.
    EXPECT_EQ(small.Allocate(0), 0u);
    EXPECT_EQ(BlocksOf(small), before);
}

TEST_F(FlatAllocatorTest, RangesPastTheLimitAreLoggedAndRefused) {
    Allocator32 small{0x1000, 0xFFFFF};
    ASSERT_EQ(small.Allocate(0x1000), 0x1000u);
    const auto before = BlocksOf(small);
    // One refused request: map chooses AllocateFixed over Free, and line is the message expected
    // in the log.
    struct Case {
        bool map;
        u32 virt;
        u32 size;
        std::string line;
    };
    // 0xFF000 + 0x2000 is 0x101000, just past 0xFFFFF. 0xFFFFF000 + 0x2000 must be reported in
    // full as 0x100001000, not cut to 32 bits. With size 0x1000 the end is exactly 2^32, which
    // becomes 0 in 32 bits and is refused by the check against the start instead.
    const Case cases[] = {
        {true, 0xFF000, 0x2000,
         "Trying to map a block past the VA limit: virt_end: 0x101000, va_limit: 0xFFFFF"},
        {false, 0xFF000, 0x2000,
         "Trying to map a block past the VA limit: virt_end: 0x101000, va_limit: 0xFFFFF"},
        {true, 0xFFFFF000, 0x2000,
         "Trying to map a block past the VA limit: virt_end: 0x100001000, va_limit: 0xFFFFF"},
        {true, 0xFFFFF000, 0x1000, "Trying to map a block before the VA start: virt_end: 0x0"},
        {false, 0xFFFFF000, 0x1000, "Trying to unmap a block before the VA start: virt_end: 0x0"},
    };
    for (const Case& c : cases) {
        if (c.map) {
            small.AllocateFixed(c.virt, c.size);
        } else {
            small.Free(c.virt, c.size);
        }
        // Taking the lines also empties the log, so the next case again expects exactly one.
        const auto lines = LogCapture::Take();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_NE(lines[0].find("common/address_space.cpp: assert " + c.line), std::string::npos)
            << lines[0];
        EXPECT_EQ(BlocksOf(small), before) << c.line;
    }
}

// Random allocations, fixed allocations and frees on a 32-bit space with
// the limit 0xFFFFF, checked after every step against a bitmap of the
// addresses in use.
class BitmapModel {
public:
    // Holds one entry for each address in [0, limit), all free at first. The limit itself has no
    // entry, so end arguments may equal it but not exceed it.
    explicit BitmapModel(u32 limit) : used(limit, 0) {}

    bool AnyUsed(u32 start, u32 end) const {
        return std::find(used.begin() + start, used.begin() + end, 1) != used.begin() + end;
    }
    void Set(u32 start, u32 end, bool value) {
        std::fill(used.begin() + start, used.begin() + end, value ? 1 : 0);
    }
    // Whether some free run of `size` lies within [from, limit).
    bool HasRoom(u32 from, u32 size) const {
        // search_n looks for `size` zeros in a row. The caller passes the allocator's start as
        // `from`, since free space below it is not for Allocate to hand out.
        return std::search_n(used.begin() + from, used.end(), size, u8{0}) != used.end();
    }

    // 1 for used and 0 for free; AnyUsed searches for exactly 1, so no other value may be stored.
    std::vector<u8> used;
};

// The list invariants: first block at 0, strictly ascending starts, last
// block free, no two free blocks adjacent. Then, within [lo, hi), every
// address has the state the bitmap gives it.
::testing::AssertionResult ListMatches(const Allocator32& allocator, const BitmapModel& model,
                                       u32 lo = 0, u32 hi = 0xFFFFFFFF) {
    const auto& blocks = allocator.GetBlocks();
    if (blocks.empty() || blocks.front().virt != 0) {
        return ::testing::AssertionFailure() << "first block does not start at 0";
    }
    if (blocks.back().in_use) {
        return ::testing::AssertionFailure() << "last block is in use";
    }
    // Checks the order and the joining of free blocks over the whole list, even when the window
    // below is small or empty.
    for (size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i - 1].virt >= blocks[i].virt) {
            return ::testing::AssertionFailure() << "blocks out of order at " << i;
        }
        if (!blocks[i - 1].in_use && !blocks[i].in_use) {
            return ::testing::AssertionFailure() << "adjacent free blocks at " << i;
        }
    }
    // The bitmap ends at the limit, so the default hi has to be cut down before it is used as an
    // index.
    hi = std::min<u32>(hi, allocator.GetVALimit());
    // Finds the first block starting after lo; the one before it contains lo. With blocks at
    // 0x2000 and 0x3000 and lo 0x2500 this gives 0x3000, and the loop starts at 0x2000. The step
    // back cannot pass the front, because the first block is known to start at 0.
    const auto first = std::upper_bound(blocks.begin(), blocks.end(), lo,
                                        [](u32 value, const Block& b) { return value < b.virt; });
    for (size_t i = static_cast<size_t>(first - blocks.begin()) - 1; i < blocks.size(); ++i) {
        if (blocks[i].virt >= hi) {
            break;
        }
        const u32 start = std::max(blocks[i].virt, lo);
        // The last block has no successor, so it ends at the limit. Both ends are cut to the
        // window.
        const u32 end =
            std::min(i + 1 < blocks.size() ? blocks[i + 1].virt : allocator.GetVALimit(), hi);
        for (u32 a = start; a < end; ++a) {
            if ((model.used[a] != 0) != blocks[i].in_use) {
                return ::testing::AssertionFailure()
                       << "address 0x" << std::hex << a << " disagrees with the bitmap";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Of ten kinds, four allocate, one allocates at a fixed address, four free an earlier allocation
// and one frees a random range. With nothing left to free, the four become random frees too. The
// seed is fixed, so a failing step number can be reproduced.
TEST(FlatAllocatorDifferential, RandomOperationsAgreeWithABitmap) {
    constexpr u32 kLimit = 0xFFFFF;
    constexpr u32 kStart = 0x1000;
    Allocator32 allocator{kStart, kLimit};
    BitmapModel model{kLimit};
    std::mt19937 rng{123};
    std::vector<std::pair<u32, u32>> allocations;
    LogCapture::Take();
    u32 touched_lo = 0;
    u32 touched_hi = 0;
    const auto touch = [&](u32 start, u32 end) {
        // Widens the window by one address on both sides, so a block that grew or shrank past its
        // proper edge is noticed.
        touched_lo = start > 0 ? start - 1 : 0;
        touched_hi = end + 1;
    };
    for (int step = 0; step < 100000; ++step) {
        // A failed Allocate touches nothing. The window then stays empty and just the list rules
        // are checked.
        touched_lo = touched_hi = 0;
        const u32 kind = rng() % 10;
        // Mostly up to 0x400 bytes, but about one in four may reach 0x8000, so that large gaps are
        // used up and failures occur.
        const u32 size = 1 + (rng() % 4 == 0 ? rng() % 0x8000 : rng() % 0x400);
        if (kind < 4) {
            const u32 start = allocator.Allocate(size);
            if (start == 0) {
                // Zero is right only when the bitmap has no free run of that size either.
                ASSERT_FALSE(model.HasRoom(kStart, size))
                    << "step " << step << ": no room reported for 0x" << std::hex << size;
            } else {
                ASSERT_GE(start, kStart);
                // Widened to 64 bits so that the sum cannot wrap and slip under the limit.
                ASSERT_LE(u64{start} + size, kLimit);
                ASSERT_FALSE(model.AnyUsed(start, start + size))
                    << "step " << step << ": handed out a range in use at 0x" << std::hex << start;
                model.Set(start, start + size, true);
                touch(start, start + size);
                allocations.emplace_back(start, size);
            }
        } else if (kind < 5) {
            // At least one address remains before the limit, so the request is valid and must not
            // log. It may overlap used ranges or lie below kStart, and the bitmap simply marks it
            // used.
            const u32 virt = 1 + rng() % (kLimit - 1);
            const u32 fixed_size = std::min(size, kLimit - virt);
            allocator.AllocateFixed(virt, fixed_size);
            model.Set(virt, virt + fixed_size, true);
            touch(virt, virt + fixed_size);
        } else if (kind < 9 && !allocations.empty()) {
            const size_t index = rng() % allocations.size();
            // A random free may have released part of this range already, or a later allocation
            // may have reused it. Free and the bitmap both clear all of it, so they still agree.
            const auto [start, alloc_size] = allocations[index];
            allocations.erase(allocations.begin() + static_cast<std::ptrdiff_t>(index));
            allocator.Free(start, alloc_size);
            model.Set(start, start + alloc_size, false);
            touch(start, start + alloc_size);
        } else {
            const u32 virt = 1 + rng() % (kLimit - 1);
            const u32 free_size = std::min(size, kLimit - virt);
            allocator.Free(virt, free_size);
            model.Set(virt, virt + free_size, false);
            touch(virt, virt + free_size);
        }
        // The changed window after every step, the whole space now and then.
        const bool whole = step % 1000 == 999;
        ASSERT_TRUE(ListMatches(allocator, model, whole ? 0 : touched_lo,
                                whole ? kLimit : touched_hi))
            << "after step " << step;
    }
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST(FlatAllocatorDifferential, OutOfRangeRequestsNeverChangeTheList) {
    constexpr u32 kLimit = 0xFFFFF;
    Allocator32 allocator{0x1000, kLimit};
    BitmapModel model{kLimit};
    std::mt19937 rng{7};
    for (int step = 0; step < 2000; ++step) {
        // Starts within 0xFF of the limit or of the top of the 32-bit range. As the size is at
        // least 0x100, the end passes the limit in the first case and 2^32 in the second.
        const u32 virt = rng() % 2 == 0 ? kLimit - rng() % 0x100 : 0xFFFFFFFF - rng() % 0x100;
        const u32 size = 0x100 + rng() % 0x1000;
        if (rng() % 2 == 0) {
            allocator.AllocateFixed(virt, size);
        } else {
            allocator.Free(virt, size);
        }
        // The bitmap follows this call alone, so any effect of the refused request shows as a
        // difference. Room for 509 such blocks exists; after that start is 0 and the window is [0,
        // 0x800).
        const u32 start = allocator.Allocate(0x800);
        if (start != 0) {
            model.Set(start, start + 0x800, true);
        }
        ASSERT_TRUE(ListMatches(allocator, model, step % 100 == 99 ? 0 : start,
                                step % 100 == 99 ? kLimit : start + 0x800))
            << "after step " << step;
    }
}

TEST(FlatAllocator64, WideInstanceAllocatesAboveFourGiB) {
    Common::FlatAllocator<u64, 34> allocator{u64{1} << 32};
    EXPECT_EQ(allocator.Allocate(0x1000), u64{1} << 32);
    EXPECT_EQ(allocator.Allocate(u64{1} << 33), (u64{1} << 32) + 0x1000);
    // The two allocations end 0x1000 past 12 GiB. A 34-bit space ends at 16 GiB, so another 8 GiB
    // cannot fit.
    EXPECT_EQ(allocator.Allocate(u64{1} << 33), 0u);
}

} // namespace
