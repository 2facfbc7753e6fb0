// Upsampling a renderer's 40, 80 or 160 samples a frame to the device's 240
// by a fixed polyphase interpolation over a 20-sample history.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "audio_core/renderer/upsampler/upsampler_info.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Ten samples on each side of the output position, exactly what the two halves of a TapSet cover.
constexpr u16 kHistory = 20;

// Weights of the samples before (h[R], h[R-1], ...) and after (h[R+1], ...)
// an output position, Q15.
struct TapSet {
    std::array<s64, 10> back;
    std::array<s64, 10> forward;
};

// Near weights belong to the side whose first sample is closer to the output, far weights to the
// other. The two third-sets add up to 32771, close to 32768, so a steady signal keeps its level.
constexpr std::array<s64, 10> kThirdNear{26971, -6279, 3062, -1668, 903, -460, 212, -83, 26, -4};
constexpr std::array<s64, 10> kThirdFar{13295, -4813, 2491, -1365, 728, -361, 159, -58, 16, -1};
constexpr std::array<s64, 10> kSixthNear{31253, -4218, 1967, -1064, 579, -299, 140, -57, 19, -3};
constexpr std::array<s64, 10> kSixthFar{6076, -2463, 1300, -712, 376, -183, 79, -27, 7, 0};
constexpr std::array<s64, 10> kHalf{20640, -6316, 3187, -1743, 938, -471, 213, -81, 24, -3};

constexpr TapSet kSetA{kThirdNear, kThirdFar}; // 1/3 after R
constexpr TapSet kSetB{kThirdFar, kThirdNear}; // 2/3
constexpr TapSet kSetC{kSixthNear, kSixthFar}; // 1/6
constexpr TapSet kSetD{kHalf, kHalf};          // 1/2
constexpr TapSet kSetE{kSixthFar, kSixthNear}; // 5/6

// Samples are stored with eight fraction bits, and bits shifted out at the top are lost. Both
// indices move together, which keeps the read position ten samples behind the newest one: there
// are then ten samples at or before it and ten after it.
void Push(UpsamplerChannelState& state, s32 sample) {
    state.history[state.write_index] = static_cast<s32>(static_cast<u32>(sample) << 8);
    state.write_index = static_cast<u16>((state.write_index + 1) % kHistory);
    state.read_index = static_cast<u16>((state.read_index + 1) % kHistory);
}

s32 PlainOutput(const UpsamplerChannelState& state) {
    return state.history[state.read_index] >> 8;
}

s32 Interpolate(const UpsamplerChannelState& state, const TapSet& set) {
    s64 sum = 0;
    for (u32 k = 0; k < 10; ++k) {
        // Adding twice the history length keeps the unsigned subtraction from wrapping: read index
        // 0 with k of 9 gives 31 % 20 = 11. A wrapped value would land on the wrong slot, since
        // 2^32 is not a multiple of 20.
        const s64 before = state.history[(state.read_index + kHistory * 2 - k) % kHistory];
        const s64 after = state.history[(state.read_index + 1 + k) % kHistory];
        sum += set.back[k] * before + set.forward[k] * after;
    }
    // Removes the 15 fraction bits of the weights and the 8 of the stored samples in one shift.
    return static_cast<s32>(sum >> 23);
}

void Initialize(UpsamplerChannelState& state, u32 source_sample_count) {
    switch (source_sample_count) {
    case 80:
        // The ratio is outputs per input in 16.16 form: 240 / 80 = 3 here, 6 for 40 samples and
        // 1.5 for 160.
        state.ratio = 0x30000;
        break;
    case 40:
        state.ratio = 0x60000;
        break;
    case 160:
        state.ratio = 0x18000;
        break;
    default:
        LOG_ERROR(Service_Audio, "Invalid upsampling source count {}!", source_sample_count);
        state.ratio = 0x18000;
        break;
    }
    state.history.fill(0);
    state.unused_ten = 10;
    // Reading at 9 while writing at 0 sets up the ten-sample lag. After the first push the new
    // sample is in slot 0 and the read position is 10, so the first outputs come from the zeroed
    // history.
    state.read_index = 9;
    state.write_index = 0;
    state.first_index = 0;
    state.last_index = kHistory - 1;
    state.initialized = true;
}

// The next output of the ratio's cycle, taking input samples as it needs
// them; false when the phase is outside the pattern (nothing written).
bool NextOutput(UpsamplerChannelState& state, std::span<const s32> input, size_t& taken, s32& out) {
    // Once the input is used up, silence is pushed, so the history and phase still advance.
    const auto next_input = [&] { return taken < input.size() ? input[taken++] : 0; };
    // The shift drops the half of 1.5, leaving 1, which is why that ratio falls through to the
    // pattern at the end.
    const u32 ratio = state.ratio >> 16;
    const u8 phase = state.phase;
    bool written = true;
    if (ratio == 3 || ratio == 6) {
        // Entry k lies k sixths after the read position, so 2 and 4 reuse the sets for thirds.
        // Entry 0 is null because phase 0 outputs the stored sample directly.
        static constexpr std::array<const TapSet*, 6> kSixths{nullptr, &kSetC, &kSetA, &kSetD, &kSetB, &kSetE};
        static constexpr std::array<const TapSet*, 3> kThirds{nullptr, &kSetA, &kSetB};
        if (phase == 0) {
            Push(state, next_input());
            out = PlainOutput(state);
        } else if (phase < ratio) {
            out = Interpolate(state, ratio == 3 ? *kThirds[phase] : *kSixths[phase]);
        } else {
            written = false;
        }
        // The modulo also brings a phase from outside the pattern back into it: 7 at ratio 3
        // becomes 2.
        state.phase = static_cast<u8>((phase + 1) % ratio);
        return written;
    }
    // 1.5: three outputs for two inputs.
    if (phase == 0) {
        Push(state, next_input());
        out = PlainOutput(state);
    } else if (phase == 1) {
        // Outputs are two thirds of an input apart. This one is 2/3 after the read position; the
        // next is 4/3 after it, so one more sample is pushed and 1/3 remains.
        out = Interpolate(state, kSetB);
    } else if (phase == 2) {
        Push(state, next_input());
        out = Interpolate(state, kSetA);
    } else {
        written = false;
    }
    state.phase = static_cast<u8>((phase + 1) % 3);
    return written;
}

} // namespace

void UpsampleCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("UpsampleCommand\n\tsource_sample_count {} source_sample_rate {}", body.source_sample_count,
                          body.source_sample_rate);
    if (const auto* info = reinterpret_cast<const UpsamplerInfo*>(body.upsampler_info)) {
        string += fmt::format("\n\tUpsampler\n\t\tenabled {} sample count {}\n\tinputs: ", info->enabled,
                              info->samples_per_channel);
        for (u32 i = 0; i < std::min<u32>(info->input_count, 6); ++i) {
            string += fmt::format("{:02X}, ", info->inputs[i]);
        }
    }
    string += "\n";
}

void UpsampleCommand::Process(const Processor& processor) {
    auto* info = reinterpret_cast<UpsamplerInfo*>(body.upsampler_info);
    auto* samples = reinterpret_cast<s32*>(body.samples_buffer);
    if (info == nullptr || samples == nullptr) {
        return;
    }
    const u32 channels = std::min({static_cast<u32>(body.buffer_count), info->input_count, 6u});
    for (u32 j = 0; j < channels; ++j) {
        const s16 index = info->inputs[j];
        const auto input = MixBuffer(processor, index);
        // The sample buffer has six slots; a larger index has none.
        if (input.empty() || static_cast<u32>(index) >= UpsamplerSlots) {
            continue;
        }
        auto& state = info->states[j];
        // Set up on a channel's first use only; history, phase and ratio then carry over between
        // frames, so block edges stay continuous.
        if (!state.initialized) {
            Initialize(state, body.source_sample_count);
        }
        const u32 count = info->samples_per_channel;
        // The slot follows the mix buffer index, not the position in the input list: with 240
        // samples per channel, index 2 starts at sample 480.
        s32* output = samples + size_t(index) * count;
        size_t taken = 0;
        for (u32 i = 0; i < count; ++i) {
            s32 value;
            if (NextOutput(state, input, taken, value)) {
                output[i] = value;
            }
        }
    }
}

} // namespace AudioCore::Renderer
