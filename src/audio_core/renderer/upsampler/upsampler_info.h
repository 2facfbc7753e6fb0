// An upsampler of a renderer whose sample rate is not 48000 Hz, as far as
// the sinks hold one: the manager it returns to.
#pragma once

#include <array>

#include "common/common_types.h"

namespace AudioCore::Renderer {

class UpsamplerManager;

struct UpsamplerInfo {
    UpsamplerManager* manager{};
    // Its output: samples_per_channel 32-bit samples per input, in the
    // renderer's work buffer (given by the manager's owner).
    s32* samples_buffer{};
    u32 samples_per_channel{};
    u32 input_count{};
    bool enabled{};
    std::array<s16, 6> inputs{};
};

} // namespace AudioCore::Renderer
