// The Vulkan driver-call timers: with the heavy-submission profiler on, the
// NVN device's dispatch table calls 150 Vulkan functions through wrappers
// that add their time to the record the calling thread points t_driver at.
#pragma once

#include <cstdint>

namespace Vulkan::vk {
struct DeviceDispatch;
}

namespace rt::nvn {

inline constexpr uint32_t kMaxDriverFns = 200;

// Time and calls per timed function id, and their totals.
struct DriverTimes {
    uint64_t ns[kMaxDriverFns] = {};
    uint64_t calls[kMaxDriverFns] = {};
    uint64_t total_ns = 0;
    uint64_t total_calls = 0;
};

// The record the calling thread's Vulkan calls are timed into; null (no
// timing) unless it translates a profiled submission part.
extern thread_local DriverTimes* t_driver;

// The dispatch member name of a timed function id; "?" past the count.
const char* DriverFnName(unsigned id);
// How many functions have an id.
uint32_t DriverFnCount();
// The estimated nanoseconds timing adds to one call.
double DriverTimerNs();

} // namespace rt::nvn
