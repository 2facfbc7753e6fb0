/*
 * Runs a host operation with the kernel lock released, or held when the locked switch is set, and
 * logs it when slow. The clock spans all of RunWithoutGil, so time spent inside it beyond the
 * operation counts too.
 */
#include "services/fs/host_call.h"

#include <chrono>

#include "services/fs/switches.h"
#include "rt.h"
#include "kernel/threads.h"

namespace rt::fs {

void NoteHostCallTime(const char* what, const std::string& name, double milliseconds) {
    // The limit is exclusive: exactly 50.0 ms logs nothing.
    if (milliseconds > 50.0) {
        Log("fs: slow save-data %s (%s): %.1f ms, without the kernel lock", what, name.c_str(), milliseconds);
    }
}

void RunHostCall(const char* what, const std::string& name, const std::function<void()>& operation) {
    const auto start = std::chrono::steady_clock::now();
    if (TheSwitches().locked) {
        operation();
    } else {
        RunWithoutGil(operation);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    NoteHostCallTime(what, name, static_cast<double>(std::chrono::nanoseconds(elapsed).count()) / 1e6);
}

} // namespace rt::fs
