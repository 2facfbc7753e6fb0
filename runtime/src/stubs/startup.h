// What start-up, the exits and guest memory call of runtime modules that
// are not in this program yet: diagnostics, frame statistics and frame
// captures. Each module's own header replaces its lines here when the
// module lands.
#pragma once

#include <cstdint>
#include <string>

#include "guest_abi.h"
#include "write_track.h"

namespace rt {

void FinishCaptures();

} // namespace rt

namespace rt::diag {
void Start();
} // namespace rt::diag

// Frame statistics: the figures of the last whole second and the count of
// presented frames.
namespace rt::perf {
struct Second {
    uint32_t frames = 0;
    double p50_ms = 0;
    double p95_ms = 0;
    double max_ms = 0;
};
Second LastSecond();
uint64_t Frames();
} // namespace rt::perf
