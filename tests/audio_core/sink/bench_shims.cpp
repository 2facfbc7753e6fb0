// What the sink stream needs of the system for the benchmark: the timing
// shim's global time and the volume setting at its default.
#include <chrono>

#include "common/settings.h"
#include "core/core.h"
#include "core/core_timing.h"

namespace {
Core::System g_system;
Core::Timing::CoreTiming g_timing;
const auto g_epoch = std::chrono::steady_clock::now();
} // namespace

Core::System& Core::System::GetInstance() { return g_system; }
Core::Timing::CoreTiming& Core::System::CoreTiming() { return g_timing; }
u64 Core::Timing::CoreTiming::GetGlobalTimeNs() const {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_epoch).count());
}
f32 Settings::Volume() { return 1.0f; }
