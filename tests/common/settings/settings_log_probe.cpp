// Runs the settings code that writes to the log with the logger's colour
// console on, for test_settings_log.py to read.
//   dump      a modified registry and a token, then LogSettings
//   timezone  the host's zone (TZ from the environment), printed on stderr
//   nce       SetNceEnabled with native code asked for but not possible
#include <cstdio>
#include <string_view>

#include "common/logging/backend.h"
#include "common/settings.h"
#include "common/time_zone.h"

namespace {

void Dump() {
    Settings::values.volume.SetValue(150);
    Settings::values.zunt_token.SetValue("secret-token-value");
    Settings::LogSettings();
}

void TimeZone() {
    const std::string name = Common::TimeZone::FindSystemTimeZone();
    std::fprintf(stderr, "%s\n", name.c_str());
}

void NativeCode() {
    using namespace Settings;
    values.cpu_backend.SetValue(CpuBackend::Nce);
    values.cpu_accuracy.SetValue(CpuAccuracy::Unsafe);
    values.cpuopt_unsafe_host_mmu.SetValue(false);
    SetNceEnabled(false);
    values.cpu_backend.SetValue(CpuBackend::Jit);
    SetNceEnabled(false);
    std::fprintf(stderr, "%d\n", IsNceEnabled() ? 1 : 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_log_probe dump|timezone|nce\n");
        return 2;
    }
    Common::Log::Initialize();
    Common::Log::SetColorConsoleBackendEnabled(true);
    const std::string_view mode = argv[1];
    if (mode == "dump") {
        Dump();
    } else if (mode == "timezone") {
        TimeZone();
    } else if (mode == "nce") {
        NativeCode();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    Common::Log::Stop();
    return 0;
}
