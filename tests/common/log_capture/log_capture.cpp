/*
 * Provides the log and assertion functions that the code under test calls, and keeps what they
 * receive in memory for the tests to inspect. Each message is formatted, echoed to stderr and
 * stored, and taking the lines also resets the stored classes and the soft assertion count.
 */
#include "log_capture.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/assert.h"
#include "common/logging/backend.h"
#include "common/logging/filter.h"
#include "common/logging/log.h"

namespace {

// Guards the three variables below, since messages and assertions may come from several threads.
std::mutex g_mutex;
std::vector<std::string> g_lines;
// Runs parallel to g_lines: entry i is the class of line i, so both must grow and be emptied under
// the same lock.
std::vector<std::string> g_classes;
int g_soft_asserts = 0;

const char* LevelName(Common::Log::Level level) {
    switch (level) {
    case Common::Log::Level::Trace:
        return "Trace";
    case Common::Log::Level::Debug:
        return "Debug";
    case Common::Log::Level::Info:
        return "Info";
    case Common::Log::Level::Warning:
        return "Warning";
    case Common::Log::Level::Error:
        return "Error";
    case Common::Log::Level::Critical:
        return "Critical";
    default:
        return "?";
    }
}

} // namespace

namespace LogCapture {

std::vector<std::string> Take() {
    std::scoped_lock lock{g_mutex};
    g_soft_asserts = 0;
    g_classes.clear();
    return std::exchange(g_lines, {});
}

// Empties the same store as Take, so each line is handed out by one of the two, once.
std::vector<std::string> TakeWithClass() {
    std::scoped_lock lock{g_mutex};
    g_soft_asserts = 0;
    std::vector<std::string> lines = std::exchange(g_lines, {});
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = g_classes[i] + " " + lines[i];
    }
    g_classes.clear();
    return lines;
}

int SoftAssertCount() {
    std::scoped_lock lock{g_mutex};
    // Reading does not reset the count but taking the lines does, so read it first.
    return g_soft_asserts;
}

} // namespace LogCapture

namespace Common::Log {

void FmtLogMessageImpl(Class log_class, Level log_level, const char*, unsigned int, const char*,
                       fmt::string_view format, const fmt::format_args& args) {
    // Formatting happens before the lock is taken, so an exception from a bad format stores
    // nothing and other threads are not held up.
    std::string line = std::string(LevelName(log_level)) + ": " + fmt::vformat(format, args);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::scoped_lock lock{g_mutex};
    g_lines.push_back(std::move(line));
    g_classes.emplace_back(GetLogClassName(log_class));
}

// The capture stands in for the whole logger: code under test that sets the
// logger up (the GPU bring-up does) must not bring in the real one beside it.
void Initialize() {}
void SetColorConsoleBackendEnabled(bool) {}

} // namespace Common::Log

void AssertFailSoftImpl() {
    std::scoped_lock lock{g_mutex};
    // Only counts and returns, so the code under test carries on after the failed check.
    ++g_soft_asserts;
}

void AssertFatalImpl() {
    // abort need not flush open streams, so the last lines are pushed out first.
    std::fflush(stderr);
    std::abort();
}
