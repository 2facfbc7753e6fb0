// The capture effect: a channel copied into a ring that the game reads.
#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/aux_buffer.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

void CaptureCommand::Dump(const ADSP::AudioRenderer::CommandListProcessor&, std::string& string) {
    string += fmt::format("CaptureCommand\n\tenabled {} input {:02X} output {:02X}", body.effect_enabled != 0,
                          body.input, body.output);
}

void CaptureCommand::Process(const ADSP::AudioRenderer::CommandListProcessor& processor) {
    // An enabled effect appends its input to the ring; a disabled one clears the header instead.
    // When the input index gives no buffer, neither the ring nor the header is touched.
    if (body.effect_enabled) {
        const auto input = MixBuffer(processor, body.input);
        if (!input.empty()) {
            WriteCaptureBufferDsp(processor, body.send_buffer_info, body.send_buffer, body.count_max, input,
                                  body.write_offset, body.update_count);
        }
        return;
    }
    if (body.send_buffer_info == 0) {
        LOG_ERROR(Service_Audio, "Aux info is 0!");
        return;
    }
    // The game half's read and write offsets (0, 4) and total count (12).
    const u32 zeros[2]{};
    // Two writes rather than one of 16 bytes, so that the lost count at offset 8 keeps its value.
    // The second is tried only when the first succeeds, so the offsets may be cleared while the
    // total is not.
    if (processor.write_guest == nullptr || !processor.write_guest(processor, body.send_buffer_info, zeros, 8) ||
        !processor.write_guest(processor, body.send_buffer_info + 12, zeros, 4)) {
        // The flag lives in the processor, so a bad address that comes back with each command is
        // logged once and not again while the flag stays set.
        if (!processor.reported_bad_memory) {
            processor.reported_bad_memory = true;
            LOG_ERROR(Service_Audio, "Capture header {:016X} is not mapped, not written", body.send_buffer_info);
        }
    }
}

} // namespace AudioCore::Renderer
