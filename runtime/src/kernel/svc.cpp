/*
 * Performs the supervisor calls of guest threads. rt_host_svc enters the kernel and offers the
 * number to KernelSvc, which passes what it does not handle to MemorySvc; ThreadSvc comes last,
 * and a number that none of them takes is fatal. Arguments arrive in the guest registers from x0
 * up and results overwrite them, so a handler must read or trace an argument before storing a
 * result. Handles, events and the memory totals are shared between threads, and the handlers touch
 * them between EnterKernel and LeaveKernel.
 */
#include "kernel/svc.h"

#include <random>
#include <vector>

#include "diag/diag.h"
#include "hle/hooks.h"
#include "ipc/ipc.h"
#include "kernel/kernel.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"
#include "diag/thread_stats.h"
#include "kernel/threads.h"
#include "diag/wait_trace.h"

namespace rt {
namespace {

using ull = unsigned long long;

// One trace line kind: its own counter of the first 100.
#define SVC_TRACE(...)                                        \
    do {                                                      \
        static std::atomic<uint32_t> trace_counter{0};        \
        if (TraceAllowed(trace_counter)) Log(__VA_ARGS__);    \
    } while (false)

constexpr int kBreakChainFrames = 32;

// Widening the 32-bit code to the 64-bit register also clears the upper half of x0.
void SetResult(GuestContext* c, uint32_t code) { c->x[0] = code; }

// One body for three calls that share the handle check: 0x11 sets the flag, 0x12 clears it
// whatever its state, and the remaining one, 0x17, clears it but fails if it was not set.
void EventCall(GuestContext* c, const char* name, uint32_t number) {
    const uint32_t handle = static_cast<uint32_t>(c->x[0]);
    SVC_TRACE("svc %s(%s)", name, g_handles.Describe(c->x[0]).c_str());
    const auto event = std::dynamic_pointer_cast<KEvent>(g_handles.Get(handle));
    if (!event) return SetResult(c, result::kInvalidHandle);
    if (number == 0x11) {
        // The flag is set before the wake, so that a thread which wakes and tests it finds it set.
        event->signalled = true;
        WakeWaiters(); // a waiting guest thread sees it at once, not at its next poll
    } else if (number == 0x12) {
        event->signalled = false;
    } else if (!event->signalled.exchange(false)) {
        // The exchange tested and cleared the flag in one atomic step, so when two resets follow a
        // single signal, one succeeds and the other ends here.
        return SetResult(c, result::kInvalidState);
    }
    SetResult(c, result::kSuccess);
}

void CloseHandle(GuestContext* c) {
    SVC_TRACE("svc CloseHandle(0x%llx %s)", static_cast<ull>(c->x[0]), g_handles.Describe(c->x[0]).c_str());
    // The return value is not used: the guest gets success whether or not the handle was open.
    g_handles.Close(static_cast<uint32_t>(c->x[0]));
    SetResult(c, result::kSuccess);
}

void CreateEvent(GuestContext* c) {
    const uint32_t handle = g_handles.Add(std::make_shared<KEvent>("user"));
    SVC_TRACE("svc CreateEvent -> 0x%x", handle);
    SetResult(c, result::kSuccess);
    // Both registers name the same object and table entry, so a signal through one is seen through
    // the other. Closing either value removes the entry, and closing the second still reports
    // success.
    c->x[1] = c->x[2] = handle;
}

void Break(GuestContext* c) {
    const uint64_t reason = c->x[0];
    // Bit 31 of the reason marks a mere notification, after which the guest carries on. Any other
    // reason runs on to the fatal stop below.
    if ((reason & 0x80000000u) != 0) {
        SVC_TRACE("svc Break(0x%llx) notification", static_cast<ull>(reason));
        return SetResult(c, result::kSuccess);
    }
    if (c->x[2] == 4 && g_mem.Find(c->x[1]).has_value()) {
        uint32_t code = 0;
        g_mem.Read(c->x[1], &code, sizeof code);
        // The low 9 bits plus 2000 give the first number and the next 13 bits the second. For
        // 0xE401 these are 1 and 0x72, so the line shows 2001-0114.
        Log("break: result 0x%x (%04u-%04u)", code, (code & 0x1FF) + 2000, (code >> 9) & 0x1FFF);
    }
    Log("break: lr %s", Describe(c->x[30]).c_str());
    // The walk starts at x29, the frame pointer, while x30, the link register logged above, gives
    // the return address.
    const std::vector<uint64_t> chain = diag::GuestCallChain(c->x[29], kBreakChainFrames);
    for (size_t i = 0; i < chain.size(); ++i) Log("break:   #%zu %s", i, Describe(chain[i]).c_str());
    Fatal("svc Break(reason 0x%llx, 0x%llx, 0x%llx)", static_cast<ull>(reason), static_cast<ull>(c->x[1]),
          static_cast<ull>(c->x[2]));
}

void OutputDebugString(GuestContext* c) {
    const uint64_t length = c->x[1];
    // The length comes straight from a guest register, so it is checked before it sizes a host
    // allocation.
    if (length > kMaxDebugString) {
        Log("debug: a string of 0x%llx bytes is longer than 0x%llx; not shown", static_cast<ull>(length),
            static_cast<ull>(kMaxDebugString));
        return SetResult(c, result::kInvalidSize);
    }
    std::string text(length, '\0');
    if (length != 0) g_mem.Read(c->x[0], text.data(), length);
    // Going through c_str ends the text at its first NUL, so a terminator counted in the length is
    // not logged as \x00.
    Log("debug: %s", EscapeGuestText(text.c_str()).c_str());
    SetResult(c, result::kSuccess);
}

// Heap and physical memory (kind 5) count by their own counters.
uint64_t UsedMemory() {
    uint64_t used = PhysicalMapped() + HeapSize();
    for (const Region& region : g_mem.Regions()) {
        // Normal regions are left out because the two counters above already include that memory;
        // adding them would count it twice.
        if (region.kind != kind::kNormal) used += region.size;
    }
    return used;
}

// GetInfo's values by id; false for an unsupported id.
bool InfoValue(uint64_t id, uint64_t sub_id, uint64_t* value) {
    // The seed is fixed and the generator lives across calls, so the same order of requests yields
    // the same values in every run.
    static std::mt19937_64 entropy(0x5eed0f0b17c0ffeeull);
    switch (id) {
    case 0: *value = 15; return true;
    case 1: *value = ~0ull; return true;
    case 2: case 3: *value = 0x1000000000; return true;
    case 4: *value = 0x100000000; return true;
    case 5: *value = 0x200000000; return true;
    case 6: *value = 0xCD500000; return true;
    // The same 0x5000000 is the value of id 16 and the difference between ids 6 and 21, as it is
    // between this id and 22. These values agree only if they are changed together.
    case 7: *value = UsedMemory() + 0x5000000; return true;
    case 8: case 9: case 10: case 17: case 24: *value = 0; return true;
    case 11:
        // Only sub-ids 0 to 3 exist; a refused one draws nothing from the generator.
        if (sub_id >= 4) return false;
        *value = entropy();
        return true;
    case 12: *value = kImageBase; return true;
    case 13: *value = 0x7FF8000000; return true;
    case 14: *value = 0x20000000; return true;
    case 15: *value = 0x80000000; return true;
    case 16: *value = 0x5000000; return true;
    case 18: *value = 0x0100000000001000; return true;
    case 20: *value = ProcessLocalRegion(); return true;
    case 21: *value = 0xC8500000; return true;
    case 22: *value = UsedMemory(); return true;
    case 23: *value = 1; return true;
    default: return false;
    }
}

void GetInfo(GuestContext* c) {
    uint64_t value = 0;
    const bool supported = InfoValue(c->x[1], c->x[3], &value);
    SVC_TRACE("svc GetInfo(%llu, %s, %llu) -> %s0x%llx", static_cast<ull>(c->x[1]),
              g_handles.Describe(c->x[2]).c_str(), static_cast<ull>(c->x[3]), supported ? "" : "unsupported ",
              static_cast<ull>(value));
    SetResult(c, supported ? result::kSuccess : result::kUnsupported);
    // An unsupported id leaves value at its initial zero, so x1 is overwritten with 0 on failure
    // too. The handle in x2 is traced but does not affect the answer.
    c->x[1] = value;
}

// The calls this dispatcher performs itself; false for other numbers.
bool KernelSvc(GuestContext* c, uint32_t number) {
    switch (number) {
    case 0x07:
        SVC_TRACE("svc ExitProcess");
        Exit(0);
    case 0x11: EventCall(c, "SignalEvent", number); return true;
    case 0x12: EventCall(c, "ClearEvent", number); return true;
    case 0x17: EventCall(c, "ResetSignal", number); return true;
    case 0x13: MapSharedMemory(c); return true;
    case 0x14: UnmapSharedMemory(c); return true;
    case 0x15: CreateTransferMemory(c); return true;
    case 0x16: CloseHandle(c); return true;
    // This call has no result code: x0 carries the counter value itself, read through the host's
    // callback.
    case 0x1E: c->x[0] = c->host_mem->read_cntpct(c->host_mem->user); return true;
    case 0x1F: ConnectToNamedPort(c); return true;
    case 0x21: c->x[0] = SendSyncRequest(c, static_cast<uint32_t>(c->x[0])); return true;
    case 0x24:
        SetResult(c, result::kSuccess);
        c->x[1] = 0x51;
        SVC_TRACE("svc GetProcessId -> 0x%llx", static_cast<ull>(c->x[1]));
        return true;
    case 0x26: Break(c); return true;
    case 0x27: OutputDebugString(c); return true;
    case 0x29: GetInfo(c); return true;
    case 0x45: CreateEvent(c); return true;
    // A false from here sends the number on to ThreadSvc in rt_host_svc.
    default: return MemorySvc(c, number);
    }
}

} // namespace

const char* SvcName(uint32_t number) {
    switch (number) {
    case 0x0B: return "SleepThread";
    case 0x11: return "SignalEvent";
    case 0x12: return "ClearEvent";
    case 0x17: return "ResetSignal";
    case 0x18: return "WaitSynchronization";
    case 0x1A: return "ArbitrateLock";
    case 0x1B: return "ArbitrateUnlock";
    case 0x1C: return "WaitProcessWideKeyAtomic";
    case 0x1D: return "SignalProcessWideKey";
    case 0x21: return "SendSyncRequest";
    case 0x2C: return "MapPhysicalMemory";
    case 0x2D: return "UnmapPhysicalMemory";
    case 0x34: return "WaitForAddress";
    case 0x35: return "SignalToAddress";
    case 126: return "host: present wait";
    case 127: return "host: GPU wait";
    default: return nullptr;
    }
}

std::string EscapeGuestText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The byte must be unsigned: where char is signed, 0x80 would be negative and print as
    // \xffffff80, which does not fit the 8-byte buffer.
    for (const unsigned char byte : text) {
        if (byte == '\\') {
            // Doubling the backslash keeps the output unambiguous: a guest's literal \x0a becomes
            // \\x0a, while a real newline byte becomes \x0a.
            out += "\\\\";
        } else if (byte < 0x20 || byte > 0x7e) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

} // namespace rt

void rt_host_svc(GuestContext* context, uint32_t number) {
    // Both recorders are created before the lock is requested, so the wait for it falls within
    // their lifetime.
    rt::SvcTiming timing(number);
    rt::WaitRow wait_row(number, context);
    timing.Locked(rt::EnterKernel());
    wait_row.Entered();
    if (!rt::KernelSvc(context, number) && !rt::ThreadSvc(context, number)) {
        rt::Fatal("unimplemented svc 0x%x (x0 0x%llx, x1 0x%llx, x2 0x%llx, x3 0x%llx)", number,
                  static_cast<unsigned long long>(context->x[0]), static_cast<unsigned long long>(context->x[1]),
                  static_cast<unsigned long long>(context->x[2]), static_cast<unsigned long long>(context->x[3]));
    }
    timing.Worked();
    wait_row.Finish();
    // The kernel is left by this explicit call and not by a scope guard, so handlers have to
    // return normally; one that left by another route would skip it.
    rt::LeaveKernel();
    timing.Left();
}
