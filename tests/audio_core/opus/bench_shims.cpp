// What the Opus path needs of the system for the benchmark: the timing
// shim's global time, a silent logger and soft checks that go on.
#include <chrono>
#include <cstdlib>

#include "common/assert.h"
#include "common/thread.h"
#include "core/core.h"
#include "core/core_timing.h"

namespace {
Core::System g_system;
Core::Timing::CoreTiming g_timing;
const auto g_epoch = std::chrono::steady_clock::now();
} // namespace

Core::System& Core::System::GetInstance() { return g_system; }
Core::Timing::CoreTiming& Core::System::CoreTiming() { return g_timing; }
::AudioCore::AudioCore& Core::System::AudioCore() { std::abort(); }
u64 Core::Timing::CoreTiming::GetGlobalTimeNs() const {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_epoch).count());
}
u64 Core::Timing::CoreTiming::GetGlobalTimeUs() const { return GetGlobalTimeNs() / 1000; }
void Common::SetCurrentThreadName(const char*) {}
void Common::Log::FmtLogMessageImpl(Class, Level, const char*, unsigned int, const char*, fmt::string_view,
                                    const fmt::format_args&) {}
void AssertFailSoftImpl() {}
void AssertFatalImpl() { std::abort(); }
