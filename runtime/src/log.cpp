// The runtime log line, the fatal stop and the time since start.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "guest_state.h"
#include "platform/posix.h"
#include "rt.h"

namespace rt {
namespace {

// Writes prefix, the formatted message and a newline under the stream lock,
// so the line stays whole against other threads' lines.
void WriteLine(const char* prefix, const char* format, va_list args) {
    platform::LockStderr();
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    platform::UnlockStderr();
}

// Constant-initialised, so a fatal stop during static initialisation finds
// it unset rather than undefined.
GuestStateSource g_guest_state_source = nullptr;

// Before guest code runs, the guest state is "(not a guest thread)" and
// nothing known: a stop at start-up (most often a mistake of the player's:
// a file missing, a game not built) says only what is wrong.
std::atomic<bool> g_guest_started{false};

} // namespace

void SetGuestStateSource(GuestStateSource source) { g_guest_state_source = source; }

void NoteGuestStarted() { g_guest_started.store(true); }

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine("[rt] ", format, args);
    va_end(args);
}

void LogGuestState() {
    const GuestStateText state = g_guest_state_source != nullptr ? g_guest_state_source()
                                                                  : GuestStateText{"(not a guest thread)", "?", "?", 0};
    // One call, so the stream's own lock keeps the line whole.
    std::fprintf(stderr, "[rt]   thread %s, guest pc %s, lr %s, sp 0x%llx\n", state.thread.c_str(),
                 state.pc.c_str(), state.lr.c_str(), static_cast<unsigned long long>(state.sp));
}

void Fatal(const char* format, ...) {
    // The guest-state line is written under the same lock as the fatal line,
    // so another thread's line cannot come between them.
    platform::LockStderr();
    va_list args;
    va_start(args, format);
    WriteLine("[rt] FATAL: ", format, args);
    va_end(args);
    if (g_guest_started.load()) {
        LogGuestState();
    }
    platform::UnlockStderr();
    std::fflush(stderr);
    platform::NoteOwnExit();
    _exit(kFatalExitCode);
}

std::pair<int64_t, double> Uptime() {
    const auto since = std::chrono::steady_clock::now() - g_uptime_start;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return {ns, static_cast<double>(ns) / 1e9};
}

} // namespace rt
