/*
 * Hands out renderer session ids and passes system registration on to the system manager. The id
 * array works as a stack: slots from session_count upward hold the free ids, so taking one blanks
 * its slot and moves the count up, and releasing moves it down again. One mutex guards the array
 * and the count together.
 */
#include "audio_core/renderer/system/manager.h"

#include "audio_core/errors.h"
#include "audio_core/renderer/behavior/feature_support.h"
#include "audio_core/renderer/system/system.h"
#include "audio_core/renderer/system/system_manager.h"

namespace AudioCore::Renderer {

Manager::Manager(Core::System& core_) : system_manager(std::make_unique<SystemManager>(core_)) {}

Manager::~Manager() {
    Stop();
}

u32 Manager::GetWorkBufferSize(const AudioRendererParameterInternal& params, u64& out_size) const {
    if (RevisionNumber(params.revision) > CurrentRevision) {
        return ResultInvalidRevision;
    }
    out_size = System::GetWorkBufferSize(params);
    return ResultSuccess;
}

s32 Manager::GetSessionId() {
    std::scoped_lock guard{session_lock};
    // With both ids taken there is no slot to read.
    if (session_count >= MaxSessions) {
        return -1;
    }
    const s32 session_id = session_ids[session_count];
    if (session_id == -1) {
        return -1;
    }
    session_ids[session_count] = -1;
    ++session_count;
    return session_id;
}

void Manager::ReleaseSessionId(s32 session_id) {
    std::scoped_lock guard{session_lock};
    if (session_count == 0) {
        return;
    }
    --session_count;
    // The id goes into the slot just vacated, whichever it was: with 0 and 1 both out, releasing 0
    // puts it in slot 1, and the next session gets 0 again.
    session_ids[session_count] = session_id;
}

u32 Manager::GetSessionCount() {
    std::scoped_lock guard{session_lock};
    return session_count;
}

bool Manager::AddSystem(System& system) {
    return system_manager->Add(system);
}

bool Manager::RemoveSystem(System& system) {
    return system_manager->Remove(system);
}

void Manager::Stop() {
    system_manager->Stop();
}

} // namespace AudioCore::Renderer
