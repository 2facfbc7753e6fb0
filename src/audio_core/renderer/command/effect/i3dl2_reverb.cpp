// The I3DL2 reverb: a room lowpass into an early line with twenty taps, and
// a late network of four feedback lines with shelving filters and two
// all-pass diffusers each. Coefficients are derived in single precision,
// the sample path is Q14 fixed point.
#include <algorithm>
#include <array>
#include <cmath>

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

// Turns one block of input channels into dry signal, early reflections and late reverb. Process
// copies the input through when the effect is off or has no state area; otherwise it rebuilds the
// state, updates its coefficients or leaves it alone, depending on p.state and on whether the
// lines fit, and then runs the sample loop for the channel count. Filter memories, coefficients
// and positions live in I3dl2State between blocks while the samples live in EffectLines, so a line
// record must be paired with the buffer of its own index. Lines must exist before an update, since
// delays and taps are bounded by their sizes.
constexpr std::array<f32, 20> kEarlyTapTimes{0.017136f, 0.059154f, 0.161733f, 0.390186f, 0.425262f,
                                             0.455411f, 0.689737f, 0.74591f,  0.833844f, 0.859502f,
                                             0.0f,      0.075024f, 0.168788f, 0.299901f, 0.337443f,
                                             0.371903f, 0.599011f, 0.716741f, 0.817859f, 0.851664f};
constexpr std::array<f32, 20> kEarlyGains{0.67096f, 0.61027f, 1.0f,     0.3568f,  0.68361f, 0.65978f, 0.51939f,
                                          0.24712f, 0.45945f, 0.45021f, 0.64196f, 0.54879f, 0.92925f, 0.3827f,
                                          0.72867f, 0.69794f, 0.5464f,  0.24563f, 0.45214f, 0.44042f};
constexpr std::array<u8, 20> kOutTapIndexes2Ch{0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1};
constexpr std::array<u8, 20> kOutTapIndexes4Ch{0, 0, 0, 1, 1, 2, 1, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 3, 3, 3};
// Channel 3 is absent from this table because the sample loop gives it the sum of all twenty taps.
constexpr std::array<u8, 20> kOutTapIndexes6Ch{2, 0, 0, 1, 1, 2, 1, 4, 4, 4, 1, 1, 1, 0, 0, 0, 0, 5, 5, 5};

constexpr std::array<f32, 4> kMinDelayLineTimes{5.0f, 6.0f, 13.0f, 14.0f};
constexpr std::array<f32, 4> kMaxDelayLineTimes{45.7042f, 82.7817f, 149.9383f, 271.5758f};
constexpr std::array<f32, 4> kDecay0MaxDelayLineTimes{17.0f, 13.0f, 9.0f, 7.0f};
constexpr std::array<f32, 4> kDecay1MaxDelayLineTimes{19.0f, 11.0f, 10.0f, 6.0f};

// A ring in a buffer of max_delay + 1 entries. Advance keeps a position between 0 and end - 1,
// where end equals max_delay; the last entry is reached only when a write position is set there,
// and the next Advance returns it to 0.
struct I3dl2Line {
    s32 max_delay;
    s32 delay;
    u32 end;
    u32 write;
    u32 read;
    f32 coefficient;
};

// Reached by casting the raw state area, so it holds plain values and owns nothing. The memories
// and line positions carry the sound from block to block; the other values are derived from the
// parameters and the sample rate.
struct I3dl2State {
    f32 room_memory;
    f32 room_feedback;
    f32 room_input;
    I3dl2Line early;
    std::array<s32, 20> early_tap_steps;
    f32 early_gain;
    f32 late_gain;
    s32 early_to_late_tap;
    std::array<I3dl2Line, 4> feedback;
    std::array<I3dl2Line, 4> all_pass0;
    std::array<I3dl2Line, 4> all_pass1;
    f32 diffusion;
    I3dl2Line centre;
    std::array<std::array<f32, 3>, 4> shelf;
    std::array<f32, 4> shelf_memory;
    f32 dry_gain;
};
static_assert(sizeof(I3dl2State) <= EffectInfoBase::StateSize);

constexpr size_t kI3dl2Early = 0;
constexpr size_t kI3dl2Centre = 1;
constexpr size_t kI3dl2Feedback = 2;
constexpr size_t kI3dl2AllPass0 = 6;
constexpr size_t kI3dl2AllPass1 = 10;
constexpr size_t kI3dl2LineCount = 14;

// A line and its buffer, for the line operations.
struct LineRef {
    I3dl2Line& line;
    std::vector<s64>& buffer;

    // Places the write position d entries ahead of the read position, which stays put, and keeps
    // the stored samples. A d above max_delay changes nothing: 45.7042 ms at 48 kHz is 2193.8
    // samples, truncated to 2193 for the maximum but rounded to 2194 for the request at density
    // 100, so the line keeps the delay it has.
    void SetDelay(s64 d) {
        if (d > line.max_delay) {
            return;
        }
        line.delay = static_cast<s32>(d);
        const s64 entries = s64{line.max_delay} + 1;
        s64 index = (s64{line.read} + d) % entries;
        if (index < 0) { // a negative delay stays inside the line
            index += entries;
        }
        line.write = static_cast<u32>(index);
    }
    void Advance(u32& position) const { position = position + 1 >= line.end ? 0 : position + 1; }
    // The input is stored before the output is read, so if both positions are on one entry the
    // input comes straight back.
    s64 Tick(s64 x) {
        buffer[line.write] = x;
        Advance(line.write);
        const s64 out = buffer[line.read];
        Advance(line.read);
        return out;
    }
    // The entry k + 1 places before the write position, wrapped as often as needed.
    s64 Tap(s64 k) const {
        const s64 entries = s64{line.max_delay} + 1;
        // A C++ remainder takes the sign of the dividend, hence the correction below: with 5
        // entries, write 1 and k 2, -2 % 5 is -2 and becomes entry 3.
        s64 index = (s64{line.write} - (k + 1)) % entries;
        if (index < 0) {
            index += entries;
        }
        return buffer[static_cast<size_t>(index)];
    }
    s64 AtRead() const { return buffer[line.read]; }
};

f32 P10(f32 x) {
    if (x >= 0.0f) {
        return 1.0f;
    }
    if (x <= -5.3f) {
        return 0.0f;
    }
    return std::pow(10.0f, x);
}

// 2000 units make a factor of ten, so a sum of -2000 gives 10^-1 = 0.1. The trip through Q14 cuts
// the exponent to steps of 1/16384.
f32 MillibelGain(f32 sum) {
    return sum > 5000.0f ? 1.0f : P10(F14(Q14(sum / 2000.0f)));
}

LineRef Ref(I3dl2Line& line, EffectLines& lines, size_t index) {
    return {line, lines.lines[index]};
}

// Takes the smaller root l of a*l^2 - b*l + a = 0 as the feedback of a one-pole lowpass; the input
// factor 1 - l keeps the gain of a constant signal at 1. With room_hf_gain -2000, reference_hf
// 5000 and 48000 Hz, g is 0.1, a 0.9 and b about 1.821, which gives a feedback of about 0.858 and
// an input factor of 0.142.
void UpdateRoomLowpass(const ZuntI3dl2ReverbParameter& p, f32 fs, I3dl2State& state) {
    const f32 h = p.room_hf_gain / 2000.0f;
    state.room_feedback = 0.0f;
    state.room_input = 1.0f;
    if (h >= 0.0f) {
        return;
    }
    const s64 g = h <= -5.3f ? 0 : Q14(std::pow(10.0f, h));
    // A tiny negative h can round to a gain of exactly 1.0. Then a would be 0 and the quotient for
    // l would have no divisor, so the pass-through values stay.
    if (g > 0x3FFF) {
        return;
    }
    const s64 a = Q14(1.0f - F14(g));
    const s64 nc = Q14(-std::cos(((256.0f * p.reference_hf) / fs) * 3.1415927f / 180.0f));
    const s64 b = Add(Mul14(nc, Shl(g, 1)), 0x8000);
    const f32 r = F14(b) * F14(b) + (F14(a) * F14(a)) * -4.0f;
    const s64 c = Q14(std::sqrt(r));
    const f32 l = F14(Div14(Sub(b, c), Shl(a, 1)));
    if (l > 0.99723f) {
        state.room_feedback = 0.99723f;
        state.room_input = 0.0027700066f;
    } else {
        state.room_feedback = l;
        state.room_input = 1.0f - l;
    }
}

// Derives all coefficients, delays and taps from the parameters. Without reset the samples and
// filter memories stay, so a parameter change does not cut off the sounding tail.
void UpdateI3dl2(const ZuntI3dl2ReverbParameter& p, I3dl2State& state, EffectLines& lines, bool reset) {
    const s64 rate = Q14(static_cast<f32>(p.sample_rate) / 1000.0f);
    const f32 fs = static_cast<f32>(p.sample_rate);
    state.dry_gain = p.dry_gain;
    state.early_gain = MillibelGain(p.room_gain + p.reflection_gain);
    state.late_gain = MillibelGain(p.room_gain + p.reverb_gain);
    UpdateRoomLowpass(p, fs, state);
    // The tap into the late network stays inside the early line.
    state.early_to_late_tap = static_cast<s32>(std::clamp<s64>(
        ToInt14(Mul14(Q14((p.reflection_delay + p.late_reverb_delay) * 1000.0f), rate)), 0, state.early.max_delay));
    state.diffusion = 0.6f * p.late_reverb_diffusion * 0.01f;
    for (size_t i = 0; i < 4; ++i) {
        LineRef feedback = Ref(state.feedback[i], lines, kI3dl2Feedback + i);
        feedback.SetDelay(ToInt14(Mul14(
            Q14(p.late_reverb_density / 100.0f * (kMaxDelayLineTimes[i] - kMinDelayLineTimes[i]) +
                kMinDelayLineTimes[i]),
            rate)));
        // Must follow SetDelay, because the loss per pass is worked out for the whole loop: the
        // feedback delay just set plus both diffusers.
        const auto delays = static_cast<s32>(static_cast<u32>(state.feedback[i].delay) +
                                             static_cast<u32>(state.all_pass0[i].delay) +
                                             static_cast<u32>(state.all_pass1[i].delay));
        // The decibels lost in one pass so that the tail falls by 60 dB in the decay time: a loop
        // of 2400 samples at 48 kHz with 1 s loses 3 dB. b is the same loss for the high
        // frequencies.
        const f32 a = static_cast<f32>(delays) * -60.0f / (p.late_reverb_decay_time * fs);
        const f32 b = a / p.late_reverb_hf_decay_ratio;
        const f32 w = (((0.5f * p.reference_hf) * 128.0f) / fs) * 3.1415927f / 180.0f;
        f32 sine;
        f32 cosine;
        ::sincosf(w, &sine, &cosine);
        const f32 t = cosine / sine;
        const f32 d = P10((b - a) / 40.0f);
        const f32 e = 0.7071f * P10((a + b) / 40.0f);
        const f32 td = t * d;
        const f32 tpd = t + d;
        // For a decay ratio up to 1 this filter has a gain of 0.7071 * 10^(a/20) at the lowest
        // frequencies and 0.7071 * 10^(b/20) at the highest. The 0.7071 makes up for the sample
        // loop mixing two line outputs into each line.
        state.shelf[i] = {e * (td + 1.0f) / tpd, e * (1.0f - td) / tpd, (t - d) / tpd};
        state.all_pass0[i].coefficient = state.diffusion;
        state.all_pass1[i].coefficient = state.diffusion * -0.9f;
    }
    if (reset) {
        state.room_memory = 0.0f;
        state.shelf_memory = {};
        for (auto& line : lines.lines) {
            std::fill(line.begin(), line.end(), 0);
        }
    }
    for (size_t t = 0; t < 20; ++t) {
        // The tap table holds fractions of a span set by the late delay. With a late delay of 0.01
        // and a reflection delay of 0.005, the first tap is 0.017136 * 29.998 + 5 = 5.51 ms, or
        // 265 samples at 48 kHz.
        const f32 ms =
            kEarlyTapTimes[t] * ((0.9998f * p.late_reverb_delay + 0.02f) * 1000.0f) + 1000.0f * p.reflection_delay;
        state.early_tap_steps[t] =
            static_cast<s32>(std::min<s64>(ToInt14(Mul14(Q14(ms), rate)), state.early.max_delay));
    }
}

// Reports n + 1 entries, so even a line of length 0 has one entry and its positions of 0 stay
// valid.
void InitializeI3dl2Line(I3dl2Line& line, s64 samples, s64& entries) {
    const s64 n = BoundLineLength(samples);
    line = {};
    line.max_delay = static_cast<s32>(n);
    line.end = static_cast<u32>(n);
    line.delay = static_cast<s32>(n);
    line.write = n == 0 ? 0 : static_cast<u32>(n % (n + 1)); // set the delay to n: the end entry
    entries = n + 1;
}

// The order matters: the line records fix the entry counts, the counts build the buffers, and only
// then can the update set delays within them.
EffectLines& InitializeI3dl2(const ZuntI3dl2ReverbParameter& p, u64 state_address) {
    auto& state = EffectState<I3dl2State>(state_address);
    state = {};
    const s64 rate = Q14(static_cast<f32>(p.sample_rate) / 1000.0f);
    const auto samples = [rate](f32 ms) { return Mul14(Q14(ms), rate) >> 14; };
    std::array<s64, kI3dl2LineCount> entries{};
    for (size_t i = 0; i < 4; ++i) {
        InitializeI3dl2Line(state.feedback[i], samples(kMaxDelayLineTimes[i]), entries[kI3dl2Feedback + i]);
        InitializeI3dl2Line(state.all_pass0[i], samples(kDecay0MaxDelayLineTimes[i]), entries[kI3dl2AllPass0 + i]);
        InitializeI3dl2Line(state.all_pass1[i], samples(kDecay1MaxDelayLineTimes[i]), entries[kI3dl2AllPass1 + i]);
    }
    InitializeI3dl2Line(state.centre, samples(5.0f), entries[kI3dl2Centre]);
    InitializeI3dl2Line(state.early, samples(400.0f), entries[kI3dl2Early]);
    EffectLines& lines = RebuildLines(reinterpret_cast<u8*>(state_address), entries);
    UpdateI3dl2(p, state, lines, true);
    return lines;
}

// Checks that buffers and state belong together before the sample loop indexes without checks. Tap
// distances need no check here, as Tap wraps them.
bool I3dl2LinesFit(const EffectLines* lines, I3dl2State& state) {
    if (lines == nullptr || lines->lines.size() != kI3dl2LineCount) {
        return false;
    }
    std::array<const I3dl2Line*, kI3dl2LineCount> all{&state.early, &state.centre};
    for (size_t i = 0; i < 4; ++i) {
        all[kI3dl2Feedback + i] = &state.feedback[i];
        all[kI3dl2AllPass0 + i] = &state.all_pass0[i];
        all[kI3dl2AllPass1 + i] = &state.all_pass1[i];
    }
    for (size_t i = 0; i < kI3dl2LineCount; ++i) {
        const u64 size = lines->lines[i].size();
        const I3dl2Line& line = *all[i];
        if (size != u64(line.max_delay) + 1 || line.write >= size || line.read >= size || line.end >= size) {
            return false;
        }
    }
    return true;
}

// Two all-pass filters in series. AtRead peeks at the delayed sample that Tick will return once
// the new input is stored, so it has to come first. The result goes into the feedback line; that
// Tick's output is dropped because the caller has already read the entry, but the call is what
// moves the line on.
s64 AllPassTick(LineRef first, LineRef second, LineRef feedback, s64 x) {
    const s64 k0 = Q14(first.line.coefficient);
    const s64 m0 = Sub(x, Mul14(k0, first.AtRead()));
    const s64 o0 = Add(first.Tick(m0), Mul14(k0, m0));
    const s64 k1 = Q14(second.line.coefficient);
    const s64 m1 = Sub(o0, Mul14(k1, second.AtRead()));
    const s64 o1 = Add(second.Tick(m1), Mul14(k1, m1));
    feedback.Tick(o1);
    return o1;
}

template <u32 N>
u8 TapChannel(size_t t) {
    if constexpr (N == 1) {
        return 0;
    } else if constexpr (N == 2) {
        return kOutTapIndexes2Ch[t];
    } else if constexpr (N == 4) {
        return kOutTapIndexes4Ch[t];
    } else {
        return kOutTapIndexes6Ch[t];
    }
}

s32 SaturateOutput(s64 v) {
    const f32 s = F14(v);
    if (s < -8388600.0f) {
        return -8388600;
    }
    if (s > 8388600.0f) {
        return 8388600;
    }
    return static_cast<s32>(s);
}

template <u32 N>
void ApplyI3dl2(I3dl2State& state, EffectLines& lines, const EffectChannels& io) {
    const s64 room_input = Q14(state.room_input);
    const s64 early_gain = Q14(state.early_gain);
    const s64 late_gain = Q14(state.late_gain);
    std::array<std::array<s64, 3>, 4> shelf;
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            shelf[i][j] = Q14(state.shelf[i][j]);
        }
    }
    LineRef early = Ref(state.early, lines, kI3dl2Early);
    LineRef centre = Ref(state.centre, lines, kI3dl2Centre);
    for (u32 i = 0; i < io.sample_count; ++i) {
        // Read before early.Tick stores the current sample, as are the taps below, so a distance
        // of 0 means the previous sample.
        const s64 late_tap = early.Tap(state.early_to_late_tap);
        std::array<s64, 6> e{};
        for (size_t t = 0; t < 20; ++t) {
            const s64 v = Mul14(Q14(kEarlyGains[t]), early.Tap(state.early_tap_steps[t]));
            const u8 channel = TapChannel<N>(t);
            e[channel] = Add(e[channel], v);
            if constexpr (N == 6) {
                e[3] = Add(e[3], v);
            }
        }
        s64 x = 0;
        for (u32 c = 0; c < N; ++c) {
            x = Add(x, io.in[c][i]);
        }
        state.room_memory =
            F14(Add(Trunc(state.room_memory * state.room_feedback * 16384.0f), Mul14(Shl(x, 14), room_input)));
        early.Tick(Trunc(state.room_memory * 16384.0f));

        std::array<s64, 4> f;
        for (size_t k = 0; k < 4; ++k) {
            // All four line outputs are taken before AllPassTick writes to a line, since each new
            // input mixes two of them.
            const s64 xk = lines.lines[kI3dl2Feedback + k][state.feedback[k].read];
            f[k] = Add(Trunc(state.shelf_memory[k] * 16384.0f), Mul14(shelf[k][0], xk));
            state.shelf_memory[k] = F14(Add(Mul14(xk, shelf[k][1]), Mul14(shelf[k][2], f[k])));
        }
        const s64 late = Mul14(late_tap, late_gain);
        const std::array<s64, 4> m{Add(Add(f[1], f[2]), late), Sub(late, Add(f[0], f[3])),
                                   Add(Sub(f[0], f[3]), late), Sub(Add(late, f[1]), f[2])};
        std::array<s64, 4> y;
        for (size_t k = 0; k < 4; ++k) {
            y[k] = AllPassTick(Ref(state.all_pass0[k], lines, kI3dl2AllPass0 + k),
                               Ref(state.all_pass1[k], lines, kI3dl2AllPass1 + k),
                               Ref(state.feedback[k], lines, kI3dl2Feedback + k), m[k]);
        }
        std::array<s64, N> late_out;
        if constexpr (N == 6) {
            // 0x2000 is 0.5 in Q14: the centre channel gets half the difference of two late
            // outputs, delayed by its own line.
            const s64 centre_out = centre.Tick(Mul14(Sub(y[2], y[3]), 0x2000));
            late_out = {y[0], y[1], centre_out, y[3], y[2], y[3]};
        } else {
            for (u32 c = 0; c < N; ++c) {
                late_out[c] = y[c];
            }
        }
        for (u32 c = 0; c < N; ++c) {
            const s64 dry = Trunc(static_cast<f32>(io.in[c][i]) * state.dry_gain * 16384.0f);
            io.out[c][i] = SaturateOutput(Add(Add(dry, Mul14(early_gain, e[c])), late_out[c]));
        }
    }
}

} // namespace

void I3dl2ReverbCommand::Dump(const Processor&, std::string& string) {
    const auto p = ReadEffectParameter<ZuntI3dl2ReverbParameter>(body.parameter);
    // The count comes from the game's parameters; first() on more channels than the arrays hold
    // would be undefined behaviour.
    const u32 count = std::min<u32>(p.head.channel_count, kMaxEffectChannels);
    string += fmt::format("I3dl2ReverbCommand\n\tenabled {} \n\tinputs: ", body.effect_enabled != 0);
    DumpChannelIndices(std::span(body.inputs).first(count), std::span(body.outputs).first(count), string);
}

void I3dl2ReverbCommand::Process(const Processor& processor) {
    const auto p = ReadEffectParameter<ZuntI3dl2ReverbParameter>(body.parameter);
    const EffectChannels io(processor, body.inputs, body.outputs, p.head.channel_count);
    if (!body.effect_enabled || body.state == 0) {
        io.CopyThrough();
        return;
    }
    auto& state = EffectState<I3dl2State>(body.state);
    // Loaded once: a slot changing type meanwhile leaves these lines alive until the next list.
    EffectLines* lines = CurrentLines(reinterpret_cast<u8*>(body.state));
    // Also rebuilds when the game did not ask for it but the lines are absent or do not match. A
    // p.state other than 0 or 1 runs on with the coefficients already stored.
    if (p.state == 0 || !I3dl2LinesFit(lines, state)) {
        lines = &InitializeI3dl2(p, body.state);
    } else if (p.state == 1) {
        UpdateI3dl2(p, state, *lines, false);
    }
    switch (p.head.channel_count) {
    case 0:
        break;
    case 1:
        ApplyI3dl2<1>(state, *lines, io);
        break;
    case 2:
        ApplyI3dl2<2>(state, *lines, io);
        break;
    case 4:
        ApplyI3dl2<4>(state, *lines, io);
        break;
    case 6:
        ApplyI3dl2<6>(state, *lines, io);
        break;
    default:
        io.CopyThrough();
        break;
    }
}

} // namespace AudioCore::Renderer
