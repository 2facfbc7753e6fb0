/*
 * Brackets the commands generated during an object's lifetime with two records: the constructor
 * issues the start and the destructor the stop. Both carry the entry address obtained from the
 * performance manager, and the initialized flag ties them together, so a scope that got no entry
 * issues neither record.
 */
#include "audio_core/renderer/command/performance_aspects.h"

#include "audio_core/renderer/command/command_generator.h"
#include "audio_core/renderer/performance/performance_manager.h"

namespace AudioCore::Renderer {

EntryAspect::EntryAspect(CommandGenerator& generator_, PerformanceEntryType type, s32 node_id_)
    : generator(generator_), node_id(node_id_) {
    PerformanceManager* manager = generator.GetPerformanceManager();
    if (manager != nullptr && manager->IsInitialized() &&
        manager->GetNextEntry(performance_entry_address, type, node_id)) {
        generator.GeneratePerformanceCommand(node_id, PerformanceState::Start, performance_entry_address);
        initialized = true;
    }
}

EntryAspect::~EntryAspect() {
    // The generator is held by reference and used here, so it must outlive the scope. Nested
    // scopes close in reverse order, which nests their stop records too.
    if (initialized) {
        generator.GeneratePerformanceCommand(node_id, PerformanceState::Stop, performance_entry_address);
    }
}

DetailAspect::DetailAspect(CommandGenerator& generator_, PerformanceEntryType entry_type, s32 node_id_,
                           PerformanceDetailType detail_type)
    : generator(generator_), node_id(node_id_) {
    PerformanceManager* manager = generator.GetPerformanceManager();
    // The target test comes before GetNextEntry, so a node that is not the detail target never
    // asks for an entry.
    if (manager != nullptr && manager->IsInitialized() && manager->IsDetailTarget(static_cast<u32>(node_id)) &&
        manager->GetNextEntry(performance_entry_address, detail_type, entry_type, node_id)) {
        generator.GeneratePerformanceCommand(node_id, PerformanceState::Start, performance_entry_address);
        initialized = true;
    }
}

DetailAspect::~DetailAspect() {
    if (initialized) {
        generator.GeneratePerformanceCommand(node_id, PerformanceState::Stop, performance_entry_address);
    }
}

} // namespace AudioCore::Renderer
