/*
 * Puts each call on a session under the manager's lock and hands it to the session's System, which
 * does the work. All sessions of one manager share that lock, so calls on different sessions and
 * the manager's own buffer pass exclude one another. The mutex is recursive because calls nest:
 * the manager holds it while it walks the sessions, and each session takes it again.
 */
#include "audio_core/out/audio_out.h"

#include "audio_core/errors.h"
#include "audio_core/out/audio_out_manager.h"

namespace AudioCore::AudioOut {

Out::Out(Core::System& system_, Manager& manager_, Kernel::KEvent event, u64 session_id)
    : manager(manager_), parent_mutex(manager_.GetLock()), system(system_, std::move(event), session_id) {}

void Out::Free() {
    std::scoped_lock guard{parent_mutex};
    // The manager also drops its shared_ptr to this session in this call. Unless the caller holds
    // another reference the object ends here, so no member may be used afterwards.
    manager.ReleaseSessionId(system.GetSessionId());
}

State Out::GetState() {
    std::scoped_lock guard{parent_mutex};
    return system.GetState();
}

u32 Out::StartSystem() {
    std::scoped_lock guard{parent_mutex};
    return system.Start();
}

void Out::StartSession() {
    std::scoped_lock guard{parent_mutex};
    system.StartSession();
}

u32 Out::StopSystem() {
    std::scoped_lock guard{parent_mutex};
    return system.Stop();
}

u32 Out::AppendBuffer(const AudioOutBuffer& buffer, u64 tag) {
    std::scoped_lock guard{parent_mutex};
    return system.AppendBuffer(buffer, tag) ? ResultSuccess : ResultBufferCountReached;
}

void Out::ReleaseAndRegisterBuffers() {
    std::scoped_lock guard{parent_mutex};
    // State is tested under the same lock as the work, so no StopSystem can slip in between.
    // Played buffers are released before waiting ones are registered.
    if (system.GetState() == State::Started) {
        system.ReleaseBuffers();
        system.RegisterBuffers();
    }
}

bool Out::FlushAudioOutBuffers() {
    std::scoped_lock guard{parent_mutex};
    return system.FlushAudioOutBuffers();
}

u32 Out::GetReleasedBuffers(std::span<u64> tags) {
    std::scoped_lock guard{parent_mutex};
    return system.GetReleasedBuffers(tags);
}

bool Out::ContainsAudioBuffer(u64 tag) {
    std::scoped_lock guard{parent_mutex};
    return system.ContainsAudioBuffer(tag);
}

u32 Out::GetBufferCount() {
    std::scoped_lock guard{parent_mutex};
    return system.GetBufferCount();
}

u64 Out::GetPlayedSampleCount() {
    std::scoped_lock guard{parent_mutex};
    return system.GetPlayedSampleCount();
}

f32 Out::GetVolume() {
    std::scoped_lock guard{parent_mutex};
    return system.GetVolume();
}

void Out::SetVolume(f32 volume) {
    std::scoped_lock guard{parent_mutex};
    system.SetVolume(volume);
}

} // namespace AudioCore::AudioOut
