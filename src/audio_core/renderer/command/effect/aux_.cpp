// The aux effect: a channel out to the game's send ring and back from its
// return ring.
#include <algorithm>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/aux_buffer.h"
#include "audio_core/renderer/command/mix_buffer_access.h"

namespace AudioCore::Renderer {

void AuxCommand::Dump(const ADSP::AudioRenderer::CommandListProcessor&, std::string& string) {
    string += fmt::format("AuxCommand\n\tenabled {} input {:02X} output {:02X}\n", body.effect_enabled != 0,
                          body.input, body.output);
}

void AuxCommand::Process(const ADSP::AudioRenderer::CommandListProcessor& processor) {
    const auto input = MixBuffer(processor, body.input);
    const auto output = MixBuffer(processor, body.output);
    // While the effect is off, both ring headers are reset on each run, so the rings start from
    // offset 0 when it is turned on again. The sound passes straight through, and no copy is
    // needed if input and output are the same mix buffer.
    if (!body.effect_enabled) {
        ResetAuxBufferDsp(processor, body.send_buffer_info);
        ResetAuxBufferDsp(processor, body.return_buffer_info);
        if (body.input != body.output && !input.empty() && !output.empty()) {
            std::copy(input.begin(), input.end(), output.begin());
        }
        return;
    }
    // Sending must come before the return is read: when both indices name the same mix buffer, the
    // read overwrites the samples that are to be sent.
    if (!input.empty()) {
        WriteAuxBufferDsp(processor, body.send_buffer_info, body.send_buffer, body.count_max, input,
                          body.write_offset, body.update_count);
    }
    if (!output.empty()) {
        const u32 read = ReadAuxBufferDsp(processor, body.return_buffer_info, body.return_buffer, body.count_max,
                                          output, body.write_offset, body.update_count);
        // The read yields either the full frame or 0, so this clears nothing or the whole output.
        // A failed return is therefore heard as silence.
        std::fill(output.begin() + read, output.end(), 0);
    }
}

} // namespace AudioCore::Renderer
