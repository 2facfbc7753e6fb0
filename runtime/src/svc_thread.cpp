// The thread calls: create, start, exit, sleep and the thread's id.
#include <chrono>
#include <thread>

#include "hooks.h"
#include "load.h"
#include "rt.h"
#include "svc.h"
#include "threads.h"

namespace rt {
namespace {

using ull = unsigned long long;

// Each use of the macro has its own static counter, so one noisy call cannot use up the allowance
// of another. The arguments are evaluated only when TraceAllowed lets the line through.
#define SVC_TRACE(...)                                        \
    do {                                                      \
        static std::atomic<uint32_t> trace_counter{0};        \
        if (TraceAllowed(trace_counter)) Log(__VA_ARGS__);    \
    } while (false)

// Takes the entry in x1, its argument in x2, the stack pointer in x3, the priority in x4 and the
// core in x5. The new context is only filled in here; StartThreadCall sets it going.
void CreateThread(GuestContext* c) {
    const uint32_t priority = static_cast<uint32_t>(c->x[4]);
    const int32_t core = static_cast<int32_t>(c->x[5]);
    // The compare is unsigned, so a negative priority such as -1 (0xFFFFFFFF) is refused too.
    if (priority >= 64) {
        c->x[0] = result::kInvalidPriority;
        return;
    }
    const std::shared_ptr<KThread> thread = CreateThreadObject(static_cast<int32_t>(priority), core);
    GuestContext& context = thread->context;
    context.x[0] = c->x[2];
    // x30 is the link register: an entry function that returns goes to the sentinel.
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
    // Written after the trace, which still reads the entry from x1.
    c->x[0] = result::kSuccess;
    c->x[1] = handle;
}

void StartThreadCall(GuestContext* c) {
    SVC_TRACE("svc StartThread(%s)", g_handles.Describe(c->x[0]).c_str());
    const std::shared_ptr<KThread> thread = ThreadFor(static_cast<uint32_t>(c->x[0]));
    if (!thread) {
        c->x[0] = result::kInvalidHandle;
        return;
    }
    // Only a thread in state 0 may be started.
    if (thread->state != 0) {
        c->x[0] = result::kInvalidState;
        return;
    }
    StartThread(thread);
    c->x[0] = result::kSuccess;
}

// Zero and all negative times yield alike; x0 is left as it was.
void SleepThread(GuestContext* c) {
    const int64_t ns = static_cast<int64_t>(c->x[0]);
    if (ns <= 0) {
        Yield();
    } else {
        // The sleep runs without the global lock, so other guest threads can go on.
        RunWithoutGil([ns] { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); });
    }
}

// The handle comes in x1, because x0 carries the result; a bad handle gives id 0.
void GetThreadId(GuestContext* c) {
    const std::shared_ptr<KThread> thread = ThreadFor(static_cast<uint32_t>(c->x[1]));
    c->x[0] = thread ? result::kSuccess : result::kInvalidHandle;
    c->x[1] = thread ? thread->id : 0;
}

} // namespace

// Returns false for a number that is not handled here, with the context untouched.
bool ThreadSvc(GuestContext* c, uint32_t number) {
    switch (number) {
    case 0x08: CreateThread(c); return true;
    case 0x09: StartThreadCall(c); return true;
    case 0x0A: {
        const KThread* self = CurrentThread();
        SVC_TRACE("svc ExitThread (%s)", self != nullptr ? self->name.c_str() : "?");
        // No return follows: the case relies on this call not coming back, or control would fall
        // into the sleep case.
        ExitCurrentThread();
    }
    case 0x0B: SleepThread(c); return true;
    case 0x25: GetThreadId(c); return true;
    default: return false;
    }
}

} // namespace rt
