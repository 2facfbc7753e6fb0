// A voice's two biquad filters back to back in one command (in place, in
// series, always in floating point).
#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/effect/biquad_filter.h"
#include "audio_core/renderer/command/mix_buffer_access.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

// Runs up to two biquad filters over a mix buffer, each with its own state and coefficients. Both
// taps read input and write output, so the second filters the result of the first only when the
// two indices name the same buffer. Filter history stays in the states between commands, unless
// needs_init clears it before the tap runs.
void MultiTapBiquadFilterCommand::Dump(const ADSP::AudioRenderer::CommandListProcessor&, std::string& string) {
    string += fmt::format("MultiTapBiquadFilterCommand\n\tinput {:02X}\n\toutput {:02X}\n\tneeds_init ({}, {})\n",
                          body.input, body.output, body.needs_init[0] != 0, body.needs_init[1] != 0);
}

void MultiTapBiquadFilterCommand::Process(const ADSP::AudioRenderer::CommandListProcessor& processor) {
    // The limit is written back into the command, so the loop below cannot index past the second
    // tap.
    if (body.filter_tap_count > 2) {
        LOG_ERROR(Service_Audio, "Too many filter taps! {}", body.filter_tap_count);
        body.filter_tap_count = 2;
    }
    const auto input = MixBuffer(processor, body.input);
    const auto output = MixBuffer(processor, body.output);
    if (input.empty() || output.empty()) {
        return;
    }
    for (u32 t = 0; t < body.filter_tap_count; ++t) {
        // A tap with a null state is skipped; the other one still runs.
        auto* state = reinterpret_cast<BiquadFilterState*>(body.states[t]);
        if (state == nullptr) {
            continue;
        }
        if (body.needs_init[t]) {
            state->words = {};
        }
        if (body.has_float_coefficients) {
            ApplyBiquadFilterFloat2(output, input, body.parameters_float[t].b, body.parameters_float[t].a, *state,
                                    processor.sample_count);
        } else {
            ApplyBiquadFilterFloat(output, input, body.parameters[t].b, body.parameters[t].a, *state,
                                   processor.sample_count);
        }
    }
}

} // namespace AudioCore::Renderer
