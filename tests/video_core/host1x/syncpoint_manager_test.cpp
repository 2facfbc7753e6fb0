// The syncpoint manager: actions in value order on the incrementing thread,
// newest first among equal values, removal, actions already due, and
// waits that only their own side wakes.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "video_core/host1x/syncpoint_manager.h"

namespace {

using Tegra::Host1x::SyncpointManager;

TEST(SyncpointManager, ActionsRunInValueOrderEachInTheIncrementReachingIt) {
    SyncpointManager manager;
    std::vector<std::string> runs;
    u32 increments = 0;
    // Registered out of order, so the expected order can come only from the values.
    for (const u32 value : {3u, 1u, 2u}) {
        // The value is captured by copy because it changes with each pass. The counter is captured
        // by reference, so the action records the increment during which it runs.
        const auto handle = manager.RegisterHostAction(
            7, value, [&, value] { runs.push_back(std::to_string(value) + "@" + std::to_string(increments)); });
        EXPECT_FALSE(handle.Empty());
    }
    for (increments = 1; increments <= 3; ++increments) {
        manager.IncrementHost(7);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"1@1", "2@2", "3@3"}));
    // The guest and host counts of one id are separate: this leaves the host at 3 and brings the
    // guest to 1.
    manager.IncrementGuest(7);
    EXPECT_EQ(manager.GetHostSyncpointValue(7), 3u);
    EXPECT_EQ(manager.GetGuestSyncpointValue(7), 1u);
}

TEST(SyncpointManager, EqualValuesRunNewestFirstAndOnlyDueOnesRun) {
    SyncpointManager manager;
    std::vector<int> runs;
    // Brings the count to 4, so the single increment below reaches 5 and leaves the action for 6
    // pending.
    for (int i = 0; i < 4; ++i) manager.IncrementHost(2);
    manager.RegisterHostAction(2, 5, [&] { runs.push_back(1); });
    manager.RegisterHostAction(2, 5, [&] { runs.push_back(2); });
    manager.RegisterHostAction(2, 6, [&] { runs.push_back(3); });
    manager.IncrementHost(2);
    EXPECT_EQ(runs, (std::vector<int>{2, 1}));
}

TEST(SyncpointManager, ADeregisteredActionNeverRunsAndADueOneRunsAtOnce) {
    SyncpointManager manager;
    bool removed_ran = false;
    bool kept_ran = false;
    // Two actions wait for the same value, to show that a handle removes its own action and not
    // its neighbour.
    const auto removed = manager.RegisterHostAction(4, 1, [&] { removed_ran = true; });
    manager.RegisterHostAction(4, 1, [&] { kept_ran = true; });
    manager.DeregisterHostAction(4, removed);
    manager.IncrementHost(4);
    EXPECT_FALSE(removed_ran);
    EXPECT_TRUE(kept_ran);

    bool due_ran = false;
    // The count is already 1, so the action runs inside the registration. Nothing stays pending
    // and the handle comes back empty.
    const auto due = manager.RegisterHostAction(4, 1, [&] { due_ran = true; });
    EXPECT_TRUE(due_ran);
    EXPECT_TRUE(due.Empty());
    manager.DeregisterHostAction(4, due); // names nothing
    // Zero is reached before any increment, so this is due at once on an untouched id.
    const auto zero = manager.RegisterGuestAction(9, 0, [] {});
    EXPECT_TRUE(zero.Empty());
}

// The handle of an action that ran names nothing, even once a later
// registration holds the place in the list its action had.
TEST(SyncpointManager, AHandleOfAnActionThatRanRemovesNothing) {
    SyncpointManager manager;
    int runs = 0;
    const auto ran = manager.RegisterHostAction(5, 1, [&] { ++runs; });
    manager.IncrementHost(5);
    ASSERT_EQ(runs, 1);
    const auto later = manager.RegisterHostAction(5, 2, [&] { runs += 10; });
    EXPECT_FALSE(later.Empty());
    // If the old handle matched the later action, that action would be removed and the total would
    // stay at 1 instead of 1 + 10.
    manager.DeregisterHostAction(5, ran);
    manager.IncrementHost(5);
    EXPECT_EQ(runs, 11);
}

TEST(SyncpointManager, WaitGuestForZeroReturnsAtOnceForEveryId) {
    SyncpointManager manager;
    for (u32 id = 0; id < SyncpointManager::num_syncpoints; ++id) {
        // No other thread exists to wake this one, so a wait that blocked would hang the test.
        manager.WaitGuest(id, 0);
    }
}

TEST(SyncpointManager, AHostWaitWakesOnTheTenthHostIncrementNotOnGuestOnes) {
    SyncpointManager manager;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        manager.WaitHost(11, 10);
        woke = true;
    });
    // Twenty guest increments pass the target of 10, so a host wait that looked at the guest count
    // would wake. The nine host increments then stop one short.
    for (int i = 0; i < 20; ++i) manager.IncrementGuest(11);
    for (int i = 0; i < 9; ++i) manager.IncrementHost(11);
    // Gives a wrong wake time to show itself before the flag is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(woke.load());
    manager.IncrementHost(11);
    // Joining first makes sure the flag has been set before the last check.
    waiter.join();
    EXPECT_TRUE(woke.load());
}

} // namespace
