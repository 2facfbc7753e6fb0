// One audio-out session's parameters, state and ring of buffer records. It
// feeds registered buffers to its device session, which moves the samples
// to a host sink stream.
#pragma once

#include <string>
#include <string_view>

#include "audio_core/device/audio_buffers.h"
#include "audio_core/device/device_session.h"
#include "common/common_types.h"
#include "core/hle/kernel/k_event.h"

namespace Core {
class System;
}
namespace Kernel {
class KProcess;
}

namespace AudioCore::AudioOut {

// The game's buffer record, 40 bytes.
struct AudioOutBuffer {
    u64 next;
    u64 samples; // guest address
    u64 capacity;
    u64 size; // bytes
    u64 offset;
};
static_assert(sizeof(AudioOutBuffer) == 40);

struct AudioOutParameter {
    u32 sample_rate;
    u16 channel_count;
    u16 reserved;
};
static_assert(sizeof(AudioOutParameter) == 8);

enum class State : u32 {
    Started = 0,
    Stopped = 1,
};

class System {
public:
    static constexpr u32 kSampleRate = 48000;
    static constexpr u8 kSampleFormatPcmInt16 = 2;

    System(Core::System& system, Kernel::KEvent buffer_event, u64 session_id);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    static std::string_view GetDefaultOutputDeviceName() { return "DeviceOut"; }
    // 0, or 0x299 (name), 0x699 (sample rate), 0x1499 (channel count).
    static u32 IsConfigValid(std::string_view device_name, const AudioOutParameter& params);
    u32 Initialize(std::string_view device_name, const AudioOutParameter& params, Kernel::KProcess* process,
                   u64 applet_resource_user_id);

    u32 Start();
    u32 Stop();
    void Finalize();
    void StartSession();
    // False with 32 records in the ring.
    bool AppendBuffer(const AudioOutBuffer& buffer, u64 tag);
    void RegisterBuffers();
    void ReleaseBuffers();
    u32 GetReleasedBuffers(std::span<u64> tags);
    bool FlushAudioOutBuffers();
    bool ContainsAudioBuffer(u64 tag);
    u32 GetBufferCount();
    u64 GetPlayedSampleCount() const { return session.GetPlayedSampleCount(); }

    State GetState();
    const std::string& GetName() const { return name; }
    u64 GetSessionId() const { return session_id; }
    u16 GetChannelCount() const { return channel_count; }
    u32 GetSampleRate() const { return sample_rate; }
    u8 GetSampleFormat() const { return sample_format; }
    f32 GetVolume() const { return volume; }
    void SetVolume(f32 volume);

    DeviceSession& GetDeviceSession() { return session; }
    // Registered records (tests).
    u32 GetRegisteredCount() { return buffers.GetRegisteredCount(); }

private:
    Core::System& system;
    Kernel::KProcess* process = nullptr;
    u64 applet_resource_user_id = 0;
    Kernel::KEvent buffer_event;
    u64 session_id;
    DeviceSession session;
    AudioBuffers buffers;
    u32 sample_rate = kSampleRate;
    u8 sample_format = kSampleFormatPcmInt16;
    u16 channel_count = 2;
    u32 state = static_cast<u32>(State::Stopped);
    std::string name;
    f32 volume = 1.0f;
};

} // namespace AudioCore::AudioOut
