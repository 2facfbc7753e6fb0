// WaitSynchronization and CancelSynchronization: signalled objects, the
// bound on handles, timeouts, cancellation before and during a wait, and
// the wake-up of a waiter by a guest's SignalEvent.
#include <vector>

#include "guest_threads.h"
#include "kernel/svc.h"

namespace rt::test {
namespace {

constexpr uint64_t kHandles = kWords + 0x100; // the handle array

uint32_t NewEvent(bool signalled) {
    auto event = std::make_shared<KEvent>("user");
    event->signalled = signalled;
    std::lock_guard guard(g_gil);
    return g_handles.Add(event);
}

void PutHandles(const std::vector<uint32_t>& handles) {
    std::lock_guard guard(g_gil);
    size_t i = 0;
    for (const uint32_t handle : handles) WordAt(kHandles + 4 * i++) = handle;
}

struct Outcome {
    uint64_t result = 0;
    uint64_t index = 0;
    std::chrono::nanoseconds took{};
};

// One WaitSynchronization from a new guest thread; `before` runs on that
// thread first (with the registers of the call still to be set).
Outcome Wait(uint64_t count, uint64_t timeout, const std::function<void(GuestContext&)>& before = {}) {
    Outcome outcome;
    std::thread host = RunAsGuest(NewThread(44), [&](GuestContext& c) {
        if (before) before(c);
        const auto start = std::chrono::steady_clock::now();
        outcome.result = Call(c, kWaitSynchronization, {0, kHandles, count, timeout});
        outcome.took = std::chrono::steady_clock::now() - start;
        outcome.index = c.x[1];
    });
    host.join();
    return outcome;
}

using Waits = LockModes;

TEST_P(Waits, ResultsOfTheObjectsInTheList) {
    const uint32_t quiet = NewEvent(false);
    const uint32_t loud = NewEvent(true);
    uint32_t exited_handle = 0;
    NewThread(44, &exited_handle)->state = 2;
    uint32_t running_handle = 0;
    NewThread(44, &running_handle)->state = 1;
    // The most a wait takes, 64, with the one signalled object last.
    std::vector<uint32_t> sixty_four(63, quiet);
    sixty_four.push_back(loud);
    struct Case {
        std::vector<uint32_t> handles;
        uint64_t count;
        uint64_t timeout;
        uint64_t result;
        uint64_t index;
    } cases[] = {
        {{quiet, loud}, 2, 0, 0, 1},
        {{quiet, loud}, 2, kForever, 0, 1},
        {{running_handle, exited_handle}, 2, kForever, 0, 1},
        {{quiet, running_handle}, 2, 0, result::kTimedOut, 0},
        {{quiet, 0x7777}, 2, kForever, result::kInvalidHandle, 0},
        {sixty_four, 64, kForever, 0, 63},
        {{loud}, 65, kForever, result::kOutOfRange, 0},
        {{loud}, 1ull << 40, kForever, result::kOutOfRange, 0},
    };
    for (const Case& c : cases) {
        PutHandles(c.handles);
        const Outcome outcome = Wait(c.count, c.timeout);
        EXPECT_EQ(outcome.result, c.result) << "count " << c.count;
        if (c.result == 0) {
            EXPECT_EQ(outcome.index, c.index);
        }
    }
    // A signalled event stays signalled.
    PutHandles({loud});
    EXPECT_EQ(Wait(1, 0).result, 0u);
}

TEST_P(Waits, TimeoutIsNeverShort) {
    PutHandles({NewEvent(false)});
    const Outcome outcome = Wait(1, 30'000'000);
    EXPECT_EQ(outcome.result, result::kTimedOut);
    EXPECT_GE(outcome.took, std::chrono::milliseconds(30));
}

TEST_P(Waits, CancelBeforeTheWaitWinsOverASignalledHandle) {
    PutHandles({NewEvent(true)});
    const Outcome cancelled = Wait(1, kForever, [](GuestContext& c) {
        EXPECT_EQ(Call(c, kCancelSynchronization, {kCurrentThreadHandle}), 0u);
    });
    EXPECT_EQ(cancelled.result, result::kCancelled);
    // Consumed: the next wait finds the signalled event.
    EXPECT_EQ(Wait(1, kForever).result, 0u);
}

TEST_P(Waits, CancelEndsAWaitForNothing) {
    uint32_t handle = 0;
    auto thread = NewThread(44, &handle);
    uint64_t result = 0;
    std::thread host = RunAsGuest(thread, [&](GuestContext& c) { result = Call(c, kWaitSynchronization, {0, kHandles, 0, kForever}); });
    ASSERT_TRUE(Eventually([&] { return thread->waiting.load() != 0; }));
    EXPECT_EQ(HostCall(kCancelSynchronization, {handle}), 0u);
    host.join();
    EXPECT_EQ(result, result::kCancelled);
    EXPECT_EQ(thread->cancel.load(), 0) << "the wait consumed the cancel";
    EXPECT_EQ(HostCall(kCancelSynchronization, {0x7777}), result::kInvalidHandle);
}

TEST_P(Waits, CancelEndsAnAddressWaitButNotAMutexWait) {
    uint32_t handle = 0;
    auto thread = NewThread(44, &handle);
    uint64_t results[2] = {};
    WordAt(kWords) = 0;
    WordAt(kWords + 4) = 0x1111 | 0x40000000;
    std::thread host = RunAsGuest(thread, [&](GuestContext& c) {
        results[0] = Call(c, kWaitForAddress, {kWords, 2, 0, kForever});
        results[1] = Call(c, kArbitrateLock, {0x1111, kWords + 4, handle});
    });
    ASSERT_TRUE(BlockedAre(1));
    EXPECT_EQ(HostCall(kCancelSynchronization, {handle}), 0u);
    // The address wait ends cancelled; the mutex wait ignores the flag...
    ASSERT_TRUE(Eventually([&] { return thread->arbitration_address != 0 && BlockedCount() == 1; }));
    EXPECT_EQ(HostCall(kCancelSynchronization, {handle}), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(BlockedAre(1));
    // ...until the mutex comes.
    EXPECT_EQ(HostCall(kArbitrateUnlock, {kWords + 4}), 0u);
    host.join();
    EXPECT_EQ(results[0], result::kCancelled);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(thread->cancel.load(), 1) << "kept for the next cancellable wait";
}

TEST_P(Waits, GuestSignalEventWakesTheWaiterAtOnce) {
    // A waiter on the kernel condition with a deadline a minute away: the
    // notice of SignalEvent ends its sleep, not the deadline.
    const uint32_t event = NewEvent(false);
    std::atomic<bool> sleeping{false};
    std::chrono::nanoseconds slept{};
    std::thread waiter = RunAsGuest(NewThread(44), [&](GuestContext&) {
        EnterKernel(); // as inside a supervisor call
        const auto start = std::chrono::steady_clock::now();
        WaitForKernelNotice(start + std::chrono::seconds(60), [&] {
            sleeping = true;
            return false;
        });
        slept = std::chrono::steady_clock::now() - start;
        LeaveKernel();
    });
    // The signaller starts once the waiter sleeps (in one-lock mode it holds
    // the lock from its start).
    while (!sleeping.load()) std::this_thread::yield();
    std::thread signaller =
        RunAsGuest(NewThread(44), [&](GuestContext& c) { EXPECT_EQ(Call(c, kSignalEvent, {event}), 0u); });
    signaller.join();
    waiter.join();
    EXPECT_LT(slept, std::chrono::seconds(30));
}

INSTANTIATE_TEST_SUITE_P(Modes, Waits, ::testing::Bool(), ModeName);

} // namespace
} // namespace rt::test
