#include "video_core/control/channel_state_cache.h"

namespace VideoCommon {

ChannelInfo::ChannelInfo(Tegra::Control::ChannelState& state)
    : maxwell3d{state.maxwell_3d_dirty}, kepler_compute{nullptr}, gpu_memory{*state.memory_manager},
      program_id{state.program_id}, channel{state} {}

template class ChannelSetupCaches<ChannelInfo>;

} // namespace VideoCommon
