// The mix volumes of one voice channel, set by the game per channel
// resource id.
#pragma once

#include <array>

#include "audio_core/renderer/splitter/splitter_destination_data.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

struct VoiceChannelResource {
    explicit VoiceChannelResource(u32 id_ = 0) : id(id_) {}

    std::array<f32, MaxMixBuffers> mix_volumes{};
    std::array<f32, MaxMixBuffers> prev_mix_volumes{};
    u32 id{};
    bool in_use{};
};

} // namespace AudioCore::Renderer
