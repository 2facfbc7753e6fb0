// Scopes that time a stretch of generated commands as one performance entry:
// a start record when the scope opens and a stop record with the same entry
// when it closes, only when the performance manager hands out an entry (and,
// for a detail, only for the manager's detail target).
#pragma once

#include "audio_core/renderer/performance/performance_records.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class CommandGenerator;

class EntryAspect {
public:
    EntryAspect(CommandGenerator& generator, PerformanceEntryType type, s32 node_id);
    ~EntryAspect();
    EntryAspect(const EntryAspect&) = delete;
    EntryAspect& operator=(const EntryAspect&) = delete;

private:
    CommandGenerator& generator;
    PerformanceEntryAddresses performance_entry_address{};
    bool initialized{};
    s32 node_id;
};

class DetailAspect {
public:
    DetailAspect(CommandGenerator& generator, PerformanceEntryType entry_type, s32 node_id,
                 PerformanceDetailType detail_type);
    ~DetailAspect();
    DetailAspect(const DetailAspect&) = delete;
    DetailAspect& operator=(const DetailAspect&) = delete;

private:
    CommandGenerator& generator;
    PerformanceEntryAddresses performance_entry_address{};
    bool initialized{};
    s32 node_id;
};

} // namespace AudioCore::Renderer
