// The renderer sessions' shared state: the two session ids, the work-buffer
// size query and the system manager.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "audio_core/common/audio_renderer_parameter.h"
#include "common/common_types.h"

namespace Core {
class System;
}

namespace AudioCore::Renderer {

class System;
class SystemManager;

class Manager {
public:
    static constexpr u32 MaxSessions = 2;

    explicit Manager(Core::System& core);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // 0xC0299 for a revision above the newest, else 0 with the size.
    u32 GetWorkBufferSize(const AudioRendererParameterInternal& params, u64& out_size) const;
    // A free session id, or -1 when both are taken.
    s32 GetSessionId();
    void ReleaseSessionId(s32 session_id);
    u32 GetSessionCount();

    bool AddSystem(System& system);
    bool RemoveSystem(System& system);
    void Stop();
    SystemManager& GetSystemManager() { return *system_manager; }

private:
    std::array<s32, MaxSessions> session_ids{0, 1};
    u32 session_count{};
    std::mutex session_lock;
    std::unique_ptr<SystemManager> system_manager;
};

} // namespace AudioCore::Renderer
