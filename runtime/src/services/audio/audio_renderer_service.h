// The audio renderer service "audren:u" and its sessions
// "audren:IAudioRenderer": the game opens up to two renderers, sends one
// update block per audio frame and waits on the renderer's system event;
// the system manager thread renders into the host stream.
#pragma once

#include <cstdint>
#include <memory>

#include "audio_core/renderer/system/renderer.h"
#include "ipc/service.h"
#include "kernel/kernel.h"
#include "services/audio/bridged_event.h"
#include "services/audio/voice_summary.h"

namespace AudioCore::Renderer {
class Manager;
}

namespace rt::audio {

// The process's one renderer manager, built on first use.
AudioCore::Renderer::Manager& RenderManager();

class AudioRendererManager final : public Service {
public:
    AudioRendererManager();

private:
    void OpenAudioRenderer(IpcContext& context);
};

class AudioRenderer final : public Service {
public:
    AudioRenderer(const AudioCore::AudioRendererParameterInternal& params,
                  std::shared_ptr<KTransferMemory> transfer_memory, uint64_t applet_resource_user_id,
                  int32_t session_id);
    // Finalizes the renderer, which gives the session id back.
    ~AudioRenderer() override;

    AudioCore::Renderer::System& GetSystem() { return renderer.GetSystem(); }

private:
    void RequestUpdate(IpcContext& context);

    int32_t session_id;
    VoiceSummary voices;
    std::shared_ptr<KTransferMemory> transfer_memory;
    BridgedEvent system_event;
    AudioCore::Renderer::Renderer renderer;
};

} // namespace rt::audio
