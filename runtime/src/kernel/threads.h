// Guest threads and the global lock. Every guest thread is one host thread
// running lifted code over the register record its KThread holds. The
// global lock g_gil serialises kernel work: in parallel mode (the default)
// it is held only inside supervisor calls; in one-lock mode (RT_GIL present,
// whatever its value) a guest thread holds it while it runs guest code and
// gives it up at preemption points and while it blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "guest_abi.h"
#include "kernel/kernel.h"

namespace rt {

class GlobalLock {
public:
    // Acquisition: waiters up, lock, waiters down, acquisitions up.
    void lock();
    void unlock() { mutex.unlock(); }
    // Acquisitions up on success, as lock() counts them.
    bool try_lock() {
        if (!mutex.try_lock()) return false;
        acquisitions.fetch_add(1);
        return true;
    }

    std::mutex mutex;
    std::atomic<int32_t> waiters{0};
    std::atomic<uint64_t> acquisitions{0};
};

// The movable lock object of one thread on g_gil; misuse (locking twice,
// unlocking when not owning) throws std::system_error.
using GilLock = std::unique_lock<GlobalLock>;

extern bool g_parallel;
extern GlobalLock g_gil;

class KThread : public KObject {
public:
    using KObject::KObject;
    const char* Kind() const override { return "thread"; }

    GuestContext context{};
    uint64_t id = 0;
    uint64_t tls = 0;
    uint64_t host_thread_id = 0;
    int32_t priority = 0;
    int32_t core = 0;
    uint32_t state = 0; // 0 created, 1 started, 2 exited
    std::atomic<uint8_t> waiting{0};
    std::atomic<uint8_t> woken{0};
    std::atomic<uint8_t> cancel{0};
    std::mutex wait_mutex;
    std::condition_variable wait_condition;
    uint32_t wait_result = 0;
    uint64_t arbitration_address = 0;
    uint32_t tag = 0;
    uint64_t condition_key = 0;
    uint64_t address_arbiter_address = 0;
    uint64_t wait_sequence = 0;
    uint64_t waker_id = 0;
};

inline constexpr uint64_t kMainThreadId = 72;
inline constexpr int32_t kMainThreadPriority = 44;
inline constexpr uint64_t kMainTls = 0xa0000000;
inline constexpr uint64_t kTlsSlotSize = 512;

// Takes the kernel lock in parallel mode; true when the caller had to wait
// for it (another thread held it).
bool EnterKernel();
void LeaveKernel();
bool HoldsGil();
void RunWithoutGil(const std::function<void()>& function);
void MaybePreempt();
void PreemptNow();
void Yield();
void WakeWaiters();
// Sleeps on the kernel condition variable until a notice (WakeWaiters, a
// thread's exit, a guest's SignalEvent or CancelSynchronization) or the
// deadline, with the caller's global lock released meanwhile and taken back
// before it returns. `ready` is tested under the condition's own mutex
// before sleeping, so a flag a host thread set since the caller last looked
// is not slept through; it runs while the caller still holds the lock.
void WaitForKernelNotice(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ready);

// Releases the calling thread's hold on the global lock for its lifetime and
// takes it back at its end; nothing on a thread that holds none. Blocking
// waits and sleeps of the supervisor calls run inside one.
class GilReleased {
public:
    GilReleased();
    ~GilReleased();
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;

private:
    bool released_ = false;
};

KThread* CurrentThread();
GuestContext* CurrentContext();
std::vector<std::shared_ptr<KThread>> ThreadsSnapshot();
uint64_t ProcessLocalRegion();
uint64_t UnlockedNs();
std::shared_ptr<KThread> StartMainThread(GilLock& lock);
// Makes the calling host thread run the given guest thread with the given
// lock object (which must outlive the binding): the main thread, ThreadMain,
// and host-side drivers of the kernel calls in tests and benchmarks.
void BindHostThread(GilLock& lock, KThread* thread);
[[noreturn]] void ExitCurrentThread();
uint64_t AllocateTls();
std::shared_ptr<KThread> ThreadFor(uint32_t handle);
// Creates a thread object in state 0 with the next id and a fresh TLS slot
// (the thread-creating supervisor call fills its context and starts it).
std::shared_ptr<KThread> CreateThreadObject(int32_t priority, int32_t core);
// Starts a created thread on a detached host thread running ThreadMain.
void StartThread(const std::shared_ptr<KThread>& thread);
void ThreadMain(std::shared_ptr<KThread> thread);
// Guest threads started and not yet exited (the main thread counts).
int32_t StartedThreads();

// Trace rule of the supervisor calls: every line when all are asked for,
// else the first 100 of each kind (one counter per call site).
bool TraceAllowed(std::atomic<uint32_t>& counter);

} // namespace rt
