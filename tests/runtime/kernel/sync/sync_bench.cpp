// Round trips between two guest threads (host threads bound as guest
// threads calling the dispatcher, as lifted code does): (a) SignalEvent and
// WaitSynchronization, (b) a guest mutex handed over by ArbitrateLock and
// ArbitrateUnlock, (c) a guest condition variable (SignalProcessWideKey and
// WaitProcessWideKeyAtomic); against a host condition-variable ping-pong.
// One lock mode per run: RT_GIL set selects one-lock mode.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "guest_threads.h"

namespace rt::test {
namespace {

constexpr uint64_t kMutex = kWords;
constexpr uint64_t kConditionA = kWords + 4;
constexpr uint64_t kConditionB = kWords + 8;
constexpr uint64_t kTurn = kWords + 12;
constexpr uint64_t kHandlesA = kWords + 0x100;
constexpr uint64_t kHandlesB = kWords + 0x200;

uint32_t* WordPointer(uint64_t address) { return reinterpret_cast<uint32_t*>(g_mem.WindowBase() + address); }

// The benchmark's own thread, bound once as a guest thread.
GuestContext& Self(uint32_t* tag) {
    static GilLock lock(g_gil, std::defer_lock);
    static uint32_t handle = 0;
    static const std::shared_ptr<KThread> thread = [] {
        MapGuestMemory();
        auto made = NewThread(44, &handle);
        if (!g_parallel) lock.lock();
        BindHostThread(lock, made.get());
        return made;
    }();
    *tag = handle;
    return thread->context;
}

// The console's mutex protocol on the guest side: compare-and-swap on the
// word, the waiter bit and ArbitrateLock under contention, ArbitrateUnlock
// when someone waits.
// True when the lock came through the kernel (handed over by its owner).
bool GuestLock(GuestContext& c, uint64_t address, uint32_t tag) {
    uint32_t* word = WordPointer(address);
    for (bool waited = false;;) {
        uint32_t seen = 0;
        if (__atomic_compare_exchange_n(word, &seen, tag, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return waited;
        if ((seen & kMutexHasWaiters) == 0 &&
            !__atomic_compare_exchange_n(word, &seen, seen | kMutexHasWaiters, false, __ATOMIC_RELAXED,
                                         __ATOMIC_RELAXED)) {
            continue;
        }
        Call(c, kArbitrateLock, {seen & ~kMutexHasWaiters, address, tag});
        waited = true;
        if ((__atomic_load_n(word, __ATOMIC_ACQUIRE) & ~kMutexHasWaiters) == tag) return true;
    }
}

void GuestUnlock(GuestContext& c, uint64_t address, uint32_t tag) {
    uint32_t expected = tag;
    if (__atomic_compare_exchange_n(WordPointer(address), &expected, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
        return;
    }
    Call(c, kArbitrateUnlock, {address});
}

// A partner guest thread running `step` until stopped; `wake` unblocks it
// for the stop.
class Partner {
public:
    Partner(std::function<void(GuestContext&, uint32_t)> step, std::function<void()> wake)
        : wake_(std::move(wake)) {
        uint32_t tag = 0;
        auto thread = NewThread(44, &tag);
        host_ = RunAsGuest(thread, [this, step = std::move(step), tag](GuestContext& c) {
            while (!stop_.load()) step(c, tag);
        });
    }
    ~Partner() {
        stop_ = true;
        wake_();
        GilReleased released; // in one-lock mode the partner needs the lock to end
        host_.join();
    }
    bool Stopping() const { return stop_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::function<void()> wake_;
    std::thread host_;
};

void EventRoundTrip(benchmark::State& state) {
    uint32_t tag = 0;
    GuestContext& self = Self(&tag);
    Call(self, kCreateEvent, {});
    const uint32_t ping = static_cast<uint32_t>(self.x[1]);
    Call(self, kCreateEvent, {});
    const uint32_t pong = static_cast<uint32_t>(self.x[1]);
    *WordPointer(kHandlesA) = pong;
    *WordPointer(kHandlesB) = ping;
    {
        Partner partner(
            [ping, pong](GuestContext& c, uint32_t) {
                Call(c, kWaitSynchronization, {0, kHandlesB, 1, kForever});
                Call(c, kClearEvent, {ping});
                Call(c, kSignalEvent, {pong});
            },
            [&] { Call(self, kSignalEvent, {ping}); });
        for (auto _ : state) {
            Call(self, kSignalEvent, {ping});
            Call(self, kWaitSynchronization, {0, kHandlesA, 1, kForever});
            Call(self, kClearEvent, {pong});
        }
    }
    Call(self, kClearEvent, {pong});
}
BENCHMARK(EventRoundTrip)->UseRealTime();

// One turn with the mutex: take it, wait until the other thread queues for
// it (the waiter bit), hand it over. So every hand-over goes through the
// kernel: ArbitrateUnlock wakes the thread blocked in ArbitrateLock.
void MutexTurn(GuestContext& c, uint32_t tag, const std::atomic<bool>& stop) {
    GuestLock(c, kMutex, tag);
    while ((__atomic_load_n(WordPointer(kMutex), __ATOMIC_ACQUIRE) & kMutexHasWaiters) == 0 && !stop.load()) {
        Yield(); // a guest's preemption point: in one-lock mode the other thread needs the lock
    }
    GuestUnlock(c, kMutex, tag);
}

// One round trip: the mutex goes to the partner and comes back.
void MutexRoundTrip(benchmark::State& state) {
    uint32_t tag = 0;
    GuestContext& self = Self(&tag);
    *WordPointer(kMutex) = 0;
    std::atomic<bool> stop{false};
    {
        Partner partner([&stop](GuestContext& c, uint32_t own) { MutexTurn(c, own, stop); }, [&stop] { stop = true; });
        for (auto _ : state) MutexTurn(self, tag, stop);
        stop = true;
    }
}
BENCHMARK(MutexRoundTrip)->UseRealTime();

void ConditionRoundTrip(benchmark::State& state) {
    uint32_t tag = 0;
    GuestContext& self = Self(&tag);
    *WordPointer(kMutex) = 0;
    *WordPointer(kTurn) = 0;
    std::atomic<bool> stopping{false};
    {
        Partner partner(
            [&stopping](GuestContext& c, uint32_t own) {
                GuestLock(c, kMutex, own);
                while (*WordPointer(kTurn) != 1 && !stopping.load()) Call(c, kWaitKey, {kMutex, kConditionB, own, kForever});
                *WordPointer(kTurn) = 0;
                Call(c, kSignalKey, {kConditionA, 1});
                GuestUnlock(c, kMutex, own);
            },
            [&] {
                GuestLock(self, kMutex, tag);
                stopping = true;
                Call(self, kSignalKey, {kConditionB, 0});
                GuestUnlock(self, kMutex, tag);
            });
        for (auto _ : state) {
            GuestLock(self, kMutex, tag);
            *WordPointer(kTurn) = 1;
            Call(self, kSignalKey, {kConditionB, 1});
            while (*WordPointer(kTurn) != 0) Call(self, kWaitKey, {kMutex, kConditionA, tag, kForever});
            GuestUnlock(self, kMutex, tag);
        }
    }
}
BENCHMARK(ConditionRoundTrip)->UseRealTime();

void HostConditionRoundTrip(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable to_partner;
    std::condition_variable to_us;
    int turn = 0;
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            to_partner.wait(lock, [&] { return turn == 1 || stop; });
            if (stop) return;
            turn = 0;
            to_us.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        turn = 1;
        to_partner.notify_one();
        to_us.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    to_partner.notify_one();
    partner.join();
}
BENCHMARK(HostConditionRoundTrip)->UseRealTime();

} // namespace
} // namespace rt::test

BENCHMARK_MAIN();
