// How guest threads block and wake: the wait primitive every queue-based
// wait rests on, and the console's user-space synchronisation protocol. The
// guest keeps its mutexes, condition variables and address counters in its
// own memory and calls the kernel only under contention; these calls hand
// the words over with atomic compare-and-swap, because guest threads change
// them directly without the kernel. Everything here runs with the global
// lock held; a blocked thread releases it while it sleeps.
#pragma once

#include <cstdint>

#include "guest_abi.h"
#include "kernel/threads.h"

namespace rt {

// The bit of a mutex word that says other threads wait for it.
inline constexpr uint32_t kMutexHasWaiters = 0x40000000;

// Blocks the calling thread (which must be `thread`) until a waker hands it
// a result, the timeout (negative: none) passes (0xEA01) or, when
// cancellable, CancelSynchronization cancels it (0xEC01).
uint32_t Block(KThread& thread, int64_t timeout_ns, bool cancellable);

// Hands the guest mutex at address to its best waiter or frees it.
void ReleaseMutex(uint64_t address);

// Wakes a blocked thread with a result (set woken, then the handshake on its
// wait mutex so that a sleeper that tested the flag cannot miss it).
void WakeThread(KThread& thread, uint32_t result);

// Steady-clock deadline of a wait of timeout_ns from now; time_point::max()
// when the sum would not fit.
std::chrono::steady_clock::time_point DeadlineAfter(int64_t timeout_ns);
// Nanoseconds since start on the steady clock.
uint64_t ElapsedNs(std::chrono::steady_clock::time_point start);

// The supervisor calls, one per number; each writes its result into x0.
void ArbitrateLock(GuestContext* context);
void ArbitrateUnlock(GuestContext* context);
void WaitProcessWideKeyAtomic(GuestContext* context);
void SignalProcessWideKey(GuestContext* context);
void WaitForAddress(GuestContext* context);
void SignalToAddress(GuestContext* context);
void WaitSynchronization(GuestContext* context);
void CancelSynchronization(GuestContext* context);

// Threads currently inside Block (tests and diagnostics; the caller holds
// the global lock).
size_t BlockedCount();

} // namespace rt
