// State of the platform layer shared by its memory calls and its crash
// handler: the guest window's bounds and the write-fault hook. Each is set
// once before other threads rely on it and read by the signal handler.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/posix.h"

namespace rt::platform::detail {

extern std::atomic<uintptr_t> g_window_lo;
extern std::atomic<uintptr_t> g_window_hi;
extern std::atomic<WriteFaultHook> g_write_hook;

} // namespace rt::platform::detail
