/*
 * Checks with several threads that range locks block one another exactly when their ranges
 * overlap, and on one thread that a list logs misuse of its nodes. SecondWaits holds one range in
 * a helper thread and times a second lock, while the stress test counts the holders of each
 * 0x100-byte block. The list checks read what the assertions logged and then look at the list
 * itself to see that the misuse did not change it.
 */
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/range_mutex.h"
#include "log_capture.h"

namespace {

using Common::RangeMutex;
using Common::ScopedRangeLock;

struct Range {
    u64 base;
    u64 size;
};

// Whether a second lock gets through while the first one is held.
bool SecondWaits(Range held, Range wanted) {
    RangeMutex mutex;
    std::promise<void> release;
    std::promise<void> locked;
    std::jthread holder{[&] {
        ScopedRangeLock lock{mutex, held.base, held.size};
        locked.set_value();
        release.get_future().wait();
    }};
    // Without this wait the second lock could come first and get through even on overlapping
    // ranges.
    locked.get_future().wait();
    auto second = std::async(std::launch::async,
                             [&] { ScopedRangeLock lock{mutex, wanted.base, wanted.size}; });
    const bool waited =
        second.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    // The release has to come before second.get(), which would otherwise wait forever on
    // overlapping ranges.
    release.set_value();
    second.get();
    return waited;
}

TEST(RangeMutex, OnlyOverlappingRangesWaitForEachOther) {
    struct Case {
        Range held;
        Range wanted;
        bool waits;
    };
    const Case cases[] = {
        {{0x1000, 0x1000}, {0x2000, 0x1000}, false}, // touching
        {{0x1000, 0x1000}, {0x1fff, 0x2}, true},     // one shared byte
        {{0x1000, 0x1000}, {0x1800, 0x10}, true},    // inside
        {{0x1000, 0x1000}, {0x0, 0x4000}, true},     // around
        {{0x1000, 0x1000}, {0x1000, 0}, false},      // size 0 locks nothing
        {{0x1000, 0}, {0x1000, 0x1000}, false},      // nor does it hold anything
        {{~u64{0} - 0xff, 0x100}, {0, 0x100}, false}, // the top of the space does not wrap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecondWaits(c.held, c.wanted), c.waits)
            << std::hex << c.held.base << "+" << c.held.size << " then " << c.wanted.base << "+"
            << c.wanted.size;
    }
}

TEST(RangeMutex, ManyThreadsNeverHoldOverlappingRangesAtOnce) {
    RangeMutex mutex;
    std::atomic<int> holders[8]{};
    std::atomic<bool> overlap{false};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // first is 0 to 6 and count is 1 or 2, so s stays within the 8 counters: t = 1 and
                // i = 2 give first = 13 % 7 = 6 and count = 2, which locks 0x600 up to 0x800.
                const u64 first = static_cast<u64>((t * 7 + i * 3) % 7);
                const u64 count = 1 + static_cast<u64>((i + t) % 2);
                ScopedRangeLock lock{mutex, first * 0x100, count * 0x100};
                for (u64 s = first; s < first + count; ++s) {
                    if (holders[s].fetch_add(1) != 0) {
                        overlap = true;
                    }
                }
                // The counters go down while the lock is still held, so the next holder finds them
                // at 0.
                for (u64 s = first; s < first + count; ++s) {
                    holders[s].fetch_sub(1);
                }
            }
        });
    }
    // Destroying the jthreads joins them, so overlap is read after their last iteration.
    threads.clear();
    EXPECT_FALSE(overlap.load());
}

TEST(IntrusiveList, LinkingALinkedNodeAndUnlinkingAnUnlinkedOneAreSoftAssertions) {
    struct Element : Common::IntrusiveListNode {};
    Common::IntrusiveList<Element> list;
    Element a;
    Element b;
    // Drops lines logged earlier, so the count below covers only the calls of this test.
    LogCapture::Take();
    list.push_back(a);
    list.push_back(b);
    list.push_back(a);
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("common/intrusive_list.h: assert !node->IsLinked()"),
              std::string::npos)
        << lines[0];
    // The list is still a, b.
    auto it = list.begin();
    EXPECT_EQ(&*it, &a);
    ++it;
    EXPECT_EQ(&*it, &b);
    ++it;
    EXPECT_EQ(it, list.end());

    list.erase(a);
    list.erase(a);
    lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("assert v.IsLinked()"), std::string::npos) << lines[0];
    list.erase(b);
    EXPECT_TRUE(list.empty());
}

} // namespace
