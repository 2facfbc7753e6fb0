/*
 * Turns a mix buffer index into its slice of the shared sample storage, or into an empty span that
 * tells the commands to skip the work.
 */
#include "audio_core/renderer/command/mix_buffer_access.h"

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

std::span<s32> MixBuffer(const ADSP::AudioRenderer::CommandListProcessor& processor, s64 index) {
    const u64 count = processor.sample_count;
    // The storage is checked besides the count: at 160 samples each, index 2 needs 480 in all.
    if (index < 0 || static_cast<u64>(index) >= processor.buffer_count ||
        (static_cast<u64>(index) + 1) * count > processor.mix_buffers.size()) {
        // The flag sits in the processor, so repeated bad indexes log once while it is set.
        if (!processor.reported_bad_index) {
            processor.reported_bad_index = true;
            LOG_ERROR(Service_Audio, "Mix buffer index {} outside the list's {} buffers, skipped", index,
                      processor.buffer_count);
        }
        return {};
    }
    return processor.mix_buffers.subspan(static_cast<size_t>(index) * count, count);
}

} // namespace AudioCore::Renderer
