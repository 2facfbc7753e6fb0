// Mixing a buffer into another, fixed and ramped, single and grouped.
#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix/mix_ramp.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Picks the compiled variant for a precision known only at run time. Anything but 15 lands in the
// 23-bit one, so callers must check IsSupportedPrecision first.
s32 RampMix(u8 precision, std::span<s32> output, std::span<const s32> input, f32 volume, f32 ramp, u32 count) {
    return precision == 15 ? ApplyMixRamp<15>(output, input, volume, ramp, count)
                           : ApplyMixRamp<23>(output, input, volume, ramp, count);
}

// The volume step per sample: from 0.2 to 1.0 over 160 samples it is 0.005. The sample count must
// not be zero.
f32 RampOver(f32 volume, f32 prev_volume, u32 sample_count) {
    return (volume - prev_volume) / static_cast<f32>(sample_count);
}

} // namespace

void MixCommand::Dump(const Processor&, std::string& string) {
    string += "MixCommand";
    string += fmt::format("\n\tinput {:02X}", body.input_index);
    string += fmt::format("\n\toutput {:02X}", body.output_index);
    string += fmt::format("\n\tvolume {:.8f}", body.prev_volume_or_volume);
    string += "\n";
}

void MixCommand::Process(const Processor& processor) {
    const f32 volume = body.prev_volume_or_volume;
    // A mix only adds to its output, so at zero volume there is nothing to do and the output stays
    // as it is.
    if (volume == 0.0f) {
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
    const u32 q = body.precision;
    // The volume holds for the whole buffer, so it is converted once, outside the loop.
    const s64 fixed_volume = VolumeToFixed(volume, q);
    // The output's size bounds the input too, since MixBuffer gives every non-empty span the same
    // length.
    for (size_t i = 0; i < output.size(); ++i) {
        // The output sample is widened to 64 bits and then shifted up to the scale of the product,
        // so the two add in one fixed-point format and are narrowed once. Shifting it as s32 would
        // lose its high bits.
        output[i] = NarrowFixed(WrappingAdd(s64{output[i]} << q, WrappingMul(input[i], fixed_volume)), q);
    }
}

void MixRampCommand::Dump(const Processor& processor, std::string& string) {
    string += "MixRampCommand";
    string += fmt::format("\n\tinput {:02X}", body.input_index);
    string += fmt::format("\n\toutput {:02X}", body.output_index);
    string += fmt::format("\n\tvolume {:.8f}", body.volume);
    string += fmt::format("\n\tprev_volume {:.8f}", body.prev_volume);
    string += fmt::format("\n\tramp {:.8f}", RampOver(body.volume, body.prev_volume, processor.sample_count));
    string += "\n";
}

// Mixes while the volume moves from prev_volume towards volume, and keeps the last contribution
// through the pointer in the record. That value is the input's own share, not the mixed output
// sample.
void MixRampCommand::Process(const Processor& processor) {
    auto* last_sample = reinterpret_cast<s32*>(body.previous_sample);
    const f32 ramp = RampOver(body.volume, body.prev_volume, processor.sample_count);
    // Both tests are needed. A fade in from 0 to 1 also starts at zero but has a ramp, and must be
    // mixed. Only a voice that is silent and stays so is skipped, and its last sample becomes 0.
    if (body.prev_volume == 0.0f && ramp == 0.0f) {
        *last_sample = 0;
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
    *last_sample = RampMix(body.precision, output, input, body.prev_volume, ramp, processor.sample_count);
}

void MixRampGroupedCommand::Dump(const Processor& processor, std::string& string) {
    string += "MixRampGroupedCommand";
    // Bounded as in Process, so the dump lists the same entries that are mixed.
    const u32 count = std::min<u32>(static_cast<u32>(body.buffer_count), 24);
    for (u32 i = 0; i < count; ++i) {
        string += fmt::format("\n\t{}", i);
        string += fmt::format("\n\t\tinput {:02X}", body.inputs[i]);
        string += fmt::format("\n\t\toutput {:02X}", body.outputs[i]);
        string += fmt::format("\n\t\tvolume {:.8f}", body.volumes[i]);
        string += fmt::format("\n\t\tprev_volume {:.8f}", body.prev_volumes[i]);
        string += fmt::format("\n\t\tramp {:.8f}",
                              RampOver(body.volumes[i], body.prev_volumes[i], processor.sample_count));
        string += "\n";
    }
}

// Runs up to 24 ramped mixes in order, each with its own buffers, volumes and last sample. Entries
// may share an output, as every one adds to it, and an entry whose input is an earlier entry's
// output reads the mixed result.
void MixRampGroupedCommand::Process(const Processor& processor) {
    auto* last_samples = reinterpret_cast<s32*>(body.previous_samples);
    const u32 count = std::min<u32>(static_cast<u32>(body.buffer_count), 24);
    for (u32 i = 0; i < count; ++i) {
        const f32 prev_volume = body.prev_volumes[i];
        const f32 ramp = RampOver(body.volumes[i], prev_volume, processor.sample_count);
        // A silent entry is passed over with continue, not return, so that the entries after it
        // are still mixed.
        if (prev_volume == 0.0f && ramp == 0.0f) {
            last_samples[i] = 0;
            continue;
        }
        if (!IsSupportedPrecision(body.precision)) {
            LOG_ERROR(Service_Audio, "Invalid precision {}", body.precision);
            last_samples[i] = 0;
            continue;
        }
        const auto output = MixBuffer(processor, body.outputs[i]);
        const auto input = MixBuffer(processor, body.inputs[i]);
        if (output.empty() || input.empty()) {
            continue;
        }
        // The ramp starts from the previous volume, not the new one, so that the gain joins up
        // with where it stood before.
        last_samples[i] = RampMix(body.precision, output, input, prev_volume, ramp, processor.sample_count);
    }
}

} // namespace AudioCore::Renderer
