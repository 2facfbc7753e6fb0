#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"

namespace Vulkan {

UpdateDescriptorQueue::UpdateDescriptorQueue(const Device&)
    : payload{std::make_unique<DescriptorUpdateEntry[]>(PAYLOAD_SIZE)} {
    payload_start = payload.get();
    payload_cursor = payload_start;
}

UpdateDescriptorQueue::~UpdateDescriptorQueue() = default;

void UpdateDescriptorQueue::TickFrame() {
    if (++frame_index >= FRAMES_IN_FLIGHT) {
        frame_index = 0;
    }
    payload_start = payload.get() + frame_index * FRAME_PAYLOAD_SIZE;
    payload_cursor = payload_start;
}

bool UpdateDescriptorQueue::Acquire(Scheduler& scheduler, std::size_t reserve) {
    if (reserve == 0) {
        reserve = DEFAULT_RESERVE;
    }
    // Writing that many entries would run past this frame's region.
    if (reserve >= FRAME_PAYLOAD_SIZE) {
        ASSERT_MSG(false, "Descriptor reservation {} >= frame capacity {}", reserve,
                   FRAME_PAYLOAD_SIZE);
        return false;
    }
    const std::size_t used = UsedInFrame();
    if (used + reserve >= FRAME_PAYLOAD_SIZE) {
        LOG_WARNING(Render_Vulkan, "Payload overflow (used={}, reserve={}, capacity={})", used,
                    reserve, FRAME_PAYLOAD_SIZE);
        // Every command recorded so far has run, so the frame's entries are
        // free to be written again.
        scheduler.WaitWorker();
        payload_cursor = payload_start;
    }
    upload_start = payload_cursor;
    return true;
}

} // namespace Vulkan
