/*
 * Ties a renderer system to the manager. In mode 0 the system is registered before its own set-up
 * runs; teardown finalises the system, unregisters it and then gives its session id back.
 */
#include "audio_core/renderer/system/renderer.h"

#include "audio_core/errors.h"
#include "audio_core/renderer/system/manager.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

Renderer::Renderer(Core::System& core, Manager& manager_, Kernel::KEvent system_event)
    : manager(manager_), system(core, std::move(system_event)) {}

u32 Renderer::Initialize(const AudioRendererParameterInternal& params, u64 transfer_memory,
                         u64 transfer_memory_size, Kernel::KProcess* process, u64 applet_resource_user_id,
                         s32 session_id) {
    if (params.execution_mode == 0) {
        if (!manager.AddSystem(system)) {
            LOG_ERROR(Service_Audio, "Both Audio Render sessions are in use, cannot create any more");
            return ResultOutOfSessions;
        }
        // Kept even if the set-up below fails, so that Finalize still takes the system off the
        // manager's list.
        system_registered = true;
    }
    initialized = true;
    return system.Initialize(params, transfer_memory, transfer_memory_size, process, applet_resource_user_id,
                             session_id);
}

void Renderer::Finalize() {
    const s32 session_id = system.GetSessionId();
    // This may wait for the manager thread to visit the system once more, so it has to run while
    // the system is still registered.
    system.Finalize();
    if (system_registered) {
        manager.RemoveSystem(system);
        system_registered = false;
    }
    manager.ReleaseSessionId(session_id);
}

} // namespace AudioCore::Renderer
