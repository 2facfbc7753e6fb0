// The compressor: one level detector over all its channels, a gain computer
// with a soft knee of 3 dB around the threshold, gain smoothing with separate
// coefficients for falls and rises, and one gain applied to every channel.
// Single precision throughout, each step in the order written.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/effect_channels.h"
#include "audio_core/renderer/command/effect/effect_math.h"
#include "audio_core/renderer/command/effect/effect_parameter.h"
#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/game_records.h"

namespace AudioCore::Renderer {
namespace {

using namespace EffectMath;
using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Laid over the effect's state area, so it lasts from one command to the next. The level and the
// two gains are the detector's history; the knee, makeup and output values are derived from the
// parameter by SetCompressorParameters and stay valid until it runs again.
struct CompressorState {
    f32 level;
    f32 held_gain;
    f32 smoothed_gain;
    f32 knee_coefficient;
    f32 knee_start;
    f32 knee_end;
    f32 gain_coefficient;
    f32 makeup_gain;
    f32 output_factor;
};

// dB to a factor, the whole-number part of the exponent dropped.
f32 DbToFactor(f32 db) {
    const f32 a = db / 20.0f * 3.3219f;
    return std::pow(2.0f, (a - std::trunc(a)) * 0.69315f);
}

// Touches only derived values, so it can run in the middle of a stream without a jump in the
// detector's history. The ratio must not be zero, since its reciprocal is used throughout.
void SetCompressorParameters(const ZuntCompressorParameter& p, CompressorState& state) {
    const f32 r = 1.0f / p.compressor_ratio;
    // With a threshold of -20 and a ratio of 4, this is -10 * -0.75 - 3 = 4.5 dB.
    state.makeup_gain = p.makeup_gain_enabled ? (p.threshold * 0.5f) * (r - 1.0f) - 3.0f : 0.0f;
    state.gain_coefficient = p.attack_coeff;
    state.output_factor = DbToFactor(state.makeup_gain + p.output_gain);
    // The divisor 6 is twice the knee's width of 3 dB, which makes the curve meet the straight
    // line at knee_end. With a ratio of 4 the coefficient is 0.125: the curve gives -0.125 * 3 * 3
    // = -1.125 dB there, and the line gives -0.75 * 1.5 = -1.125 dB.
    state.knee_coefficient = (1.0f - r) / 6.0f;
    state.knee_end = p.threshold + 1.5f;
    state.knee_start = p.threshold - 1.5f;
}

// Beyond 32 bits an output sample saturates.
s32 CompressedSample(f32 x) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(x)) {
        return 0;
    }
    // The bound is 2^31 with >=, because a float cannot hold 2147483647. The lower limit is exact
    // and may pass to the cast.
    if (x >= 2147483648.0f) {
        return std::numeric_limits<s32>::max();
    }
    if (x < -2147483648.0f) {
        return std::numeric_limits<s32>::min();
    }
    return static_cast<s32>(x);
}

// The history is worked on in locals and stored back after the last sample. N must be the channel
// count that io was built with.
template <u32 N>
void ApplyCompressor(const ZuntCompressorParameter& p, CompressorState& state, const EffectChannels& io) {
    f32 level = state.level;
    f32 held = state.held_gain;
    f32 smoothed = state.smoothed_gain;
    f32 coefficient = state.gain_coefficient;
    for (u32 i = 0; i < io.sample_count; ++i) {
        f32 m = 0.0f;
        for (u32 c = 0; c < N; ++c) {
            const s64 x = Shl(io.in[c][i], 15);
            // The factor takes off the 15 fractional bits again, so m gathers the squares of the
            // samples.
            m += static_cast<f32>(Mul<15>(x, x)) * (1.0f / 32768.0f);
        }
        // The mean, not the sum, so the threshold means the same for any number of channels.
        m = m / static_cast<f32>(N);
        // A one-pole follower: with level 100, m 200 and a coefficient of 0.25 the new level is
        // 125.
        level = level + p.level_coeff * (m - level);
        f32 b;
        f32 target;
        // Keeps log10 away from zero. The floor of -100 dB is also what 1e-10 itself gives, so b
        // does not jump at the limit.
        if (static_cast<f64>(level) >= 1e-10) {
            b = std::log10(level) * 10.0f;
            target = 1.0f;
        } else {
            b = -100.0f;
            target = 0.0f;
        }
        if (b >= state.knee_start) {
            const f32 d = b >= state.knee_end ? (1.0f / p.compressor_ratio - 1.0f) * (b - p.threshold)
                                              : -state.knee_coefficient * ((b - state.knee_start) * (b - state.knee_start));
            target = DbToFactor(d);
        }
        const f32 delta = held - target;
        coefficient = p.attack_coeff;
        f32 new_held = target;
        // A fall of more than 0.08 below the held gain uses the attack coefficient, everything
        // else the release one. Within 0.08 the old reference is kept while the smoothed gain is
        // still on its way, so small steps add up: held at 1.0, a target of 0.95 counts as
        // release, but a further step to 0.90 makes delta 0.1 and switches to attack.
        if (delta <= 0.08f) {
            coefficient = p.release_coeff;
            if (delta >= -0.08f && std::fabs(smoothed - target) >= 0.001f) {
                new_held = held;
            }
        }
        held = new_held;
        // The smoothing heads for the target, not for the held gain, which serves only to choose
        // the coefficient.
        smoothed = smoothed + (target - smoothed) * coefficient;
        for (u32 c = 0; c < N; ++c) {
            io.out[c][i] = CompressedSample((static_cast<f32>(io.in[c][i]) * smoothed) * state.output_factor);
        }
    }
    state.level = level;
    state.held_gain = held;
    state.smoothed_gain = smoothed;
    state.gain_coefficient = coefficient;
}

} // namespace

void CompressorCommand::Dump(const Processor&, std::string& string) {
    const auto p = ReadEffectParameter<ZuntCompressorParameter>(body.parameter);
    const u32 count = static_cast<u32>(std::clamp<s16>(static_cast<s16>(p.head.channel_count), 0, 6));
    string += fmt::format("CompressorCommand\n\tenabled {} \n\tinputs: ", body.effect_enabled != 0);
    DumpChannelIndices(std::span(body.inputs).first(count), std::span(body.outputs).first(count), string);
}

void CompressorCommand::Process(const Processor& processor) {
    const auto p = ReadEffectParameter<ZuntCompressorParameter>(body.parameter);
    // Read as signed before clamping, so 0xFFFF becomes -1 and then 0, not 6.
    const auto channels = static_cast<u32>(std::clamp<s16>(static_cast<s16>(p.head.channel_count), 0, 6));
    const EffectChannels io(processor, body.inputs, body.outputs, channels);
    if (!body.effect_enabled || body.state == 0) {
        for (u32 c = 0; c < io.count; ++c) {
            if (p.head.inputs[c] != p.head.outputs[c] && io.valid[c]) {
                std::copy(io.in[c].begin(), io.in[c].end(), io.out[c].begin());
            }
        }
        return;
    }
    auto& state = EffectState<CompressorState>(body.state);
    if (p.state == 0) {
        state = {};
        // Both gains start at unity; from the zeros just written the sound would fade in from
        // silence.
        state.held_gain = 1.0f;
        state.smoothed_gain = 1.0f;
        SetCompressorParameters(p, state);
    } else if (p.state == 1) {
        SetCompressorParameters(p, state);
    }
    switch (channels) {
    case 1:
        ApplyCompressor<1>(p, state, io);
        break;
    case 2:
        ApplyCompressor<2>(p, state, io);
        break;
    case 4:
        ApplyCompressor<4>(p, state, io);
        break;
    case 6:
        ApplyCompressor<6>(p, state, io);
        break;
    default: // the generator leaves other counts as an empty record
        break;
    }
}

} // namespace AudioCore::Renderer
