/*
 * Finds and binds a channel under the lock, then runs the list with the lock released, so that a
 * long list does not hold up DeclareChannel.
 */
#include "video_core/control/scheduler.h"

#include "common/assert.h"
#include "video_core/control/channel_state.h"
#include "video_core/gpu.h"

namespace Tegra::Control {

void Scheduler::DeclareChannel(std::shared_ptr<ChannelState> new_channel) {
    std::scoped_lock lock{scheduling_guard};
    // Read before the move below, which may leave new_channel null.
    const s32 id = new_channel->bind_id;
    channels.emplace(id, std::move(new_channel));
}

void Scheduler::Push(GPU& gpu, s32 channel, CommandList&& entries) {
    std::shared_ptr<ChannelState> channel_state;
    {
        std::scoped_lock lock{scheduling_guard};
        const auto it = channels.find(channel);
        ASSERT(it != channels.end());
        if (it == channels.end()) {
            return;
        }
        channel_state = it->second;
        gpu.BindChannel(channel_state->bind_id);
    }
    // A channel declared but not yet initialised has no pusher to run lists.
    const bool ready = channel_state->initialized.load(std::memory_order_acquire);
    // The payload may be touched only after the acquire load has seen true; before that, Init may
    // still be building it.
    CommandListPusher* const pusher = ready ? channel_state->payload->pusher.get() : nullptr;
    ASSERT(pusher != nullptr);
    if (pusher == nullptr) {
        return;
    }
    pusher->Push(std::move(entries));
    pusher->DispatchCalls();
}

} // namespace Tegra::Control
