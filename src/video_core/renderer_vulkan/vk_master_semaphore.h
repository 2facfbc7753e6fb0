// Numbers the scheduler's queue submissions with 64-bit ticks and tracks
// which of them the GPU has finished: a timeline semaphore when the device
// has one, else a fence per submission waited on by a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;

class MasterSemaphore {
public:
    explicit MasterSemaphore(const Device& device);
    ~MasterSemaphore();

    MasterSemaphore(const MasterSemaphore&) = delete;
    MasterSemaphore& operator=(const MasterSemaphore&) = delete;

    // The tick the next submission gets.
    u64 CurrentTick() const noexcept { return current_tick.load(std::memory_order_acquire); }
    // The highest tick known to be complete.
    u64 KnownGpuTick() const noexcept { return gpu_tick.load(std::memory_order_acquire); }
    bool IsFree(u64 tick) const noexcept { return KnownGpuTick() >= tick; }
    // Takes the tick of a new submission.
    u64 NextTick() noexcept { return current_tick.fetch_add(1, std::memory_order_acq_rel); }

    bool IsTimeline() const noexcept { return static_cast<bool>(semaphore); }

    // Brings the known GPU tick up to the timeline semaphore's counter.
    void Refresh();

    // Blocks until the GPU has completed `tick`. Returns false, after an
    // Error line, when it never will: the tick's submission failed, waiting
    // failed or the device is lost.
    bool Wait(u64 tick);

    // Submits the upload buffer, then the main buffer, so that completing
    // them completes `tick`. A failed submission is remembered: waits for
    // its tick end at once instead of blocking.
    VkResult SubmitQueue(vk::CommandBuffer& cmdbuf, vk::CommandBuffer& upload_cmdbuf,
                         VkSemaphore signal_semaphore, VkSemaphore wait_semaphore, u64 tick);

    // Wakes waiters so that they notice a device marked lost.
    void NotifyDeviceLost() { WakeWaiters(); }

    // Fences idle in the pool (fence path).
    std::size_t NumFreeFences() const;

private:
    VkResult SubmitQueueTimeline(vk::CommandBuffer& cmdbuf, vk::CommandBuffer& upload_cmdbuf,
                                 VkSemaphore signal_semaphore, VkSemaphore wait_semaphore,
                                 u64 tick);
    VkResult SubmitQueueFence(vk::CommandBuffer& cmdbuf, vk::CommandBuffer& upload_cmdbuf,
                              VkSemaphore signal_semaphore, VkSemaphore wait_semaphore, u64 tick);
    VkResult Submit(vk::CommandBuffer& cmdbuf, vk::CommandBuffer& upload_cmdbuf,
                    VkSemaphore signal_semaphore, VkSemaphore wait_semaphore, u64 tick,
                    VkFence fence);

    vk::Fence CreateFence() const;
    vk::Fence GetFreeFence();

    bool WaitTimeline(u64 tick);
    bool WaitFence(u64 tick);
    void WaitThread(std::stop_token token);
    void DebugWaiterThread(std::stop_token token);
    void WakeWaiters();

    void MarkFailed(u64 tick);
    bool HasFailed(u64 tick) const;
    bool IsBroken() const;

    const Device& device;
    vk::Semaphore semaphore;
    std::atomic<u64> gpu_tick{0};
    std::atomic<u64> current_tick{1};

    std::mutex wait_mutex;
    mutable std::mutex free_mutex;
    std::condition_variable_any wait_cv;
    std::queue<std::pair<u64, vk::Fence>> wait_queue;
    std::deque<vk::Fence> free_queue;
    // Fences whose wait failed: the GPU may still use them, so they are
    // kept, not recycled, until the device goes.
    std::vector<vk::Fence> abandoned_fences;

    // Wakes waiters on the fence path when the GPU tick grows or a
    // failure is recorded.
    std::mutex tick_mutex;
    std::condition_variable tick_cv;

    // Ticks whose submission failed; rarely more than none.
    mutable std::mutex failed_mutex;
    std::set<u64> failed_ticks;
    std::atomic<bool> has_failures{false};

    std::jthread debug_thread;
    std::jthread wait_thread;
};

} // namespace Vulkan
