// The speed-up hook on the fake engine's time dilation (1.5), with the held
// buttons given by the test.
#include <atomic>
#include <bit>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "hle/hle.h"
#include "hle/hooks.h"
#include "hook_game.h"
#include "ui/game_hooks.h"
#include "ui/ui.h"

namespace {

// Runs the speed-up override against a dilation of 1.5 while the test decides which buttons are
// down. g_held is the shared state: the tests store a button mask in it and the hook reads it
// through Held. Install sets the environment, hands over Held and returns the lines logged during
// installation; Dilation then calls the game function the way guest code would.
std::atomic<uint64_t> g_held{0};
uint64_t Held() { return g_held.load(); }

class Speedup : public ui_test::HookGame {
protected:
    // Null removes a variable, so the defaults apply. The settings path is the test's own, which
    // keeps a player's stored settings from deciding the result.
    static std::string Install(const char* speed, const char* button) {
        setenv("RT_SETTINGS", (::testing::TempDir() + "ui_speedup_no_settings.ini").c_str(), 1);
        speed != nullptr ? setenv("RT_SPEEDUP", speed, 1) : unsetenv("RT_SPEEDUP");
        button != nullptr ? setenv("RT_SPEEDUP_BUTTON", button, 1) : unsetenv("RT_SPEEDUP_BUTTON");
        rt::speedup::ReadButtonsWith(Held);
        return ui_test::LoggedBy(rt::speedup::Install);
    }

    // The dilation the game gets, through the ordinary dispatch, and the
    // high half of its register (the game leaves 0x1234 there).
    static float Dilation(uint64_t* high = nullptr) {
        GuestContext c = Context();
        c.x[30] = 0x8000000;
        rt_host_jump(&c, FE_TIME_DILATION);
        // This half tells an untouched result from a rewritten one: it stays 0x1234 when the
        // game's value passes through, and is 0 after scaling, as a write to a scalar float
        // register clears the rest on AArch64.
        if (high != nullptr) *high = c.vreg[0][1];
        return std::bit_cast<float>(static_cast<uint32_t>(c.vreg[0][0]));
    }
};

TEST_F(Speedup, OffByDefaultWithoutALine) {
    EXPECT_IN_CHILD({
        EXPECT_EQ(Install(nullptr, nullptr), "");
        EXPECT_EQ(Install("off", "zr"), "");
        EXPECT_FALSE(rt::hle::IsOverridden(FE_TIME_DILATION));
    });
}

TEST_F(Speedup, TripledWhileZrIsHeldAlsoWithOtherButtons) {
    EXPECT_IN_CHILD({
        EXPECT_EQ(Install("3x", "zr"),
                  "[rt] hle: no slots.txt: PLT calls to 0xaf53be8 whose slot is bound may bypass the override\n"
                  "[rt] speed-up: on (x3 while zr is held; RT_SPEEDUP, RT_SPEEDUP_BUTTON)\n");
        g_held = 0x100; // ZL only
        uint64_t high = 0;
        EXPECT_EQ(Dilation(&high), 1.5f);
        EXPECT_EQ(high, 0x1234u);
        g_held = 0x200 | 0x1; // ZR with A
        const std::string log = ui_test::LoggedBy([&] { EXPECT_EQ(Dilation(&high), 4.5f); });
        EXPECT_EQ(high, 0u);
        EXPECT_EQ(log, "[rt] speed-up: held (x3)\n");
        g_held = 0;
        EXPECT_EQ(Dilation(), 1.5f);
    });
}

TEST_F(Speedup, TheHeldLineIsWrittenOnceFromEightThreads) {
    EXPECT_IN_CHILD({
        Install("10x", nullptr);
        g_held = 0x20; // the right stick, the default button
        const std::string log = ui_test::LoggedBy([&] {
            std::vector<std::thread> threads;
            std::atomic<int> right{0};
            for (int t = 0; t < 8; ++t) {
                threads.emplace_back([&] {
                    // The results are counted instead of checked in the threads: 8 threads with 50
                    // calls each must give 400 times 1.5 * 10 = 15.
                    for (int i = 0; i < 50; ++i) right += Dilation() == 15.0f ? 1 : 0;
                });
            }
            for (std::thread& thread : threads) thread.join();
            EXPECT_EQ(right.load(), 400);
        });
        EXPECT_EQ(log, "[rt] speed-up: held (x10)\n");
    });
}

// One flipped bit in the row for this function is enough to refuse the override, although speed
// and button are valid.
TEST_F(Speedup, ADifferingRowLogsTheOffLine) {
    EXPECT_IN_CHILD({
        std::vector<rt::code_check::Row> table = ui_test::PassingTable();
        for (rt::code_check::Row& row : table) row.code[3] ^= row.address == 0xAF53BE8 ? 1 : 0;
        rt::code_check::UseTable(table);
        EXPECT_EQ(Install("2x", "minus"), "[rt] speed-up: off (the game's code at 0xaf53be8 is not 1.0.1's)\n");
        EXPECT_FALSE(rt::hle::IsOverridden(FE_TIME_DILATION));
    });
}

} // namespace
