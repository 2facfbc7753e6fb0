// Bounds the output of one call site: at most 32 lines per 5-second
// window, the count of the dropped ones reported with the next line after
// the window.
#pragma once

#include "common/common_types.h"

namespace Common::Log {

struct Admission {
    bool admitted = false;
    u64 suppressed_before = 0; // repeats dropped in the window that just ended
};

// A call site is its source-path pointer and line. `now_ns` is the steady
// clock in nanoseconds. Lock-free; safe from any thread.
Admission AdmitLogMessage(const char* file, u32 line, s64 now_ns);

} // namespace Common::Log
