// Naming, prioritising and pinning the calling thread, and an auto-reset
// event.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "common/common_types.h"

namespace Common {

enum class ThreadPriority : u32 {
    Low = 0,
    Normal = 1,
    High = 2,
    VeryHigh = 3,
    Critical = 4,
};

// Names longer than the system's 15 characters are cut to their first 15.
void SetCurrentThreadName(const char* name);
// Normal time-sharing policy with a static priority derived from the value
// (on Linux every value gives 0). Errors are ignored.
void SetCurrentThreadPriority(ThreadPriority new_priority);
// Restricts the calling thread to CPU `core_id`; nothing when there is no
// such CPU.
void PinCurrentThreadToPerformanceCore(std::size_t core_id);

// A wait consumes the signal.
class Event {
public:
    void Set() {
        std::scoped_lock lock{mutex};
        if (!is_set.exchange(true)) {
            condvar.notify_one();
        }
    }

    void Wait() {
        std::unique_lock lock{mutex};
        condvar.wait(lock, [this] { return is_set.load(); });
        is_set = false;
    }

    // True when the event was or became set before the timeout.
    template <class Duration>
    [[nodiscard]] bool WaitFor(const Duration& timeout) {
        std::unique_lock lock{mutex};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (is_set.exchange(false)) {
                return true;
            }
            condvar.wait_until(lock, deadline);
            if (std::chrono::steady_clock::now() >= deadline) {
                return is_set.exchange(false);
            }
        }
    }

    void Reset() {
        std::scoped_lock lock{mutex};
        is_set = false;
    }

private:
    std::atomic<bool> is_set{false};
    std::condition_variable condvar;
    std::mutex mutex;
};

} // namespace Common
