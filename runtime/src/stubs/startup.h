// What start-up and the exits call of runtime modules that are not in this
// program yet: the platform layer's process calls, guest memory, write
// tracking, game module and image, the bridge, diagnostics, frame statistics
// and frame captures. Each module's own header replaces its lines here when the
// module lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt::platform {
void InitProcess();
void AttachOutput(const std::string& log_path, bool append);
std::string ExecutablePath();
void InstallCrashReport(void (*describe)());
} // namespace rt::platform

namespace rt {

struct Memory {
    void Init();
};
extern Memory g_mem;

void LoadSymbols(const std::string& path);
void LoadGame(const char* module_path, const char* wanted_identity);
std::vector<std::string> BuiltMods();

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

namespace rt::writetrack {
void Init();
bool SelfTest();
} // namespace rt::writetrack

namespace rt::hle {
void Init(const std::string& slots_path);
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
