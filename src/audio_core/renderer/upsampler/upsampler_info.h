// An upsampler of a renderer whose sample rate is not 48000 Hz, as far as
// the sinks hold one: the manager it returns to.
#pragma once

#include <array>

#include "common/common_types.h"

namespace AudioCore::Renderer {

class UpsamplerManager;

struct UpsamplerInfo {
    UpsamplerManager* manager{};
    u32 input_count{};
    bool enabled{};
    std::array<s16, 6> inputs{};
};

} // namespace AudioCore::Renderer
