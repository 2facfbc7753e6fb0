// Write tracking against the kernel: real stores into watched pages fault
// and are answered by the runtime's handler; /proc/self/maps shows the
// protection; /proc/self/mem writes behind it for the check mode.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

using namespace wt_test;
namespace wt = rt::writetrack;

// The check mode test spells out an address derived from this base: page 20 is 0x100000 + 20 *
// 0x1000 = 0x114000.
constexpr uint64_t kBase = 0x100000;
constexpr uint32_t RW = rt::kRead | rt::kWrite;

class WriteTrack : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        if (IsSkipped()) return;
        // The tests that store into pages stay within these 64. Pages 100 and 200, used further
        // down, lie outside the region on purpose.
        rt::g_mem.Map(kBase, 64 * P, RW, rt::kind::kNormal, "tracked");
    }
};

TEST_F(WriteTrack, WatchProtectsAndAStoreReleasesOnePage) {
    wt::Watch(kBase, 4 * P);
    // Taken after the watch, as a caller would note it when copying the data; later stores are
    // judged against it.
    const uint32_t g = wt::Now();
    EXPECT_EQ(HostMapping(kBase).permissions, "r--p");
    EXPECT_EQ(HostMapping(kBase + 3 * P).permissions, "r--p");
    EXPECT_FALSE(wt::ChangedSince(kBase, 4 * P, g));

    // The counter runs for the whole process, so tests compare it with an earlier reading and not
    // with a fixed number.
    const uint64_t faults = wt::FaultsHandled();
    Host(kBase + P + 5)[0] = 7;
    EXPECT_EQ(wt::FaultsHandled(), faults + 1);
    EXPECT_EQ(Host(kBase + P + 5)[0], 7);
    EXPECT_EQ(HostMapping(kBase + P).permissions, "rw-p");
    EXPECT_EQ(HostMapping(kBase).permissions, "r--p");
    // The store went to offset 5, yet asking about byte 0 alone gives true: changes are tracked by
    // page, not by byte.
    EXPECT_TRUE(wt::ChangedSince(kBase + P, 1, g));
    EXPECT_FALSE(wt::ChangedSince(kBase, P, g));
    Host(kBase + P + 6)[0] = 8; // released: no second fault
    EXPECT_EQ(wt::FaultsHandled(), faults + 1);
}

TEST_F(WriteTrack, GenerationsAnswerChangedSince) {
    EXPECT_TRUE(wt::ChangedSince(kBase + 40 * P, P, wt::Now())) << "never watched";
    wt::Watch(kBase, P);
    const uint32_t w = wt::Now();
    EXPECT_FALSE(wt::ChangedSince(kBase, 0x10, w));
    EXPECT_FALSE(wt::ChangedSince(kBase, P, w + 5));
    // A generation older than the watch cannot be vouched for, since a store before the page was
    // protected would have gone unseen.
    EXPECT_TRUE(wt::ChangedSince(kBase, P, w - 1)) << "watched after the copy was taken";
    EXPECT_TRUE(wt::ChangedSince(kBase, 0, w)) << "size 0";
    EXPECT_TRUE(wt::ChangedSince(rt::kWindowSize, P, w)) << "past the window";
}

// The guest's permissions decide here. The host page of a read-only region is still writable, and
// since Watch leaves it unprotected, it must go on counting as changed.
TEST_F(WriteTrack, ReadOnlyRegionsAreNotWatched) {
    rt::g_mem.Map(kBase + 100 * P, P, rt::kRead, rt::kind::kNormal, "code");
    wt::Watch(kBase + 100 * P, P);
    EXPECT_EQ(HostMapping(kBase + 100 * P).permissions, "rw-p") << "the host page stays as it was";
    EXPECT_TRUE(wt::ChangedSince(kBase + 100 * P, P, wt::Now()));
}

TEST_F(WriteTrack, HostWriteAndForgetRelease) {
    wt::Watch(kBase, 2 * P);
    const uint32_t g = wt::Now();
    rt::g_mem.Write(kBase + 8, "x", 1);
    EXPECT_EQ(HostMapping(kBase).permissions, "rw-p");
    EXPECT_TRUE(wt::ChangedSince(kBase, P, g));

    // Read after the host write, so the check below shows that Forget released the second page
    // without a fault.
    const uint64_t faults = wt::FaultsHandled();
    wt::Forget(kBase + P, P);
    EXPECT_EQ(HostMapping(kBase + P).permissions, "rw-p");
    EXPECT_TRUE(wt::ChangedSince(kBase + P, P, g));
    EXPECT_EQ(wt::FaultsHandled(), faults);

    // On a free page Forget only stamps a new generation.
    const std::string before = wt::Describe(kBase + P);
    wt::Forget(kBase + P, P);
    EXPECT_NE(wt::Describe(kBase + P), before);
    // rfind with position 0 tests only the start of the string, so this reads as "begins with".
    EXPECT_EQ(wt::Describe(kBase + P).rfind("free gen ", 0), 0u) << wt::Describe(kBase + P);
}

TEST_F(WriteTrack, DescribeStates) {
    wt::Watch(kBase, P);
    EXPECT_EQ(wt::Describe(kBase).rfind("watched gen ", 0), 0u) << wt::Describe(kBase);
    // Page 200 has a record but no test here uses it, so its counters must still be zero, also
    // after the unmapping of the whole window in SetUp.
    EXPECT_EQ(wt::Describe(kBase + 200 * P), "free gen 0 watched_at 0 streak 0");
    EXPECT_EQ(wt::Describe(rt::kWindowSize), "untracked");
    EXPECT_EQ(wt::Describe(0x7000000000), "untracked") << "no chunk";
    wt::Exclude(kBase + 2 * P, P, true);
    EXPECT_NE(wt::Describe(kBase + 2 * P).find(" excluded"), std::string::npos);
    // Taken back because tracking state is shared by the tests that run later in this process.
    wt::Exclude(kBase + 2 * P, P, false);
}

// Three rounds of watch and store make the page hot. The next 59 calls of Watch leave it writable,
// and the 60th protects it again and sets the streak back to 0.
TEST_F(WriteTrack, AHotPageIsSkippedFiftyNineTimesThenWatchedAgain) {
    const uint64_t page = kBase + 10 * P;
    for (int cycle = 0; cycle < 3; ++cycle) {
        wt::Watch(page, P);
        Host(page)[0] = static_cast<uint8_t>(cycle);
    }
    for (int skip = 0; skip < 59; ++skip) {
        wt::Watch(page, P);
        ASSERT_EQ(HostMapping(page).permissions, "rw-p") << "skip " << skip;
    }
    wt::Watch(page, P);
    EXPECT_EQ(HostMapping(page).permissions, "r--p");
    EXPECT_EQ(wt::Describe(page).find("watched"), 0u) << wt::Describe(page);
    EXPECT_NE(wt::Describe(page).find("streak 0"), std::string::npos) << wt::Describe(page);
}

TEST_F(WriteTrack, TwoThreadsWritingOnePageRaiseTheFaultsByOneOrTwo) {
    for (int round = 0; round < 50; ++round) {
        wt::Forget(kBase, P); // a page written every cycle would become hot
        wt::Watch(kBase, P);
        const uint64_t faults = wt::FaultsHandled();
        std::atomic<int> ready{0};
        auto writer = [&](uint64_t offset) {
            ready.fetch_add(1);
            // Both threads spin until the other has arrived, so that the two stores come as close
            // together as possible.
            while (ready.load() < 2) {
            }
            Host(kBase + offset)[0] = 1;
        };
        std::thread a(writer, 0), b(writer, 64);
        a.join();
        b.join();
        const uint64_t added = wt::FaultsHandled() - faults;
        ASSERT_GE(added, 1u);
        // One fault when the second store comes after the page was released, two when both threads
        // fault before that. Either way the page must end up free.
        ASSERT_LE(added, 2u);
        ASSERT_EQ(wt::Describe(kBase).rfind("free", 0), 0u);
    }
}

TEST_F(WriteTrack, CheckModeFindsAWriteBehindTheProtection) {
    wt::Watch(kBase + 20 * P, P);
    ASSERT_EQ(HostMapping(kBase + 20 * P).permissions, "r--p");
    ASSERT_TRUE(WriteBehindProtection(kBase + 20 * P + 3, 0x5a));
    EXPECT_EQ(HostMapping(kBase + 20 * P).permissions, "r--p") << "the kernel's write did not fault";
    testing::internal::CaptureStderr();
    // The mismatch is reported by the next Watch of the page, not at the time of the write, so the
    // capture surrounds this call.
    wt::Watch(kBase + 20 * P, P);
    const std::string log = testing::internal::GetCapturedStderr();
    // "#1" requires this to be the first missed write of the process; another test that provokes
    // one earlier would change the number.
    EXPECT_NE(log.find("writetrack: MISSED WRITE #1: page 0x114000 changed while watched (generation "),
              std::string::npos)
        << log;
}

TEST_F(WriteTrack, UnmappingUnwatchesAndTheStatisticsLineAppears) {
    testing::internal::CaptureStderr();
    wt::Watch(kBase + 30 * P, 2 * P);
    const std::string log = testing::internal::GetCapturedStderr();
    const uint32_t g = wt::Now();
    rt::g_mem.UnmapRange(kBase + 30 * P, P);
    EXPECT_TRUE(wt::ChangedSince(kBase + 30 * P, P, g));
    // Only the first of the two watched pages was unmapped. Its neighbour must remain watched and
    // unchanged.
    EXPECT_FALSE(wt::ChangedSince(kBase + 31 * P, P, g));
    // The first watch of a run with RT_WRITE_TRACK_STATS logs at once
    // (later ones at most every 5 s), unless an earlier test came first.
    if (log.find("writetrack: last 5 s: ") == std::string::npos) {
        // Leaves the test here; the checks on unmapping above have already run.
        GTEST_SKIP() << "the statistics line went to an earlier test";
    }
    EXPECT_NE(log.find("could not be protected; missed writes found"), std::string::npos) << log;
}

} // namespace
