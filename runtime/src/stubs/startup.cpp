// Stand-ins for the modules named in startup.h. They do what start-up can
// rely on without the module (nothing, or the module's own answer where it
// is trivial) and stop fatally where a game would have to run.
#include "stubs/startup.h"

#include <chrono>

#include "load.h"
#include "memory.h"
#include "rt.h"

// Guest code cannot run yet: reaching a hook is a stop naming it.
void rt_host_svc(GuestContext*, uint32_t immediate) {
    rt::Fatal("svc: supervisor call 0x%x: guest code cannot run in this program yet", immediate);
}
void rt_host_jump(GuestContext*, uint64_t target) {
    rt::Fatal("jump to %s: guest code cannot run in this program yet", rt::Describe(target).c_str());
}
void rt_host_break(GuestContext*, uint32_t immediate, uint64_t pc) {
    rt::Fatal("brk #0x%x at %s: guest code cannot run in this program yet", immediate, rt::Describe(pc).c_str());
}
void (*rt_host_lookup(uint64_t))(GuestContext*) { return nullptr; }

namespace rt {

// Guest threads run in parallel until the one-lock mode lands.
void PreemptNow() {}
void MaybePreempt() {}

std::vector<std::string> InstallImage(const std::string& image_path) {
    Fatal("game: cannot install %s: this program cannot run games yet", image_path.c_str());
}

void SetUpGuestMemory() {}

void RunGuestMain(uint64_t) { Fatal("game: this program cannot run games yet"); }

void FinishCaptures() {}

} // namespace rt

namespace rt::hle {
void Init(const std::string&) { TraceSeconds(); }
std::string HostFunctionName(uint64_t address) { return address == 0xf1000000 ? "return to host" : ""; }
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
