// The circular-buffer sink: each input's frame as 16-bit samples into a
// ring in game memory, one block after another.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

constexpr u32 kMaxChannels = 6;
constexpr size_t kStagingSamples = 1440;

} // namespace

void CircularBufferSinkCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("CircularBufferSinkCommand\n\tinput_count {} ring size {:04X} ring pos {:04X}\n\tinputs: ",
                          body.input_count, body.size, body.pos);
    for (u32 i = 0; i < std::min(body.input_count, kMaxChannels); ++i) {
        string += fmt::format("{:02X}, ", body.inputs[i]);
    }
    string += "\n";
}

// The write position lives in the record and moves on after each input, so the blocks lie one
// behind another and the next run continues from there. An input without a mix buffer is skipped
// and takes no space in the ring.
void CircularBufferSinkCommand::Process(const Processor& processor) {
    std::array<s16, kStagingSamples> staging{};
    for (u32 i = 0; i < std::min(body.input_count, kMaxChannels); ++i) {
        const auto input = MixBuffer(processor, body.inputs[i]);
        if (input.empty()) {
            continue;
        }
        // A block stops at the ring's end.
        const u32 room = body.pos < body.size ? (body.size - body.pos) / 2 : 0;
        const size_t count = std::min<size_t>({input.size(), staging.size(), room});
        for (size_t j = 0; j < count; ++j) {
            staging[j] = static_cast<s16>(ClampToS16(input[j]));
        }
        const size_t bytes = count * sizeof(s16);
        if (bytes != 0 && (processor.write_guest == nullptr ||
                           !processor.write_guest(processor, body.address + body.pos, staging.data(), bytes))) {
            // A failed write is logged once per flag, and the position still moves on below.
            if (!processor.reported_bad_memory) {
                processor.reported_bad_memory = true;
                LOG_ERROR(Service_Audio, "Circular buffer sink ring {:016X}+{:X} is not mapped, not written",
                          body.address + body.pos, bytes);
            }
        }
        // The step is the full frame even when the block was cut, and reaching the end restarts at
        // 0. In a ring of 1920 bytes, four frames of 240 samples bring the position back to 0. The
        // 64-bit sum cannot overflow.
        const u64 next = u64{body.pos} + input.size() * sizeof(s16);
        body.pos = next >= body.size ? 0 : static_cast<u32>(next);
    }
}

} // namespace AudioCore::Renderer
