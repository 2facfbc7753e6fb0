// Counter, barrier and pool commands: recorded as they come, translated by
// the queue at submission.
#include <mutex>
#include <set>

#include "nvn/objects/cmdbuf.h"
#include "nvn/layer.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Pool commands take NVN's 16 bytes of control memory.
constexpr uint32_t kPoolControlSize = 16;

// Recorded as raw bytes, 4 + 4 + 8 = 16. The `zero` field fills what would otherwise be four bytes
// of padding with undefined content.
struct CounterPayload {
    uint32_t type;
    uint32_t zero;
    uint64_t address;
};

std::mutex g_barriers_mu;
// Allocated and never freed, so a thread still recording while the process exits does not meet a
// destroyed set.
std::set<uint32_t>& g_barriers = *new std::set<uint32_t>;

void nvnCommandBufferReportCounter(GuestContext* context, uint64_t command_buffer, uint32_t type, uint64_t address) {
    const CounterPayload payload{type, 0, address};
    Record(context, command_buffer, Op::ReportCounter, &payload, sizeof payload);
}

void nvnCommandBufferResetCounter(GuestContext* context, uint64_t command_buffer, uint32_t type) {
    // Uses the same payload as a report, with an address of 0.
    const CounterPayload payload{type, 0, 0};
    Record(context, command_buffer, Op::ResetCounter, &payload, sizeof payload);
}

void nvnCommandBufferBarrier(GuestContext* context, uint64_t command_buffer, uint32_t bits) {
    bool first = false;
    {
        std::lock_guard lock(g_barriers_mu);
        // `insert` reports true only for a value not yet in the set, so each combination of bits
        // is logged once per process. The log call itself is made after the lock is released.
        first = g_barriers.insert(bits).second;
    }
    if (first) {
        // On AArch64 x30 is the link register, which holds the return address at the call.
        Log("nvn: Barrier 0x%x first seen (guest return address 0x%llx)", bits,
            static_cast<unsigned long long>(context->x[30]));
    }
    Record(context, command_buffer, Op::Barrier, &bits, sizeof bits);
}

void nvnCommandBufferSetTexturePool(GuestContext* context, uint64_t command_buffer, uint64_t pool) {
    // Records the 8-byte handle, not what the pool contains.
    ControlRecord(context, command_buffer, Op::SetTexturePool, &pool, sizeof pool, kPoolControlSize);
}

void nvnCommandBufferSetSamplerPool(GuestContext* context, uint64_t command_buffer, uint64_t pool) {
    ControlRecord(context, command_buffer, Op::SetSamplerPool, &pool, sizeof pool, kPoolControlSize);
}

// The value is unused; initializing it registers the entry points before main runs.
const bool kRegistered = [] {
    NVN_ENTRY(nvnCommandBufferReportCounter);
    NVN_ENTRY(nvnCommandBufferResetCounter);
    NVN_ENTRY(nvnCommandBufferBarrier);
    NVN_ENTRY(nvnCommandBufferSetTexturePool);
    NVN_ENTRY(nvnCommandBufferSetSamplerPool);
    return true;
}();

} // namespace

} // namespace rt::nvn
