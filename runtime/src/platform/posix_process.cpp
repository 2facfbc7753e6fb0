// The platform layer's process facts: sleeping, the log file, the
// executable's path, free memory, thread ids and names, the stream lock.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix.h"

namespace rt::platform {
namespace {

// Standard error already goes somewhere the user sees or keeps.
bool StderrIsCaptured() {
    if (isatty(STDERR_FILENO)) {
        return true;
    }
    struct stat info {};
    if (fstat(STDERR_FILENO, &info) != 0) {
        return false;
    }
    // A regular file or a pipe counts as captured. Another kind that is no terminal, such as
    // /dev/null, does not, so AttachOutput points it at the log.
    return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode);
}

} // namespace

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    // The steady clock is CLOCK_MONOTONIC: an absolute sleep on it resumes
    // after a signal with the time that is left.
    const auto since_epoch = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    // A negative tv_sec is no valid absolute time, and such a deadline has passed anyway.
    if (seconds.count() < 0) {
        return;
    }
    timespec until{};
    until.tv_sec = static_cast<time_t>(seconds.count());
    // Only the remainder below one second goes here, as tv_nsec must stay under 1000000000: 2.5 s
    // gives tv_sec 2 and tv_nsec 500000000.
    until.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void AttachOutput(const std::string& log_path, bool append) {
    if (StderrIsCaptured()) {
        return;
    }
    const std::filesystem::path path(log_path);
    const std::string older = std::filesystem::path(path).replace_extension(".old.log").string();
    std::error_code ignored;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    const char* mode = "a";
    // "w" is used only once the previous log has been renamed (run.log to run.old.log). If
    // appending, or if the rename fails, "a" keeps whatever is still in the file.
    if (!append && std::rename(log_path.c_str(), older.c_str()) == 0) {
        mode = "w";
    }
    if (std::freopen(log_path.c_str(), mode, stderr) != nullptr) {
        // Text buffered for stdout must leave before dup2 changes where its descriptor leads.
        // Afterwards both descriptors share one file offset, so neither overwrites the other's
        // output.
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
}

std::string ExecutablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // readlink adds no terminator and cuts a long path silently, so a full buffer is taken as a
    // cut path; 4095 bytes is the longest accepted.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) {
        return {};
    }
    return std::string(path, static_cast<size_t>(length));
}

uint64_t FreeMemory() {
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), file) != nullptr) {
        found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    }
    std::fclose(file);
    // The file counts in units of 1024 bytes: 2048 kB returns 2097152. Zero also stands for a
    // figure that could not be read.
    return found ? kilobytes * 1024 : 0;
}

int UsableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The affinity mask comes first because a process may be held to fewer cores than are online:
    // 4 allowed of 16 gives 4.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return CPU_COUNT(&allowed);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int64_t CurrentThreadId() { return static_cast<int64_t>(syscall(SYS_gettid)); }

void SetCurrentThreadName(const std::string& name) {
    // Linux allows 16 bytes with the terminator and refuses a longer name outright, so it is cut
    // to 15.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// The holding thread can still write to stderr, since the stream lock is recursive; it must unlock
// once for each lock.
void LockStderr() { flockfile(stderr); }
void UnlockStderr() { funlockfile(stderr); }
void NoteOwnExit() {}

} // namespace rt::platform
