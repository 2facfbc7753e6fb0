/*
 * Each function acts on the calling thread through pthread_self(), so a thread has to name,
 * prioritise or pin itself.
 */
#include "common/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "common/assert.h"

namespace Common {

void SetCurrentThreadName(const char* name) {
    if (pthread_setname_np(pthread_self(), name) != ERANGE) {
        return;
    }
    // The system keeps 15 characters and the terminating NUL.
    char truncated[16] = {};
    // At most 15 bytes are copied, so the zero-initialised last byte remains as the terminator.
    std::memcpy(truncated, name, std::min<std::size_t>(std::strlen(name), 15));
    pthread_setname_np(pthread_self(), truncated);
}

void SetCurrentThreadPriority(ThreadPriority new_priority) {
    const int scheduling_type = SCHED_OTHER;
    const u32 min = static_cast<u32>(sched_get_priority_min(scheduling_type));
    const u32 max = static_cast<u32>(sched_get_priority_max(scheduling_type));
    // Counts quarters of the policy's range: Low gives 1, High gives 3, and the cap makes VeryHigh
    // and Critical both 4, the full range.
    const u32 level = std::min(static_cast<u32>(new_priority) + 1, 4u);
    const u32 priority = max > min ? min + ((max - min) * level) / 4
                                   : min - ((min - max) * level) / 4;
    sched_param params{};
    params.sched_priority = static_cast<int>(priority);
    pthread_setschedparam(pthread_self(), scheduling_type, &params);
}

void PinCurrentThreadToPerformanceCore(std::size_t core_id) {
    ASSERT(core_id < 4);
    // hardware_concurrency() may return 0 when the count is unknown; every core_id then returns
    // here and the affinity stays unchanged.
    if (core_id >= std::thread::hardware_concurrency()) {
        return;
    }
    cpu_set_t cpu_set;
    CPU_ZERO(&cpu_set);
    CPU_SET(core_id, &cpu_set);
    pthread_setaffinity_np(pthread_self(), sizeof(cpu_set), &cpu_set);
}

} // namespace Common
