/*
 * Hands out session ids from a ring, keeps the open sessions by id and runs their buffer pass when
 * the audio manager calls back. The id ring, the session table and the link flag share one
 * recursive mutex, which the sessions lock as well.
 */
#include "audio_core/out/audio_out_manager.h"

#include <numeric>

#include "audio_core/audio_core.h"
#include "audio_core/errors.h"
#include "audio_core/out/audio_out.h"
#include "common/logging/log.h"
#include "core/core.h"

namespace AudioCore::AudioOut {

Manager::Manager(Core::System& system_) : system(system_) {
    std::iota(session_ids.begin(), session_ids.end(), 0);
}

Manager::~Manager() {
    // The audio manager's thread calls this manager back: it ends first.
    if (linked_to_manager) {
        // Called without the mutex, since the callback running on that thread takes it.
        system.AudioCore().Shutdown();
    }
    std::array<std::shared_ptr<Out>, kMaxSessions> open;
    {
        std::scoped_lock guard{mutex};
        open.swap(sessions);
    }
    // Destroyed here, outside the lock.
}

u32 Manager::AcquireSessionId(u64& session_id) {
    std::scoped_lock guard{mutex};
    if (num_free_sessions == 0) {
        LOG_ERROR(Service_Audio, "All 12 Audio Out sessions are in use, cannot create any more");
        return ResultOutOfSessions;
    }
    // Ids leave at next_session_id and return at free_session_id, both wrapping at 12. After 0, 1
    // and 2 are taken and 1 is released, slot 0 holds 1; the next calls give 3 to 11, and then 1
    // again.
    session_id = session_ids[next_session_id];
    next_session_id = (next_session_id + 1) % kMaxSessions;
    num_free_sessions--;
    return ResultSuccess;
}

void Manager::ReleaseSessionId(u64 session_id) {
    std::scoped_lock guard{mutex};
    LOG_DEBUG(Service_Audio, "Freeing AudioOut session {}", session_id);
    // Relies on one release per acquired id, so that the slot overwritten is one already handed
    // out.
    session_ids[free_session_id] = session_id;
    num_free_sessions++;
    free_session_id = (free_session_id + 1) % kMaxSessions;
    if (session_id < kMaxSessions) {
        sessions[session_id].reset();
        applet_resource_user_ids[session_id] = 0;
    }
}

u32 Manager::LinkToManager() {
    std::scoped_lock guard{mutex};
    if (!linked_to_manager) {
        system.AudioCore().GetAudioManager().SetOutManager([this] { BufferReleaseAndRegister(); });
        // Keeps a second call from registering the callback twice, and tells the destructor that
        // there is a thread to end.
        linked_to_manager = true;
    }
    return ResultSuccess;
}

void Manager::BufferReleaseAndRegister() {
    std::scoped_lock guard{mutex};
    for (const auto& session : sessions) {
        if (session != nullptr) {
            session->ReleaseAndRegisterBuffers();
        }
    }
}

void Manager::SetSession(u64 session_id, std::shared_ptr<Out> session, u64 applet_resource_user_id) {
    std::scoped_lock guard{mutex};
    if (session_id < kMaxSessions) {
        sessions[session_id] = std::move(session);
        applet_resource_user_ids[session_id] = applet_resource_user_id;
    }
}

} // namespace AudioCore::AudioOut
