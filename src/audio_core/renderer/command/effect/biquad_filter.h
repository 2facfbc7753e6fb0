// The biquad filters shared by the single and multi-tap commands.
#pragma once

#include <array>
#include <span>

#include "common/common_types.h"

namespace AudioCore::Renderer {

// Four 64-bit words: s0, s1 for the fixed-point form; x1, x2, y1, y2 as
// doubles for the floating-point forms.
struct BiquadFilterState {
    std::array<u64, 4> words;
};

// Direct form I in double precision, coefficients in Q14.
void ApplyBiquadFilterFloat(std::span<s32> output, std::span<const s32> input, const std::array<s16, 3>& b,
                            const std::array<s16, 2>& a, BiquadFilterState& state, u32 count);
// The same with float coefficients.
void ApplyBiquadFilterFloat2(std::span<s32> output, std::span<const s32> input, const std::array<f32, 3>& b,
                             const std::array<f32, 2>& a, BiquadFilterState& state, u32 count);

} // namespace AudioCore::Renderer
