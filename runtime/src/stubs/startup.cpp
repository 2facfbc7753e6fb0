// Stand-ins for the modules named in startup.h. They do what start-up can
// rely on without the module (nothing, or the module's own answer where it
// is trivial) and stop fatally where a game would have to run.
#include "stubs/startup.h"

#include <chrono>
#include <unistd.h>

#include "rt.h"

namespace rt::platform {

void InitProcess() {}

void AttachOutput(const std::string&, bool) {}

std::string ExecutablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

void InstallCrashReport(void (*)()) {}

} // namespace rt::platform

namespace rt {

Memory g_mem;
void Memory::Init() {}

void LoadSymbols(const std::string&) {}

void LoadGame(const char* module_path, const char*) {
    Fatal("game: cannot load %s: this program cannot load game modules yet",
          module_path != nullptr ? module_path : "the game module");
}

std::vector<std::string> BuiltMods() { return {}; }

std::vector<std::string> InstallImage(const std::string& image_path) {
    Fatal("game: cannot install %s: this program cannot run games yet", image_path.c_str());
}

void SetUpGuestMemory() {}

void RunGuestMain(uint64_t) { Fatal("game: this program cannot run games yet"); }

void FinishCaptures() {}

} // namespace rt

namespace rt::writetrack {
void Init() {}
bool SelfTest() { return false; }
} // namespace rt::writetrack

namespace rt::hle {
void Init(const std::string&) { TraceSeconds(); }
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
