/*
 * Checks that the cache keeps its items in tick order, oldest first, and that a walk visits them
 * in that order up to and including its limit. Add hands back an index, which later names the item
 * for Refresh, Touch, Remove and Free. OlderThan turns a walk into a list, so a wrong order and a
 * wrong end point both show up as a different vector.
 */
#include <vector>

#include <gtest/gtest.h>

#include "common/lru_cache.h"

namespace {

using Lru = Common::LeastRecentlyUsedCache<u32, u64>;

// The visitor returns false to keep the walk going, so the list holds every object the limit lets
// through.
std::vector<u32> OlderThan(Lru& lru, u64 limit) {
    std::vector<u32> seen;
    lru.VisitOlderThan(limit, [&](u32 object) {
        seen.push_back(object);
        return false;
    });
    return seen;
}

TEST(LeastRecentlyUsedCache, RefreshMovesOnlyToANewerTickAndWalksStopAtTheLimit) {
    Lru lru;
    const size_t a = lru.Add(10, 1);
    const size_t b = lru.Add(20, 2);
    const size_t c = lru.Add(30, 3);
    EXPECT_EQ(OlderThan(lru, 3), (std::vector<u32>{10, 20, 30}));
    EXPECT_EQ(OlderThan(lru, 2), (std::vector<u32>{10, 20}));

    lru.Refresh(a, 1); // not newer: stays first
    EXPECT_EQ(OlderThan(lru, 10), (std::vector<u32>{10, 20, 30}));
    lru.Refresh(a, 5);
    lru.Refresh(c, 6); // already last: only the tick changes
    // The ticks are now 2, 5 and 6 for 20, 10 and 30.
    EXPECT_EQ(OlderThan(lru, 10), (std::vector<u32>{20, 10, 30}));
    EXPECT_EQ(OlderThan(lru, 5), (std::vector<u32>{20, 10}));
    (void)b;
}

TEST(LeastRecentlyUsedCache, ALimitBeforeTickZeroVisitsNothing) {
    Lru lru;
    lru.Add(1, 0);
    // frame 10 - 120 wraps: the signed difference is negative.
    EXPECT_TRUE(OlderThan(lru, u64{10} - 120).empty());
    EXPECT_EQ(OlderThan(lru, 0), (std::vector<u32>{1}));
}

TEST(LeastRecentlyUsedCache, VisitorsMayRemoveTheirItemAndStopTheWalk) {
    Lru lru;
    std::vector<size_t> index_of(5);
    for (u32 object = 0; object < 5; ++object) {
        index_of[object] = lru.Add(object, object);
    }
    // Objects 0 and 1 use up the budget, then the visit to 2 returns true and ends the walk, so 3
    // of the 5 stay.
    int budget = 2;
    lru.VisitOlderThan(100, [&](u32 object) {
        if (budget == 0) {
            return true;
        }
        --budget;
        lru.Remove(index_of[object]);
        return false;
    });
    EXPECT_EQ(lru.LiveCount(), 3u);
    EXPECT_EQ(OlderThan(lru, 100), (std::vector<u32>{2, 3, 4}));

    // Freed indices come back oldest freed first, as the newest items.
    EXPECT_EQ(lru.Add(7, 50), index_of[0]);
    EXPECT_EQ(lru.Insert(8, 50), index_of[1]);
    EXPECT_EQ(OlderThan(lru, 100), (std::vector<u32>{2, 3, 4, 7, 8}));

    // Removing the only items leaves an empty, reusable list.
    Lru single;
    single.Free(single.Add(1, 1));
    EXPECT_TRUE(OlderThan(single, 100).empty());
    single.Touch(single.Add(2, 1), 3);
    EXPECT_EQ(OlderThan(single, 3), (std::vector<u32>{2}));
}

} // namespace
