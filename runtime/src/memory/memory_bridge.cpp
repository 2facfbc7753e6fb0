// The callbacks of the host memory bridge: loads and stores through the
// guarded path, the exclusive monitor and the guest counter.
#include <cstring>
#include <ctime>

#include "guest_abi.h"
#include "memory/memory.h"
#include "rt.h"
#include "kernel/threads.h"

namespace rt {
namespace {

constexpr uint64_t kNoReservation = ~0ULL;

// The exclusive monitor: one reservation per host thread, by address and by
// the value read. A store-exclusive succeeds exactly when memory still holds
// that value, so a plain store of the same value by another thread does not
// break the pair.
thread_local uint64_t g_excl_addr = kNoReservation;
// The value or values the last exclusive load returned. They mean something only while g_excl_addr
// holds an address, and g_excl_hi only after a pair load.
thread_local uint64_t g_excl_lo = kNoReservation;
thread_local uint64_t g_excl_hi = kNoReservation;
thread_local uint32_t t_loads = 0;

// The upper limit keeps ReadValue and Store within the eight bytes of the uint64_t they copy to or
// from.
void CheckSize(const char* what, uint32_t size) {
    if (size == 0 || size > 8) {
        Fatal("%s of %u bytes: not a guest access size", what, size);
    }
}

// The zeroed variable makes short reads zero-extended: on a little-endian host the bytes land at
// its low end.
uint64_t ReadValue(uint64_t address, uint32_t size) {
    uint64_t value = 0;
    g_mem.Read(address, &value, size);
    return value;
}

__extension__ typedef unsigned __int128 u128;

// Both values are cut to the width of T before the comparison. The builtin writes the value it
// found into want on failure; that is dropped, since the guest has to start again with a new
// exclusive load. The false argument asks for the strong form, which does not fail without a real
// mismatch.
template <typename T> bool SwapAs(uint8_t* pointer, uint64_t expected, uint64_t desired) {
    T want = static_cast<T>(expected);
    return __atomic_compare_exchange_n(reinterpret_cast<T*>(pointer), &want, static_cast<T>(desired), false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

bool Swap(uint8_t* pointer, uint32_t size, uint64_t expected, uint64_t desired) {
    switch (size) {
    case 1:
        return SwapAs<uint8_t>(pointer, expected, desired);
    case 2:
        return SwapAs<uint16_t>(pointer, expected, desired);
    case 4:
        return SwapAs<uint32_t>(pointer, expected, desired);
    default:
        return SwapAs<uint64_t>(pointer, expected, desired);
    }
}

// One 16-byte compare-and-swap (the guest's pair is 16-byte aligned).
bool Swap16(uint8_t* pointer, uint64_t lo, uint64_t hi, uint64_t new_lo, uint64_t new_hi) {
#if defined(__x86_64__)
    bool swapped;
    // Compares rdx:rax with memory and stores rcx:rbx when equal; the zero flag becomes swapped.
    // The instruction overwrites rax and rdx on a mismatch, hence the "+" constraints, and it
    // faults on a pointer that is not 16-byte aligned.
    asm volatile("lock cmpxchg16b %1"
                 : "=@ccz"(swapped), "+m"(*reinterpret_cast<u128*>(pointer)), "+a"(lo), "+d"(hi)
                 : "b"(new_lo), "c"(new_hi)
                 : "memory");
    return swapped;
#else
    u128 want = (static_cast<u128>(hi) << 64) | lo;
    const u128 desired = (static_cast<u128>(new_hi) << 64) | new_lo;
    return __atomic_compare_exchange_n(reinterpret_cast<u128*>(pointer), &want, desired, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
#endif
}

uint64_t Load(void*, uint64_t address, uint32_t size) {
    CheckSize("load", size);
    // Each 65536th load on a thread is a preemption point, so a guest loop that only polls memory
    // still reaches one. Between an exclusive load and its store the turn is skipped and the count
    // starts over.
    if (++t_loads > 0xffff) {
        t_loads = 0;
        if (g_excl_addr == kNoReservation) {
            PreemptNow();
        }
    }
    return ReadValue(address, size);
}

void Store(void*, uint64_t address, uint32_t size, uint64_t value) {
    CheckSize("store", size);
    g_mem.Write(address, &value, size);
}

// Replaces any earlier reservation of the thread. The access size is not recorded; the store
// compares as many bytes as it writes.
uint64_t ExclLoad(void*, uint64_t address, uint32_t size) {
    CheckSize("exclusive load", size);
    g_excl_addr = address;
    g_excl_lo = ReadValue(address, size);
    return g_excl_lo;
}

void ExclLoadPair(void*, uint64_t address, uint32_t size, uint64_t* first, uint64_t* second) {
    CheckSize("exclusive pair load", size);
    g_excl_addr = address;
    g_excl_lo = ReadValue(address, size);
    // The halves are two separate reads and may straddle another thread's write. ExclStorePair
    // compares both at once, so such a torn pair fails there unless memory holds exactly these
    // values by then.
    g_excl_hi = ReadValue(address + size, size);
    *first = g_excl_lo;
    *second = g_excl_hi;
}

// Returns the status of an Arm store-exclusive: 0 when stored, 1 when not.
uint32_t ExclStore(void*, uint64_t address, uint32_t size, uint64_t value) {
    CheckSize("exclusive store", size);
    if (g_excl_addr != address) {
        return 1;
    }
    const uint64_t expected = g_excl_lo;
    // Spent before the swap, so one exclusive load permits one attempt, whether it succeeds or
    // not.
    g_excl_addr = kNoReservation;
    // Needs a region with both permissions, and is announced as a write even if the swap then
    // fails.
    uint8_t* pointer = g_mem.Access(address, size, kRead | kWrite);
    return Swap(pointer, size, expected, value) ? 0 : 1;
}

uint32_t ExclStorePair(void*, uint64_t address, uint32_t size, uint64_t first, uint64_t second) {
    CheckSize("exclusive pair store", size);
    if (g_excl_addr != address) {
        return 1;
    }
    g_excl_addr = kNoReservation;
    uint8_t* pointer = g_mem.Access(address, 2ULL * size, kRead | kWrite);
    if (size == 4) {
        // Two 32-bit halves fit one 8-byte swap, the first in the low bits: 1 and 2 become
        // 0x0000000200000001. The mask keeps stray upper bits of the low half out of the high one.
        const uint64_t expected = (g_excl_hi << 32) | (g_excl_lo & 0xffffffff);
        const uint64_t desired = (second << 32) | (first & 0xffffffff);
        return Swap(pointer, 8, expected, desired) ? 0 : 1;
    }
    return Swap16(pointer, g_excl_lo, g_excl_hi, first, second) ? 0 : 1;
}

void ClearExcl(void*) { g_excl_addr = kNoReservation; }

uint64_t ReadCntpct(void*) {
    // Comes before the clock is read, so time spent switched out is already in the result.
    MaybePreempt();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return CounterFromNanoseconds(static_cast<uint64_t>(now.tv_sec) * 1000000000ULL +
                                  static_cast<uint64_t>(now.tv_nsec));
}

} // namespace

// Converts to ticks of 19.2 MHz, rounded down. For 1000 ns, q is 1 and r is 375, giving 12 + 7 =
// 19 (exactly 19.2); one second gives 19200000.
uint64_t CounterFromNanoseconds(uint64_t ns) {
    // ns * 192 / 10000 = ns * 12 / 625, split so that no product overflows:
    // ns = 625 q + r gives 12 q + 12 r / 625.
    return ns / 625 * 12 + ns % 625 * 12 / 625;
}

// The callbacks ignore their context argument and work on g_mem and thread-local state, so an
// exclusive load and its store must run on the same host thread.
void SetMemoryCallbacks(DudoriHostMem* bridge) {
    bridge->load = Load;
    bridge->store = Store;
    bridge->excl_load = ExclLoad;
    bridge->excl_store = ExclStore;
    bridge->clear_excl = ClearExcl;
    bridge->read_cntpct = ReadCntpct;
    bridge->excl_load_pair = ExclLoadPair;
    bridge->excl_store_pair = ExclStorePair;
}

} // namespace rt
