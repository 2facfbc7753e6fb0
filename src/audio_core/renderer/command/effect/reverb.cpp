// The reverb: ten early taps of a pre-delay line, and a late network of four
// feedback lines with all-pass diffusers and damping filters, coupled by a
// 4 x 4 sign matrix. Derived values glide a quarter of the way to their
// targets at each parameter update; samples are Q14 fixed point.
#include <algorithm>
#include <array>
#include <atomic>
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

// Adds a reverb to one block of samples. Process copies the input through when the effect is off
// or has no state area; otherwise InitializeReverb builds state and lines, or UpdateReverb moves
// the derived values towards new parameters, before ApplyReverb runs for the channel count. In the
// sample loop the summed input enters the pre-delay line, whose taps give the early reflections
// and feed the late network. Positions and coefficients are kept in ReverbState, samples in
// EffectLines, and the damping cosine is shared by all reverbs of the process.
constexpr u32 kReverbModes = 5;

// Milliseconds. The first ten entries of a row are the early taps; the eleventh is the tap that
// feeds the late network. The last mode has no times and, in the next table, no gains, so its
// early reflections fade to silence.
constexpr std::array<std::array<f32, 11>, kReverbModes> kEarlyDelayTimes{{
    {0.0f, 3.5f, 2.799988f, 3.899963f, 2.699951f, 13.399963f, 7.899963f, 8.399963f, 9.899963f, 12.0f, 12.5f},
    {0.0f, 11.799988f, 5.5f, 11.199951f, 10.399963f, 38.099976f, 22.199951f, 29.599976f, 21.199951f, 24.799988f,
     40.0f},
    {0.0f, 41.5f, 20.5f, 41.299988f, 0.0f, 29.5f, 33.799988f, 45.19995f, 46.799988f, 0.0f, 50.0f},
    {33.099976f, 43.299988f, 22.799988f, 37.899963f, 14.899963f, 35.299988f, 17.899963f, 34.19995f, 0.0f,
     43.299988f, 50.0f},
    {},
}};

constexpr std::array<std::array<f32, 10>, kReverbModes> kEarlyDelayGains{{
    {0.699951f, 0.679993f, 0.699951f, 0.679993f, 0.699951f, 0.679993f, 0.699951f, 0.679993f, 0.679993f, 0.679993f},
    {0.699951f, 0.679993f, 0.699951f, 0.679993f, 0.699951f, 0.679993f, 0.679993f, 0.679993f, 0.679993f, 0.679993f},
    {0.5f, 0.699951f, 0.699951f, 0.679993f, 0.5f, 0.679993f, 0.679993f, 0.699951f, 0.679993f, 0.0f},
    {0.929993f, 0.919983f, 0.869995f, 0.859985f, 0.939941f, 0.809998f, 0.799988f, 0.769958f, 0.759949f, 0.649963f},
    {},
}};

constexpr std::array<std::array<f32, 4>, kReverbModes> kFdnDelayTimes{{
    {53.953247f, 79.192566f, 116.23877f, 130.6153f},
    {53.953247f, 79.192566f, 116.23877f, 170.6153f},
    {5.0f, 10.0f, 5.0f, 10.0f},
    {47.02997f, 71.0f, 103.0f, 170.0f},
    {53.953247f, 79.192566f, 116.23877f, 170.6153f},
}};

constexpr std::array<std::array<f32, 4>, kReverbModes> kDecayDelayTimes{{
    {7.0f, 9.0f, 13.0f, 17.0f},
    {7.0f, 9.0f, 13.0f, 17.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {7.0f, 7.0f, 13.0f, 9.0f},
    {7.0f, 9.0f, 13.0f, 17.0f},
}};

// The buffers are sized by these maxima, and no entry of the mode tables above exceeds them, so a
// mode change needs no new lines.
constexpr std::array<f32, 4> kFdnMaxDelayLineTimes{53.953247f, 79.192566f, 116.23877f, 170.6153f};
constexpr std::array<f32, 4> kDecayMaxDelayLineTimes{7.0f, 9.0f, 13.0f, 17.0f};

// A line of the state; positions are entry numbers in its buffer.
struct ReverbLine {
    // length may glide at an update, while capacity stays as built, with a buffer of capacity + 1
    // entries. end is where AdvanceInLine wraps, so a position cycles through end entries.
    s32 length;
    s32 capacity;
    u32 end;
    u32 write;
    u32 read;
    u32 pad;
    s64 coefficient;
};

struct ReverbState {
    ReverbLine pre_delay;
    ReverbLine centre;
    std::array<s32, 10> tap_delays;
    std::array<s64, 10> tap_gains;
    s32 centre_tap_delay;
    std::array<ReverbLine, 4> all_pass;
    std::array<ReverbLine, 4> feedback;
    std::array<s64, 4> damping_gain;
    std::array<s64, 4> damping_pole;
    std::array<s64, 4> damping_memory;
};
static_assert(sizeof(ReverbState) <= EffectInfoBase::StateSize);

// Line numbers in the state's lines.
constexpr size_t kReverbPreDelay = 0;
constexpr size_t kReverbCentre = 1;
constexpr size_t kReverbAllPass = 2;
constexpr size_t kReverbFeedback = 6;
constexpr size_t kReverbLineCount = 10;

// The process-wide damping cosine, fixed by the first reverb's update.
std::atomic<bool> damping_cosine_set{false};
// The value is stored before the flag is released, so a thread that sees the flag set also sees
// the value.
std::atomic<s64> damping_cosine{0};

template <typename... Values>
s64 SumOf(Values... values) {
    s64 sum = 0;
    ((sum = Add(sum, values)), ...);
    return sum;
}

// Moves by a quarter of the difference, truncated toward zero: from 0 towards 100 it goes 25, 43,
// 57. It cannot overshoot, and it stops once fewer than 4 units are left.
s64 Step(s64 old, s64 target) {
    return Add(old, Sub(target, old) / 4);
}

u32 Mode(u32 mode) {
    return std::min(mode, kReverbModes - 1);
}

// The rate is in samples per millisecond, Q14. The result is truncated while UpdateReverb rounds:
// 53.953247 ms at 48 kHz is 2589.76 samples, so the capacity is 2589 and the later target 2590.
// ClampToCapacity is what keeps such a target inside the buffer.
s64 LineSamples(f32 ms, s64 rate) {
    return Mul14(Q14(ms), rate) >> 14;
}

s64 ClampToCapacity(s64 value, const ReverbLine& line) {
    return std::clamp<s64>(value, 0, line.capacity);
}

// Needs the capacities set by InitializeReverb. Each call glides one step only, so reaching new
// parameters takes several updates. Read and write positions are left alone; one that lies beyond
// a shortened end returns to 0 at its next advance.
void UpdateReverb(const ZuntReverbParameter& p, ReverbState& state) {
    s64 sr = p.sample_rate;
    // A rate below one sample per millisecond counts as 1.0, which also keeps the divisor of the
    // damping angle above 0.
    if (F14(sr) < 1.0f) {
        sr = 0x4000;
    }
    s64 pre_delay = p.pre_delay;
    if (F14(pre_delay) < 0.0f) {
        pre_delay = 0;
    }
    const u32 early = Mode(p.early_mode);
    const u32 late = Mode(p.late_mode);
    for (size_t t = 0; t < 10; ++t) {
        const s64 target =
            ClampToCapacity(ToInt14(Mul14(Add(Q14(kEarlyDelayTimes[early][t]), pre_delay), sr)), state.pre_delay);
        state.tap_delays[t] = static_cast<s32>(state.tap_delays[t] + (target + 1 - state.tap_delays[t]) / 4);
        s64 gain = Mul14(Q14(kEarlyDelayGains[early][t]), p.early_gain);
        if (F14(gain) < 0.0f) {
            gain = 0;
        } else if (F14(gain) > 1.0f) {
            gain = 0x4000;
        }
        state.tap_gains[t] = Step(state.tap_gains[t], gain);
    }
    // The halving is applied to the stored gains after their glide, so the next glide starts from
    // the halved values.
    if (p.head.channel_count == 2) {
        state.tap_gains[4] = Mul14(state.tap_gains[4], 0x2000);
        state.tap_gains[5] = Mul14(state.tap_gains[5], 0x2000);
    }
    const s64 centre_target =
        ClampToCapacity(ToInt14(Mul14(Add(Q14(kEarlyDelayTimes[early][10]), pre_delay), sr)), state.pre_delay);
    state.centre_tap_delay = static_cast<s32>(Step(state.centre_tap_delay, centre_target));
    // The angle is 1280 degrees divided by the rate in kHz, 26.67 at 48. Later reverbs use this
    // cosine even if their own rate differs.
    if (!damping_cosine_set.load(std::memory_order_acquire)) {
        const f32 degrees = F14(Div14(s64{1280} << 14, sr));
        damping_cosine.store(Q14(std::cos(degrees * 3.1415927f / 180.0f)), std::memory_order_relaxed);
        damping_cosine_set.store(true, std::memory_order_release);
    }
    const f32 cosine = F14(damping_cosine.load(std::memory_order_relaxed));
    for (size_t i = 0; i < 4; ++i) {
        ReverbLine& feedback = state.feedback[i];
        ReverbLine& all_pass = state.all_pass[i];
        feedback.length = static_cast<s32>(
            Step(feedback.length, ClampToCapacity(ToInt14(Mul14(Q14(kFdnDelayTimes[late][i]), sr)), feedback)));
        // Has to follow the new length. A length of 0 or 1 gives an end of 0, and both positions
        // then stay on entry 0.
        feedback.end = static_cast<u32>(std::max(feedback.length - 1, 0));
        all_pass.length = static_cast<s32>(
            Step(all_pass.length, ClampToCapacity(ToInt14(Mul14(Q14(kDecayDelayTimes[late][i]), sr)), all_pass)));
        all_pass.end = static_cast<u32>(std::max(all_pass.length - 1, 0));
        s64 k;
        if (F14(p.colouration) < 0.0f) {
            k = 9830;
        } else if (F14(p.colouration) > 1.0f) {
            k = 0;
        } else {
            // Falls in a straight line from 9830 (0.6) at colouration 0 to 0 at 1; a colouration
            // of 0.5 gives 4915, or 0.3.
            k = ((0x4000 - s64{p.colouration}) * 9830) >> 14;
        }
        all_pass.coefficient = Step(all_pass.coefficient, k);

        const s64 decay_time = F14(p.decay_time) > 0.0f ? s64{p.decay_time} : 1;
        const s64 d_samples = Mul14(decay_time, sr);
        const s64 sum = s64{all_pass.capacity} + feedback.capacity;
        // A thousand times the power of ten lost per pass, for a fall of 60 dB in the decay time.
        // It counts the full capacities, not the gliding lengths: 2589 + 336 samples at 48 kHz
        // with a decay time of 1 s give -3 * 2925 / 48 = -182.8, and further down 10^-0.1828 =
        // 0.656.
        const s64 b = d_samples == 0 ? 0 : Shl(-3 * sum, 28) / d_samples;
        s64 c;
        s64 d;
        const f32 h = F14(p.high_freq_decay_ratio);
        // Near a ratio of 1 the high frequencies decay like the rest, so the filter becomes a
        // plain gain with no pole.
        if (h > 0.9949f) {
            c = 0;
            d = 0x4000;
        } else {
            const s64 kk = h < 0.001f ? 335216 : Q14(((1.0f / h - 1.0f) * 2) / 100.0f);
            const f32 pw = F14(Mul14(kk, Div14(b, Q14(10.0f))));
            f32 e;
            if (pw >= 0.0f) {
                e = 1.0f;
            } else if (pw <= -5.3f) {
                e = 1e-4f;
            } else {
                e = std::clamp(std::pow(10.0f, pw), 1e-4f, 1.0f);
            }
            // The lower bound keeps f + f from being 0 in the division for c.
            const f32 f = std::max(1.0f - e, 1e-4f);
            const f32 u = 4.0f * f * f;
            const f32 g = 2.0f - (cosine * e) * 2.0f;
            const f32 pp = g * g - u;
            const f32 r = pp < 0.0f ? 0.0f : std::sqrt(pp);
            // The smaller root of f*c^2 - g*c + f = 0. With b = -182.8, a ratio of 0.5 and the
            // cosine for 48 kHz, e is about 0.43, c about 0.67 and d about 0.33. As d is 1 - c,
            // the damping leaves the loss at the lowest frequencies unchanged.
            c = Q14((g - r) / (f + f));
            d = 0x4000 - c;
        }
        state.damping_pole[i] = Step(state.damping_pole[i], c);
        const f32 q = F14(Div14(b, Q14(1000.0f)));
        s64 target;
        if (q >= 0.0f) {
            // 11585 is 0.7071 in Q14 and makes up for the sign matrix, which adds two line outputs
            // into each line.
            target = Mul14(d, 11585);
        } else if (q <= -5.3f) {
            target = 0;
        } else {
            target = Mul14(11585, Mul14(Q14(std::pow(10.0f, q)), d));
        }
        state.damping_gain[i] = Step(state.damping_gain[i], target);
        // The damping filters start again from 0 after each update, while the samples in the lines
        // remain.
        state.damping_memory[i] = 0;
    }
}

void InitializeReverbLine(ReverbLine& line, s64 samples, s64& entries) {
    const s64 n = BoundLineLength(samples);
    line = {};
    line.length = static_cast<s32>(n);
    line.capacity = static_cast<s32>(n);
    line.end = static_cast<u32>(n);
    entries = n + 1;
}

// The records give the entry counts, so they come before the buffers. The long pre-delay takes
// 16800 samples at 48 kHz instead of 7200. The tap delays and gains start at 0 and have glided
// only one step when this returns.
EffectLines& InitializeReverb(const ZuntReverbParameter& p, u64 state_address, bool long_pre_delay) {
    auto& state = EffectState<ReverbState>(state_address);
    state = {};
    const s64 sr = p.sample_rate;
    std::array<s64, kReverbLineCount> entries{};
    for (size_t i = 0; i < 4; ++i) {
        InitializeReverbLine(state.feedback[i], LineSamples(kFdnMaxDelayLineTimes[i], sr),
                             entries[kReverbFeedback + i]);
        InitializeReverbLine(state.all_pass[i], LineSamples(kDecayMaxDelayLineTimes[i], sr),
                             entries[kReverbAllPass + i]);
    }
    InitializeReverbLine(state.pre_delay, LineSamples(long_pre_delay ? 350.0f : 150.0f, sr), entries[kReverbPreDelay]);
    InitializeReverbLine(state.centre, LineSamples(5.0f, sr), entries[kReverbCentre]);
    EffectLines& lines = RebuildLines(reinterpret_cast<u8*>(state_address), entries);
    UpdateReverb(p, state);
    return lines;
}

// The lines belong to this state: every position inside its buffer.
bool ReverbLinesFit(const EffectLines* lines, const ReverbState& state) {
    if (lines == nullptr || lines->lines.size() != kReverbLineCount) {
        return false;
    }
    const std::array<const ReverbLine*, kReverbLineCount> all{
        &state.pre_delay,   &state.centre,      &state.all_pass[0], &state.all_pass[1], &state.all_pass[2],
        &state.all_pass[3], &state.feedback[0], &state.feedback[1], &state.feedback[2], &state.feedback[3]};
    for (size_t i = 0; i < kReverbLineCount; ++i) {
        const u64 size = lines->lines[i].size();
        const ReverbLine& line = *all[i];
        // capacity + 1 ties the buffer to this state; the position checks protect the unchecked
        // indexing in ApplyReverb.
        if (size != u64(line.capacity) + 1 || line.write >= size || line.read >= size || line.end >= size) {
            return false;
        }
    }
    return true;
}

void AdvanceInLine(u32& position, const ReverbLine& line) {
    position = position + 1 >= line.end ? 0 : position + 1;
}

// The entry distance + 1 places before the write position, wrapped inside
// the line's cycle as often as needed.
s64 TapBefore(const std::vector<s64>& buffer, const ReverbLine& line, s64 distance) {
    // A remainder by a length of 0 would be undefined; the buffer still has its one entry.
    if (line.length <= 0) {
        return buffer[0];
    }
    s64 index = (s64{line.write} - (distance + 1)) % line.length;
    if (index < 0) {
        index += line.length;
    }
    return buffer[static_cast<size_t>(index)];
}

template <u32 N>
void ApplyReverb(const ZuntReverbParameter& p, ReverbState& state, EffectLines& lines, const EffectChannels& io) {
    auto& pre = lines.lines[kReverbPreDelay];
    for (u32 i = 0; i < io.sample_count; ++i) {
        std::array<s64, 10> v;
        for (size_t t = 0; t < 10; ++t) {
            // Taken before the current sample is stored, so a distance of 0 means the previous
            // sample.
            v[t] = Mul14(state.tap_gains[t], TapBefore(pre, state.pre_delay, state.tap_delays[t]));
        }
        s64 x = 0;
        for (u32 c = 0; c < N; ++c) {
            x = Add(x, io.in[c][i]);
        }
        // The shift by 20 is 14 bits for Q14 and 6 more that scale the wet path by 64 for finer
        // rounding; the division by 64 at the output takes them out again.
        pre[state.pre_delay.write] = Mul14(Shl(x, 20), p.base_gain);
        AdvanceInLine(state.pre_delay.write, state.pre_delay);

        std::array<s64, 4> fb;
        // All four outputs are read before a line is written, because the matrix below mixes them.
        // The read positions move on only in the second loop.
        for (size_t k = 0; k < 4; ++k) {
            const s64 stored = lines.lines[kReverbFeedback + k][state.feedback[k].read];
            fb[k] = Add(Mul14(state.damping_gain[k], stored), Mul14(state.damping_pole[k], state.damping_memory[k]));
            state.damping_memory[k] = fb[k];
        }
        // Unlike the early taps this one comes after the store, so a distance of 0 means the
        // current sample.
        const s64 late = Mul14(p.late_gain, TapBefore(pre, state.pre_delay, state.centre_tap_delay));
        const std::array<s64, 4> m{Add(Add(fb[1], fb[2]), late), Sub(Sub(late, fb[0]), fb[3]),
                                   Add(Sub(fb[0], fb[3]), late), Add(Sub(fb[1], fb[2]), late)};
        std::array<s64, 4> y;
        for (size_t k = 0; k < 4; ++k) {
            ReverbLine& ap = state.all_pass[k];
            auto& ap_buffer = lines.lines[kReverbAllPass + k];
            // Read and write start on the same entry and advance alike, so reading first yields
            // the sample stored one cycle ago. The feedback line works the same way.
            const s64 w = ap_buffer[ap.read];
            AdvanceInLine(ap.read, ap);
            const s64 a = Sub(m[k], Mul14(w, ap.coefficient));
            ap_buffer[ap.write] = a;
            AdvanceInLine(ap.write, ap);
            y[k] = Add(w, Mul14(a, ap.coefficient));
            ReverbLine& line = state.feedback[k];
            AdvanceInLine(line.read, line);
            lines.lines[kReverbFeedback + k][line.write] = y[k];
            AdvanceInLine(line.write, line);
        }

        std::array<s64, N> wet;
        if constexpr (N == 1) {
            wet[0] = Add(SumOf(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]), y[0]);
        } else if constexpr (N == 2) {
            wet[0] = Add(SumOf(v[0], v[1], v[4], v[6], v[7]), y[0]);
            wet[1] = Add(SumOf(v[2], v[3], v[5], v[8], v[9]), y[1]);
        } else if constexpr (N == 4) {
            wet[0] = Add(SumOf(v[0], v[1], v[4]), y[0]);
            wet[1] = Add(SumOf(v[2], v[3], v[5]), y[1]);
            wet[2] = Add(SumOf(v[6], v[7]), y[2]);
            wet[3] = Add(SumOf(v[8], v[9]), y[3]);
        } else {
            auto& centre_buffer = lines.lines[kReverbCentre];
            // The centre channel plays half the difference of two late outputs, delayed by its own
            // line.
            const s64 centre = centre_buffer[state.centre.read];
            AdvanceInLine(state.centre.read, state.centre);
            centre_buffer[state.centre.write] = Mul14(Sub(y[2], y[3]), 0x2000);
            AdvanceInLine(state.centre.write, state.centre);
            s64 all = 0;
            for (const s64 tap : v) {
                all = Add(all, tap);
            }
            wet[0] = Add(SumOf(v[0], v[1]), y[0]);
            wet[1] = Add(SumOf(v[2], v[3]), y[1]);
            wet[2] = Add(SumOf(v[4], v[5]), centre);
            // 0xCCC is about 0.2 in Q14: channel 3 gets a fifth of the sum of all ten taps.
            wet[3] = Add(Mul14(all, 0xCCC), y[3]);
            wet[4] = Add(SumOf(v[6], v[7]), y[2]);
            wet[5] = Add(SumOf(v[8], v[9]), y[3]);
        }
        for (u32 c = 0; c < N; ++c) {
            const s64 dry = Mul14(Shl(io.in[c][i], 14), p.dry_gain);
            const s64 mixed = Div14(Mul14(wet[c], p.wet_gain), s64{64} << 14);
            io.out[c][i] = static_cast<s32>(ToInt14(Add(dry, mixed)));
        }
    }
}

} // namespace

void ReverbCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("ReverbCommand\n\tenabled {} long_size_pre_delay_supported {}\n\tinputs: ",
                          body.effect_enabled != 0, body.long_size_pre_delay_supported != 0);
    DumpChannelIndices(body.inputs, body.outputs, string);
}

void ReverbCommand::Process(const Processor& processor) {
    const auto p = ReadEffectParameter<ZuntReverbParameter>(body.parameter);
    const EffectChannels io(processor, body.inputs, body.outputs, p.head.channel_count);
    if (!body.effect_enabled || body.state == 0) {
        io.CopyThrough();
        return;
    }
    auto& state = EffectState<ReverbState>(body.state);
    // Loaded once: a slot changing type meanwhile leaves these lines alive until the next list.
    EffectLines* lines = CurrentLines(reinterpret_cast<u8*>(body.state));
    // Lines that are absent or do not match force a rebuild even if the game did not ask for one.
    // With a p.state other than 0 or 1 the derived values stay where their glide left them.
    if (p.state == 0 || !ReverbLinesFit(lines, state)) {
        lines = &InitializeReverb(p, body.state, body.long_size_pre_delay_supported != 0);
    } else if (p.state == 1) {
        UpdateReverb(p, state);
    }
    switch (p.head.channel_count) {
    case 0:
        break;
    case 1:
        ApplyReverb<1>(p, state, *lines, io);
        break;
    case 2:
        ApplyReverb<2>(p, state, *lines, io);
        break;
    case 4:
        ApplyReverb<4>(p, state, *lines, io);
        break;
    case 6:
        ApplyReverb<6>(p, state, *lines, io);
        break;
    default:
        io.CopyThrough();
        break;
    }
}

} // namespace AudioCore::Renderer
