// The mix buffers of a channel effect (delay, reverbs, limiter, compressor).
// A record index outside the list's buffers skips its channel: the channel
// reads silence and its output goes nowhere, the other channels run as usual.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

constexpr u32 kMaxEffectChannels = 6;

// A channel effect's mix-buffer indices in a command list dump: the inputs,
// then "\n\toutputs: " and the outputs, each "XX, ", and a line end.
inline void DumpChannelIndices(std::span<const s16> inputs, std::span<const s16> outputs, std::string& string) {
    for (const s16 input : inputs) {
        string += fmt::format("{:02X}, ", input);
    }
    string += "\n\toutputs: ";
    for (const s16 output : outputs) {
        string += fmt::format("{:02X}, ", output);
    }
    string += "\n";
}

class EffectChannels {
public:
    EffectChannels(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<const s16, 6> inputs,
                   std::span<const s16, 6> outputs, u32 channel_count)
        : count(std::min(channel_count, kMaxEffectChannels)), sample_count(processor.sample_count),
          spare(size_t{sample_count} * 2 * kMaxEffectChannels, 0) {
        for (u32 c = 0; c < count; ++c) {
            auto input = MixBuffer(processor, inputs[c]);
            auto output = MixBuffer(processor, outputs[c]);
            valid[c] = !input.empty() && !output.empty();
            if (valid[c]) {
                in[c] = input;
                out[c] = output;
            } else {
                in[c] = std::span<s32>(spare).subspan(size_t{c} * 2 * sample_count, sample_count);
                out[c] = std::span<s32>(spare).subspan((size_t{c} * 2 + 1) * sample_count, sample_count);
            }
        }
    }

    // The disabled effect: each channel's input copied to its output where
    // they are different buffers.
    void CopyThrough() const {
        for (u32 c = 0; c < count; ++c) {
            if (valid[c] && in[c].data() != out[c].data()) {
                std::copy(in[c].begin(), in[c].end(), out[c].begin());
            }
        }
    }

    u32 count;
    u32 sample_count;
    std::array<std::span<s32>, kMaxEffectChannels> in{};
    std::array<std::span<s32>, kMaxEffectChannels> out{};
    std::array<bool, kMaxEffectChannels> valid{};

private:
    std::vector<s32> spare;
};

} // namespace AudioCore::Renderer
