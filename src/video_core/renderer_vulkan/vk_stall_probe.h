// Process-wide timing probe of renderer stalls, on when the environment
// variable "ZUNT_STALL_PROBE" is set, not empty and not starting with '0'.
#pragma once

#include <atomic>

#include "common/common_types.h"

namespace Vulkan::StallProbe {

// Read once, on first use.
bool IsEnabled();

// Nanoseconds the recording thread blocked in Scheduler::WaitWorker; the
// frame report exchanges it with 0.
extern std::atomic<u64> sched_wait_ns;
// Nanoseconds the GPU thread waited for work.
extern std::atomic<u64> gpu_idle_ns;
// Nanoseconds spent creating graphics pipelines, and how many were made.
extern std::atomic<u64> pipeline_build_ns;
extern std::atomic<u64> pipeline_build_count;
// Nanoseconds recorded work waited for a pipeline build, and how often.
extern std::atomic<u64> build_wait_ns;
extern std::atomic<u64> build_wait_count;

} // namespace Vulkan::StallProbe
