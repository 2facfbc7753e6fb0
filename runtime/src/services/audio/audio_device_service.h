// The audio-device sessions "audren:IAudioDevice" of the renderer service:
// the device names, the output volume and the device event.
#pragma once

#include <cstdint>
#include <memory>

#include "audio_core/renderer/device/audio_device.h"
#include "ipc/service.h"
#include "kernel/kernel.h"

namespace rt::audio {

class AudioDevice final : public Service {
public:
    AudioDevice(uint64_t applet_resource_user_id, uint32_t revision);

private:
    // Lists into output buffer 0 (output devices only with output_only).
    void ListNames(IpcContext& context, bool output_only);
    void SetOutputVolume(IpcContext& context);
    void GetOutputVolume(IpcContext& context);
    void GetActiveName(IpcContext& context);

    AudioCore::Renderer::AudioDevice device;
    std::shared_ptr<KEvent> event;
};

} // namespace rt::audio
