// Runs one effect command over a raw input for the effect oracle.
// Usage: audio_core_effect_tool kind channels parameter-hex input output
// kind: biquad, biquad-float (parameter: the coefficients, Q14 s16 or f32),
// delay, reverb, reverb-long, i3dl2, limiter1, limiter2, compressor
// (parameter: the game's parameter record). Input and output: frames of
// channels x 240 signed 32-bit samples, channel after channel. The first
// frame sees the parameter state the record holds, later ones 2 (as the
// renderer marks a parameter once its command is generated).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/effect_lines.h"
#include "audio_core/renderer/game_records.h"

namespace EffectTool {

using namespace AudioCore::Renderer;
using AudioCore::ADSP::AudioRenderer::CommandListProcessor;

// Reads raw samples, runs one effect command over them frame by frame and writes what it produces.
// main picks the command type from the kind, and RunChannelEffect or RunBiquad fills a zeroed
// command and drives it. Both share a Bench, whose mix vector holds the input channels first and
// the output channels after them, and whose state area carries the effect's history from frame to
// frame. The lines tied to that area are retired at the end, while the Bench still exists.
constexpr u32 kSamples = 240;

// The processor works on the storage of mix, and commands hold the address of state. The vector
// must not be resized, nor the Bench moved, while frames are running.
struct Bench {
    // Room for two sets of channels: two channels take 240 * 2 * 2 = 960 samples.
    explicit Bench(u32 channels_) : channels(channels_), mix(size_t{kSamples} * 2 * channels_) {
        processor.sample_count = kSamples;
        processor.buffer_count = 2 * channels;
        processor.mix_buffers = mix;
        processor.target_sample_rate = 48000;
    }
    u32 channels;
    std::vector<s32> mix;
    CommandListProcessor processor;
    // Starts as zeros and is not cleared between frames, since the effect keeps its history here.
    alignas(16) std::array<u8, 1280> state{};
};

// Two digits make one byte, so "0a10" gives 10 and 16. A single digit left at the end is dropped
// and an empty text gives no bytes; text that is not hexadecimal makes stoul throw.
std::vector<u8> FromHex(const std::string& text) {
    std::vector<u8> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

template <typename Command>
int RunFrames(Bench& bench, Command& command, size_t state_offset, const std::vector<s32>& input,
              std::vector<s32>& output) {
    const size_t frame = size_t{kSamples} * bench.channels;
    // Only whole frames are processed. With two channels a frame is 480 samples, so an input of
    // 1000 gives two frames and its last 40 samples are left out.
    for (size_t f = 0; f + frame <= input.size(); f += frame) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(f), frame, bench.mix.begin());
        // Clears the output half, so that nothing of the previous frame can show up in this
        // frame's result.
        std::fill(bench.mix.begin() + static_cast<std::ptrdiff_t>(frame), bench.mix.end(), 0);
        command.Process(bench.processor);
        output.insert(output.end(), bench.mix.begin() + static_cast<std::ptrdiff_t>(frame), bench.mix.end());
        if (state_offset != SIZE_MAX) {
            // Marks the parameter as consumed only after the first frame has run with the state
            // given in the record. Later frames then continue from the state area.
            command.body.parameter[state_offset] = 2;
        }
        FreeRetiredLines();
    }
    return 0;
}

template <typename Command, typename Parameter, typename Extra = void (*)(Command&)>
int RunChannelEffect(Bench& bench, const std::vector<u8>& parameter, size_t state_offset,
                     const std::vector<s32>& input, std::vector<s32>& output, Extra extra = [](Command&) {}) {
    Command command{};
    std::memset(static_cast<void*>(&command.body), 0, sizeof(command.body));
    for (u32 c = 0; c < 6; ++c) {
        // Outputs follow directly after the inputs: with two channels, buffers 0 and 1 are read
        // and 2 and 3 are written. RunFrames relies on this when it copies the second half out.
        command.body.inputs[c] = static_cast<s16>(c);
        command.body.outputs[c] = static_cast<s16>(bench.channels + c);
    }
    // A record shorter than the array leaves zeros behind it, and a longer one is cut.
    std::memcpy(command.body.parameter.data(), parameter.data(),
                std::min(parameter.size(), command.body.parameter.size()));
    command.body.state = reinterpret_cast<u64>(bench.state.data());
    command.body.effect_enabled = 1;
    // Runs after all other fields are set, so a caller's change is the one that stays.
    extra(command);
    (void)sizeof(Parameter);
    return RunFrames(bench, command, state_offset, input, output);
}

int RunBiquad(Bench& bench, const std::vector<u8>& coefficients, bool use_float, const std::vector<s32>& input,
              std::vector<s32>& output) {
    BiquadFilterCommand command{};
    std::memset(static_cast<void*>(&command.body), 0, sizeof(command.body));
    command.body.input = 0;
    command.body.output = 1;
    if (use_float) {
        // The coefficients come as three b values followed by two a values: 12 + 8 = 20 bytes as
        // floats, or 6 + 4 = 10 bytes as s16 in the other branch.
        std::memcpy(command.body.parameter_float.b.data(), coefficients.data(), 12);
        std::memcpy(command.body.parameter_float.a.data(), coefficients.data() + 12, 8);
        command.body.use_float_processing = 1;
        command.body.has_float_coefficients = 1;
    } else {
        std::memcpy(command.body.parameter.b.data(), coefficients.data(), 6);
        std::memcpy(command.body.parameter.a.data(), coefficients.data() + 6, 4);
    }
    command.body.state = reinterpret_cast<u64>(bench.state.data());
    // The first frame starts the filter fresh. The flag is cleared after it, so the following
    // frames use the history in the state area; left set, it would restart the filter every 240
    // samples.
    command.body.needs_init = 1;
    const size_t frame = kSamples;
    for (size_t f = 0; f + frame <= input.size(); f += frame) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(f), frame, bench.mix.begin());
        command.Process(bench.processor);
        output.insert(output.end(), bench.mix.begin() + kSamples, bench.mix.begin() + 2 * kSamples);
        command.body.needs_init = 0;
    }
    return 0;
}

} // namespace EffectTool

int main(int argc, char** argv) {
    using namespace EffectTool;
    // The program name and the five arguments of the usage line.
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s kind channels parameter-hex input output\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const u32 channels = static_cast<u32>(std::stoul(argv[2]));
    const std::vector<u8> parameter = FromHex(argv[3]);
    std::ifstream in_file(argv[4], std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in_file)), std::istreambuf_iterator<char>());
    // Counts whole 4-byte samples, so 10 bytes give 2 samples and the odd 2 bytes are ignored. The
    // bytes are taken in the machine's own order.
    std::vector<s32> input(raw.size() / 4);
    std::memcpy(input.data(), raw.data(), input.size() * 4);
    std::vector<s32> output;
    // Tests whether the kind begins with "biquad". Both biquad kinds run on a single channel
    // whatever the channels argument says, because their command has one input and one output.
    Bench bench(kind.rfind("biquad", 0) == 0 ? 1 : channels);
    int result = 2;
    if (kind == "biquad" || kind == "biquad-float") {
        result = RunBiquad(bench, parameter, kind == "biquad-float", input, output);
    } else if (kind == "delay") {
        result = RunChannelEffect<DelayCommand, ZuntDelayParameter>(bench, parameter,
                                                                    offsetof(ZuntDelayParameter, state), input, output);
    } else if (kind == "reverb" || kind == "reverb-long") {
        // The two reverb kinds run the same command and differ only in this flag.
        result = RunChannelEffect<ReverbCommand, ZuntReverbParameter>(
            bench, parameter, offsetof(ZuntReverbParameter, state), input, output,
            [&](ReverbCommand& command) { command.body.long_size_pre_delay_supported = kind == "reverb-long"; });
    } else if (kind == "i3dl2") {
        result = RunChannelEffect<I3dl2ReverbCommand, ZuntI3dl2ReverbParameter>(
            bench, parameter, offsetof(ZuntI3dl2ReverbParameter, state), input, output);
    } else if (kind == "limiter") {
        result = RunChannelEffect<LightLimiterVersion1Command, ZuntLightLimiterParameter>(
            bench, parameter, offsetof(ZuntLightLimiterParameter, state), input, output);
    } else if (kind == "compressor") {
        result = RunChannelEffect<CompressorCommand, ZuntCompressorParameter>(
            bench, parameter, offsetof(ZuntCompressorParameter, state), input, output);
    } else {
        std::fprintf(stderr, "unknown effect %s\n", kind.c_str());
        return 2;
    }
    // Has to come before the Bench goes out of scope, because the state area is part of it.
    RetireLines(bench.state.data());
    FreeRetiredLines();
    std::ofstream out_file(argv[5], std::ios::binary);
    out_file.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size() * 4));
    return result;
}
