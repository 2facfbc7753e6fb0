// What start-up, the exits and guest memory call of runtime modules that
// are not in this program yet: the host-function bridge, diagnostics,
// frame statistics and frame captures. Each module's own header replaces
// its lines here when the module lands.
#pragma once

#include <cstdint>
#include <string>

#include "guest_abi.h"
#include "write_track.h"

namespace rt {

void FinishCaptures();

} // namespace rt

namespace rt::hle {
void Init(const std::string& slots_path);
// "return to host" for 0xf1000000, a registered host function's name, else "".
std::string HostFunctionName(uint64_t address);
// A jump into the host-function region: the return-to-host marker stores
// itself in pc; any other address names no host function.
void CallHost(GuestContext* context, uint64_t target);
// Installed overrides of guest functions.
uint32_t OverrideCount();
bool IsOverridden(uint64_t address);
bool CallOverride(GuestContext* context, uint64_t target);
// Seconds on the steady clock since the first call: the time of trace lines.
double TraceSeconds();
} // namespace rt::hle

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
