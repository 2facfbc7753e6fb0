// The thread calls: create, start, exit, sleep, priority, core, id and
// activity; the waiting and arbitration calls go on to arbiter.h.
#include <chrono>

#include "kernel/arbiter.h"
#include "hle/hooks.h"
#include "hle/load.h"
#include "platform/posix.h"
#include "rt.h"
#include "kernel/svc.h"
#include "kernel/threads.h"
#include "diag/wait_trace.h"

namespace rt {
namespace {

using ull = unsigned long long;

// The thread a handle register designates; x0 = 0xE401 when none.
std::shared_ptr<KThread> HandleThread(GuestContext* c, uint64_t handle) {
    // The handle is cut to 32 bits, and a handle to an object that is not a thread also comes back
    // null. A failure overwrites x0, so callers return at once and trace the handle beforehand.
    std::shared_ptr<KThread> thread = ThreadFor(static_cast<uint32_t>(handle));
    if (!thread) c->x[0] = result::kInvalidHandle;
    return thread;
}

// Leaves the new thread in state 0 with its register record filled in. Nothing runs until
// StartThreadCall, after which ThreadMain jumps to context.pc.
void CreateThread(GuestContext* c) {
    const uint32_t priority = static_cast<uint32_t>(c->x[4]);
    const int32_t core = static_cast<int32_t>(c->x[5]);
    // The unsigned cast lets one test cover both ends: 0 to 63 pass, while -1 becomes 0xFFFFFFFF
    // and is refused before any object or TLS slot is spent.
    if (priority >= 64) {
        c->x[0] = result::kInvalidPriority;
        return;
    }
    const std::shared_ptr<KThread> thread = CreateThreadObject(static_cast<int32_t>(priority), core);
    GuestContext& context = thread->context;
    context.x[0] = c->x[2];
    // The entry function has no guest caller, so its link register holds the sentinel as return
    // address; slot 31 carries the stack pointer.
    context.x[30] = kThreadExitSentinel;
    context.x[31] = c->x[3];
    context.pc = c->x[1];
    context.pending_svc = ~0ull;
    context.host_mem = c->host_mem;
    context.tpidrro_el0 = thread->tls;
    const uint32_t handle = g_handles.Add(thread);
    SVC_TRACE("svc CreateThread(entry %s, arg 0x%llx, sp 0x%llx, prio %d, core %d) -> 0x%x (id 0x%llx)",
              Describe(c->x[1]).c_str(), static_cast<ull>(c->x[2]), static_cast<ull>(c->x[3]),
              static_cast<int>(priority), core, handle, static_cast<ull>(thread->id));
    // Results go in last, because x1 still held the entry point for the context and the trace
    // line.
    c->x[0] = result::kSuccess;
    c->x[1] = handle;
}

void StartThreadCall(GuestContext* c) {
    SVC_TRACE("svc StartThread(%s)", g_handles.Describe(c->x[0]).c_str());
    const std::shared_ptr<KThread> thread = HandleThread(c, c->x[0]);
    if (!thread) return;
    // Only a created thread may start. One that is running (1) or has exited (2) is refused, so
    // ThreadMain runs once for each record.
    if (thread->state != 0) {
        c->x[0] = result::kInvalidState;
        return;
    }
    StartThread(thread);
    c->x[0] = result::kSuccess;
}

// Zero and negative times only yield. No path writes a result to x0.
void SleepThread(GuestContext* c) {
    const int64_t ns = static_cast<int64_t>(c->x[0]);
    if (ns <= 0) {
        Yield();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner scope takes the global lock back before NoteSleep, so the measured time
        // includes the wait for that lock as well as the sleep.
        GilReleased released;
        platform::SleepUntil(DeadlineAfter(ns));
    }
    NoteSleep(static_cast<uint64_t>(ns), ElapsedNs(start));
}

void GetThreadPriority(GuestContext* c) {
    const std::shared_ptr<KThread> thread = HandleThread(c, c->x[1]);
    SVC_TRACE("svc GetThreadPriority -> %lld", thread ? static_cast<long long>(thread->priority) : -1ll);
    if (!thread) return;
    c->x[0] = result::kSuccess;
    c->x[1] = static_cast<uint64_t>(static_cast<int64_t>(thread->priority));
}

void SetThreadPriority(GuestContext* c) {
    const int32_t priority = static_cast<int32_t>(c->x[1]);
    SVC_TRACE("svc SetThreadPriority(%s, %d)", g_handles.Describe(c->x[0]).c_str(), priority);
    const std::shared_ptr<KThread> thread = HandleThread(c, c->x[0]);
    if (!thread) return;
    // Priorities only order the waiters of one object; host scheduling
    // stays as it is.
    thread->priority = priority;
    c->x[0] = result::kSuccess;
}

// The handle arrives in x2, which later receives the mask, so it must be resolved before the
// outputs are written.
void GetThreadCoreMask(GuestContext* c) {
    const std::shared_ptr<KThread> thread = HandleThread(c, c->x[2]);
    if (!thread) return;
    c->x[0] = result::kSuccess;
    c->x[1] = static_cast<uint64_t>(static_cast<int64_t>(thread->core));
    // Core 3 gives mask 8. The shift needs a core that is not negative: CreateThreadObject turns
    // negatives into 0 and SetThreadCoreMask ignores them.
    c->x[2] = thread->core < 64 ? 1ull << thread->core : 0; // a core past the mask's width has no bit
}

void SetThreadCoreMask(GuestContext* c) {
    const int32_t core = static_cast<int32_t>(c->x[1]);
    SVC_TRACE("svc SetThreadCoreMask(%s, %d, 0x%llx)", g_handles.Describe(c->x[0]).c_str(), core,
              static_cast<ull>(c->x[2]));
    const std::shared_ptr<KThread> thread = HandleThread(c, c->x[0]);
    if (!thread) return;
    // A negative core keeps the present one. The mask in x2 is only traced: after core 2 with mask
    // 0xF, GetThreadCoreMask reports core 2 and mask 4.
    if (core >= 0) thread->core = core;
    c->x[0] = result::kSuccess;
}

void GetCurrentProcessorNumber(GuestContext* c) {
    const KThread* self = CurrentThread();
    // A host thread with no guest thread bound reports core 0.
    c->x[0] = static_cast<uint64_t>(static_cast<int64_t>(self != nullptr ? self->core : 0));
}

void GetThreadId(GuestContext* c) {
    const std::shared_ptr<KThread> thread = HandleThread(c, c->x[1]);
    if (!thread) return;
    c->x[0] = result::kSuccess;
    c->x[1] = thread->id;
}

void SetThreadActivity(GuestContext* c) {
    SVC_TRACE("svc SetThreadActivity(%s, %llu) -> ok (ignored)", g_handles.Describe(c->x[0]).c_str(),
              static_cast<ull>(c->x[1]));
    c->x[0] = result::kSuccess;
}

[[noreturn]] void ExitThread() {
    const KThread* self = CurrentThread();
    SVC_TRACE("svc ExitThread (%s)", self != nullptr ? self->name.c_str() : "?");
    // On a thread run by ThreadMain this throws, so the exit unwinds through ThreadSvc; on the
    // main thread it ends the process.
    ExitCurrentThread();
}

} // namespace

// False means the number is not handled here, and the registers are then untouched.
bool ThreadSvc(GuestContext* c, uint32_t number) {
    switch (number) {
    case 0x08: CreateThread(c); return true;
    case 0x09: StartThreadCall(c); return true;
    // Needs no return: ExitThread never comes back, so control cannot fall into the sleep case.
    case 0x0A: ExitThread();
    case 0x0B: SleepThread(c); return true;
    case 0x0C: GetThreadPriority(c); return true;
    case 0x0D: SetThreadPriority(c); return true;
    case 0x0E: GetThreadCoreMask(c); return true;
    case 0x0F: SetThreadCoreMask(c); return true;
    case 0x10: GetCurrentProcessorNumber(c); return true;
    case 0x18: WaitSynchronization(c); return true;
    case 0x19: CancelSynchronization(c); return true;
    case 0x1A: ArbitrateLock(c); return true;
    case 0x1B: ArbitrateUnlock(c); return true;
    case 0x1C: WaitProcessWideKeyAtomic(c); return true;
    case 0x1D: SignalProcessWideKey(c); return true;
    case 0x25: GetThreadId(c); return true;
    case 0x32: SetThreadActivity(c); return true;
    case 0x34: WaitForAddress(c); return true;
    case 0x35: SignalToAddress(c); return true;
    default: return false;
    }
}

} // namespace rt
