// The part of the renderer's query cache the command scheduler drives: the
// counters of the query streamers and host conditional rendering. The
// cache with its streamers derives from this and registers them.
#pragma once

#include "common/common_types.h"

namespace VideoCommon {

enum class QueryType : u32 {
    Payload = 0, // writes the report's payload word
    StreamingPrimitivesSucceeded = 3, // primitives written by transform feedback
    PrimitivesGenerated = 11,
    VtgPrimitivesOut = 18, // primitives leaving the geometry stages
    ZPassPixelCount64 = 21, // samples passed (occlusion)
    StreamingByteCount = 26, // transform-feedback bytes written
};

// How a report is written: bit 0 waits with a time-out, bit 1 is a short
// fence-like release.
enum class QueryPropertiesFlags : u32 {
    HasTimeout = 1 << 0,
    IsAFence = 1 << 1,
};

template <typename Traits>
class QueryCacheBase {
public:
    virtual ~QueryCacheBase() = default;

    // Starts (true) or pauses the counter of the type's streamer.
    virtual void CounterEnable(QueryType type, bool is_enabled) = 0;
    virtual void CounterReset(QueryType type) = 0;
    virtual void CounterClose(QueryType type) = 0;
    // false pauses host conditional rendering, true resumes it.
    virtual void NotifySegment(bool resume) = 0;
};

} // namespace VideoCommon
