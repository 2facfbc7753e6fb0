// The audio device of a renderer session: the device name lists (the USB
// output appears from revision 4 on) and the device volume of the output
// sink.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "audio_core/audio_core.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class AudioDevice {
public:
    // A NUL-terminated name padded with zeros.
    struct AudioDeviceName {
        std::array<char, 256> name{};
        AudioDeviceName() = default;
        explicit AudioDeviceName(std::string_view text);
    };
    static_assert(sizeof(AudioDeviceName) == 256);

    AudioDevice(Sink::Sink& output_sink, u64 applet_resource_user_id, u32 user_revision);
    AudioDevice(AudioCore& core, u64 applet_resource_user_id, u32 user_revision)
        : AudioDevice(core.GetOutputSink(), applet_resource_user_id, user_revision) {}

    // Copies as many names as fit, in table order, and returns their count.
    u32 ListAudioDeviceName(std::span<AudioDeviceName> names) const;
    u32 ListAudioOutputDeviceName(std::span<AudioDeviceName> names) const;

    void SetDeviceVolumes(f32 volume);
    // The name is not used: there is one output device.
    f32 GetDeviceVolume(std::string_view name) const;

    u64 GetAppletResourceUserId() const { return applet_resource_user_id; }

private:
    Sink::Sink& output_sink;
    const u64 applet_resource_user_id;
    const u32 user_revision;
};

} // namespace AudioCore::Renderer
