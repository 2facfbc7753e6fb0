// Crash reports and stack dumps. Everything a handler prints goes straight
// to standard error's descriptor with single write calls from a fixed
// buffer: the stdio stream and the allocator may be in any state when a
// signal arrives.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <execinfo.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix.h"
#include "platform/posix_state.h"

namespace rt::platform {
namespace {

// Turns fatal signals and std::terminate into one report on standard error followed by exit code
// 71, and prints thread stacks on request without ending the process. Both crash paths claim a
// shared flag, write a headline, then end in FinishCrash, which adds the stack and the caller's
// description. Faults inside the guest window are first offered to the write-fault hook. The dump
// path signals the other threads one by one so that each prints its own stack, which needs
// InstallDumpTrigger to have run first.
constexpr int kMaxFrames = 48;

// Set by whichever of OnCrashSignal and OnTerminate comes first, and never cleared, because both
// paths end the process.
std::atomic<bool> g_crashing{false};
void (*g_describe)() = nullptr;
void (*g_dump_request)() = nullptr;

// A line assembled piece by piece in a fixed buffer, then written with one
// system call.
class Line {
public:
    Line& Text(const char* text) {
        // Text that does not fit is cut off silently, so a line longer than the buffer also loses
        // its closing newline.
        while (*text != '\0' && length_ < sizeof(buffer_)) {
            buffer_[length_++] = *text++;
        }
        return *this;
    }
    Line& Hex(unsigned long long value) {
        char digits[16];
        int count = 0;
        // Digits come out lowest first and are copied back in reverse: 0x1f is stored as "f", "1"
        // and printed as "0x1f". The do loop makes zero print as "0x0".
        do {
            digits[count++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        Text("0x");
        while (count > 0 && length_ < sizeof(buffer_)) {
            buffer_[length_++] = digits[--count];
        }
        return *this;
    }
    Line& Decimal(long long value) {
        char digits[24];
        int count = 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // counterpart does not fit the signed type.
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            Text("-");
        }
        while (count > 0 && length_ < sizeof(buffer_)) {
            buffer_[length_++] = digits[--count];
        }
        return *this;
    }
    void Write() {
        // Write does not reset the length, so a Line is meant to be written once.
        ssize_t ignored = write(STDERR_FILENO, buffer_, length_);
        (void)ignored;
    }

private:
    char buffer_[160];
    size_t length_ = 0;
};

long ThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// backtrace_symbols_fd writes straight to the descriptor without allocating the strings, unlike
// backtrace_symbols. Stacks deeper than kMaxFrames lose their outermost frames.
void WriteBacktrace() {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

[[noreturn]] void EndCrash() {
    fflush(stderr);
    // _exit skips the exit handlers and static destructors, which could hang or fail in a crashed
    // process.
    _exit(kCrashExitCode);
}

[[noreturn]] void FinishCrash() {
    Line().Text("[rt]   host tid ").Decimal(ThreadId()).Text(", stack:\n").Write();
    WriteBacktrace();
    // Runs after the stack is written, so a fault inside describe does not cost the report its
    // stack.
    if (g_describe != nullptr) {
        g_describe();
    }
    EndCrash();
}

// The upper bound is exclusive. Before a window is reserved both bounds are 0, so no address
// matches.
bool InWindow(uintptr_t address) {
    return address >= detail::g_window_lo.load(std::memory_order_relaxed) &&
           address < detail::g_window_hi.load(std::memory_order_relaxed);
}

const char* SignalName(int signal) {
    const char* name = sigdescr_np(signal);
    return name != nullptr ? name : "unknown signal";
}

void OnCrashSignal(int signal, siginfo_t* info, void*) {
    const uintptr_t address = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    // This comes before the crash flag is touched, because a handled write fault is normal
    // operation. Returning from the handler runs the faulting instruction again, so the hook must
    // have made the access possible or the same fault comes straight back.
    if (signal == SIGSEGV && info != nullptr && InWindow(address)) {
        const WriteFaultHook hook = detail::g_write_hook.load(std::memory_order_relaxed);
        if (hook != nullptr && hook(address)) {
            return;
        }
    }
    // A crash inside a report (the handler runs with the signal unblocked)
    // ends the process at once instead of being killed by the signal.
    if (g_crashing.exchange(true)) {
        _exit(kCrashExitCode);
    }
    Line line;
    line.Text("[rt] CRASH: signal ").Decimal(signal).Text(" (").Text(SignalName(signal)).Text(")");
    // SIGABRT is sent rather than caused by a memory access, so it has no fault address to print.
    if (signal == SIGABRT) {
        line.Text("\n").Write();
        FinishCrash();
    }
    line.Text(", address ").Text(address == 0 ? "(nil)" : "");
    if (address != 0) {
        line.Hex(address);
    }
    line.Text("\n").Write();
    // The guest address is the offset from the window's start: with the window at 0x1000000, a
    // fault at 0x1000040 is reported as 0x40.
    if ((signal == SIGSEGV || signal == SIGBUS) && InWindow(address)) {
        Line()
            .Text("[rt]   guest address ")
            .Hex(address - detail::g_window_lo.load(std::memory_order_relaxed))
            .Text(": not mapped by the guest\n")
            .Write();
    }
    FinishCrash();
}

void OnTerminate() {
    if (g_crashing.exchange(true)) {
        _exit(kCrashExitCode);
    }
    Line()
        .Text("[rt] CRASH: std::terminate (an exception nobody caught, or one thrown through a function that may "
              "not throw)\n")
        .Write();
    FinishCrash();
}

void DumpThisThread(int) {
    // The signal can land between a failed call and its check of errno in the interrupted code, so
    // the value is put back before returning.
    const int saved_errno = errno;
    Line().Text("[rt] --- host tid ").Decimal(ThreadId()).Text("\n").Write();
    WriteBacktrace();
    errno = saved_errno;
}

void OnDumpSignal(int) {
    if (g_dump_request != nullptr) {
        g_dump_request();
    }
}

void Handle(int signal, void (*handler)(int, siginfo_t*, void*), int extra_flags) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    // SA_NODEFER leaves the signal unblocked while its handler runs. A second SIGSEGV during a
    // report therefore enters OnCrashSignal again and finds the flag set; were it blocked, the
    // kernel would kill the process.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | extra_flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // SA_RESTART lets many blocking system calls in the interrupted thread resume instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// The first backtrace of a process loads the unwinder, which allocates:
// done here once, never first inside a handler.
void WarmUpBacktrace() {
    void* frames[2];
    backtrace(frames, 2);
}

} // namespace

void InstallCrashReport(void (*describe)()) {
    // Stored before any handler is installed, so a crash right afterwards already finds it.
    g_describe = describe;
    WarmUpBacktrace();
    std::set_terminate(OnTerminate);
    for (int signal : {SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        Handle(signal, OnCrashSignal, SA_RESETHAND);
    }
    // SIGSEGV also carries write tracking's faults: it stays handled.
    Handle(SIGSEGV, OnCrashSignal, 0);
}

void InstallDumpTrigger(void (*request)()) {
    g_dump_request = request;
    WarmUpBacktrace();
    Handle(SIGUSR1, OnDumpSignal);
    Handle(SIGUSR2, DumpThisThread);
}

void DumpHostStacks() {
    const long self = ThreadId();
    DIR* folder = opendir("/proc/self/task");
    if (folder != nullptr) {
        const pid_t process = getpid();
        while (const dirent* entry = readdir(folder)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            // Skips "." and "..", which are not numbers, and the calling thread, which prints its
            // own stack at the end.
            if (*end != '\0' || tid <= 0 || tid == self) {
                continue;
            }
            // tgkill aims at one thread, whereas kill would let any thread take the signal.
            // Without the SIGUSR2 handler installed, the default action would end the process.
            syscall(SYS_tgkill, process, tid, SIGUSR2);
            timespec pause{0, 20'000'000};
            // An interrupted nanosleep stores the time left in the same struct, so the loop sleeps
            // only the remainder.
            while (nanosleep(&pause, &pause) != 0) {
            }
        }
        closedir(folder);
    }
    // Called directly rather than by signal, and also reached when the task folder cannot be
    // opened, so at least this stack is printed.
    DumpThisThread(SIGUSR2);
}

} // namespace rt::platform
