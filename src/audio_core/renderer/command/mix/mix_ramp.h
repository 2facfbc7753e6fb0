// The ramped mix shared by the mix ramp commands.
#pragma once

#include <span>

#include "common/common_types.h"

namespace AudioCore::Renderer {

// Adds input x (volume + i x ramp) into output over count samples, in Q
// fixed point; answers the last sample's contribution (0 for no samples).
template <u32 Q>
s32 ApplyMixRamp(std::span<s32> output, std::span<const s32> input, f32 volume, f32 ramp, u32 count);

bool IsSupportedPrecision(u8 precision);

} // namespace AudioCore::Renderer
