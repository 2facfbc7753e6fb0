/*
 * Stands in for the logger's and the assertions' back ends: each formatted line is stored in one
 * list under a mutex, and the query functions work on copies of that list.
 */
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/assert.h"
#include "common/logging/log.h"
#include "log_capture.h"

namespace VkBench {

namespace {

std::mutex g_mutex;

// Built on first use, so a line logged during static initialization already finds the list.
// Callers hold g_mutex.
std::vector<LogLine>& Lines() {
    static std::vector<LogLine> lines;
    return lines;
}

} // Anonymous namespace

std::vector<LogLine> CapturedLines() {
    std::scoped_lock lock{g_mutex};
    return Lines();
}

void ClearCapturedLines() {
    std::scoped_lock lock{g_mutex};
    Lines().clear();
}

std::vector<LogLine> LinesContaining(const std::string& text) {
    std::vector<LogLine> found;
    for (const LogLine& line : CapturedLines()) {
        if (line.message.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

std::size_t CountAtLeast(Common::Log::Level level) {
    std::size_t count = 0;
    for (const LogLine& line : CapturedLines()) {
        count += line.level >= level ? 1 : 0;
    }
    return count;
}

} // namespace VkBench

namespace Common::Log {

void FmtLogMessageImpl(Class log_class, Level log_level, const char*, unsigned int,
                       const char* function, fmt::string_view format,
                       const fmt::format_args& args) {
    // Formatting comes before the lock, so the mutex is held only for the append.
    std::string message = fmt::vformat(format, args);
    if (std::getenv("VK_BENCH_ECHO_LOG")) {
        std::fprintf(stderr, "[log %d] %s: %s\n", static_cast<int>(log_level), function,
                     message.c_str());
    }
    std::scoped_lock lock{VkBench::g_mutex};
    VkBench::Lines().push_back({log_class, log_level, function, std::move(message)});
}

} // namespace Common::Log

// A soft assertion returns and the test runs on; a fatal one ends the process.
void AssertFailSoftImpl() {}

void AssertFatalImpl() {
    std::abort();
}
