// The records the streamers keep per query. The flag word is written by the
// GPU thread and by the fence release thread, so it is atomic.
#pragma once

#include <atomic>

#include "common/common_types.h"

namespace VideoCommon {

enum class QueryFlagBits : u32 {
    HasTimestamp = 1 << 0, // long report
    IsFinalValueSynced = 1 << 1, // value is final; the report may be written
    IsHostSynced = 1 << 2, // value sent to the GPU-side copy of guest memory
    IsGuestSynced = 1 << 3, // value written into guest memory (never set here)
    IsHostManaged = 1 << 4, // value comes from a host GPU query
    IsRewritten = 1 << 5, // a later report to the same address replaced it
    IsInvalidated = 1 << 6, // guest memory at its address was overwritten
    IsOrphan = 1 << 7, // host query not tied to a guest report
    IsFence = 1 << 8, // made by a fence report
};

struct QueryBase {
    QueryBase() = default;
    QueryBase(u64 address, u32 flags_, u64 value_) : guest_address{address}, flags{flags_}, value{value_} {}
    QueryBase(const QueryBase&) = delete;
    QueryBase& operator=(const QueryBase&) = delete;

    bool Has(QueryFlagBits bit) const {
        return (flags.load(std::memory_order_acquire) & static_cast<u32>(bit)) != 0;
    }
    void Set(QueryFlagBits bit) {
        flags.fetch_or(static_cast<u32>(bit), std::memory_order_acq_rel);
    }
    void Clear(QueryFlagBits bit) {
        flags.fetch_and(~static_cast<u32>(bit), std::memory_order_acq_rel);
    }
    u32 Flags() const {
        return flags.load(std::memory_order_acquire);
    }

    u64 guest_address = 0;
    std::atomic<u32> flags{0};
    u64 value = 0;
};

// A report whose value is known on the CPU.
struct GuestQuery : QueryBase {
    GuestQuery(bool is_long, u64 address, u64 value_)
        : QueryBase(address,
                    static_cast<u32>(QueryFlagBits::IsFinalValueSynced) |
                        (is_long ? static_cast<u32>(QueryFlagBits::HasTimestamp) : 0u),
                    value_) {}
};

// A query whose value is the sum of a span of host query slots.
struct HostQueryBase : QueryBase {
    HostQueryBase()
        : QueryBase(0, static_cast<u32>(QueryFlagBits::IsHostManaged) | static_cast<u32>(QueryFlagBits::IsOrphan),
                    0) {}

    u32 start_bank_id = 0;
    u32 size_banks = 0;
    u64 start_slot = 0;
    u64 size_slots = 0;
};

} // namespace VideoCommon
