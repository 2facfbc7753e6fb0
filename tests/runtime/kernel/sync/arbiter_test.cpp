// The console's mutex, condition-variable and address-arbitration calls:
// who gets a mutex, what the guest words hold afterwards, and the results.
#include <vector>

#include "guest_threads.h"
#include "kernel/svc.h"

namespace rt::test {
namespace {

constexpr uint64_t kMutex = kWords;
constexpr uint64_t kCondition = kWords + 4;
constexpr uint64_t kAddress = kWords + 8;
constexpr uint32_t kOwner = 0x1111;
constexpr uint32_t kOther = 0x2222;
// In the registers of StartBlocked: the waiter's own handle.
constexpr uint64_t kOwnTag = ~0ull - 1;


// A guest thread that made one call, with its result once the call ended.
struct Waiter {
    std::shared_ptr<KThread> thread;
    uint32_t tag = 0;
    std::atomic<uint64_t> result{~0ull};
    std::thread host;

    ~Waiter() {
        if (host.joinable()) host.join();
    }
    uint64_t Result() {
        if (host.joinable()) host.join();
        return result.load();
    }
    bool Returned() const { return result.load() != ~0ull; }
};

// Starts a thread that makes one call; returns once blocked_after threads
// are blocked in all.
void StartBlocked(Waiter& w, int32_t priority, size_t blocked_after, uint32_t number,
                  std::initializer_list<uint64_t> registers) {
    w.thread = NewThread(priority, &w.tag);
    std::vector<uint64_t> values(registers);
    for (uint64_t& value : values) {
        if (value == kOwnTag) value = w.tag;
    }
    w.host = RunAsGuest(w.thread, [&w, number, values](GuestContext& c) {
        for (size_t i = 0; i < values.size(); ++i) c.x[i] = values[i];
        rt_host_svc(&c, number);
        w.result = c.x[0];
    });
    ASSERT_TRUE(BlockedAre(blocked_after));
}

// A call that must not block, made from a bound guest thread.
uint64_t CallFromGuest(uint32_t number, std::initializer_list<uint64_t> registers) {
    Waiter w;
    w.thread = NewThread(44);
    std::vector<uint64_t> values(registers);
    w.host = RunAsGuest(w.thread, [&w, number, values](GuestContext& c) {
        for (size_t i = 0; i < values.size(); ++i) c.x[i] = values[i];
        rt_host_svc(&c, number);
        w.result = c.x[0];
    });
    return w.Result();
}

uint32_t Word(uint64_t address) {
    std::lock_guard guard(g_gil);
    return WordAt(address);
}

using Arbitration = LockModes;

TEST_P(Arbitration, UnlockHandsTheMutexToTheMostUrgentThenTheEarliest) {
    // Three waiters of priority 10, then one of priority 5 that came last.
    WordAt(kMutex) = kOwner | kMutexHasWaiters;
    Waiter w[4];
    const int32_t priorities[4] = {10, 10, 10, 5};
    for (size_t i = 0; i < 4; ++i) StartBlocked(w[i], priorities[i], i + 1, kArbitrateLock, {kOwner, kMutex, kOwnTag});
    // Each unlock names the next owner, with bit 30 while others still wait.
    struct Step {
        size_t owner;
        bool more;
    } steps[] = {{3, true}, {0, true}, {1, true}, {2, false}};
    for (const Step& step : steps) {
        EXPECT_EQ(HostCall(kArbitrateUnlock, {kMutex}), 0u);
        EXPECT_EQ(w[step.owner].Result(), 0u);
        EXPECT_EQ(Word(kMutex), w[step.owner].tag | (step.more ? kMutexHasWaiters : 0)) << step.owner;
    }
    EXPECT_EQ(HostCall(kArbitrateUnlock, {kMutex}), 0u);
    EXPECT_EQ(Word(kMutex), 0u) << "no waiter left: the mutex is free";
}

TEST_P(Arbitration, LockReturnsAtOnceWhenTheWordChanged) {
    const uint32_t words[] = {0, kOwner, kOther | kMutexHasWaiters};
    for (const uint32_t word : words) {
        WordAt(kMutex) = word;
        EXPECT_EQ(CallFromGuest(kArbitrateLock, {kOwner, kMutex, 0x77}), 0u) << word;
        EXPECT_EQ(Word(kMutex), word) << "the word is the guest's to change";
    }
}

TEST_P(Arbitration, SignalWakesOwnersAndQueuesTheRestForTheMutex) {
    // Two threads wait on the condition; each released the mutex it held.
    WordAt(kCondition) = 0;
    Waiter a, b;
    WordAt(kMutex) = 0x5001;
    StartBlocked(a, 30, 1, kWaitKey, {kMutex, kCondition, kOwnTag, kForever});
    EXPECT_EQ(Word(kMutex), 0u);
    EXPECT_EQ(Word(kCondition), 1u);
    {
        std::lock_guard guard(g_gil);
        WordAt(kMutex) = 0x5002;
    }
    StartBlocked(b, 30, 2, kWaitKey, {kMutex, kCondition, kOwnTag, kForever});
    // One of two: the word stays; a gets the free mutex at once.
    EXPECT_EQ(HostCall(kSignalKey, {kCondition, 1}), 0u);
    EXPECT_EQ(a.Result(), 0u);
    EXPECT_EQ(Word(kMutex), a.tag);
    EXPECT_EQ(Word(kCondition), 1u);
    // All: b finds the mutex held, so it is queued for it; the word drops.
    EXPECT_EQ(HostCall(kSignalKey, {kCondition, 0}), 0u);
    EXPECT_EQ(Word(kCondition), 0u);
    EXPECT_EQ(Word(kMutex), a.tag | kMutexHasWaiters);
    EXPECT_FALSE(b.Returned());
    EXPECT_EQ(HostCall(kArbitrateUnlock, {kMutex}), 0u);
    EXPECT_EQ(b.Result(), 0u);
    EXPECT_EQ(Word(kMutex), b.tag);
}

TEST_P(Arbitration, ConditionTimeoutAfterTheSignalStillWaitsForTheMutex) {
    WordAt(kMutex) = 0;
    Waiter w;
    StartBlocked(w, 30, 1, kWaitKey, {kMutex, kCondition, kOwnTag, 200'000'000});
    {
        std::lock_guard guard(g_gil);
        WordAt(kMutex) = kOther; // someone else takes the mutex
    }
    EXPECT_EQ(HostCall(kSignalKey, {kCondition, 1}), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // past the timeout
    EXPECT_FALSE(w.Returned()) << "returned without the mutex";
    EXPECT_TRUE(BlockedAre(1));
    EXPECT_EQ(HostCall(kArbitrateUnlock, {kMutex}), 0u);
    EXPECT_EQ(w.Result(), 0u);
    EXPECT_EQ(Word(kMutex), w.tag);
}

TEST_P(Arbitration, ConditionTimeoutWithoutSignalClearsTheWait) {
    WordAt(kMutex) = 0;
    Waiter w;
    w.thread = NewThread(30, &w.tag);
    w.host = RunAsGuest(w.thread, [&w](GuestContext& c) {
        w.result = Call(c, kWaitKey, {kMutex, kCondition, w.tag, 20'000'000});
    });
    EXPECT_EQ(w.Result(), result::kTimedOut);
    EXPECT_EQ(w.thread->condition_key, 0u);
    EXPECT_EQ(w.thread->arbitration_address, 0u);
    EXPECT_EQ(HostCall(kSignalKey, {kCondition, 0}), 0u);
    EXPECT_EQ(Word(kCondition), 0u);
}

TEST_P(Arbitration, WaitForAddressComparesBeforeItBlocks) {
    struct Case {
        uint32_t type;
        int32_t word;
        int32_t value;
        uint64_t timeout;
        uint32_t result;
        int32_t word_after;
    } cases[] = {
        {1, 5, 5, kForever, result::kInvalidState, 5}, // not less: no decrement
        {1, 4, 5, 0, result::kTimedOut, 3},            // decremented, then timeout 0
        {0, 5, 5, kForever, result::kInvalidState, 5},
        {0, 4, 5, 0, result::kTimedOut, 4},
        {2, 4, 5, kForever, result::kInvalidState, 4},
        {2, 5, 5, 0, result::kTimedOut, 5},
        {2, 5, 5, 10'000'000, result::kTimedOut, 5},
        {3, 5, 5, kForever, result::kUnsupported, 5},
        {1, INT32_MIN, INT32_MIN + 1, 0, result::kTimedOut, INT32_MAX}, // wraps as 32 bits do
    };
    for (const Case& c : cases) {
        WordAt(kAddress) = static_cast<uint32_t>(c.word);
        EXPECT_EQ(CallFromGuest(kWaitForAddress, {kAddress, c.type, static_cast<uint32_t>(c.value), c.timeout}),
                  c.result)
            << "type " << c.type << " word " << c.word;
        EXPECT_EQ(static_cast<int32_t>(Word(kAddress)), c.word_after) << "type " << c.type;
    }
}

TEST_P(Arbitration, SignalToAddressChangesTheWordByItsWaiters) {
    struct Case {
        uint32_t type;
        size_t waiters;
        int32_t count;
        uint32_t word;
        uint32_t value;
        uint32_t result;
        uint32_t word_after;
        size_t still_blocked;
    } cases[] = {
        {0, 2, 1, 7, 0, 0, 7, 1},
        {0, 2, 0, 7, 0, 0, 7, 0},
        {1, 1, 1, 7, 7, 0, 8, 0},
        {1, 1, 1, 7, 6, result::kInvalidState, 7, 1},
        {2, 0, 1, 7, 7, 0, 8, 0},
        {2, 3, 2, 7, 7, 0, 7, 1},
        {2, 2, 2, 7, 7, 0, 6, 0},
        {2, 2, 0, 7, 7, 0, 5, 0},
        {2, 1, 1, 7, 6, result::kInvalidState, 7, 1},
        {9, 1, 1, 7, 7, result::kUnsupported, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " waiters " << c.waiters << " count " << c.count);
        WordAt(kAddress) = 0;
        std::vector<Waiter> waiters(c.waiters);
        for (size_t i = 0; i < c.waiters; ++i) {
            StartBlocked(waiters[i], 20, i + 1, kWaitForAddress, {kAddress, 2, 0, kForever});
        }
        {
            std::lock_guard guard(g_gil);
            WordAt(kAddress) = c.word;
        }
        EXPECT_EQ(HostCall(kSignalToAddress, {kAddress, c.type, c.value, static_cast<uint32_t>(c.count)}), c.result);
        EXPECT_EQ(Word(kAddress), c.word_after);
        // The woken leave the waiters; the others stay.
        EXPECT_TRUE(BlockedAre(c.still_blocked));
        // Wake the rest (type 0, all) so the threads end.
        EXPECT_EQ(HostCall(kSignalToAddress, {kAddress, 0, 0, 0}), 0u);
        for (Waiter& w : waiters) EXPECT_EQ(w.Result(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Arbitration, ::testing::Bool(), ModeName);

} // namespace
} // namespace rt::test
