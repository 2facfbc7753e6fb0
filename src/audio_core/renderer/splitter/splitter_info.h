// One splitter: an id, the value its record keeps, and its list of
// destinations, linked through the destinations' next references.
#pragma once

#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/splitter/splitter_destination_data.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class SplitterInfo {
public:
    explicit SplitterInfo(s32 id_) : id(id_) {}

    // Takes the record's kept value and sets the new-connection flag;
    // returns the record's size.
    u64 Update(const ZuntSplitterInfoHead& record);

    // The destination at that position of the list, or none.
    SplitterDestinationData* GetData(u32 position) const;

    s32 GetId() const { return id; }
    u32 GetDestinationCount() const { return destination_count; }
    void SetDestinationCount(u32 count) { destination_count = count; }
    bool HasNewConnection() const { return has_new_connection; }
    void ClearNewConnectionFlag() { has_new_connection = false; }
    void SetNewConnectionFlag() { has_new_connection = true; }
    SplitterDestinationData* GetDestinations() const { return destinations; }
    void SetDestinations(SplitterDestinationData* first) { destinations = first; }
    u32 GetKeptValue() const { return kept_value; }

    void UpdateInternalState();

    static void InitializeInfos(SplitterInfo* splitters, s32 count);

private:
    s32 id;
    u32 kept_value{};
    u32 destination_count{};
    bool has_new_connection{true};
    SplitterDestinationData* destinations{};
};

constexpr u64 SplitterInfoSize = 32;
static_assert(sizeof(SplitterInfo) <= SplitterInfoSize);

} // namespace AudioCore::Renderer
