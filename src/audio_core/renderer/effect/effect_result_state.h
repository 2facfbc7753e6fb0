// Per-effect results the DSP writes and the game reads back (only the light
// limiter's statistics fill it).
#pragma once

#include <array>

#include "common/common_types.h"

namespace AudioCore::Renderer {

struct EffectResultState {
    std::array<u8, 128> state;
};
static_assert(sizeof(EffectResultState) == 128);

} // namespace AudioCore::Renderer
