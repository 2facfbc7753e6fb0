/*
 * Holds one destination's volumes, with the previous ones kept so that a change can be ramped.
 * Update takes in a record's new volumes, and UpdateInternalState later copies them to the
 * previous ones, though only for a destination that is in use and was marked beforehand.
 */
#include "audio_core/renderer/splitter/splitter_destination_data.h"

#include <algorithm>

#include "common/logging/log.h"

namespace AudioCore::Renderer {

void SplitterDestinationData::Update(const InParameter& record) {
    if (record.id != id || record.magic != ZUNT_SPLITTER_DATA_MAGIC) {
        return;
    }
    mix_id = record.mix_id;
    std::copy_n(record.mix_volumes, MaxMixBuffers, mix_volumes.begin());
    const bool record_in_use = record.in_use != 0;
    if (!in_use && record_in_use) {
        // The first frame starts at the new volumes instead of ramping from 0.
        prev_mix_volumes = mix_volumes;
        // Previous and current volumes already agree here, so a pending mark has nothing left to
        // do.
        need_update = false;
    }
    in_use = record_in_use;
}

f32 SplitterDestinationData::GetMixVolume(u32 index) const {
    if (index >= MaxMixBuffers) {
        LOG_ERROR(Service_Audio, "SplitterDestinationData::GetMixVolume Invalid index {}", index);
        return 0.0f;
    }
    return mix_volumes[index];
}

f32 SplitterDestinationData::GetMixVolumePrev(u32 index) const {
    if (index >= MaxMixBuffers) {
        LOG_ERROR(Service_Audio, "SplitterDestinationData::GetMixVolumePrev Invalid index {}", index);
        return 0.0f;
    }
    return prev_mix_volumes[index];
}

void SplitterDestinationData::ClearMixVolume() {
    mix_volumes.fill(0.0f);
    prev_mix_volumes.fill(0.0f);
}

void SplitterDestinationData::UpdateInternalState() {
    if (in_use && need_update) {
        prev_mix_volumes = mix_volumes;
    }
    // The mark is dropped even for a destination not in use, so it does not carry over to a later
    // call.
    need_update = false;
}

} // namespace AudioCore::Renderer
