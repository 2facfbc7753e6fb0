// The audio-out service "audout:u" and its sessions "audout:IAudioOut": the
// game plays its own PCM buffers through audio-out sessions of the audio
// core, without the renderer.
#pragma once

#include <cstdint>
#include <memory>

#include "audio_core/out/audio_out.h"
#include "ipc/service.h"
#include "services/audio/bridged_event.h"

namespace AudioCore::AudioOut {
class Manager;
}

namespace rt::audio {

// The process's one audio-out manager, built on first use.
AudioCore::AudioOut::Manager& OutManager();

class AudioOutManager final : public Service {
public:
    AudioOutManager();

private:
    void ListAudioOuts(IpcContext& context);
    void OpenAudioOut(IpcContext& context);
};

class AudioOut final : public Service {
public:
    explicit AudioOut(uint64_t session_id);
    // Gives the session id back to the manager.
    ~AudioOut() override;

    AudioCore::AudioOut::Out& GetOut() { return *session; }
    std::shared_ptr<AudioCore::AudioOut::Out> GetOutShared() const { return session; }
    const BridgedEvent& GetBufferEvent() const { return buffer_event; }

private:
    void AppendAudioOutBuffer(IpcContext& context);
    void GetReleasedAudioOutBuffers(IpcContext& context);

    BridgedEvent buffer_event;
    std::shared_ptr<AudioCore::AudioOut::Out> session;
};

} // namespace rt::audio
