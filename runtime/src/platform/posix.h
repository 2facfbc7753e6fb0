// The runtime's layer over Linux and POSIX: the memory primitives behind the
// guest window and the device backing, positional files, sleeping until a
// deadline, the log file, child processes, a few process facts, and the
// crash report with the signal-driven stack dumps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rt::platform {

// ---- Memory ----

void InitProcess();

// Reserves size bytes of inaccessible address space exactly at host_address
// (never over an existing mapping) and records it as the guest window.
// Null when the range is taken or the kernel put it elsewhere.
void* ReserveWindow(size_t size, uintptr_t host_address);

// Read-write protection for a range of the window; size 0 does nothing.
// A range outside the window or a refused protection is fatal (exit 70).
void CommitWindow(void* pointer, size_t size);

bool ProtectReadOnly(void* pointer, size_t size);
bool ProtectReadWrite(void* pointer, size_t size);

// Discards the pages of a window range (they read as zero once accessible
// again) and makes them inaccessible; size 0 does nothing. Fatal as above.
void ZeroWindow(void* pointer, size_t size);

// The write-fault hook: called by the crash handler with the host address of
// a fault inside the window; true means the fault was handled and the
// faulting instruction runs again.
using WriteFaultHook = bool (*)(uintptr_t host_address);
void SetWriteFaultHook(WriteFaultHook hook);

// The shared memory file behind device-visible guest memory, mapped whole.
void* CreateDeviceBacking(size_t size);
// Maps [offset, offset + size) of the backing at exactly pointer.
bool MapDeviceView(void* pointer, size_t size, uint64_t offset);
// Puts fresh private zero pages (read-write) at pointer.
void UnmapDeviceView(void* pointer, size_t size);

// Zero-filled read-write memory that costs nothing until touched.
void* AllocateSparseZeroed(size_t size);

// ---- Files ----

// One positional file. Movable, not copyable.
class File {
public:
    enum Mode { kRead = 0, kReadWrite = 1, kWrite = 2 };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes an open file first. Mode kWrite creates a missing file (0644)
    // and keeps an existing one's contents.
    bool Open(const std::string& path, Mode mode);
    // Takes over a descriptor opened elsewhere (closing an open one first).
    void Adopt(int descriptor);
    // Bytes read (short at end of file); -1 when a read fails.
    int64_t ReadAt(void* buffer, size_t size, int64_t offset);
    // size when all bytes were written; -1 when a write fails.
    int64_t WriteAt(const void* buffer, size_t size, int64_t offset);
    bool Flush();
    bool SetSize(int64_t size);
    // The file's length, -1 on failure.
    int64_t Size();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    int64_t fd_ = -1;
};

// ---- Processes and the rest ----

// Sleeps until the time point; an interrupted sleep goes on.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

// Points standard error and standard output at the log file when standard
// error goes nowhere useful (not a terminal, a file or a pipe). Without
// append the previous log is kept under its ".old.log" name.
void AttachOutput(const std::string& log_path, bool append);

// The target of /proc/self/exe; empty when it cannot be read.
std::string ExecutablePath();

struct Child {
    int pid = 0;
};

// Starts arguments[0] (no search of PATH) with standard input /dev/null and
// standard output and error on the log file (truncated). The environment is
// this one's without the names extra sets, then extra. Null with *error
// filled when the child cannot be started.
Child* StartChild(const std::vector<std::string>& arguments, const std::string& log_path, std::string* error,
                  const std::vector<std::string>& extra_environment);
// StartChild's spawn, for callers that keep their own child record: with
// own_group the child also leads a new process group (its pid is the
// group's id). The pid, or 0 with *error set to the system's text.
int SpawnLogged(const std::vector<std::string>& arguments, const std::string& log_path, std::string* error,
                const std::vector<std::string>& extra_environment, bool own_group);
// Non-blocking: true when the child ended, with its exit status in *code, or
// minus the signal number that ended it.
bool ChildDone(Child* child, int* code);
// The exit status of a waitpid status word, or minus the ending signal.
int ExitCode(int wait_status);
// SIGKILL, then waits for the child so it is reaped.
void KillChild(Child* child);
void FreeChild(Child* child);

// MemAvailable of /proc/meminfo in bytes; 0 when unknown.
uint64_t FreeMemory();

// The processors this process may run on (its CPU affinity, which taskset,
// cgroups and containers narrow), else those online; at least 1.
int UsableCores();

int64_t CurrentThreadId();
// Names the calling thread (the first 15 characters).
void SetCurrentThreadName(const std::string& name);

// Lock and unlock the standard-error stream so one log line is written whole.
void LockStderr();
void UnlockStderr();

// Called just before the runtime ends the process itself (fatal stop, exit).
void NoteOwnExit();

// ---- Crash reports and stack dumps ----

// Exit code of every crash report.
inline constexpr int kCrashExitCode = 71;

// Reports crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and a
// std::terminate) with one short report on standard error and exit code 71;
// describe adds the guest's view. SIGSEGV inside the window goes to the
// write-fault hook first.
void InstallCrashReport(void (*describe)());

// SIGUSR1 runs request (the diagnostics' thread dump); SIGUSR2 prints the
// receiving thread's host stack and lets it go on.
void InstallDumpTrigger(void (*request)());

// The host stack of every thread of the process, 20 ms apart.
void DumpHostStacks();

} // namespace rt::platform
