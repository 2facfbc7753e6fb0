/*
 * Runs guest threads on host threads and passes the global lock between them. CreateThreadObject
 * builds a record, StartThread launches ThreadMain on it, and ThreadMain runs guest code until
 * ExitCurrentThread throws. The lock helpers work through the thread-local t_lock, so
 * BindHostThread has to come first; on an unbound thread they leave the lock alone. The thread
 * list, the next id and the next TLS address have no lock of their own, so code that changes them
 * must hold the global lock.
 */
#include "kernel/threads.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "guest_state.h"
#include "hle/hooks.h"
#include "memory/memory.h"
#include "platform/posix.h"
#include "rt.h"
#include "diag/wait_trace.h"

namespace rt {

bool g_parallel = std::getenv("RT_GIL") == nullptr;
GlobalLock g_gil;

namespace {

// Thrown by ExitCurrentThread, caught only by ThreadMain: unwinds the
// lifted frames of the exiting thread.
struct ThreadExit {};

std::condition_variable_any g_kernel_cv;
std::mutex g_kernel_cv_mutex;
// Entries are added but never removed, so a record outlives its thread's exit.
std::vector<std::shared_ptr<KThread>> g_threads;
uint64_t g_next_tls = kMainTls + kTlsSlotSize;
// Starts at 1 for the main thread, which StartMainThread does not count itself.
std::atomic<int32_t> g_started_threads{1};
uint64_t g_next_thread_id = kMainThreadId + 1;

// The fatal stop names the calling guest thread (guest_state.h): wherever
// guest threads exist, so does their description.
const bool g_guest_state_source_set = (SetGuestStateSource(&DescribeGuestState), true);

thread_local KThread* t_current = nullptr;
thread_local GilLock* t_lock = nullptr;
// True only under ThreadMain, the one place where a ThreadExit is caught.
thread_local bool t_guest_thread = false;
thread_local uint64_t t_unlocked_ns = 0;
thread_local uint32_t t_jumps = 0;

constexpr uint32_t kPreemptEvery = 4096;

// Taking the mutex keeps the notice from falling between a waiter's ready() test and its sleep.
void NotifyKernelWaiters() {
    std::lock_guard guard(g_kernel_cv_mutex);
    g_kernel_cv.notify_all();
}

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

void GlobalLock::lock() {
    // Raised before blocking, so that Yield in the lock's holder can see that someone wants it.
    waiters.fetch_add(1);
    mutex.lock();
    waiters.fetch_sub(1);
    acquisitions.fetch_add(1);
}

bool TraceAllowed(std::atomic<uint32_t>& counter) {
    if (!g_trace_svc) return false;
    // fetch_add returns the old value, so counts 0 to 99 pass: 100 lines.
    return g_trace_all || counter.fetch_add(1) < 100;
}

bool EnterKernel() {
    if (!g_parallel || t_lock == nullptr || t_lock->owns_lock()) return false;
    // Trying first separates a free lock (false) from one that had to be waited for (true). False
    // also covers the cases where nothing needed taking.
    if (t_lock->try_lock()) return false;
    t_lock->lock();
    return true;
}

void LeaveKernel() {
    if (g_parallel && t_lock != nullptr && t_lock->owns_lock()) t_lock->unlock();
}

bool HoldsGil() { return t_lock != nullptr && t_lock->owns_lock(); }

void RunWithoutGil(const std::function<void()>& function) {
    if (!HoldsGil()) {
        function();
        return;
    }
    const uint64_t start = NowNs();
    t_lock->unlock();
    function();
    t_lock->lock();
    // Counts the wait to get the lock back as well as the function's own time.
    t_unlocked_ns += NowNs() - start;
}

void Yield() {
    if (t_lock == nullptr) {
        std::this_thread::yield();
        return;
    }
    if (g_parallel) {
        NoteYield();
        const bool held = t_lock->owns_lock();
        if (held) t_lock->unlock();
        std::this_thread::yield();
        if (held) t_lock->lock();
        return;
    }
    if (g_gil.waiters.load() == 0 || !t_lock->owns_lock()) return;
    // Give the lock away and take it back only after someone else had it,
    // or nobody wants it any more.
    const uint64_t before = g_gil.acquisitions.load();
    // A mutex promises no fairness, so this thread could retake it at once. If acquisitions stood
    // at 10, the loop ends when another thread makes it 11 or when no waiter is left.
    t_lock->unlock();
    while (g_gil.acquisitions.load() == before && g_gil.waiters.load() > 0) std::this_thread::yield();
    t_lock->lock();
}

void MaybePreempt() {
    if (g_parallel) return;
    // The 4096th call finds t_jumps at 4095, resets it and yields if another guest thread is
    // started.
    if (t_jumps + 1 >= kPreemptEvery) {
        t_jumps = 0;
        if (g_started_threads.load(std::memory_order_relaxed) > 1) Yield();
    } else {
        ++t_jumps;
    }
}

void PreemptNow() {
    if (!g_parallel && g_started_threads.load(std::memory_order_relaxed) > 1) Yield();
}

void WakeWaiters() { NotifyKernelWaiters(); }

void WaitForKernelNotice(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ready) {
    // The kernel condition's mutex is taken before the global lock goes, so
    // a guest thread's notice (sent with the global lock held) cannot fall
    // between the caller's last look and its sleep.
    std::unique_lock notice(g_kernel_cv_mutex);
    if (ready()) return;
    GilReleased released;
    // May wake early or for an unrelated notice and does not say which, so callers test their
    // condition again in a loop.
    g_kernel_cv.wait_until(notice, deadline);
    notice.unlock(); // before the global lock comes back: the lock order is global lock first
}

GilReleased::GilReleased() {
    if (HoldsGil()) {
        t_lock->unlock();
        // Remembered so that the destructor locks only what this object released; a nested
        // instance does nothing.
        released_ = true;
    }
}

GilReleased::~GilReleased() {
    if (released_) t_lock->lock();
}

KThread* CurrentThread() { return t_current; }

GuestContext* CurrentContext() { return t_current != nullptr ? &t_current->context : nullptr; }

// Tries for about half a second (50 times 10 ms), so a holder that never lets go cannot hang the
// caller.
std::vector<std::shared_ptr<KThread>> ThreadsSnapshot() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (g_gil.mutex.try_lock()) {
            // Locking the inner mutex directly bypasses GlobalLock's count, which Yield relies on,
            // so it is raised by hand.
            g_gil.acquisitions.fetch_add(1);
            std::vector<std::shared_ptr<KThread>> copy = g_threads;
            g_gil.mutex.unlock();
            return copy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Log("(the kernel lock is held: reading the thread list without it)");
    return g_threads;
}

uint64_t ProcessLocalRegion() {
    static const uint64_t region = AllocateTls();
    return region;
}

uint64_t UnlockedNs() { return t_unlocked_ns; }

int32_t StartedThreads() { return g_started_threads.load(); }

std::shared_ptr<KThread> StartMainThread(GilLock& lock) {
    auto thread = std::make_shared<KThread>("main");
    thread->priority = kMainThreadPriority;
    thread->id = kMainThreadId;
    thread->state = 1;
    thread->tls = kMainTls;
    g_handles.Put(kMainThreadHandle, thread);
    g_threads.push_back(thread);
    BindHostThread(lock, thread.get());
    return thread;
}

void BindHostThread(GilLock& lock, KThread* thread) {
    NoteGuestStarted();
    t_lock = &lock;
    t_current = thread;
    thread->host_thread_id = static_cast<uint64_t>(platform::CurrentThreadId());
}

void ExitCurrentThread() {
    if (t_guest_thread) throw ThreadExit{};
    static std::atomic<uint32_t> traced{0};
    if (TraceAllowed(traced)) Log("svc ExitThread (main)");
    Exit(0);
}

uint64_t AllocateTls() {
    const uint64_t address = g_next_tls;
    // Slots are handed out in sequence and never reused; a page is mapped when its first slot is
    // reached, and later slots share it.
    if (address % kPageSize == 0) g_mem.Map(address, kPageSize, kRead | kWrite, kind::kThreadLocal, "TLS");
    g_next_tls += kTlsSlotSize;
    std::memset(g_mem.WindowBase() + address, 0, kTlsSlotSize);
    return address;
}

std::shared_ptr<KThread> ThreadFor(uint32_t handle) {
    if (handle == kCurrentThreadHandle) {
        // Searches the list because t_current is a raw pointer and the caller needs a shared one.
        for (const auto& thread : g_threads) {
            if (thread.get() == t_current && t_current != nullptr) return thread;
        }
        return nullptr;
    }
    return std::dynamic_pointer_cast<KThread>(g_handles.Get(handle));
}

std::shared_ptr<KThread> CreateThreadObject(int32_t priority, int32_t core) {
    const uint64_t id = g_next_thread_id++;
    char name[24];
    // Id 73 gives the name "0x49".
    std::snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(id));
    auto thread = std::make_shared<KThread>(name);
    thread->id = id;
    thread->priority = priority;
    thread->core = core < 0 ? 0 : core;
    thread->tls = AllocateTls();
    g_threads.push_back(thread);
    return thread;
}

void StartThread(const std::shared_ptr<KThread>& thread) {
    // State and count change before the host thread exists, so a second start is already refused.
    thread->state = 1;
    g_started_threads.fetch_add(1);
    std::thread(ThreadMain, thread).detach();
}

void ThreadMain(std::shared_ptr<KThread> thread) {
    GilLock lock(g_gil);
    BindHostThread(lock, thread.get());
    t_guest_thread = true;
    if (g_parallel) lock.unlock();
    try {
        // When a jump returns, the loop resumes at the pc left in the context.
        for (;;) rt_host_jump(&thread->context, thread->context.pc);
    } catch (const ThreadExit&) {
    }
    // The exit may be thrown with or without the lock held, and locking twice would throw.
    if (!lock.owns_lock()) lock.lock();
    g_started_threads.fetch_sub(1);
    thread->state = 2;
    static std::atomic<uint32_t> traced{0};
    if (TraceAllowed(traced)) {
        Log("thread %s (id 0x%llx) exited", thread->name.c_str(), static_cast<unsigned long long>(thread->id));
    }
    // Sent after state 2 is set, so a woken WaitSynchronization finds the thread signalled.
    NotifyKernelWaiters();
    t_current = nullptr;
    t_lock = nullptr;
}

} // namespace rt
