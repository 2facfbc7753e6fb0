/*
 * Moves samples between guest memory and a host sink stream and keeps the count by which buffers
 * are judged played. Initialize gets a stream from the sink, and Start runs it together with a
 * periodic tick. Output samples are copied from guest memory in AppendBuffers; input samples are
 * written back in ReleaseBuffer. The tick stores the played count that IsBufferConsumed compares
 * with, then signals the audio manager. Without an open stream, starting, appending and ticking do
 * nothing.
 */
#include "audio_core/device/device_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "audio_core/audio_core.h"
#include "audio_core/sink/sink.h"
#include "audio_core/sink/sink_stream.h"
#include "common/logging/log.h"
#include "core/core.h"
#include "core/core_timing.h"
#include "core/hle/kernel/k_process.h"
#include "core/memory.h"

namespace AudioCore {
namespace {

constexpr std::chrono::nanoseconds kTickPeriod{5'000'000};

// The stream's ring holds 65536 samples in the device's layout, which six
// input channels to two make at most three times as many input samples:
// those beyond are dropped by the stream, so they are not read.
constexpr u64 kMaxSamplesRead = 3 * u64{Sink::SinkStream::kRingSamples};

} // namespace

DeviceSession::DeviceSession(Core::System& system_) : system(system_) {
    thread_event = Core::Timing::CreateEvent(
        "AudioOutSampleTick",
        [this](s64, std::chrono::nanoseconds) -> std::optional<std::chrono::nanoseconds> {
            ThreadFunc();
            return std::nullopt;
        });
}

DeviceSession::~DeviceSession() { Finalize(); }

u32 DeviceSession::Initialize(std::string_view name_, u8 sample_format_, u16 channel_count_, u64 session_id_,
                              Kernel::KProcess* process_, u64 applet_resource_user_id_, Sink::StreamType type_) {
    if (stream != nullptr) {
        Finalize();
    }
    name = fmt::format("{}-{}", name_, session_id_);
    type = type_;
    sample_format = sample_format_;
    channel_count = channel_count_;
    session_id = session_id_;
    process = process_;
    applet_resource_user_id = applet_resource_user_id_;
    // Only In takes the input sink; the other types share the output sink.
    sink = type == Sink::StreamType::In ? &system.AudioCore().GetInputSink() : &system.AudioCore().GetOutputSink();
    // The pointer goes back to the sink through CloseStream and is not deleted here.
    stream = sink->AcquireSinkStream(system, channel_count, name, type);
    initialized = true;
    return 0;
}

void DeviceSession::Finalize() {
    if (initialized) {
        if (stream != nullptr) {
            // The tick calls into the stream, so it is unscheduled before the stream closes. The
            // null pointer set afterwards makes a second Finalize, such as the destructor's, skip
            // this block.
            Stop();
            sink->CloseStream(stream);
            stream = nullptr;
        }
    }
    process = nullptr;
}

void DeviceSession::Start() {
    if (stream != nullptr) {
        stream->Start();
        system.CoreTiming().ScheduleLoopingEvent(std::chrono::nanoseconds{0}, kTickPeriod, thread_event);
    }
}

void DeviceSession::Stop() {
    if (stream != nullptr) {
        stream->Stop();
        system.CoreTiming().UnscheduleEvent(thread_event);
    }
}

Core::Memory::Memory& DeviceSession::Memory() const {
    return process != nullptr ? process->GetMemory() : system.ApplicationMemory();
}

void DeviceSession::ClearBuffers() {
    if (stream != nullptr) {
        stream->ClearQueue();
    }
}

void DeviceSession::AppendBuffers(std::span<const AudioBuffer> buffers) {
    if (stream == nullptr) {
        return;
    }
    // Bytes per frame of 16-bit samples, 4 for stereo; the floor of 1 keeps a channel count of 0
    // from dividing by zero.
    const u64 frame_bytes = std::max<u64>(u64{channel_count} * 2, 1);
    const u64 whole_frames = std::max<u64>(channel_count, 1);
    for (const AudioBuffer& buffer : buffers) {
        // The descriptor gives the frames of the whole buffer, even when fewer samples are read
        // below.
        Sink::SinkBuffer descriptor{buffer.size / frame_bytes, 0, buffer.tag, false};
        // The cap is rounded down to whole frames: with 5 channels 196608 becomes 196605, so a
        // shortened read does not split a frame.
        const u64 sample_count = std::min(buffer.size / 2, kMaxSamplesRead / whole_frames * whole_frames);
        if (samples_buffer.size() < sample_count) {
            samples_buffer.resize(sample_count);
        }
        const std::span<s16> samples(samples_buffer.data(), sample_count);
        // Input buffers are not read from guest memory: their samples arrive in ReleaseBuffer.
        if (type != Sink::StreamType::In && sample_count > 0) {
            ReadSamples(buffer, samples);
        }
        stream->AppendBuffer(descriptor, samples);
    }
}

void DeviceSession::ReadSamples(const AudioBuffer& buffer, std::span<s16> samples) const {
    // The range was in guest memory when the game appended the buffer; it
    // is registered, and read, possibly much later.
    const u64 bytes = samples.size() * sizeof(s16);
    if (!Memory().IsMapped(buffer.samples, bytes)) {
        LOG_ERROR(Service_Audio, "{}: buffer with tag {:#x} has its samples at {:#x}+{:#x} outside mapped guest "
                  "memory when registered; played as silence",
                  name, buffer.tag, buffer.samples, buffer.size);
        std::fill(samples.begin(), samples.end(), s16{0});
        return;
    }
    // Always a copy: the stream scales and down-mixes in place, and the
    // game's own buffer must stay as the game wrote it.
    Memory().ReadBlockUnsafe(buffer.samples, samples.data(), bytes);
}

void DeviceSession::ReleaseBuffer(const AudioBuffer& buffer) const {
    if (type != Sink::StreamType::In || stream == nullptr) {
        return;
    }
    // Half the byte size is the number of 16-bit samples asked for; only as many as the stream
    // returned are written.
    const std::vector<s16> samples = stream->ReleaseBuffer(buffer.size / 2);
    // Whole samples only: an odd size leaves its last byte alone.
    Memory().WriteBlockUnsafe(buffer.samples, samples.data(), samples.size() * sizeof(s16));
}

bool DeviceSession::IsBufferConsumed(const AudioBuffer& buffer) const {
    // A buffer spanning 1024 to 2048 is consumed once the played count reaches 2048, not before.
    return played_sample_count.load() >= buffer.end_timestamp;
}

// The volume is not stored here: set with no stream open, it has no effect on a later one.
void DeviceSession::SetVolume(f32 volume) const {
    if (stream != nullptr) {
        stream->SetSystemVolume(volume);
    }
}

void DeviceSession::SetRingSize(u32 ring_size) const {
    if (stream != nullptr) {
        stream->SetRingSize(ring_size);
    }
}

void DeviceSession::ThreadFunc() {
    if (stream == nullptr) {
        return;
    }
    // Stored before the event is raised, so a thread the event wakes sees the new count.
    played_sample_count.exchange(stream->GetExpectedPlayedSampleCount());
    const auto event = type == Sink::StreamType::Out ? Event::Type::AudioOutManager : Event::Type::AudioInManager;
    system.AudioCore().GetAudioManager().SetEvent(event, true);
}

} // namespace AudioCore
