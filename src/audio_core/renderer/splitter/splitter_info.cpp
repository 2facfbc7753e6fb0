/*
 * Walks and resets a splitter's destination list, which is chained through the destinations
 * themselves and ends at null.
 */
#include "audio_core/renderer/splitter/splitter_info.h"

namespace AudioCore::Renderer {

u64 SplitterInfo::Update(const ZuntSplitterInfoHead& record) {
    kept_value = record.kept_value;
    has_new_connection = true;
    // The size depends on the number of ids listed, so that UpdateInfo steps over them to the next
    // record.
    return ZUNT_SPLITTER_INFO_SIZE(record.destination_count);
}

SplitterDestinationData* SplitterInfo::GetData(u32 position) const {
    SplitterDestinationData* destination = destinations;
    for (u32 i = 0; i < position && destination != nullptr; ++i) {
        destination = destination->GetNext();
    }
    return destination;
}

void SplitterInfo::UpdateInternalState() {
    for (auto* destination = destinations; destination != nullptr; destination = destination->GetNext()) {
        destination->UpdateInternalState();
    }
}

// Works on constructed splitters: ids and kept values stay, and the destinations' own links are
// not touched.
void SplitterInfo::InitializeInfos(SplitterInfo* splitters, s32 count) {
    for (s32 i = 0; i < count; ++i) {
        splitters[i].destinations = nullptr;
        splitters[i].destination_count = 0;
        splitters[i].has_new_connection = true;
    }
}

} // namespace AudioCore::Renderer
