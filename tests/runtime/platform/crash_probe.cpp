// Crashes on request, for the crash-report tests: each argument names one
// way to die (or to be dumped and live on).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/posix.h"

namespace {

constexpr uintptr_t kBase = 0x400000000000;

void Describe() { std::fputs("[rt]   (probe) guest state\n", stderr); }

// Faults again while the report is written.
void CrashingDescribe() { *reinterpret_cast<volatile int*>(kBase + 0x3000) = 1; }

// Rounds the address down to its 4 KiB page and commits that page: a fault at 0x400000002abc
// commits 0x400000002000. The write-hook mode depends on the store going through afterwards.
bool CommitOnFault(uintptr_t address) {
    rt::platform::CommitWindow(reinterpret_cast<void*>(address & ~uintptr_t{0xfff}), 0x1000);
    return true;
}

// Kept out of line so that the faulting store has a function of its own; volatile keeps the store
// from being dropped.
__attribute__((noinline)) void StoreToWindow(uintptr_t offset) {
    *reinterpret_cast<volatile uint32_t*>(kBase + offset) = 0x2a;
}

void Reserve() {
    if (rt::platform::ReserveWindow(0x8000000000, kBase) == nullptr) {
        std::fputs("probe: no window\n", stderr);
        std::exit(2);
    }
}

} // namespace

// Exit code 3 means that the chosen way to die did not work or the name was unknown, 2 that the
// window could not be reserved, and 0 that the process was meant to survive.
int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "window-store") {
        Reserve();
        rt::platform::InstallCrashReport(Describe);
        StoreToWindow(0x1000);
    } else if (what == "host-null") {
        rt::platform::InstallCrashReport(Describe);
        // The offset wraps around, and adding kBase again gives address 0x1000, far below the
        // window.
        StoreToWindow(0x1000 - kBase);
    } else if (what == "write-hook") {
        Reserve();
        rt::platform::InstallCrashReport(Describe);
        rt::platform::SetWriteFaultHook(CommitOnFault);
        StoreToWindow(0x2000);
        std::printf("stored %u\n", *reinterpret_cast<volatile uint32_t*>(kBase + 0x2000));
        return 0;
    } else if (what == "abort") {
        rt::platform::InstallCrashReport(Describe);
        std::abort();
    } else if (what == "thread-throw") {
        rt::platform::InstallCrashReport(Describe);
        // An exception that leaves a thread's function ends in std::terminate, so the join does
        // not return.
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
    } else if (what == "nested") {
        Reserve();
        rt::platform::InstallCrashReport(CrashingDescribe);
        StoreToWindow(0x1000);
    } else if (what == "usr2") {
        rt::platform::InstallDumpTrigger(nullptr);
        std::printf("ready %d\n", getpid());
        // Flushed at once, because a piped stdout is buffered and the test needs the pid before it
        // can signal.
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line); // the test signals, then writes a line
        std::printf("running on\n");
        return 0;
    } else if (what == "dump-all") {
        rt::platform::InstallDumpTrigger(nullptr);
        std::thread first([] { pause(); });
        std::thread second([] { pause(); });
        // Gives both threads time to reach pause, so that their stacks are settled when dumped.
        usleep(100000);
        rt::platform::DumpHostStacks();
        std::printf("dumped\n");
        std::fflush(stdout);
        // The threads never end, and destroying a joinable std::thread would terminate the
        // process. _exit skips the destructors, and also the stdio flush, hence the fflush before
        // it.
        _exit(0);
    }
    std::fprintf(stderr, "probe: nothing happened for '%s'\n", what.c_str());
    return 3;
}
