// The runtime's central header: the log and the fatal stop, the time since
// start, and the two ways the process ends (the guest's exit and running the
// program again with one option).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace rt {

// One line "[rt] <message>\n" on standard error (and so in the log file).
// By convention the message starts with the component: "nvn: ...".
// Lines of different threads never mix within a line.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "[rt] FATAL: <message>", the calling thread's guest state once guest code
// has started (before, there is none to tell), then the end of the process
// with exit code 70 (no exit handlers, no static destructors).
[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "[rt]   thread %s, guest pc %s, lr %s, sp 0x%llx" for the calling thread.
void LogGuestState();

// Marks that guest code has started: from then on a fatal stop writes the
// guest state.
void NoteGuestStarted();

// The process's start on the steady clock, taken at static initialisation.
extern const std::chrono::steady_clock::time_point g_uptime_start;

// Time since g_uptime_start: {nanoseconds, seconds} of one clock reading.
std::pair<int64_t, double> Uptime();

// Process exit code of a fatal stop.
inline constexpr int kFatalExitCode = 70;

} // namespace rt

namespace rt {

// Supervisor-call and IPC tracing, from RT_TRACE_SVC at static
// initialisation: g_trace_svc unless the value begins with "0"; g_trace_all
// (every line, not only the first 100 of each kind) unless the variable is
// unset, empty or "first".
extern bool g_trace_svc;
extern bool g_trace_all;

// Writes the notice of the default trace mode ("[rt] SVC and IPC trace:
// ...") once. The program writes it as the guest's main thread starts, in
// front of the first trace line, so that runs that never reach guest code
// (the usage, a build, a stop at start-up) do not show it; a program that
// never calls it (a test program) shows none.
void WriteTraceNotice();

} // namespace rt

namespace rt {

// Ends the process with the guest's exit code: finishes frame captures,
// saves the pipeline cache, logs "guest exited with code %d" and exits at
// once, without exit handlers or static destructors.
[[noreturn]] void Exit(int code);

// Replaces the process with a fresh run of this program given the one
// option (the environment carries over). Returns false with *error filled
// when the program cannot be started again.
bool ExitInto(const char* option, std::string* error);

} // namespace rt
