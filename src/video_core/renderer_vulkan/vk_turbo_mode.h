// Keeps the GPU's clocks up while the renderer produces work: on a device
// of its own it submits a small compute job back to back for as long as
// the renderer submitted within the last 100 ms, and sleeps otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class TurboMode {
public:
    explicit TurboMode(const vk::Instance& instance, const vk::InstanceDispatch& dld);
    ~TurboMode();

    TurboMode(const TurboMode&) = delete;
    TurboMode& operator=(const TurboMode&) = delete;

    // Called before each submission of the renderer.
    void QueueSubmitted();

    // Passes completed so far.
    u64 NumPasses() const noexcept { return passes.load(std::memory_order_relaxed); }
    // The worker left after an error it could not go on from.
    bool HasFailed() const noexcept { return failed.load(std::memory_order_relaxed); }

    static constexpr std::chrono::nanoseconds IDLE_AFTER = std::chrono::milliseconds{100};

private:
    void Run(std::stop_token stop_token);
    void RunPasses(std::stop_token stop_token);

    Device device;
    MemoryAllocator allocator;
    std::mutex submission_lock;
    std::condition_variable_any submission_cv;
    std::chrono::time_point<std::chrono::steady_clock> submission_time{};
    std::atomic<u64> passes{0};
    std::atomic<bool> failed{false};
    std::jthread thread;
};

} // namespace Vulkan
