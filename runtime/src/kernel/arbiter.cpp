// The wait primitive and the console's user-space synchronisation calls:
// mutexes (ArbitrateLock/ArbitrateUnlock), condition variables
// (WaitProcessWideKeyAtomic/SignalProcessWideKey) and address arbitration
// (WaitForAddress/SignalToAddress).
#include "kernel/arbiter.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "memory/memory.h"
#include "rt.h"
#include "kernel/svc.h"
#include "diag/wait_trace.h"

namespace rt {
namespace {

// The threads inside Block, and the sequence that orders their waits.
std::vector<KThread*> g_waiters;
// Incremented by each Block call, so no two waits share a number and ties in priority have a
// definite order.
uint64_t g_wait_seq = 0;

// ---- Guest words: 32-bit, changed with atomics on the host view ----

uint32_t* Word(uint64_t address, uint32_t mode) {
    return reinterpret_cast<uint32_t*>(g_mem.Access(address, sizeof(uint32_t), mode));
}

uint32_t LoadWord(uint64_t address) { return __atomic_load_n(Word(address, kRead), __ATOMIC_SEQ_CST); }

void StoreWord(uint64_t address, uint32_t value) {
    __atomic_store_n(Word(address, kWrite), value, __ATOMIC_SEQ_CST);
}

// Compare-and-swap; on failure `expected` holds what the word held.
bool SwapWord(uint64_t address, uint32_t& expected, uint32_t desired) {
    // Asks for read and write access because the exchange does both. Callers loop on failure,
    // using the refreshed `expected` to compute a new value.
    return __atomic_compare_exchange_n(Word(address, kRead | kWrite), &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

// ---- Waiters ----

// The waiter a wake-up goes to: not yet woken, matching, the most urgent
// priority, and among equals the one that began waiting first.
template <typename Match> KThread* BestWaiter(const Match& match) {
    KThread* best = nullptr;
    for (KThread* thread : g_waiters) {
        // A woken thread stays in g_waiters until it runs again and removes itself, so it must be
        // passed over or it would be woken twice.
        if (thread->woken.load() != 0 || !match(*thread)) continue;
        // A lower number is more urgent. Among priority 44 with sequence 3, priority 28 with
        // sequence 9 and priority 28 with sequence 5, the last one wins.
        if (best == nullptr || thread->priority < best->priority ||
            (thread->priority == best->priority && thread->wait_sequence < best->wait_sequence)) {
            best = thread;
        }
    }
    return best;
}

template <typename Match> size_t CountWaiters(const Match& match) {
    return static_cast<size_t>(std::count_if(g_waiters.begin(), g_waiters.end(), [&](const KThread* thread) {
        return thread->woken.load() == 0 && match(*thread);
    }));
}

uint64_t CallerId() {
    const KThread* self = CurrentThread();
    // Gives 0 outside a guest thread instead of stopping as Caller does, so the wake paths also
    // work without a current thread.
    return self != nullptr ? self->id : 0;
}

KThread& Caller(const char* call) {
    KThread* self = CurrentThread();
    if (self == nullptr) Fatal("svc %s called outside a guest thread", call);
    return *self;
}

// A guest count argument: at most 0 means all.
bool Within(int32_t count, size_t taken) { return count <= 0 || taken < static_cast<size_t>(count); }

// A thread queued for the mutex at address (not for a condition variable).
struct MutexWaiter {
    uint64_t address;
    bool operator()(const KThread& thread) const {
        // A condition-variable waiter also carries its mutex address while it sleeps. Without the
        // key test, ReleaseMutex could give it the mutex before it was signalled.
        return thread.arbitration_address == address && thread.condition_key == 0;
    }
};

// Hands a signalled condition-variable waiter its mutex: it owns it at once
// when it was free, else it stays blocked, queued for the mutex.
void HandMutexTo(KThread& waiter) {
    const uint64_t address = waiter.arbitration_address;
    uint32_t observed = LoadWord(address);
    for (;;) {
        // A held mutex keeps its owner and gains the waiters bit, so its release comes through
        // ReleaseMutex; a free one becomes the waiter's tag. A failed swap refreshes observed, and
        // the choice is made again.
        const uint32_t desired = observed != 0 ? observed | kMutexHasWaiters : waiter.tag;
        if (SwapWord(address, observed, desired)) break;
    }
    // A successful swap leaves observed at the old value, so 0 means the mutex was free and is now
    // the waiter's. Otherwise the waiter sleeps on, and since its condition key is already 0, a
    // later ReleaseMutex finds it.
    if (observed == 0) {
        waiter.arbitration_address = 0;
        WakeThread(waiter, result::kSuccess);
    }
}

} // namespace

std::chrono::steady_clock::time_point DeadlineAfter(int64_t timeout_ns) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    // The nanoseconds left before the clock's largest value. If now is 100, room is that maximum
    // less 100, and a timeout of INT64_MAX gives time_point::max() where the addition would
    // overflow.
    const int64_t room = std::numeric_limits<Clock::rep>::max() -
                         std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (timeout_ns >= room) return Clock::time_point::max();
    return now + std::chrono::nanoseconds(timeout_ns);
}

uint64_t ElapsedNs(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

// Puts the calling thread to sleep until WakeThread, its deadline or, if cancellable, a cancel
// request. The caller must first set the fields the waker matches on. A negative timeout means no
// deadline.
uint32_t Block(KThread& thread, int64_t timeout_ns, bool cancellable) {
    thread.waiting = 1;
    // Clears the mark of an earlier wake-up; with it still set, BestWaiter would pass this thread
    // over and the wait would end at once.
    thread.woken.exchange(0);
    thread.wait_sequence = ++g_wait_seq;
    g_waiters.push_back(&thread);
    const auto done = [&] { return thread.woken.load() != 0 || (cancellable && thread.cancel.load() != 0); };
    // A cancel request that is already pending ends the wait here, without sleeping.
    if (!done()) {
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = timeout_ns < 0 ? std::chrono::steady_clock::time_point::max() : DeadlineAfter(timeout_ns);
        {
            // The global lock is given up only for this scope. The waiter list and the thread's
            // wait fields are changed outside it, which is why g_waiters needs no mutex of its
            // own.
            GilReleased released;
            std::unique_lock guard(thread.wait_mutex);
            // An endless wait takes the plain form, which keeps time_point::max() out of any
            // arithmetic inside wait_until.
            if (deadline == std::chrono::steady_clock::time_point::max()) {
                thread.wait_condition.wait(guard, done);
            } else {
                thread.wait_condition.wait_until(guard, deadline, done);
            }
        }
        if (timeout_ns >= 0) NoteTimedWait(static_cast<uint64_t>(timeout_ns), ElapsedNs(start));
    }
    std::erase(g_waiters, &thread);
    thread.waiting = 0;
    // Tested before cancel and timeout, so a wake-up that races with either one wins and a mutex
    // handed over with it is not lost. A cancel request passed over here stays pending for the
    // next cancellable wait.
    if (thread.woken.load() != 0) return thread.wait_result;
    if (cancellable && thread.cancel.load() != 0) {
        // Consumes the request, so one cancel ends one wait.
        thread.cancel.exchange(0);
        return result::kCancelled;
    }
    return result::kTimedOut;
}

void WakeThread(KThread& thread, uint32_t result) {
    // Stored before woken is set, because the waiter reads it as soon as it sees woken.
    thread.wait_result = result;
    thread.woken.exchange(1);
    { std::lock_guard handshake(thread.wait_mutex); }
    // The waiter tests its condition under wait_mutex. Taking that mutex after setting woken means
    // the waiter has either seen the flag or is already asleep, so this notify cannot fall between
    // its test and its sleep.
    thread.wait_condition.notify_one();
}

// Passes ownership straight to the best waiter by writing that thread's tag into the word, so the
// woken thread has no need to compete for the mutex.
void ReleaseMutex(uint64_t address) {
    const MutexWaiter waits_for{address};
    KThread* next = BestWaiter(waits_for);
    if (next == nullptr) {
        StoreWord(address, 0);
        return;
    }
    // The chosen thread is not yet marked woken and counts itself, so only a count above 1 means
    // others remain. With two waiters, the word gets the tag with kMutexHasWaiters; with one, the
    // bare tag.
    const bool more = CountWaiters(waits_for) > 1;
    StoreWord(address, next->tag | (more ? kMutexHasWaiters : 0));
    // A leftover address would make this thread look like a waiter for the mutex during a later
    // wait of another kind.
    next->arbitration_address = 0;
    next->waker_id = CallerId();
    WakeThread(*next, result::kSuccess);
}

// Includes threads already woken that have not yet run again to leave the list.
size_t BlockedCount() { return g_waiters.size(); }

void ArbitrateLock(GuestContext* c) {
    KThread& self = Caller("ArbitrateLock");
    const uint32_t owner = static_cast<uint32_t>(c->x[0]);
    const uint64_t address = c->x[1];
    // Queue only if the word still names that owner with the waiters bit set. Otherwise a release
    // may already have happened, and nobody would be left to wake this thread.
    if (LoadWord(address) != (owner | kMutexHasWaiters)) {
        c->x[0] = result::kSuccess; // the owner let go meanwhile: the guest retries
        return;
    }
    self.tag = static_cast<uint32_t>(c->x[2]);
    self.arbitration_address = address;
    self.condition_key = 0;
    // With no timeout and no cancelling, only a wake-up ends this wait, and by then the word
    // already holds this thread's tag.
    c->x[0] = Block(self, -1, false);
}

void ArbitrateUnlock(GuestContext* c) {
    ReleaseMutex(c->x[0]);
    c->x[0] = result::kSuccess;
}

void WaitProcessWideKeyAtomic(GuestContext* c) {
    KThread& self = Caller("WaitProcessWideKeyAtomic");
    const uint64_t mutex = c->x[0];
    const uint64_t condition = c->x[1];
    self.condition_key = condition;
    self.arbitration_address = mutex;
    self.tag = static_cast<uint32_t>(c->x[2]);
    // Marks the condition as having waiters. It precedes the release so that a thread that then
    // gets the mutex does not read a stale 0 here.
    StoreWord(condition, 1);
    // The caller is not in g_waiters yet, so the mutex cannot be handed back to it. The global
    // lock is held until Block sleeps, so a signal call cannot come in between.
    ReleaseMutex(mutex);
    uint32_t r = Block(self, static_cast<int64_t>(c->x[3]), false);
    if (r == result::kTimedOut && self.condition_key == 0 && self.arbitration_address != 0) {
        // Signalled, then timed out while queued for the mutex: the guest
        // expects to own the mutex when the call returns, so wait for it.
        r = Block(self, -1, false);
    }
    // Not signalled at all: the keys are cleared so that later signals and releases do not match
    // this thread, and it returns without the mutex.
    if (r == result::kTimedOut) {
        self.condition_key = 0;
        self.arbitration_address = 0;
    }
    c->x[0] = r;
}

void SignalProcessWideKey(GuestContext* c) {
    const uint64_t condition = c->x[0];
    const int32_t count = static_cast<int32_t>(c->x[1]);
    const auto waits_on = [condition](const KThread& thread) { return thread.condition_key == condition; };
    for (size_t taken = 0; Within(count, taken); ++taken) {
        KThread* waiter = BestWaiter(waits_on);
        if (waiter == nullptr) break;
        // Takes the thread out of waits_on, so the loop moves on to the next one, and turns it
        // into a mutex waiter should it stay blocked.
        waiter->condition_key = 0;
        waiter->waker_id = CallerId();
        // With a free mutex, three waiters and count -1, the first gets the mutex and wakes, the
        // second sets the waiters bit and the third finds it set; the last two wake through later
        // releases.
        HandMutexTo(*waiter);
    }
    // The word drops to 0 only when no thread is left on the condition; after a partial signal it
    // stays as it was.
    if (CountWaiters(waits_on) == 0) StoreWord(condition, 0);
    c->x[0] = result::kSuccess;
}

void WaitForAddress(GuestContext* c) {
    KThread& self = Caller("WaitForAddress");
    const uint64_t address = c->x[0];
    const uint32_t type = static_cast<uint32_t>(c->x[1]);
    const int32_t value = static_cast<int32_t>(c->x[2]);
    const int64_t timeout = static_cast<int64_t>(c->x[3]);
    uint32_t word = LoadWord(address);
    switch (type) {
    case 0: // wait if less than
        // The comparison is signed, so a word of 0xFFFFFFFF counts as -1.
        if (static_cast<int32_t>(word) >= value) return void(c->x[0] = result::kInvalidState);
        break;
    case 1: // decrement and wait if less than
        for (;;) {
            if (static_cast<int32_t>(word) >= value) return void(c->x[0] = result::kInvalidState);
            // Test and decrement must act on the same value, so a failed swap reloads word and
            // repeats the test. With value 2, a word of 1 becomes 0 and the thread goes on to
            // wait, while a word of 2 is left alone and gives kInvalidState.
            if (SwapWord(address, word, word - 1)) break;
        }
        break;
    case 2: // wait if equal
        if (static_cast<int32_t>(word) != value) return void(c->x[0] = result::kInvalidState);
        break;
    default: c->x[0] = result::kUnsupported; return;
    }
    // Comes after the switch, so a zero timeout still reports a failed comparison, and type 1 has
    // already decremented the word.
    if (timeout == 0) return void(c->x[0] = result::kTimedOut);
    self.address_arbiter_address = address;
    const uint32_t r = Block(self, timeout, true);
    // After a timeout or a cancel the address is still set, and a later SignalToAddress could
    // match this thread during an unrelated wait.
    self.address_arbiter_address = 0;
    c->x[0] = r;
}

void SignalToAddress(GuestContext* c) {
    const uint64_t address = c->x[0];
    const uint32_t type = static_cast<uint32_t>(c->x[1]);
    const uint32_t value = static_cast<uint32_t>(c->x[2]);
    const int32_t count = static_cast<int32_t>(c->x[3]);
    const auto waits_on = [address](const KThread& thread) { return thread.address_arbiter_address == address; };
    uint32_t desired = value;
    switch (type) {
    case 0: break; // signal only
    case 1: desired = value + 1; break; // increment if equal
    case 2: { // modify by the number of waiters if equal
        // With value 5, no waiters store 6; waiters with count at most 0 store 3; two waiters with
        // count 2 store 4; three waiters with count 2 leave 5.
        const size_t waiting = CountWaiters(waits_on);
        if (waiting == 0) {
            desired = value + 1;
        } else if (count <= 0) {
            desired = value - 2;
        } else if (waiting <= static_cast<size_t>(count)) {
            desired = value - 1;
        }
        break;
    }
    default: c->x[0] = result::kUnsupported; return;
    }
    uint32_t expected = value;
    // The swap precedes the wake-ups, so a word that no longer equals value wakes nobody. It also
    // runs when desired equals value, which then serves as a plain check.
    if (type != 0 && !SwapWord(address, expected, desired)) return void(c->x[0] = result::kInvalidState);
    for (size_t woken = 0; Within(count, woken); ++woken) {
        KThread* waiter = BestWaiter(waits_on);
        if (waiter == nullptr) break;
        // Together with the woken mark this keeps the next BestWaiter call from choosing the same
        // thread, so each pass wakes a different one.
        waiter->address_arbiter_address = 0;
        WakeThread(*waiter, result::kSuccess);
    }
    c->x[0] = result::kSuccess;
}

} // namespace rt
