// The light limiter: per channel an envelope follower, a gain computer
// holding the envelope at the threshold, and a look-ahead line so that the
// gain has begun to fall when a peak reaches the output. Q15 fixed point.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/effect_channels.h"
#include "audio_core/renderer/command/effect/effect_lines.h"
#include "audio_core/renderer/command/effect/effect_math.h"
#include "audio_core/renderer/command/effect/effect_parameter.h"
#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/game_records.h"

namespace AudioCore::Renderer {
namespace {

using namespace EffectMath;
using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Holds the level of each channel near a threshold by following its envelope and scaling a delayed
// copy of the signal. ProcessLightLimiter serves both command versions: it reads the parameters,
// rebuilds the state when asked or when the lines do not fit, and hands over to ApplyLightLimiter,
// which works sample by sample. Envelope, gain and line position carry over between blocks in the
// state area, while the delayed samples are in EffectLines. Only the second version passes an
// address for statistics.
struct LightLimiterState {
    std::array<s64, 6> envelopes;
    std::array<s64, 6> gains;
    std::array<s32, 6> positions;
};
static_assert(sizeof(LightLimiterState) <= EffectInfoBase::StateSize);

// Largest sample and smallest gain per channel, as the game reads them.
struct LightLimiterStatistics {
    std::array<f32, 6> largest_sample;
    std::array<f32, 6> smallest_gain;
};
static_assert(sizeof(LightLimiterStatistics) == 48);

s64 Mul15(s64 a, s64 b) {
    return Mul<15>(a, b);
}
s64 Q15(f32 x) {
    return FromFloat<15>(x);
}
f32 F15(s64 v) {
    return ToFloat<15>(v);
}

// Converting a double outside the range of s32 is undefined in C++, so the limits are tested
// first. The negated comparison also catches NaN, which becomes 0.
s32 SaturatingS32(f64 x) {
    if (!(x > -2147483649.0)) {
        return std::isnan(x) ? 0 : std::numeric_limits<s32>::min();
    }
    return x >= 2147483648.0 ? std::numeric_limits<s32>::max() : static_cast<s32>(x);
}

// The gains start at 0x8000, which is 1.0 in Q15, so quiet input passes unreduced from the first
// sample. The lines are sized by the maximum look-ahead, which lets the current look-ahead change
// later without a rebuild.
EffectLines& InitializeLightLimiter(const ZuntLightLimiterParameter& p, u64 state_address) {
    auto& state = EffectState<LightLimiterState>(state_address);
    state = {};
    state.gains.fill(0x8000);
    const u32 channels = std::min<u32>(p.head.channel_count, kMaxEffectChannels);
    // At least one entry: the look-ahead delay counts as 1 at least.
    const s64 entries = std::max<s64>(BoundLineLength(p.look_ahead_samples_max), 1);
    std::array<s64, 6> counts{};
    std::fill_n(counts.begin(), channels, entries);
    return RebuildLines(reinterpret_cast<u8*>(state_address), std::span(counts).first(channels));
}

// A greater channel count than the lines were built for also fails here and leads to a rebuild.
bool LimiterLinesFit(const EffectLines* lines, const LightLimiterState& state, u32 channels) {
    if (lines == nullptr || lines->lines.size() < channels) {
        return false;
    }
    for (u32 c = 0; c < channels; ++c) {
        if (lines->lines[c].empty() || state.positions[c] < 0 ||
            static_cast<u64>(state.positions[c]) >= lines->lines[c].size()) {
            return false;
        }
    }
    return true;
}

// The envelope's reciprocal, estimated on 1/512 steps of the envelope and
// 1/256 steps of the result.
s64 Reciprocal(s64 envelope) {
    // n + 0.5 is the middle of the step and is never 0, so an envelope of 0 has a finite result,
    // 1024.0. An envelope of 0x8000 gives n = 512, then m = 256, and so exactly 1.0.
    const s32 n = SaturatingS32(static_cast<f64>(envelope) * (1.0 / 32768.0) * 512.0);
    const s32 m = SaturatingS32((1.0 / ((n + 0.5) * 0.001953125)) * 256.0 + 0.5);
    return static_cast<s64>(m * 0.00390625 * 32768.0);
}

void ApplyLightLimiter(const ZuntLightLimiterParameter& p, LightLimiterState& state, EffectLines& lines,
                       const EffectChannels& io, LightLimiterStatistics* statistics) {
    if (statistics != nullptr && p.statistics_reset_required) {
        for (u32 c = 0; c < io.count; ++c) {
            statistics->largest_sample[c] = 0.0f;
            statistics->smallest_gain[c] = 1.0f;
        }
    }
    const s64 input_gain = Q15(p.input_gain);
    const s64 output_gain = Q15(p.output_gain);
    const s64 threshold = Q15(p.threshold);
    const s64 attack = Q15(p.attack_coeff);
    const s64 release = Q15(p.release_coeff);
    for (u32 i = 0; i < io.sample_count; ++i) {
        for (u32 c = 0; c < io.count; ++c) {
            const s64 s = Mul15(io.in[c][i], input_gain);
            const s64 a = s < 0 ? Sub(0, s) : s;
            s64& envelope = state.envelopes[c];
            // A rising level moves the envelope by the attack share of the difference, a falling
            // one by the release share.
            const s64 u = Mul15(Sub(a, envelope), envelope < a ? attack : release);
            envelope = Add(envelope, Trunc(F15(u) * 32768.0f));
            const s64 r = Reciprocal(envelope);
            const s64 g = p.processing_mode == 1 ? r : Sub(0x10000, Mul15(Sub(0x10000, Mul15(r, envelope)), envelope));
            // Up to the threshold the target is 1.0. In processing mode 1, a threshold of 0.5 and
            // an envelope of 1.0 give 0.5 * 1.0 = 0.5, which brings the level down to the
            // threshold.
            const s64 target = envelope > threshold ? Mul15(threshold, g) : 0x8000;
            s64& gain = state.gains[c];
            // Here attack applies when the gain falls: with a coefficient of 0.5, a gain of 1.0
            // heading for 0.5 reaches 0.75 after one sample.
            gain = Add(gain, Mul15(Sub(target, gain), target < gain ? attack : release));

            auto& line = lines.lines[c];
            // The delay counts as 1 at least and as the line's size at most.
            const s64 delay = std::clamp<s64>(p.look_ahead_samples, 1, static_cast<s64>(line.size()));
            s32& position = state.positions[c];
            // The old sample is read before the new one replaces it, so it is as many samples old
            // as the cycle is long. The modulo below also brings a position back into the cycle
            // when the look-ahead has shrunk.
            const s64 delayed = line[static_cast<size_t>(position)];
            line[static_cast<size_t>(position)] = s;
            position = static_cast<s32>((s64{position} + 1) % delay);
            const s64 v = Mul15(Mul15(delayed, gain), output_gain);
            io.out[c][i] = static_cast<s32>(
                std::clamp<s64>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
            if (statistics != nullptr) {
                // The level is measured after the input gain, and the gain recorded below leaves
                // out the output gain.
                statistics->largest_sample[c] = std::max(F15(a), statistics->largest_sample[c]);
                statistics->smallest_gain[c] = std::min(F15(gain), statistics->smallest_gain[c]);
            }
        }
    }
}

template <typename Body>
void ProcessLightLimiter(const Processor& processor, Body& body, u64 statistics_address) {
    const auto p = ReadEffectParameter<ZuntLightLimiterParameter>(body.parameter);
    const EffectChannels io(processor, body.inputs, body.outputs, p.head.channel_count);
    if (!body.effect_enabled || body.state == 0) {
        for (u32 c = 0; c < io.count; ++c) {
            // Channels whose input and output are the same buffer already hold the right samples.
            if (p.head.inputs[c] != p.head.outputs[c] && io.valid[c]) {
                std::copy(io.in[c].begin(), io.in[c].end(), io.out[c].begin());
            }
        }
        return;
    }
    auto& state = EffectState<LightLimiterState>(body.state);
    // Loaded once: a slot changing type meanwhile leaves these lines alive until the next list.
    EffectLines* lines = CurrentLines(reinterpret_cast<u8*>(body.state));
    // No separate update step exists because ApplyLightLimiter derives its coefficients from the
    // parameters on each run.
    if (p.state == 0 || !LimiterLinesFit(lines, state, io.count)) {
        lines = &InitializeLightLimiter(p, body.state);
    }
    ApplyLightLimiter(p, state, *lines, io, reinterpret_cast<LightLimiterStatistics*>(statistics_address));
}

} // namespace

void LightLimiterVersion1Command::Dump(const Processor&, std::string& string) {
    string += "LightLimiterVersion1Command\n\tinputs: ";
    DumpChannelIndices(body.inputs, body.outputs, string);
}

void LightLimiterVersion1Command::Process(const Processor& processor) {
    // The 0 becomes a null statistics pointer, which turns the recording off.
    ProcessLightLimiter(processor, body, 0);
}

void LightLimiterVersion2Command::Dump(const Processor&, std::string& string) {
    string += "LightLimiterVersion2Command\n\tinputs: \n";
    DumpChannelIndices(body.inputs, body.outputs, string);
}

void LightLimiterVersion2Command::Process(const Processor& processor) {
    ProcessLightLimiter(processor, body, body.result_state);
}

} // namespace AudioCore::Renderer
