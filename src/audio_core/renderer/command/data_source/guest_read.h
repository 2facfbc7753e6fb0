// Reading game memory from the DSP: a range that is not mapped reads as
// nothing (the caller treats it as silence), logged once per list.
#pragma once

#include <cstddef>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

inline bool ReadGuest(const ADSP::AudioRenderer::CommandListProcessor& processor, u64 address, void* out,
                      std::size_t size) {
    if (processor.read_guest != nullptr && processor.read_guest(processor, address, out, size)) {
        return true;
    }
    if (!processor.reported_bad_memory) {
        processor.reported_bad_memory = true;
        LOG_ERROR(Service_Audio, "Game memory {:016X}+{:X} is not mapped, read as silence", address, size);
    }
    return false;
}

} // namespace AudioCore::Renderer
