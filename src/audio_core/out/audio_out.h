// One audio-out session as the service sees it: every call runs under the
// audio-out manager's lock and forwards to the session's system.
#pragma once

#include <mutex>
#include <span>

#include "audio_core/out/audio_out_system.h"

namespace AudioCore::AudioOut {

class Manager;

class Out {
public:
    Out(Core::System& system, Manager& manager, Kernel::KEvent event, u64 session_id);
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    // Gives the session id back to the manager.
    void Free();
    System& GetSystem() { return system; }
    State GetState();
    u32 StartSystem();
    void StartSession();
    u32 StopSystem();
    // 0, or 0x1099 with 32 records in the ring.
    u32 AppendBuffer(const AudioOutBuffer& buffer, u64 tag);
    void ReleaseAndRegisterBuffers();
    bool FlushAudioOutBuffers();
    u32 GetReleasedBuffers(std::span<u64> tags);
    bool ContainsAudioBuffer(u64 tag);
    u32 GetBufferCount();
    u64 GetPlayedSampleCount();
    f32 GetVolume();
    void SetVolume(f32 volume);

private:
    Manager& manager;
    std::recursive_mutex& parent_mutex;
    System system;
};

} // namespace AudioCore::AudioOut
