// Sample-rate conversion of a voice's decoded samples to the renderer's
// rate: 4-tap (normal), 8-tap (high) interpolation or nearest sample (low).
#pragma once

#include <array>
#include <span>

#include "audio_core/renderer/voice/voice_info.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

// Source samples of history each quality keeps between frames.
constexpr std::array<u32, 3> kPitchBySrcQuality{4, 8, 4};

// Writes output.size() samples from input (which starts with the history),
// stepping by ratio (Q15) and advancing fraction (Q15) in place.
void Resample(std::span<s32> output, std::span<const s16> input, s64 ratio, s64& fraction, SrcQuality quality);

// One row (phase) of an interpolation table, coefficients as fractions of
// 1; exposed for the tests.
std::span<const f32> ResampleRow(SrcQuality quality, s64 ratio, u32 phase);

} // namespace AudioCore::Renderer
