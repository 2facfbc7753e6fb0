// The device sink: one 5 ms block of interleaved 16-bit samples a frame to
// the host stream.
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

constexpr u32 kFramesPerBlock = 240;
constexpr u32 kMaxChannels = 6;

u32 InputCount(const DeviceSinkBody& body) {
    return std::min(body.input_count, kMaxChannels);
}

} // namespace

void DeviceSinkCommand::Dump(const Processor&, std::string& string) {
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read within its limits.
    const std::string_view name(body.name.data(), strnlen(body.name.data(), body.name.size()));
    string += fmt::format("DeviceSinkCommand\n\t{} session {} input_count {}\n\tinputs: ", name, body.session_id,
                          body.input_count);
    for (u32 i = 0; i < InputCount(body); ++i) {
        string += fmt::format("{:02X}, ", body.inputs[i]);
    }
    string += "\n";
}

void DeviceSinkCommand::Process(const Processor& processor) {
    if (processor.append_sink_block == nullptr) {
        return;
    }
    const u32 channels = InputCount(body);
    const auto* samples = reinterpret_cast<const s32*>(body.sample_buffer);
    // Starts as silence, so an input skipped below leaves zeros in its channel while the other
    // channels keep their places.
    std::array<s16, kFramesPerBlock * kMaxChannels> block{};
    for (u32 i = 0; i < channels; ++i) {
        const s16 index = body.inputs[i];
        // A slot outside the sample buffer stays silent.
        if (index < 0 || (u64(index) + 1) * kFramesPerBlock > body.sample_count || samples == nullptr) {
            if (!processor.reported_bad_index) {
                processor.reported_bad_index = true;
                LOG_ERROR(Service_Audio, "Device sink input {} outside its {} samples, silent", index,
                          body.sample_count);
            }
            continue;
        }
        for (u32 j = 0; j < kFramesPerBlock; ++j) {
            // The stride is the actual channel count, not the maximum: in stereo, frame 3 of
            // channel 1 goes to position 7.
            block[j * channels + i] = static_cast<s16>(ClampToS16(samples[index * kFramesPerBlock + j]));
        }
    }
    // Only the filled front part of the block is handed over. It is a local array, so the span is
    // valid only until this function returns.
    processor.append_sink_block(processor, std::span<s16>(block.data(), size_t{channels} * kFramesPerBlock),
                                channels);
}

} // namespace AudioCore::Renderer
