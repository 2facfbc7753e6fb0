// The vocabulary of the query cache: the 3D engine's report codes, how a
// report is written, and the values that reach guest memory through the GPU.
#pragma once

#include "common/common_types.h"

namespace VideoCommon {

// The 3D engine's report codes (0-31). Codes without a name here have no
// streamer: a report of one writes the value 1.
enum class QueryType : u32 {
    Payload = 0, // writes the payload word given with the report
    PrimitivesGenerated = 3,
    StreamingPrimitivesNeededMinusSucceeded = 6,
    StreamingPrimitivesSucceeded = 11,
    StreamingPrimitivesNeeded = 13,
    VtgPrimitivesOut = 18, // primitives leaving the geometry stages
    ZPassPixelCount64 = 21, // samples passing the depth test
    StreamingByteCount = 26, // transform-feedback bytes written
};
inline constexpr u32 MaxQueryTypes = 32;

// How a report is written: HasTimestamp is a long report (64-bit value at
// +0, GPU ticks at +8), IsFence a fence release.
enum class QueryPropertiesFlags : u32 {
    HasTimestamp = 1 << 0,
    IsFence = 1 << 1,
};

constexpr bool HasProperty(QueryPropertiesFlags flags, QueryPropertiesFlags property) {
    return (static_cast<u32>(flags) & static_cast<u32>(property)) != 0;
}

// One value known on the CPU that must reach the GPU-side copy of guest
// memory (4 or 8 bytes, little-endian).
struct SyncValuesStruct {
    u64 address;
    u64 value;
    u64 size;
};

struct QueryBase;

// The result of a conditional-rendering lookup: the device address (0 when
// unmapped) and the cached report there, if any.
struct LookupData {
    u64 address;
    QueryBase* found_query;
};

// What the command scheduler drives of the query cache: the counters its
// render-pass ends and submissions pause and close, and the end of
// a render-pass segment.
class QueryCounterControls {
public:
    virtual ~QueryCounterControls() = default;
    virtual void CounterEnable(QueryType counter_type, bool is_enabled) = 0;
    virtual void CounterReset(QueryType counter_type) = 0;
    virtual void CounterClose(QueryType counter_type) = 0;
    virtual void NotifySegment(bool resume) = 0;
};

} // namespace VideoCommon
