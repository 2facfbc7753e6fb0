// The build's shared status, cancel and stop, its log line and timings.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "build/pipeline.h"
#include "rt.h"

namespace rt::build {

Status g_status;
std::mutex g_mu;
std::atomic<bool> g_running{false};
std::atomic<bool> g_cancel{false};
std::ofstream g_log;
std::atomic<bool> g_log_opened{false};

const char* StageName(Stage stage) {
    switch (stage) {
    case Stage::Idle: return "idle";
    case Stage::Lift: return "lift";
    case Stage::Compile: return "compile";
    case Stage::Link: return "link";
    case Stage::Shaders: return "shaders";
    case Stage::Seed: return "seed";
    case Stage::SeedNext: return "seed next";
    case Stage::Done: return "done";
    case Stage::Failed: return "failed";
    case Stage::Cancelled: return "cancelled";
    }
    return "?";
}

Status Get() {
    std::lock_guard lock(g_mu);
    return g_status;
}

bool Running() { return g_running.load(); }

void Cancel() {
    if (g_running.load()) {
        g_cancel.store(true);
    }
}

// Waits for the build thread without a bound: the build ends its tools
// within one polling period of a cancel, and the program must not end while
// the build still writes into the build folder.
void Stop() {
    if (!g_running.load()) {
        return;
    }
    g_cancel.store(true);
    for (int polls = 1; g_running.load(); ++polls) {
        if (polls == 200) {
            Log("build: waiting for the build to end its tools");
        }
        Pause(std::chrono::milliseconds(50));
    }
}

// A new stage starts its counts at 0: the counts of the one before (the
// compile stage's files) are not its own.
void Set(Stage stage, const std::string& text) {
    std::lock_guard lock(g_mu);
    if (g_status.stage != stage) {
        g_status.done = 0;
        g_status.total = 0;
    }
    g_status.stage = stage;
    g_status.text = text;
}

void Note(const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    Log("build: %s", line);
    if (g_log.is_open() && g_log.good()) {
        g_log << line << '\n';
        g_log.flush();
    }
}

Timings ReadTimings(const fs::path& path) {
    Timings timings;
    std::istringstream in(ReadFile(path));
    std::string key;
    double seconds = 0;
    while (in >> key >> seconds) {
        timings[key] = seconds;
    }
    return timings;
}

void WriteTimings(const fs::path& path, const Timings& timings) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        return;
    }
    for (const auto& [key, seconds] : timings) {
        out << key << ' ' << seconds << '\n';
    }
}

double TimingOr(const Timings& timings, const std::string& key, double fallback) {
    const auto found = timings.find(key);
    return found != timings.end() ? found->second : fallback;
}

void Pause(std::chrono::milliseconds period) {
    timespec left{static_cast<time_t>(period.count() / 1000), static_cast<long>(period.count() % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace rt::build
