// The audio-out manager: the twelve session ids, the open sessions and the
// link to the audio manager, whose thread calls BufferReleaseAndRegister on
// every device-session tick.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "common/common_types.h"

namespace Core {
class System;
}

namespace AudioCore::AudioOut {

class Out;

class Manager {
public:
    static constexpr u32 kMaxSessions = 12;

    explicit Manager(Core::System& system);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // 0 with the next free id, or 0xA99 when all twelve are in use.
    u32 AcquireSessionId(u64& session_id);
    void ReleaseSessionId(u64 session_id);
    // Registers BufferReleaseAndRegister with the audio manager, once.
    u32 LinkToManager();
    // Releases played buffers and registers new ones in every open session.
    void BufferReleaseAndRegister();
    // Keeps an opened session and its applet resource user id under its id.
    void SetSession(u64 session_id, std::shared_ptr<Out> session, u64 applet_resource_user_id);
    std::recursive_mutex& GetLock() { return mutex; }

private:
    Core::System& system;
    std::array<u64, kMaxSessions> session_ids{};
    std::array<u64, kMaxSessions> applet_resource_user_ids{};
    std::array<std::shared_ptr<Out>, kMaxSessions> sessions{};
    u64 num_free_sessions = kMaxSessions;
    u64 next_session_id = 0;
    u64 free_session_id = 0;
    bool linked_to_manager = false;
    std::recursive_mutex mutex;
};

} // namespace AudioCore::AudioOut
