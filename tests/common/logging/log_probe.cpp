// Drives the logger from the command line for the logging tests: each
// command starts the logger with the console on, logs, and exits.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/assert.h"
#include "common/logging/backend.h"
#include "common/logging/filter.h"
#include "common/logging/log.h"
#include "common/settings.h"

namespace {

using namespace Common::Log;

std::atomic<s64> fake_now_ns{0};
s64 FakeClock() {
    return fake_now_ns.load();
}

void StartLogger() {
    Initialize();
    SetColorConsoleBackendEnabled(true);
}

// hello: a line before the logger runs (dropped), one Info line and one
// Debug line (dropped by the default filter).
int Hello() {
    LOG_CRITICAL(Common, "before the logger runs");
    StartLogger();
    LOG_INFO(Common, "hello {}", 42);
    LOG_DEBUG(Common, "debug line");
    return 0;
}

// reinit: a second Initialize only warns; Stop flushes and logging goes on.
int Reinit() {
    StartLogger();
    Initialize();
    Stop();
    LOG_INFO(Common, "after stop");
    return 0;
}

// settings FLUSH FILTER: the logger with flush_line and log_filter set, an
// Info and a Debug line, then an exit that skips every flush.
int WithSettings(bool flush_line, const char* filter) {
    Settings::values.flush_line.SetValue(flush_line);
    Settings::values.log_filter.SetValue(filter);
    StartLogger();
    LOG_INFO(Common, "info line");
    LOG_DEBUG(Render_Vulkan, "debug line");
    std::_Exit(0);
}

// filter TEXT: applies TEXT over an all-Trace filter, then logs one line
// per level in a few classes.
int FilterProbe(const char* text) {
    StartLogger();
    Filter filter{Level::Trace};
    filter.ParseFilterString(text);
    SetGlobalFilter(filter);
    const Class classes[] = {Class::Common, Class::Render, Class::Render_Vulkan,
                             Class::Shader_SPIRV};
    for (const Class log_class : classes) {
        for (u8 level = 0; level < static_cast<u8>(Level::Count); ++level) {
            FmtLogMessage(log_class, static_cast<Level>(level), __FILE__, 1000u + level, "Probe",
                          "{} {}", GetLogClassName(log_class),
                          GetLevelName(static_cast<Level>(level)));
        }
    }
    return 0;
}

// repeat: 100 calls from one site within one second, then one call 6 s
// after the first, on an injected clock.
int Repeat() {
    SetSteadyClockForTesting(&FakeClock);
    StartLogger();
    for (int i = 0; i < 102; ++i) {
        fake_now_ns = i < 100 ? i * 10'000'000LL : 6'000'000'000LL;
        LOG_INFO(Common, "call {}", i);
    }
    return 0;
}

// level N: one message at the raw level value N.
int RawLevel(int level) {
    StartLogger();
    FmtLogMessage(Class::Common, static_cast<Level>(level), __FILE__, __LINE__, "Probe", "raw");
    return 0;
}

// soft-assert [--debug-asserts]: three failing soft checks, then a line on
// stdout; with debug asserts on, the first check ends the process.
int SoftAssert(bool debug_asserts) {
    Settings::values.use_debug_asserts.SetValue(debug_asserts);
    StartLogger();
    const int three = std::atoi("3");
    ASSERT(three == 4);
    ASSERT_MSG(three == 5, "three is {}", three);
    UNIMPLEMENTED_IF(three == 3);
    std::printf("continued\n");
    return 0;
}

int Unreachable() {
    StartLogger();
    UNREACHABLE_MSG("state {}", 7);
}

// threads N M: N threads each log M lines, every one from its own site.
int Threads(int threads, int lines) {
    StartLogger();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, lines] {
            for (int i = 0; i < lines; ++i) {
                FmtLogMessage(Class::Common, Level::Info, __FILE__, static_cast<u32>(i), "Worker",
                              "thread {} line {} {}", t, i, std::string(40, 'x'));
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    return 0;
}

// censor NAME [--no-censor]: one line with NAME in several positions.
int Censor(const std::string& n, bool censor) {
    Settings::values.censor_username.SetValue(censor);
    StartLogger();
    LOG_INFO(Common, "name={} home=/home/{}/x.txt ch{} {}ed _{} {}", n, n, n, n, n, n);
    return 0;
}

// cap LINES LENGTH [--extended]: LINES lines of LENGTH characters to the
// file only, then one line "after cap" with the console on.
int Cap(int lines, int length, bool extended) {
    Settings::values.extended_logging.SetValue(extended);
    Initialize();
    const std::string text(static_cast<std::size_t>(length), 'c');
    for (int i = 0; i < lines; ++i) {
        FmtLogMessage(Class::Common, Level::Info, __FILE__, static_cast<u32>(i), "Cap", "{}",
                      text);
    }
    SetColorConsoleBackendEnabled(true);
    LOG_INFO(Common, "after cap");
    return 0;
}

// exit-after LEVEL: an Info line, then a line at LEVEL, then an exit that
// skips every flush and destructor.
int ExitAfter(int level) {
    Initialize();
    LOG_INFO(Common, "info line");
    FmtLogMessage(Class::Common, static_cast<Level>(level), __FILE__, __LINE__, "ExitAfter",
                  "last line");
    std::_Exit(0);
}

int Usage() {
    std::fprintf(stderr, "usage: log_probe hello|reinit|settings FLUSH FILTER|filter TEXT|repeat|level N|soft-assert [--debug-asserts]|"
                         "unreachable|threads N M|censor NAME [--no-censor]|cap LINES LENGTH [--extended]|exit-after LEVEL\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string_view command = argv[1];
    if (command == "hello") {
        return Hello();
    }
    if (command == "filter" && argc == 3) {
        return FilterProbe(argv[2]);
    }
    if (command == "reinit") {
        return Reinit();
    }
    if (command == "settings" && argc == 4) {
        return WithSettings(std::string_view{argv[2]} == "1", argv[3]);
    }
    if (command == "repeat") {
        return Repeat();
    }
    if (command == "level" && argc == 3) {
        return RawLevel(std::atoi(argv[2]));
    }
    if (command == "soft-assert") {
        return SoftAssert(argc == 3 && std::string_view{argv[2]} == "--debug-asserts");
    }
    if (command == "unreachable") {
        return Unreachable();
    }
    if (command == "threads" && argc == 4) {
        return Threads(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (command == "censor" && argc == 3) {
        return Censor(argv[2], true);
    }
    if (command == "censor" && argc == 4) {
        return Censor(argv[2], std::string_view{argv[3]} != "--no-censor");
    }
    if (command == "cap" && (argc == 4 || argc == 5)) {
        return Cap(std::atoi(argv[2]), std::atoi(argv[3]),
                   argc == 5 && std::string_view{argv[4]} == "--extended");
    }
    if (command == "exit-after" && argc == 3) {
        return ExitAfter(std::atoi(argv[2]));
    }
    return Usage();
}
