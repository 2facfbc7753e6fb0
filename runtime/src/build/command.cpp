// The console build of --build and --prepare: starts the build that the
// build folder needs and prints its progress until it ends.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "build/pipeline.h"

namespace rt::build {
namespace {

// Lives across calls of the handler; fetch_add returns the count before the increment, so only the
// first interrupt sees 0.
std::atomic<int> g_interrupts{0};

// The first interrupt cancels the build, which ends its tools at its next
// poll; the tools have process groups of their own, so the interrupt is
// passed on to them here. A second one ends the program at once.
void OnInterrupt(int) {
    g_cancel.store(true);
    if (g_interrupts.fetch_add(1) == 0) {
        SignalChildren(SIGINT);
        return;
    }
    SignalChildren(SIGKILL);
    // A plain write from a static buffer, since printf may hold a lock or a half-filled buffer
    // when the signal arrives.
    static const char message[] = "\nInterrupted twice: ended.\n";
    (void)!write(STDOUT_FILENO, message, sizeof(message) - 1);
    // Leaves without exit handlers or stdio flushing, which are not async-signal-safe.
    _exit(130);
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

// Rounds to the nearest second and leaves minutes unbounded: 59.6 becomes 60 and prints "1:00",
// 3725 prints "62:05".
std::string ClockText(double seconds) {
    const int whole = static_cast<int>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof(text), "%d:%02d", whole / 60, whole % 60);
    return text;
}

std::string StatusLine(const Status& status, bool finished) {
    std::string line = std::string("[") + StageName(status.stage) + "] " + ClockText(status.elapsed);
    if (status.stage == Stage::Compile) {
        line += "  " + std::to_string(status.done) + "/" + std::to_string(status.total) + " files, " +
                std::to_string(status.jobs) + " jobs";
    } else if (status.stage == Stage::Seed && status.total != 0) {
        line += "  " + std::to_string(status.done) + "/" + std::to_string(status.total) + " shaders";
    }
    if (!finished && status.remaining >= 0) {
        line += "  about " + ClockText(status.remaining) + " left";
    }
    return line;
}

Status FollowOnConsole(bool prepare) {
    Stage last = Stage::Idle;
    // Set ten seconds back so that the first status passes the five-second test below even when
    // its stage is still Idle, the starting value of last.
    Clock::time_point printed = Clock::now() - std::chrono::seconds(10);
    for (;;) {
        Pause(std::chrono::milliseconds(200));
        const Status status = Get();
        const Clock::time_point now = Clock::now();
        const bool finished =
            status.stage == Stage::Done || status.stage == Stage::Failed || status.stage == Stage::Cancelled;
        // The final stage can show while the build thread is still ending. Returning only once
        // g_running is false keeps the caller from going on, and the process from exiting, under a
        // live thread.
        if (finished && g_running.load()) {
            continue;
        }
        if (!finished && status.stage == last && now - printed < std::chrono::seconds(5)) {
            continue;
        }
        std::printf("%s\n", StatusLine(status, finished).c_str());
        const double whole = status.elapsed + status.remaining;
        // The share of the expected total time: 30 s elapsed with 90 s left gives 0.25. An unknown
        // remainder (-1) gives 0, and the test on whole avoids dividing by zero.
        const double fraction = status.remaining >= 0 && whole > 0 ? status.elapsed / whole : 0;
        if (!finished && prepare) {
            std::printf("progress %.2f %s\n", fraction, status.text.c_str());
        }
        std::fflush(stdout);
        if (finished) {
            return status;
        }
        last = status.stage;
        printed = now;
    }
}

int Command(bool prepare) {
    InstallInterruptHandler();
    const Paths paths = Where();
    std::string reason;
    Steps steps = Steps::All;
    if (Ready(&reason)) {
        // A finished module alone is not enough: without the seed marker only the shader cache is
        // built, and without a usable build every step runs.
        if (SeedMarked()) {
            std::printf("The game is built and up to date: %s\n", paths.module.c_str());
            std::fflush(stdout);
            return 0;
        }
        std::printf("Building the shader cache (the game is built)\n  build folder: %s\n", paths.build.c_str());
        steps = Steps::ShadersOnly;
    } else {
        std::printf("Building the game: %s\n  game files: %s\n  build folder: %s\n", reason.c_str(),
                    paths.game.empty() ? "(not chosen)" : paths.game.c_str(), paths.build.c_str());
    }
    std::fflush(stdout);
    Start(steps);
    const Status status = FollowOnConsole(prepare);
    if (status.stage == Stage::Done) {
        std::printf("Built: %s\n", paths.module.c_str());
    } else if (status.stage == Stage::Failed) {
        std::printf("Build failed: %s\n", status.error.c_str());
        // The path is printed only when this run opened the log, since a build can fail before
        // that.
        if (g_log_opened.load()) {
            std::printf("The log: %s\n", paths.buildLog.c_str());
        }
    } else {
        std::printf("Cancelled (the files compiled so far are kept).\n");
    }
    std::fflush(stdout);
    return status.stage == Stage::Done ? 0 : status.stage == Stage::Cancelled ? 130 : 1;
}

} // namespace rt::build
