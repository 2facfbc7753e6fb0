/*
 * Submits command buffers under a tick and learns when the GPU has completed it. The constructor
 * picks one of two paths, and whether the semaphore member is set selects the path from then on.
 * With a timeline the GPU signals the tick itself and Refresh copies the counter into gpu_tick;
 * without one, SubmitQueueFence hands a fence to WaitThread, which stores the tick once the fence
 * signals. Wait checks gpu_tick first and then blocks on the path in use. Failed submissions and a
 * lost device end such waits through MarkFailed, WakeWaiters and the device's lost flag.
 */
#include <array>
#include <chrono>

#include "common/logging/log.h"
#include "common/settings.h"
#include "common/thread.h"
#include "video_core/renderer_vulkan/vk_master_semaphore.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

// Fences made up front; the pool grows past this when more submissions are in flight at once.
constexpr std::size_t kFenceReserve = 8;
// 10 ms, which bounds how long the debug thread takes to see a stop request.
constexpr u64 kDebugWaiterTimeoutNs = 10'000'000;
// A wait wakes this often to notice a failed submission or a lost device.
constexpr u64 kWaitSliceNs = 100'000'000;
// Stages that hold back until the caller's wait semaphore is signalled. Both submit paths use this
// mask; the bits have the same values in the 64-bit flags type.
constexpr VkPipelineStageFlags kWaitStageMask = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
constexpr VkPipelineStageFlags2 kSignalStageMask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;

VkSemaphoreSubmitInfo SemaphoreInfo(VkSemaphore semaphore, u64 value,
                                    VkPipelineStageFlags2 stages) {
    return {
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
        .pNext = nullptr,
        .semaphore = semaphore,
        .value = value,
        .stageMask = stages,
        .deviceIndex = 0,
    };
}

VkCommandBufferSubmitInfo CommandBufferInfo(VkCommandBuffer cmdbuf) {
    return {
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO,
        .pNext = nullptr,
        .commandBuffer = cmdbuf,
        .deviceMask = 0,
    };
}

} // Anonymous namespace

MasterSemaphore::MasterSemaphore(const Device& device_) : device{device_} {
    // This path returns before a semaphore is made, and the empty handle is what later sends Wait
    // and SubmitQueue to the fence variants. The pool is filled before the thread that also uses
    // it starts.
    if (!device.HasTimelineSemaphore()) {
        for (std::size_t i = 0; i < kFenceReserve; ++i) {
            free_queue.push_back(CreateFence());
        }
        wait_thread = std::jthread([this](std::stop_token token) { WaitThread(token); });
        return;
    }
    const VkSemaphoreTypeCreateInfo type_ci{
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
        .pNext = nullptr,
        .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE,
        .initialValue = 0,
    };
    semaphore = device.GetLogical().CreateSemaphore({
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO,
        .pNext = &type_ci,
        .flags = 0,
    });
    if (Settings::values.debug.GetValue()) {
        debug_thread = std::jthread([this](std::stop_token token) { DebugWaiterThread(token); });
    }
}

MasterSemaphore::~MasterSemaphore() {
    // Both threads use this object's members, so they are joined before any member is destroyed. A
    // fence wait in progress has no time limit, so the join can last until that submission
    // finishes.
    if (wait_thread.joinable()) {
        wait_thread.request_stop();
        wait_thread.join();
    }
    if (debug_thread.joinable()) {
        debug_thread.request_stop();
        debug_thread.join();
    }
}

void MasterSemaphore::Refresh() {
    // On the fence path WaitThread alone advances gpu_tick.
    if (!semaphore) {
        return;
    }
    const auto& dld = device.GetDispatchLoader();
    u64 this_tick = gpu_tick.load(std::memory_order_acquire);
    while (true) {
        u64 counter = 0;
        try {
            vk::Check(dld.vkGetSemaphoreCounterValue(*device.GetLogical(), *semaphore, &counter));
        } catch (const vk::Exception& e) {
            LOG_ERROR(Render_Vulkan, "Failed to refresh timeline semaphore counter: {}",
                      e.what());
            return;
        }
        // The GPU tick never goes down, whatever a driver reports.
        if (counter < this_tick) {
            return;
        }
        // Several threads may refresh at once. A failed exchange loads the newer value into
        // this_tick, and the next round reads the counter again, so a slower thread holding 7
        // cannot overwrite a stored 9.
        if (gpu_tick.compare_exchange_weak(this_tick, counter, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            return;
        }
    }
}

bool MasterSemaphore::Wait(u64 tick) {
    // Needs no Vulkan call or lock. Tick 0 is complete from the start, since gpu_tick begins at 0
    // and the first submission gets 1.
    if (IsFree(tick)) {
        return true;
    }
    return semaphore ? WaitTimeline(tick) : WaitFence(tick);
}

bool MasterSemaphore::WaitTimeline(u64 tick) {
    // gpu_tick may lag behind the semaphore, so it is brought up to date before the failure
    // checks; a tick that is already complete then succeeds even on a lost device.
    Refresh();
    if (IsFree(tick)) {
        return true;
    }
    const auto& dld = device.GetDispatchLoader();
    const VkSemaphore handle = *semaphore;
    const VkSemaphoreWaitInfo wait_info{
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
        .pNext = nullptr,
        .flags = 0,
        .semaphoreCount = 1,
        .pSemaphores = &handle,
        .pValues = &tick,
    };
    while (true) {
        // Checked before each slice, because a tick whose submission failed may never be signalled
        // and an unlimited wait would hang. A failure during a slice is noticed after at most 100
        // ms.
        if (IsBroken() || HasFailed(tick)) {
            LOG_ERROR(Render_Vulkan, "GPU tick {} will never be reached", tick);
            return false;
        }
        const VkResult result =
            dld.vkWaitSemaphores(*device.GetLogical(), &wait_info, kWaitSliceNs);
        if (result == VK_SUCCESS) {
            Refresh();
            return true;
        }
        if (result != VK_TIMEOUT) {
            LOG_ERROR(Render_Vulkan, "Failed to wait for GPU tick {}: {}", tick,
                      vk::Exception(result).what());
            return false;
        }
    }
}

bool MasterSemaphore::WaitFence(u64 tick) {
    std::unique_lock lock{tick_mutex};
    // Woken by the wait thread and by failures recorded here; the slices
    // catch a device marked lost elsewhere.
    while (!tick_cv.wait_for(lock, std::chrono::nanoseconds{kWaitSliceNs},
                             [&] { return IsFree(tick) || IsBroken() || HasFailed(tick); })) {
    }
    // The predicate also ends the wait on failure, so completion is tested again, and it wins when
    // both hold.
    if (IsFree(tick)) {
        return true;
    }
    LOG_ERROR(Render_Vulkan, "GPU tick {} will never be reached", tick);
    return false;
}

VkResult MasterSemaphore::SubmitQueue(vk::CommandBuffer& cmdbuf, vk::CommandBuffer& upload_cmdbuf,
                                      VkSemaphore signal_semaphore, VkSemaphore wait_semaphore,
                                      u64 tick) {
    const VkResult result =
        semaphore ? SubmitQueueTimeline(cmdbuf, upload_cmdbuf, signal_semaphore, wait_semaphore,
                                        tick)
                  : SubmitQueueFence(cmdbuf, upload_cmdbuf, signal_semaphore, wait_semaphore,
                                     tick);
    // Recorded for both paths, so a thread already waiting for this tick is woken as well.
    if (result != VK_SUCCESS) {
        MarkFailed(tick);
    }
    return result;
}

VkResult MasterSemaphore::SubmitQueueTimeline(vk::CommandBuffer& cmdbuf,
                                              vk::CommandBuffer& upload_cmdbuf,
                                              VkSemaphore signal_semaphore,
                                              VkSemaphore wait_semaphore, u64 tick) {
    return Submit(cmdbuf, upload_cmdbuf, signal_semaphore, wait_semaphore, tick, nullptr);
}

VkResult MasterSemaphore::SubmitQueueFence(vk::CommandBuffer& cmdbuf,
                                           vk::CommandBuffer& upload_cmdbuf,
                                           VkSemaphore signal_semaphore,
                                           VkSemaphore wait_semaphore, u64 tick) {
    vk::Fence fence = GetFreeFence();
    const VkResult result =
        Submit(cmdbuf, upload_cmdbuf, signal_semaphore, wait_semaphore, tick, *fence);
    // Just a submitted fence is queued: one the GPU never received would not signal, and
    // WaitThread would block on it forever, holding up all later ticks.
    if (result == VK_SUCCESS) {
        {
            std::scoped_lock lock{wait_mutex};
            wait_queue.emplace(tick, std::move(fence));
        }
        wait_cv.notify_one();
    }
    return result;
}

// One batch: the upload buffer, then the main buffer; the timeline value
// (when there is a timeline) and the caller's semaphores.
VkResult MasterSemaphore::Submit(vk::CommandBuffer& cmdbuf, vk::CommandBuffer& upload_cmdbuf,
                                 VkSemaphore signal_semaphore, VkSemaphore wait_semaphore,
                                 u64 tick, VkFence fence) {
    const auto& dld = device.GetDispatchLoader();
    const VkQueue queue = *device.GetGraphicsQueue();
    const VkSemaphore timeline = semaphore ? *semaphore : VK_NULL_HANDLE;
    // Needs the extension and a loaded entry point; otherwise the older submit call below does the
    // same work.
    if (device.Extensions().synchronization2 && dld.vkQueueSubmit2) {
        // Array order is submission order within the batch, so the two entries must not be
        // swapped.
        const std::array cmdbuf_infos{CommandBufferInfo(*upload_cmdbuf),
                                      CommandBufferInfo(*cmdbuf)};
        std::array<VkSemaphoreSubmitInfo, 2> signal_infos{};
        u32 num_signals = 0;
        if (timeline) {
            signal_infos[num_signals++] = SemaphoreInfo(timeline, tick, kSignalStageMask);
        }
        // The value 0 is ignored for a binary semaphore.
        if (signal_semaphore) {
            signal_infos[num_signals++] = SemaphoreInfo(signal_semaphore, 0, kSignalStageMask);
        }
        const VkSemaphoreSubmitInfo wait_info =
            SemaphoreInfo(wait_semaphore, 0, kWaitStageMask);
        const VkSubmitInfo2 submit_info{
            .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2,
            .pNext = nullptr,
            .flags = 0,
            .waitSemaphoreInfoCount = wait_semaphore ? 1u : 0u,
            .pWaitSemaphoreInfos = wait_semaphore ? &wait_info : nullptr,
            .commandBufferInfoCount = static_cast<u32>(cmdbuf_infos.size()),
            .pCommandBufferInfos = cmdbuf_infos.data(),
            .signalSemaphoreInfoCount = num_signals,
            .pSignalSemaphoreInfos = signal_infos.data(),
        };
        return dld.vkQueueSubmit2(queue, 1, &submit_info, fence);
    }
    const std::array cmdbuffers{*upload_cmdbuf, *cmdbuf};
    std::array<VkSemaphore, 2> signal_semaphores{};
    std::array<u64, 2> signal_values{};
    u32 num_signals = 0;
    // Values and semaphores are matched by index. Tick 7 plus a caller's semaphore gives values
    // {7, 0}, the 0 being ignored for a binary semaphore; without a timeline the caller's
    // semaphore takes index 0.
    if (timeline) {
        signal_values[num_signals] = tick;
        signal_semaphores[num_signals++] = timeline;
    }
    if (signal_semaphore) {
        signal_semaphores[num_signals++] = signal_semaphore;
    }
    const u64 wait_value = 0;
    const VkTimelineSemaphoreSubmitInfo timeline_si{
        .sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
        .pNext = nullptr,
        .waitSemaphoreValueCount = wait_semaphore ? 1u : 0u,
        .pWaitSemaphoreValues = &wait_value,
        .signalSemaphoreValueCount = num_signals,
        .pSignalSemaphoreValues = signal_values.data(),
    };
    const VkSubmitInfo submit_info{
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .pNext = timeline ? &timeline_si : nullptr,
        .waitSemaphoreCount = wait_semaphore ? 1u : 0u,
        .pWaitSemaphores = &wait_semaphore,
        .pWaitDstStageMask = &kWaitStageMask,
        .commandBufferCount = static_cast<u32>(cmdbuffers.size()),
        .pCommandBuffers = cmdbuffers.data(),
        .signalSemaphoreCount = num_signals,
        .pSignalSemaphores = signal_semaphores.data(),
    };
    return dld.vkQueueSubmit(queue, 1, &submit_info, fence);
}

vk::Fence MasterSemaphore::CreateFence() const {
    // Created unsignalled: a fence that starts signalled may not be submitted.
    return device.GetLogical().CreateFence({
        .sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
    });
}

vk::Fence MasterSemaphore::GetFreeFence() {
    std::scoped_lock lock{free_mutex};
    if (free_queue.empty()) {
        return CreateFence();
    }
    // Taken from the back while WaitThread returns fences at the front, so the one idle longest is
    // reused first.
    vk::Fence fence = std::move(free_queue.back());
    free_queue.pop_back();
    return fence;
}

std::size_t MasterSemaphore::NumFreeFences() const {
    std::scoped_lock lock{free_mutex};
    return free_queue.size();
}

void MasterSemaphore::WaitThread(std::stop_token token) {
    const auto& dld = device.GetDispatchLoader();
    const VkDevice logical = *device.GetLogical();
    while (!token.stop_requested()) {
        u64 tick;
        vk::Fence fence;
        {
            std::unique_lock lock{wait_mutex};
            // The stop token wakes this wait even when the queue is empty.
            wait_cv.wait(lock, token, [this] { return !wait_queue.empty(); });
            if (token.stop_requested()) {
                return;
            }
            // Moved out under the lock so that the long fence wait below runs without it and
            // submitters can go on queueing.
            std::tie(tick, fence) = std::move(wait_queue.front());
            wait_queue.pop();
        }
        const VkFence handle = *fence;
        VkResult result;
        do {
            result = dld.vkWaitForFences(logical, 1, &handle, VK_TRUE, UINT64_MAX);
        } while (result == VK_TIMEOUT);
        if (result != VK_SUCCESS) {
            // The submission may still run: its fence is kept out of use and
            // its tick is not reported as complete.
            LOG_ERROR(Render_Vulkan, "Fence wait failed with {}", static_cast<int>(result));
            {
                std::scoped_lock lock{free_mutex};
                abandoned_fences.push_back(std::move(fence));
            }
            // The lost flag is set before the wake-up, because woken waiters test it in their
            // predicate.
            device.MarkLost();
            WakeWaiters();
            continue;
        }
        bool reset = true;
        try {
            vk::Check(dld.vkResetFences(logical, 1, &handle));
        } catch (const vk::Exception& e) {
            LOG_ERROR(Render_Vulkan, "Failed to reset fence: {}", e.what());
            reset = false;
        }
        {
            std::scoped_lock lock{free_mutex};
            // A fence left signalled cannot be submitted again.
            if (reset) {
                free_queue.push_front(std::move(fence));
            } else {
                fence.reset();
            }
            // The tick is published even if the reset failed, since the fence did signal. One
            // thread takes entries in queue order, so ticks are stored in the order they were
            // queued.
            gpu_tick.store(tick, std::memory_order_release);
        }
        WakeWaiters();
    }
}

void MasterSemaphore::DebugWaiterThread(std::stop_token token) {
    Common::SetCurrentThreadName("VkDebugWaiter");
    const auto& dld = device.GetDispatchLoader();
    const VkSemaphore handle = *semaphore;
    u64 counter = 0;
    try {
        while (!token.stop_requested()) {
            const VkSemaphoreWaitInfo wait_info{
                .sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                .pNext = nullptr,
                .flags = 0,
                .semaphoreCount = 1,
                .pSemaphores = &handle,
                .pValues = &counter,
            };
            const VkResult result = dld.vkWaitSemaphores(*device.GetLogical(), &wait_info,
                                                         kDebugWaiterTimeoutNs);
            // Follows the timeline one value at a time. The wait for 0 succeeds at once, then 1 is
            // awaited; if the GPU has already reached 5, the waits up to 5 return immediately.
            if (result == VK_SUCCESS) {
                ++counter;
            } else if (result != VK_TIMEOUT) {
                throw vk::Exception(result);
            }
        }
    } catch (const std::exception& e) {
        LOG_CRITICAL(Render_Vulkan, "Timeline debug waiter stopped: {}", e.what());
        device.MarkLost();
        WakeWaiters();
    }
}

void MasterSemaphore::WakeWaiters() {
    { std::scoped_lock lock{tick_mutex}; }
    tick_cv.notify_all();
}

void MasterSemaphore::MarkFailed(u64 tick) {
    {
        std::scoped_lock lock{failed_mutex};
        failed_ticks.insert(tick);
        has_failures.store(true, std::memory_order_release);
    }
    // Called after failed_mutex is released. WaitFence holds tick_mutex while its predicate takes
    // failed_mutex, so taking them here in the opposite order could deadlock.
    WakeWaiters();
}

bool MasterSemaphore::HasFailed(u64 tick) const {
    // Skips the mutex until a first failure is recorded; the flag is never cleared afterwards.
    if (!has_failures.load(std::memory_order_acquire)) {
        return false;
    }
    std::scoped_lock lock{failed_mutex};
    return failed_ticks.contains(tick);
}

bool MasterSemaphore::IsBroken() const {
    return device.IsLost();
}

} // namespace Vulkan
