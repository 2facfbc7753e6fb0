// Scaling a buffer, in place or into another, by a fixed or ramped volume.
#include <algorithm>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix/mix_ramp.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// output[i] := input[i] x (volume + i x ramp); input and output may be one buffer.
void ScaleInto(std::span<s32> output, std::span<const s32> input, s64 volume, s64 ramp, u32 q) {
    // The loop is bounded by the output alone, so callers must pass an input at least as long.
    // Spans from MixBuffer are of equal length.
    for (size_t i = 0; i < output.size(); ++i) {
        // Each input sample is read before the same position is written, which is what lets the
        // two spans be one buffer.
        output[i] = NarrowFixed(WrappingMul(input[i], volume), q);
        volume = WrappingAdd(volume, ramp);
    }
}

} // namespace

void VolumeCommand::Dump(const Processor&, std::string& string) {
    string += "VolumeCommand";
    string += fmt::format("\n\tinput {:02X}", body.input_index);
    string += fmt::format("\n\toutput {:02X}", body.output_index);
    string += fmt::format("\n\tvolume {:.8f}", body.prev_volume_or_volume);
    string += "\n";
}

void VolumeCommand::Process(const Processor& processor) {
    const f32 volume = body.prev_volume_or_volume;
    // Scaling a buffer by 1 onto itself changes nothing. With different indexes the samples still
    // have to be moved, so the volume alone cannot decide this.
    if (body.input_index == body.output_index && volume == 1.0f) {
        return;
    }
    if (!IsSupportedPrecision(body.precision)) {
        LOG_ERROR(Service_Audio, "Invalid precision {}", body.precision);
        return;
    }
    const auto output = MixBuffer(processor, body.output_index);
    const auto input = MixBuffer(processor, body.input_index);
    if (output.empty() || input.empty()) {
        return;
    }
    // Equal indexes at this volume have already returned, so the two ranges are distinct, as
    // std::copy needs. The copy also keeps the samples exact, with no trip through fixed point.
    if (volume == 1.0f) {
        std::copy(input.begin(), input.end(), output.begin());
        return;
    }
    // A ramp of 0 keeps the volume fixed. Zero volume has no early return as in MixCommand,
    // because the output is overwritten here and must not keep its old samples.
    ScaleInto(output, input, VolumeToFixed(volume, body.precision), 0, body.precision);
}

void VolumeRampCommand::Dump(const Processor& processor, std::string& string) {
    const f32 ramp = (body.volume - body.prev_volume_or_volume) / static_cast<f32>(processor.sample_count);
    string += "VolumeRampCommand";
    string += fmt::format("\n\tinput {:02X}", body.input_index);
    string += fmt::format("\n\toutput {:02X}", body.output_index);
    string += fmt::format("\n\tvolume {:.8f}", body.volume);
    string += fmt::format("\n\tprev_volume {:.8f}", body.prev_volume_or_volume);
    string += fmt::format("\n\tramp {:.8f}", ramp);
    string += "\n";
}

// Starts at the previous volume and moves one step per sample, so the new volume itself is not
// reached within the buffer: from 0 to 1 over 4 samples the gains are 0, 0.25, 0.5 and 0.75.
void VolumeRampCommand::Process(const Processor& processor) {
    const f32 prev_volume = body.prev_volume_or_volume;
    const f32 ramp = (body.volume - prev_volume) / static_cast<f32>(processor.sample_count);
    if (body.input_index == body.output_index && prev_volume == 1.0f && ramp == 0.0f) {
        return;
    }
    if (!IsSupportedPrecision(body.precision)) {
        LOG_ERROR(Service_Audio, "Invalid precision {}", body.precision);
        return;
    }
    const auto output = MixBuffer(processor, body.output_index);
    const auto input = MixBuffer(processor, body.input_index);
    if (output.empty() || input.empty()) {
        return;
    }
    // Silence throughout, so the input's values do not matter, but the output still has to be
    // cleared of its old samples. A fade in from 0 has a ramp and goes on to ScaleInto.
    if (ramp == 0.0f && prev_volume == 0.0f) {
        std::fill(output.begin(), output.end(), 0);
        return;
    }
    if (ramp == 0.0f && prev_volume == 1.0f) {
        std::copy(input.begin(), input.end(), output.begin());
        return;
    }
    // A zero ramp skips the conversion, so the volume stays exactly constant over the buffer.
    const s64 fixed_ramp = ramp == 0.0f ? 0 : VolumeToFixed(ramp, body.precision);
    ScaleInto(output, input, VolumeToFixed(prev_volume, body.precision), fixed_ramp, body.precision);
}

} // namespace AudioCore::Renderer
