// A device session connects one audio-out (or audio-in) session to a host
// sink stream: it opens the stream, copies the game's PCM buffers into it
// and every 5 ms refreshes its played-sample count and raises the audio
// manager's event ("AudioOutSampleTick").
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio_core/device/audio_buffer.h"
#include "audio_core/sink/sink_stream.h"
#include "common/common_types.h"

namespace Core {
class System;
namespace Memory {
class Memory;
}
namespace Timing {
struct EventType;
}
} // namespace Core
namespace Kernel {
class KProcess;
}

namespace AudioCore {
namespace Sink {
class Sink;
}

class DeviceSession {
public:
    explicit DeviceSession(Core::System& system);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens the stream "<name>-<session id>"; finalizes an open one first.
    u32 Initialize(std::string_view name, u8 sample_format, u16 channel_count, u64 session_id,
                   Kernel::KProcess* process, u64 applet_resource_user_id, Sink::StreamType type);
    void Finalize();
    void Start();
    void Stop();
    void ClearBuffers();
    void AppendBuffers(std::span<const AudioBuffer> buffers);
    void ReleaseBuffer(const AudioBuffer& buffer) const;
    bool IsBufferConsumed(const AudioBuffer& buffer) const;
    void SetVolume(f32 volume) const;
    u64 GetPlayedSampleCount() const { return played_sample_count.load(); }
    void SetRingSize(u32 ring_size) const;
    // The tick: the stream's expected played count, then the manager event.
    void ThreadFunc();

    // "<name>-<session id>" once initialized.
    const std::string& GetName() const { return name; }
    // The open stream (null when none); for tests and diagnostics.
    Sink::SinkStream* GetStream() const { return stream; }

private:
    // The session's process's memory (the system's without a process).
    Core::Memory::Memory& Memory() const;
    // Copies the buffer's first samples; silence when the game's range is
    // no longer mapped.
    void ReadSamples(const AudioBuffer& buffer, std::span<s16> samples) const;

    Core::System& system;
    Sink::Sink* sink = nullptr;
    Sink::SinkStream* stream = nullptr;
    std::string name;
    Sink::StreamType type = Sink::StreamType::Render;
    u8 sample_format = 2;
    u16 channel_count = 2;
    u64 session_id = 0;
    Kernel::KProcess* process = nullptr;
    u64 applet_resource_user_id = 0;
    std::atomic<u64> played_sample_count{0};
    std::shared_ptr<Core::Timing::EventType> thread_event;
    bool initialized = false;
    std::vector<s16> samples_buffer;
};

} // namespace AudioCore
