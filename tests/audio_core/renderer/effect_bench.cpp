// DSP time per 5 ms frame of the effects on a six-channel group: the reverb,
// the I3DL2 reverb, the light limiter and the compressor, each against a
// plain loop over the same samples (a gain on each channel) in the same run.
// Prints mean and p99 per frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/effect_lines.h"
#include "audio_core/renderer/game_records.h"
#include "dsp_fixture.h"

namespace EffectBench {

using namespace AudioCore::Renderer;

// Times four effect commands and a plain gain loop over the same six channels of noise, then
// prints one row for each. Buffers 0 to 5 hold the input and buffers 6 to 11 take the output, so
// one measurement leaves the input as it was for the next. Effect builds a zeroed command around a
// caller's state vector, and RunEffect calls it frame after frame through Time. The state vectors
// are shared by address, so they have to stay alive and keep their size until the last frame has
// run and their lines are retired.
constexpr u32 kFrames = 2000;
// At 48000 Hz, 240 samples last 240 / 48000 = 0.005 s, the 5 ms of the printed rows.
constexpr u32 kSamples = 240;

struct Stats {
    double mean_us;
    double p99_us;
};

// Calls the frame kFrames times and keeps each duration, because a percentile needs the whole
// sorted list and not just a running sum. There is no warm-up call, so the frame in which an
// effect sets itself up counts in the mean.
template <typename F>
Stats Time(F&& frame) {
    std::vector<double> us;
    for (u32 f = 0; f < kFrames; ++f) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    // With 2000 durations the index is 2000 * 99 / 100 = 1980, which leaves 19 slower frames above
    // the reported one. The multiplication comes first because 99 / 100 would be 0 in integers.
    return {sum / static_cast<double>(us.size()), us[us.size() * 99 / 100]};
}

// The same channel map that Effect writes into the command body, in the s8 form of the parameter
// record: channel 2 reads buffer 2 and writes buffer 8.
ZuntChannelEffectHead Head() {
    ZuntChannelEffectHead head{};
    for (u8 c = 0; c < 6; ++c) {
        head.inputs[c] = static_cast<s8>(c);
        head.outputs[c] = static_cast<s8>(6 + c);
    }
    head.channel_count_max = 6;
    head.channel_count = 6;
    return head;
}

// The command keeps only the address of the state vector, so returning it by value is fine, but
// the vector must not be resized or destroyed while the command is in use.
template <typename Command, typename Parameter>
Command Effect(const Parameter& p, std::vector<u8>& state) {
    Command command;
    // Every body field that is not set below stays zero.
    std::memset(static_cast<void*>(&command.body), 0, sizeof(command.body));
    for (s16 c = 0; c < 6; ++c) {
        command.body.inputs[static_cast<size_t>(c)] = c;
        command.body.outputs[static_cast<size_t>(c)] = static_cast<s16>(6 + c);
    }
    // Copies no more than the smaller of the two sizes, so neither the record nor the command's
    // byte array is overrun.
    std::memcpy(command.body.parameter.data(), &p, std::min(sizeof(p), command.body.parameter.size()));
    // Has to come before data() is read below, since assign may move the storage.
    state.assign(1280, 0);
    command.body.state = reinterpret_cast<u64>(state.data());
    command.body.effect_enabled = 1;
    return command;
}

// The record starts with state 0, at which an effect sets up its state area. Writing 2 after each
// call makes frames 2 to 2000 run on the state built by the first; without it each frame would
// measure the setup again.
template <typename Command>
Stats RunEffect(DspFixture::Buffers& buffers, Command& command, size_t state_offset) {
    return Time([&] {
        command.Process(buffers.processor);
        command.body.parameter[state_offset] = 2;
    });
}

} // namespace EffectBench

int main() {
    using namespace EffectBench;
    DspFixture::Buffers buffers(12, kSamples);
    // The fixed seed gives each run with the same standard library the same noise.
    std::mt19937 random(1);
    std::uniform_int_distribution<s32> noise(-(1 << 22), 1 << 22);
    for (u32 i = 0; i < 6 * kSamples; ++i) {
        buffers.samples[i] = noise(random);
    }
    std::vector<u8> reverb_state, i3dl2_state, limiter_state, compressor_state;

    ZuntReverbParameter reverb{};
    reverb.head = Head();
    reverb.sample_rate = 48 << 14;
    reverb.early_mode = reverb.late_mode = 1;
    // The same raw value, 0x3000, as the multiplier in the plain loop.
    reverb.early_gain = reverb.late_gain = reverb.base_gain = reverb.wet_gain = reverb.dry_gain = 0x3000;
    reverb.decay_time = 2 << 14;
    reverb.high_freq_decay_ratio = 0x2000;
    auto reverb_command = Effect<ReverbCommand>(reverb, reverb_state);

    ZuntI3dl2ReverbParameter i3dl2{};
    i3dl2.head = Head();
    i3dl2.sample_rate = 48000;
    i3dl2.room_hf_gain = -100.0f;
    i3dl2.reference_hf = 5000.0f;
    i3dl2.late_reverb_decay_time = 1.5f;
    i3dl2.late_reverb_hf_decay_ratio = 0.5f;
    i3dl2.late_reverb_diffusion = i3dl2.late_reverb_density = 100.0f;
    i3dl2.reflection_delay = 0.01f;
    i3dl2.late_reverb_delay = 0.02f;
    i3dl2.dry_gain = 1.0f;
    auto i3dl2_command = Effect<I3dl2ReverbCommand>(i3dl2, i3dl2_state);

    ZuntLightLimiterParameter limiter{};
    limiter.head = Head();
    limiter.attack_coeff = 0.9f;
    limiter.release_coeff = 0.01f;
    limiter.threshold = 0.25f;
    limiter.input_gain = limiter.output_gain = 1.0f;
    limiter.look_ahead_samples = 48;
    limiter.look_ahead_samples_max = 96;
    auto limiter_command = Effect<LightLimiterVersion1Command>(limiter, limiter_state);

    ZuntCompressorParameter compressor{};
    compressor.head = Head();
    compressor.threshold = 60.0f;
    compressor.compressor_ratio = 4.0f;
    compressor.level_coeff = 0.01f;
    compressor.attack_coeff = 0.2f;
    compressor.release_coeff = 0.005f;
    auto compressor_command = Effect<CompressorCommand>(compressor, compressor_state);

    const Stats plain = Time([&] {
        for (u32 c = 0; c < 6; ++c) {
            const s32* in = buffers.Buffer(c);
            s32* out = buffers.Buffer(6 + c);
            for (u32 i = 0; i < kSamples; ++i) {
                // 0x3000 / 2^14 is 0.75, so a sample of 1000 becomes 750. The product needs 64
                // bits: 2^22 * 0x3000 is about 5.2 * 10^10, far beyond an s32.
                out[i] = static_cast<s32>((s64{in[i]} * 0x3000) >> 14);
            }
        }
    });
    const Stats reverb_time = RunEffect(buffers, reverb_command, offsetof(ZuntReverbParameter, state));
    const Stats i3dl2_time = RunEffect(buffers, i3dl2_command, offsetof(ZuntI3dl2ReverbParameter, state));
    const Stats limiter_time = RunEffect(buffers, limiter_command, offsetof(ZuntLightLimiterParameter, state));
    const Stats compressor_time = RunEffect(buffers, compressor_command, offsetof(ZuntCompressorParameter, state));
    const std::pair<const char*, Stats> rows[] = {{"plain gain loop (reference)", plain},
                                                  {"reverb, 6 channels", reverb_time},
                                                  {"I3DL2 reverb, 6 channels", i3dl2_time},
                                                  {"light limiter, 6 channels", limiter_time},
                                                  {"compressor, 6 channels", compressor_time}};
    for (const auto& [name, stats] : rows) {
        std::printf("%-28s mean %7.2f us, p99 %7.2f us per 5 ms frame\n", name, stats.mean_us, stats.p99_us);
    }
    // The state vectors are still alive here, so the addresses handed over are valid; the retired
    // lines are freed right after.
    for (auto* state : {&reverb_state, &i3dl2_state, &limiter_state}) {
        RetireLines(state->data());
    }
    FreeRetiredLines();
    return 0;
}
