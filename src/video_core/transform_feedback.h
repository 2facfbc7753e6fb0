// The 3D engine's transform-feedback configuration as the fixed pipeline
// state captures it, and the per-output-word table the shader back end
// decorates its captured outputs with.
#pragma once

#include <array>
#include <utility>

#include "common/common_types.h"

namespace VideoCommon {

struct TransformFeedbackState {
    struct Layout {
        u32 stream;
        u32 varying_count;
        u32 stride;
    };
    std::array<Layout, 4> layouts;
    // Per buffer, slot h names the output-attribute word captured at byte
    // offset 4 * h of the buffer's record.
    std::array<std::array<u8, 128>, 4> varyings;
};
static_assert(sizeof(TransformFeedbackState) == 560);

struct TransformFeedbackVarying {
    u32 buffer;
    u32 stream;
    u32 stride;
    u32 offset;
    u32 components;
};

// Table indexed by output-attribute word (zero where nothing is captured)
// and one more than the highest word captured (1 when none is).
using TransformFeedbackVaryings = std::array<TransformFeedbackVarying, 256>;

std::pair<TransformFeedbackVaryings, u32> MakeTransformFeedbackVaryings(
    const TransformFeedbackState& state);

} // namespace VideoCommon
