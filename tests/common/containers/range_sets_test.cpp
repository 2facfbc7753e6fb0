/*
 * Checks a set of address ranges and a variant that keeps a count per address, first on small
 * worked cases and then on long random runs. Changes are given as base and size, while visits
 * report a start and an exclusive end, which the helpers collect into vectors for comparison. The
 * random tests apply each operation to the set and to a plain array with one entry per address,
 * then compare the two through Coverage. Their generators have fixed seeds, so a failing step
 * comes back on the next run.
 */
#include <array>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/range_sets.h"

namespace {

using Ranges = std::vector<std::pair<u64, u64>>;

template <typename Set>
Ranges All(const Set& set) {
    Ranges ranges;
    set.ForEach([&](u64 start, u64 end) { ranges.emplace_back(start, end); });
    return ranges;
}

template <typename Set>
Ranges InRange(const Set& set, u64 base, u64 size) {
    Ranges ranges;
    set.ForEachInRange(base, size, [&](u64 start, u64 end) { ranges.emplace_back(start, end); });
    return ranges;
}

TEST(RangeSet, JoinsTouchingRangesSplitsOnSubtractAndClipsToTheWindow) {
    Common::RangeSet<u64> set;
    EXPECT_TRUE(set.Empty());
    set.Add(0, 16);
    set.Add(16, 16);
    EXPECT_EQ(All(set), (Ranges{{0, 32}}));
    set.Subtract(8, 16);
    EXPECT_EQ(All(set), (Ranges{{0, 8}, {24, 32}}));
    // The window is [4, 12), so the visit is cut at 4 and ends at 8, where the stored range ends.
    EXPECT_EQ(InRange(set, 4, 8), (Ranges{{4, 8}}));
    EXPECT_EQ(InRange(set, 4, 24), (Ranges{{4, 8}, {24, 28}}));
    // The window [8, 24) is exactly the gap left by the subtraction.
    EXPECT_EQ(InRange(set, 8, 16), Ranges{});
}

TEST(RangeSet, MovedFromSetIsEmptyAndUsable) {
    Common::RangeSet<u64> source;
    source.Add(100, 10);
    Common::RangeSet<u64> target{std::move(source)};
    EXPECT_EQ(All(target), (Ranges{{100, 110}}));
    EXPECT_TRUE(source.Empty());
    source.Add(1, 1);
    EXPECT_EQ(All(source), (Ranges{{1, 2}}));
}

TEST(OverlapRangeSet, CountsAdditionsAndReportsSegmentsThatReachZero) {
    Common::OverlapRangeSet<u64> set;
    set.Add(0, 16);
    set.Add(0, 16);
    set.Add(8, 16);
    // The counts are 2, 3 and 1. Neighbours with different counts stay separate although they
    // touch.
    EXPECT_EQ(All(set), (Ranges{{0, 8}, {8, 16}, {16, 24}}));

    Ranges removed;
    set.Subtract(0, 24, [&](u64 start, u64 end) { removed.emplace_back(start, end); });
    // Subtracting 1 leaves 1, 2 and 0, so only the last segment is reported.
    EXPECT_EQ(removed, (Ranges{{16, 24}}));
    EXPECT_EQ(All(set), (Ranges{{0, 8}, {8, 16}}));

    // An amount far above the stored counts empties the range instead of leaving negative counts.
    set.Subtract(0, 24, 2147483647);
    EXPECT_TRUE(set.Empty());
}

TEST(OverlapRangeSet, SubtractingFromEmptyOrUncoveredAddressesChangesNothing) {
    Common::OverlapRangeSet<u64> set;
    set.Subtract(0, 100);
    EXPECT_TRUE(set.Empty());
    set.Add(50, 10);
    int reports = 0;
    // The end is exclusive: [0, 50) stops just short of the range that starts at 50.
    set.Subtract(0, 50, [&](u64, u64) { ++reports; });
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(All(set), (Ranges{{50, 60}}));
}

using CountedRanges = std::vector<std::tuple<u64, u64, s32>>;

CountedRanges CountsInRange(const Common::OverlapRangeSet<u64>& set, u64 base, u64 size) {
    CountedRanges ranges;
    set.ForEachInRangeWithCount(base, size,
                                [&](u64 start, u64 end, s32 count) { ranges.emplace_back(start, end, count); });
    return ranges;
}

TEST(OverlapRangeSet, AddsCountsVisitsThemClippedAndDeletesEveryCountOfARange) {
    Common::OverlapRangeSet<u64> set;
    set.Add(0, 32, 3);
    set.Add(16, 32, 1);
    set.Add(100, 10, 0); // a zero count stores nothing
    // The window is [8, 40). The count is 3 up to 16, 3 + 1 = 4 where both ranges overlap, and 1
    // after 32.
    EXPECT_EQ(CountsInRange(set, 8, 32), (CountedRanges{{8, 16, 3}, {16, 32, 4}, {32, 40, 1}}));
    EXPECT_TRUE(CountsInRange(set, 48, 100).empty());

    // Counts of any value go, and only inside the range.
    set.DeleteAll(10, 30);
    EXPECT_EQ(CountsInRange(set, 0, 64), (CountedRanges{{0, 10, 3}, {40, 48, 1}}));
    set.DeleteAll(0, 0);
    EXPECT_EQ(All(set), (Ranges{{0, 10}, {40, 48}}));
    set.DeleteAll(0, 1000);
    EXPECT_TRUE(set.Empty());
    set.DeleteAll(0, 1000); // on an empty set
    EXPECT_TRUE(set.Empty());
}

// Random operations on [0, 4096) against a count per address.
constexpr u64 kSpace = 4096;

// Marks each reported address and fails on an empty range or on one address reported twice, which
// a plain comparison of the marks would hide.
std::vector<bool> Coverage(const Ranges& ranges) {
    std::vector<bool> covered(kSpace, false);
    for (const auto& [start, end] : ranges) {
        EXPECT_LT(start, end);
        for (u64 a = start; a < end; ++a) {
            EXPECT_FALSE(covered[a]) << "address " << a << " reported twice";
            covered[a] = true;
        }
    }
    return covered;
}

TEST(RangeSet, RandomOperationsAgreeWithACountArray) {
    std::mt19937 rng{33};
    Common::RangeSet<u64> set;
    std::vector<bool> model(kSpace, false);
    for (int step = 0; step < 10000; ++step) {
        const u64 base = rng() % kSpace;
        // The size stays below both 300 and the room left, so base + size never passes kSpace. It
        // can be 0: base 4095 leaves a room of 1, and anything % 1 is 0.
        const u64 size = rng() % std::min<u64>(kSpace - base, 300);
        const bool add = rng() % 2 == 0;
        if (add) {
            set.Add(base, size);
        } else {
            set.Subtract(base, size);
        }
        for (u64 a = base; a < base + size; ++a) {
            model[a] = add;
        }
        if (step % 97 == 0 || step == 9999) {
            const Ranges all = All(set);
            ASSERT_EQ(Coverage(all), model) << "after step " << step;
            for (size_t i = 1; i < all.size(); ++i) {
                // Strictly less, because an end equal to the next start means two ranges that
                // should have been one.
                ASSERT_LT(all[i - 1].second, all[i].first) << "touching ranges not joined";
            }
            const u64 window = rng() % kSpace;
            const u64 window_size = rng() % (kSpace - window);
            std::vector<bool> expected(kSpace, false);
            for (u64 a = window; a < window + window_size; ++a) {
                expected[a] = model[a];
            }
            ASSERT_EQ(Coverage(InRange(set, window, window_size)), expected);
        }
    }
}

TEST(OverlapRangeSet, RandomOperationsAgreeWithACountArray) {
    std::mt19937 rng{34};
    Common::OverlapRangeSet<u64> set;
    std::vector<s64> counts(kSpace, 0);
    for (int step = 0; step < 10000; ++step) {
        const u64 base = rng() % kSpace;
        const u64 size = rng() % std::min<u64>(kSpace - base, 300);
        // Half of the steps add. Kinds 4 to 6 subtract 1 or 2, and kind 7 subtracts the largest
        // s32 to clear whatever is there.
        const int kind = static_cast<int>(rng() % 8);
        if (kind < 4) {
            set.Add(base, size);
            for (u64 a = base; a < base + size; ++a) {
                ++counts[a];
            }
        } else {
            const s32 amount = kind == 7 ? 2147483647 : static_cast<s32>(1 + rng() % 2);
            std::vector<bool> expected_removed(kSpace, false);
            for (u64 a = base; a < base + size; ++a) {
                if (counts[a] > 0) {
                    counts[a] -= amount;
                    // Only a count that lands exactly on 0 is expected in the report: 2 - 2 is,
                    // while 1 - 2 = -1 is raised to 0 without one. The s64 counts leave room for
                    // the negative value.
                    expected_removed[a] = counts[a] == 0;
                    counts[a] = std::max<s64>(counts[a], 0);
                }
            }
            Ranges removed;
            set.Subtract(base, size, amount,
                         [&](u64 start, u64 end) { removed.emplace_back(start, end); });
            ASSERT_EQ(Coverage(removed), expected_removed) << "after step " << step;
        }
        std::vector<bool> covered(kSpace);
        for (u64 a = 0; a < kSpace; ++a) {
            covered[a] = counts[a] > 0;
        }
        ASSERT_EQ(Coverage(All(set)), covered) << "after step " << step;
    }
}

} // namespace
