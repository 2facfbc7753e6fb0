// One renderer session as the audren:u service sees it: a renderer system,
// registered with the system manager unless the game drives it itself.
#pragma once

#include <span>

#include "audio_core/renderer/system/system.h"

namespace AudioCore::Renderer {

class Manager;

class Renderer {
public:
    Renderer(Core::System& core, Manager& manager, Kernel::KEvent system_event);

    u32 Initialize(const AudioRendererParameterInternal& params, u64 transfer_memory, u64 transfer_memory_size,
                   Kernel::KProcess* process, u64 applet_resource_user_id, s32 session_id);
    void Finalize();
    void Start() { system.Start(); }
    void Stop() { system.Stop(); }
    System& GetSystem() { return system; }
    u32 RequestUpdate(std::span<const u8> input, std::span<u8> performance, std::span<u8> output) {
        return system.Update(input, performance, output);
    }

private:
    Manager& manager;
    bool initialized{};
    bool system_registered{};
    System system;
};

} // namespace AudioCore::Renderer
