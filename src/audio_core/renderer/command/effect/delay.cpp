// The delay effect: a circular line per channel, fed back through a
// crossfeed matrix and a one-pole lowpass, mixed with the direct signal.
#include <array>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/effect_channels.h"
#include "audio_core/renderer/command/effect/effect_lines.h"
#include "audio_core/renderer/command/effect/effect_math.h"
#include "audio_core/renderer/command/effect/effect_parameter.h"
#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/game_records.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using namespace EffectMath;
using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Only the bookkeeping lives in the state area; the samples are in the EffectLines registered
// under the same address. Each position serves as both read and write index of its line, and the
// gains are in Q14.
struct DelayState {
    std::array<s32, 6> length;
    std::array<u32, 6> position;
    s64 feedback_gain;
    s64 direct_feedback_gain;
    s64 crossfeed_gain;
    s64 lowpass_input_gain;
    s64 lowpass_feedback_gain;
    std::array<s64, 6> lowpass;
};
// The struct is placed directly on the state area, so a larger one would run past its end.
static_assert(sizeof(DelayState) <= EffectInfoBase::StateSize);

// The factor 16056 / 16384, about 0.98, keeps the loop gain below unity even at full feedback, so
// echoes die away. The lowpass amount is held to about 0.95 in the same way.
void SetDelayGains(const ZuntDelayParameter& p, DelayState& state) {
    const u16 channels = p.head.channel_count;
    state.feedback_gain = (s64{p.feedback_gain} * 16056) >> 14;
    state.direct_feedback_gain = ((0x4000 - s64{p.channel_spread}) * state.feedback_gain) >> 14;
    // With four or six channels a spread channel hears two neighbours, so each gets half. For full
    // feedback and a spread of 0x2000, direct is 8028 and crossfeed 4014, and 8028 + 2 * 4014 =
    // 16056. With two channels the single neighbour gets 8028, for the same sum.
    const s64 spread = (channels == 4 || channels == 6) ? s64{p.channel_spread} >> 1 : p.channel_spread;
    state.crossfeed_gain = (spread * state.feedback_gain) >> 14;
    state.lowpass_feedback_gain = (s64{p.lowpass_amount} * 15564) >> 14;
    // The two lowpass gains add up to 0x4000, so a steady signal passes the filter at unity.
    state.lowpass_input_gain = 0x4000 - state.lowpass_feedback_gain;
}

// Clears positions, filter history and line contents, so earlier echoes are gone. The previous
// lines of this state are destroyed in RebuildLines, so a pointer to them must be replaced by the
// returned reference.
EffectLines& InitializeDelay(const ZuntDelayParameter& p, u64 state_address) {
    auto& state = EffectState<DelayState>(state_address);
    state = {};
    const u32 channels = std::min<u32>(p.head.channel_count, kMaxEffectChannels);
    // Q32.32 samples: 0.064 x rate x maximum time (the inner product in 32 bits).
    const s32 inner = static_cast<s32>(static_cast<u32>(p.sample_rate >> 14) * p.delay_time_max);
    const s64 maximum = static_cast<s64>(static_cast<u64>(s64{inner}) * 0x10624DE0ULL);
    const s64 rate_per_ms = Div14(p.sample_rate, s64{1000} << 14);
    const s64 time = static_cast<s32>(p.delay_time << 14);
    // Q14 times Q14, shifted back to Q14 samples. At 48000 Hz and a delay time of 10, the rate is
    // 48 samples per millisecond and the result is 480 << 14.
    const auto delay = static_cast<s32>(static_cast<u64>(time * rate_per_ms) >> 14);
    // Moving from 14 to 32 fractional bits puts the wanted length on the same scale as the
    // maximum; the shift by 32 below then leaves whole samples, 480 in the example.
    const s64 wanted = std::min(Shl(delay, 18), maximum);
    std::array<s64, 6> entries{};
    for (u32 c = 0; c < channels; ++c) {
        state.length[c] = static_cast<s32>(BoundLineLength(wanted >> 32));
        // A line needs at least one entry: ApplyDelay takes its position modulo the size, and
        // DelayLinesFit rejects an empty line.
        entries[c] = std::max<s64>(state.length[c], 1);
    }
    EffectLines& lines = RebuildLines(reinterpret_cast<u8*>(state_address), std::span(entries).first(channels));
    SetDelayGains(p, state);
    return lines;
}

// Matrix entries: none, direct feedback, crossfeed, scaled feedback, the parameter's own feedback.
enum DelayGain : u8 { kNoGain, kDirectGain, kCrossGain, kScaledGain, kParameterGain };

// The row is the line that is heard and the column the channel that receives it. In the
// six-channel matrix the fourth channel feeds only itself, with the parameter's unscaled gain, and
// takes no part in the spread.
template <u32 N>
constexpr std::array<std::array<DelayGain, N>, N> kDelayMatrix = [] {
    constexpr DelayGain Zero = kNoGain, D = kDirectGain, X = kCrossGain, F = kScaledGain, P = kParameterGain;
    if constexpr (N == 1) {
        return std::array<std::array<DelayGain, 1>, 1>{{{F}}};
    } else if constexpr (N == 2) {
        return std::array<std::array<DelayGain, 2>, 2>{{{D, X}, {X, D}}};
    } else if constexpr (N == 4) {
        return std::array<std::array<DelayGain, 4>, 4>{{{D, X, X, Zero}, {X, D, Zero, X}, {X, Zero, D, X}, {Zero, X, X, D}}};
    } else {
        return std::array<std::array<DelayGain, 6>, 6>{{{D, Zero, X, Zero, X, Zero},
                                                   {Zero, D, X, Zero, Zero, X},
                                                   {X, X, D, Zero, Zero, Zero},
                                                   {Zero, Zero, Zero, P, Zero, Zero},
                                                   {X, Zero, Zero, Zero, D, X},
                                                   {Zero, X, Zero, Zero, X, D}}};
    }
}();

template <u32 N>
void ApplyDelay(const ZuntDelayParameter& p, DelayState& state, EffectLines& lines, const EffectChannels& io) {
    // The order must follow DelayGain, whose values index this array.
    const std::array<s64, 5> gain{0, state.direct_feedback_gain, state.crossfeed_gain, state.feedback_gain,
                                  p.feedback_gain};
    constexpr auto& matrix = kDelayMatrix<N>;
    for (u32 i = 0; i < io.sample_count; ++i) {
        std::array<s64, N> x;
        std::array<s64, N> d;
        // All the delayed samples are fetched before any line is written, since each channel's
        // feedback may draw on several lines.
        for (u32 c = 0; c < N; ++c) {
            // Six extra bits of precision, taken off again by the division by 64 at the output.
            // The multiplication is unsigned so that a large sample wraps instead of overflowing a
            // signed type.
            x[c] = Shl(static_cast<s32>(static_cast<u32>(io.in[c][i]) * 64u), 14);
            d[c] = lines.lines[c][state.position[c]];
        }
        for (u32 c = 0; c < N; ++c) {
            s64 f = 0;
            for (u32 j = 0; j < N; ++j) {
                if (matrix[j][c] != kNoGain) {
                    f = Add(f, Mul14(d[j], gain[matrix[j][c]]));
                }
            }
            f = Add(f, Mul14(x[c], p.in_gain));
            // The filter sits inside the loop, so each repeat passes through it again and loses
            // more of its high end.
            state.lowpass[c] = Add(Mul14(f, state.lowpass_input_gain), Mul14(state.lowpass[c], state.lowpass_feedback_gain));
            auto& line = lines.lines[c];
            // Overwrites the entry just read into d. It is next read after a full turn, so the
            // delay equals the line's size.
            line[state.position[c]] = state.lowpass[c];
            state.position[c] = static_cast<u32>((u64{state.position[c]} + 1) % line.size());
        }
        for (u32 c = 0; c < N; ++c) {
            // The wet part is the sample read from the line, not the one just stored, so new input
            // is first heard in it one line length later.
            const s64 mixed = Add(Mul14(d[c], p.wet_gain), Mul14(x[c], p.dry_gain)) >> 14;
            io.out[c][i] = static_cast<s32>(mixed) / 64;
        }
    }
}

// The lines match the parameter's channels (a slot reset under a running
// list, or a channel count changed without initialisation, rebuilds them).
bool DelayLinesFit(const EffectLines* lines, const DelayState& state, u32 channels) {
    if (lines == nullptr || lines->lines.size() < channels) {
        return false;
    }
    for (u32 c = 0; c < channels; ++c) {
        // A position past the end would index outside the line in ApplyDelay before the modulo
        // could bring it back.
        if (lines->lines[c].empty() || state.position[c] >= lines->lines[c].size()) {
            return false;
        }
    }
    return true;
}

} // namespace

void DelayCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("DelayCommand\n\tenabled {} \n\tinputs: ", body.effect_enabled != 0);
    DumpChannelIndices(body.inputs, body.outputs, string);
}

void DelayCommand::Process(const Processor& processor) {
    const auto p = ReadEffectParameter<ZuntDelayParameter>(body.parameter);
    const EffectChannels io(processor, body.inputs, body.outputs, p.head.channel_count);
    const u16 channels = p.head.channel_count;
    const bool supported = channels == 1 || channels == 2 || channels == 4 || channels == 6;
    EffectLines* lines = nullptr;
    if (body.effect_enabled && body.state != 0) {
        // Loaded once: a slot changing type meanwhile leaves these lines alive until the next list.
        lines = CurrentLines(reinterpret_cast<u8*>(body.state));
        // The fit is tested whatever the parameter's state says, so a request to update only the
        // gains still gets a full rebuild when the lines are absent or too few. InitializeDelay
        // sets the gains itself, hence the else.
        if (p.state == 0 || !DelayLinesFit(lines, EffectState<DelayState>(body.state), io.count)) {
            lines = &InitializeDelay(p, body.state);
        } else if (p.state == 1) {
            SetDelayGains(p, EffectState<DelayState>(body.state));
        }
    }
    // An unsupported count leaves the outputs as they were, even for a disabled effect, because
    // this return comes before the copy.
    if (!supported) {
        LOG_ERROR(Service_Audio, "Invalid delay channels {}", channels);
        return;
    }
    // No lines here means that the effect is disabled or has no state area, as the branch above
    // otherwise sets them.
    if (lines == nullptr) {
        io.CopyThrough();
        return;
    }
    auto& state = EffectState<DelayState>(body.state);
    switch (channels) {
    case 1:
        ApplyDelay<1>(p, state, *lines, io);
        break;
    case 2:
        ApplyDelay<2>(p, state, *lines, io);
        break;
    case 4:
        ApplyDelay<4>(p, state, *lines, io);
        break;
    // Only six can arrive here, as the check above has turned away the other counts.
    default:
        ApplyDelay<6>(p, state, *lines, io);
        break;
    }
}

} // namespace AudioCore::Renderer
