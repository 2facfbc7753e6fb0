/*
 * Fills a cache's per-channel record from the channel's state and instantiates the cache template
 * for that record.
 */
#include "video_core/control/channel_state_cache.h"

namespace VideoCommon {

// The state must have a memory manager; CreateChannel checks that first.
ChannelInfo::ChannelInfo(Tegra::Control::ChannelState& state)
    : maxwell3d{nullptr}, kepler_compute{nullptr}, gpu_memory{*state.memory_manager}, program_id{state.program_id},
      dirty{state.maxwell_3d_dirty}, channel{state} {
    TakeEngines();
}

void ChannelInfo::TakeEngines() {
    maxwell3d = channel.payload ? channel.payload->maxwell_3d : nullptr;
    kepler_compute = channel.payload ? channel.payload->kepler_compute : nullptr;
}

template class ChannelSetupCaches<ChannelInfo>;

} // namespace VideoCommon
