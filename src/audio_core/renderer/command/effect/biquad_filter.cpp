// One second-order IIR filter over one mix buffer: fixed point (transposed
// direct form II, Q14 coefficients) or double precision (direct form I).
#include "audio_core/renderer/command/effect/biquad_filter.h"

#include <algorithm>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix_buffer_access.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// The range checks come before the cast because converting a double outside the s32 range is
// undefined. Both limits are exact in a double, so 2147483647.5 gives the maximum, while a value
// in range is cut toward zero: -1.9 gives -1.
s32 SaturateToS32(f64 y) {
    if (!(y >= -2147483648.0)) { // NaN included
        return std::numeric_limits<s32>::min();
    }
    if (y > 2147483647.0) {
        return std::numeric_limits<s32>::max();
    }
    return static_cast<s32>(y);
}

// Feedback is added, not subtracted, so k[3] and k[4] must already carry the sign that the
// recursion needs. y1 and y2 keep the full double result, not the saturated sample, so clipping at
// the output does not change the filter's later path. Each input is read before its output is
// written, so both spans may be the same buffer.
void ApplyDirectFormOne(std::span<s32> output, std::span<const s32> input, const std::array<f64, 5>& k,
                        BiquadFilterState& state, u32 count) {
    f64 x1 = std::bit_cast<f64>(state.words[0]);
    f64 x2 = std::bit_cast<f64>(state.words[1]);
    f64 y1 = std::bit_cast<f64>(state.words[2]);
    f64 y2 = std::bit_cast<f64>(state.words[3]);
    const u32 n = std::min<u32>(count, static_cast<u32>(std::min(input.size(), output.size())));
    for (u32 i = 0; i < n; ++i) {
        const f64 x = static_cast<f64>(input[i]);
        const f64 y = k[0] * x + k[1] * x1 + k[2] * x2 + k[3] * y1 + k[4] * y2;
        output[i] = SaturateToS32(y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    // The words hold the bit patterns of doubles here and plain integers in ApplyFixed, so a state
    // has meaning only to the form that wrote it.
    state.words = {std::bit_cast<u64>(x1), std::bit_cast<u64>(x2), std::bit_cast<u64>(y1), std::bit_cast<u64>(y2)};
}

// The loop runs over output's length, so input must be at least as long. s0 and s1 stay in Q14
// between samples and between commands, which keeps the fraction that the output drops.
void ApplyFixed(std::span<s32> output, std::span<const s32> input, const BiquadFixedParameter& p,
                BiquadFilterState& state) {
    s64 s0 = static_cast<s64>(state.words[0]);
    s64 s1 = static_cast<s64>(state.words[1]);
    const s64 b0 = p.b[0], b1 = p.b[1], b2 = p.b[2], a0 = p.a[0], a1 = p.a[1];
    for (size_t i = 0; i < output.size(); ++i) {
        const s64 x = input[i];
        // Adding 8192, half of 1 << 14, rounds to nearest with halves going up. With b0 = 8192
        // (0.5) and s0 = 0, x = 3 gives (24576 + 8192) >> 14 = 2, and x = -3 gives -16384 >> 14 =
        // -1.
        const s64 sum = WrappingAdd(WrappingAdd(s0, b0 * x), 8192) >> 14;
        const s64 y = std::clamp<s64>(sum, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max());
        output[i] = static_cast<s32>(y);
        // s0 takes the previous s1, so it must be updated before s1 is replaced. Unlike the double
        // form, this one feeds back the clamped y.
        s0 = WrappingAdd(WrappingAdd(a0 * y, b1 * x), s1);
        s1 = b2 * x + a1 * y;
    }
    state.words[0] = static_cast<u64>(s0);
    state.words[1] = static_cast<u64>(s1);
}

} // namespace

void ApplyBiquadFilterFloat(std::span<s32> output, std::span<const s32> input, const std::array<s16, 3>& b,
                            const std::array<s16, 2>& a, BiquadFilterState& state, u32 count) {
    // A power of two, so the scaling is exact in a double: 16384 becomes 1.0 and -8192 becomes
    // -0.5.
    constexpr f64 scale = 1.0 / 16384.0;
    ApplyDirectFormOne(output, input,
                       {b[0] * scale, b[1] * scale, b[2] * scale, a[0] * scale, a[1] * scale}, state, count);
}

void ApplyBiquadFilterFloat2(std::span<s32> output, std::span<const s32> input, const std::array<f32, 3>& b,
                             const std::array<f32, 2>& a, BiquadFilterState& state, u32 count) {
    ApplyDirectFormOne(output, input, {b[0], b[1], b[2], a[0], a[1]}, state, count);
}

void BiquadFilterCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("BiquadFilterCommand\n\tinput {:02X} output {:02X} needs_init {} use_float_processing {}\n",
                          body.input, body.output, body.needs_init != 0, body.use_float_processing != 0);
}

void BiquadFilterCommand::Process(const Processor& processor) {
    const auto input = MixBuffer(processor, body.input);
    const auto output = MixBuffer(processor, body.output);
    auto* state = reinterpret_cast<BiquadFilterState*>(body.state);
    // Leaving here keeps the state as it was, even when needs_init is set.
    if (input.empty() || output.empty() || state == nullptr) {
        return;
    }
    // Without this flag the history of the previous command carries on, so the filter runs across
    // frames without a break.
    if (body.needs_init) {
        state->words = {};
    }
    if (!body.use_float_processing) {
        ApplyFixed(output, input, body.parameter, *state);
    } else if (body.has_float_coefficients) {
        ApplyBiquadFilterFloat2(output, input, body.parameter_float.b, body.parameter_float.a, *state,
                                processor.sample_count);
    } else {
        ApplyBiquadFilterFloat(output, input, body.parameter.b, body.parameter.a, *state, processor.sample_count);
    }
}

} // namespace AudioCore::Renderer
