// Stand-ins for the modules named in startup.h. They do what start-up can
// rely on without the module (nothing, or the module's own answer where it
// is trivial) and stop fatally where a game would have to run.
#include "stubs/startup.h"

#include <chrono>

#include "load.h"
#include "memory.h"
#include "rt.h"

namespace rt {

void FinishCaptures() {}

} // namespace rt

namespace rt::hle {
void Init(const std::string&) { TraceSeconds(); }
std::string HostFunctionName(uint64_t address) { return address == 0xf1000000 ? "return to host" : ""; }
void CallHost(GuestContext* context, uint64_t target) {
    if (target == kHostFunctionBase) {
        context->pc = target;
        return;
    }
    Fatal("branch to %s, which is no host function", Describe(target).c_str());
}
uint32_t OverrideCount() { return 0; }
bool IsOverridden(uint64_t) { return false; }
bool CallOverride(GuestContext*, uint64_t) { return false; }
double TraceSeconds() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace rt::hle

namespace rt::diag {
void Start() {}
} // namespace rt::diag

namespace rt::perf {
// No frame is presented yet.
Second LastSecond() { return {}; }
uint64_t Frames() { return 0; }
} // namespace rt::perf
