/*
 * Ties each fence to a scheduler tick: queueing notes the tick and submits its work, and polling
 * or waiting then checks that tick.
 */
#include "video_core/renderer_vulkan/rasterizer/vk_fence_manager.h"
#include "video_core/renderer_vulkan/vk_master_semaphore.h"

namespace Vulkan {

void InnerFence::Queue() {
    if (is_stubbed) {
        return;
    }
    // Read before Flush, so the fence covers the work recorded so far.
    wait_tick = scheduler.CurrentTick();
    scheduler.Flush();
}

bool InnerFence::IsSignaled() const {
    if (is_stubbed) {
        return true;
    }
    return scheduler.IsFree(wait_tick);
}

void InnerFence::Wait() {
    if (is_stubbed || wait_tick == 0) {
        return;
    }
    // With wait_tick 7 and current tick 7 the work is still unsubmitted; without this Flush the
    // wait could never end.
    if (wait_tick >= scheduler.CurrentTick()) {
        scheduler.Flush();
    }
    scheduler.GetMasterSemaphore().Wait(wait_tick);
}

} // namespace Vulkan
