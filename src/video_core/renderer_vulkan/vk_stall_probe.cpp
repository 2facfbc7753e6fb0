/*
 * Defines atomic stall counters that start at zero, and the switch read from the environment once,
 * at IsEnabled's first call, and then cached in a thread-safe local static.
 */
#include <cstdlib>

#include "video_core/renderer_vulkan/vk_stall_probe.h"

namespace Vulkan::StallProbe {

std::atomic<u64> sched_wait_ns{0};
std::atomic<u64> gpu_idle_ns{0};
std::atomic<u64> pipeline_build_ns{0};
std::atomic<u64> pipeline_build_count{0};
std::atomic<u64> build_wait_ns{0};
std::atomic<u64> build_wait_count{0};

bool IsEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ZUNT_STALL_PROBE");
        return value != nullptr && value[0] != '\0' && value[0] != '0';
    }();
    return enabled;
}

} // namespace Vulkan::StallProbe
