// What start-up, the exits and guest memory call of runtime modules that
// are not in this program yet: the host hooks, the preemption points, the
// game image, the bridge, diagnostics, frame statistics and frame captures.
// Each module's own header replaces its lines here when the
// module lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guest_abi.h"
#include "write_track.h"

// The hooks lifted code reaches the runtime through: the supervisor call,
// the jump, the break and the lookup of a guest address.
void rt_host_svc(GuestContext* context, uint32_t immediate);
void rt_host_jump(GuestContext* context, uint64_t target);
void rt_host_break(GuestContext* context, uint32_t immediate, uint64_t pc);
void (*rt_host_lookup(uint64_t target))(GuestContext*);

namespace rt {

// Preemption points of the one-lock mode: every 65536th guest load and every
// counter read (guest memory), every indirect jump (the jump hook).
void PreemptNow();
void MaybePreempt();

// Start-up steps 14 to 17: reads and checks the image file, maps its
// segments, applies the built-in mods and maps the main stack and TLS;
// returns the enabled mods.
std::vector<std::string> InstallImage(const std::string& image_path);
// Steps 21 to 23: the host memory bridge, the memory mode, the load address.
void SetUpGuestMemory();
// Body of the guest main thread's host thread.
[[noreturn]] void RunGuestMain(uint64_t stack_base);

void FinishCaptures();

} // namespace rt

namespace rt::hle {
void Init(const std::string& slots_path);
// "return to host" for 0xf1000000, a registered host function's name, else "".
std::string HostFunctionName(uint64_t address);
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
