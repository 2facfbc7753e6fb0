// A guest thread's lines in a thread dump, and when the diagnostics thread
// takes gap snapshots and fires the watchdog as a gap without frames grows.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "diag_fixture.h"

namespace {

using namespace diag_test;

class Dump : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        Prepare();
        static const bool mapped = (rt::g_mem.Map(0x1000, rt::kPageSize, rt::kRead | rt::kWrite, rt::kind::kNormal,
                                                  "mutex page"),
                                    true);
        (void)mapped;
    }
};

TEST_F(Dump, AThreadWaitingOnAMutexShowsTheWordsAroundIt) {
    rt::KThread thread("0x49");
    NameThread(thread, 2, std::string("xy\0worker\0", 10));
    thread.host_thread_id = 4242;
    thread.state = 1;
    thread.waiting = 1;
    thread.arbitration_address = 0x1000;
    thread.context.x[30] = 0x8001010;
    thread.context.x[31] = 0x200fff80;
    const uint32_t words[2] = {0x40000048, 0x11223344};
    Write(0x1000, words, sizeof words);

    const std::vector<std::string> lines = rt::diag::GuestThreadLines(thread);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "--- guest thread 0x49 \"worker\" (host tid 4242), blocked, lr 0x8001010 (SumWords+0x10), "
                        "sp 0x200fff80");
    EXPECT_EQ(lines[1], "    waiting: cv key 0x0, mutex 0x1000, arbiter 0x0");
    // 0xfc0..0xffc lie in the unmapped page below.
    std::string memory = "    memory at 0x1000-0x40:";
    for (int i = 0; i < 16; ++i) memory += " deaddead";
    memory += " [40000048 11223344";
    for (int i = 0; i < 14; ++i) memory += " 00000000";
    EXPECT_EQ(lines[2], memory);
}

TEST_F(Dump, StatesWaitAddressesAndTheCallChain) {
    rt::KThread thread("main");
    thread.tls = 0x7000000000; // unnamed: no structure
    thread.address_arbiter_address = 0x20; // below 64: no words
    thread.context.x[29] = kData + 0x100;
    const uint64_t frame[2] = {0, 0x8000010};
    Write(kData + 0x100, frame, sizeof frame);
    const struct {
        uint32_t state;
        uint8_t waiting;
        const char* text;
    } states[] = {{0, 1, "created"}, {1, 1, "blocked"}, {1, 0, "running"}, {2, 0, "exited"}};
    for (const auto& s : states) {
        thread.state = s.state;
        thread.waiting = s.waiting;
        const std::vector<std::string> lines = rt::diag::GuestThreadLines(thread);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], std::string("--- guest thread main (host tid 0), ") + s.text + ", lr 0x0, sp 0x0");
        EXPECT_EQ(lines[1], "    waiting: cv key 0x0, mutex 0x0, arbiter 0x20");
        EXPECT_EQ(lines[2], "    memory at 0x20-0x40:");
        EXPECT_EQ(lines[3], "    #0 0x8000010 (Foo+0x10)");
    }
}

// Looks every 0.1 s along a gap; the steps at which something happened.
struct Event {
    double at;
    int snapshot;
    bool watchdog;
    bool operator==(const Event&) const = default;
};

std::vector<Event> Follow(rt::diag::GapWatch& watch, double from, double to) {
    std::vector<Event> events;
    for (int tick = static_cast<int>(from * 10 + 0.5); tick <= static_cast<int>(to * 10 + 0.5); ++tick) {
        const double gap = tick / 10.0;
        const rt::diag::GapWatch::Step step = watch.Look(gap);
        if (step.snapshot != 0 || step.watchdog) events.push_back({gap, step.snapshot, step.watchdog});
    }
    return events;
}

TEST(GapWatch, OnePairOfDumpsAndTwoSnapshotsAGap) {
    // RT_WATCHDOG=5: a 12 s stall dumps once at 5 s (the thread then waits
    // 3 s and dumps again, at 8 s); snapshots at 0.4 s and at 1.6 s.
    rt::diag::GapWatch watch(0.4, 5);
    EXPECT_EQ(Follow(watch, 0, 12),
              (std::vector<Event>{{0.4, 1, false}, {1.6, 2, false}, {5.0, 0, true}}));
    // A frame re-arms both.
    EXPECT_TRUE(Follow(watch, 0, 0.3).empty());
    EXPECT_EQ(Follow(watch, 0.4, 0.5), (std::vector<Event>{{0.4, 1, false}}));
}

TEST(GapWatch, OffWhenTheirSettingsAreZero) {
    rt::diag::GapWatch off(0, 0);
    EXPECT_TRUE(Follow(off, 0, 60).empty());
    rt::diag::GapWatch short_gaps(0.4, 30);
    EXPECT_EQ(Follow(short_gaps, 0, 0.5), (std::vector<Event>{{0.4, 1, false}}));
    EXPECT_TRUE(Follow(short_gaps, 0, 0.2).empty()); // the next gap stays below the threshold
}

} // namespace
