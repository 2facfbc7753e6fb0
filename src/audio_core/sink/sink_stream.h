// The meeting point between the audio core's producers (rendered frames,
// the game's audio-out buffers) and the host device: a ring of raw samples
// with a queue of buffer descriptors. Producers append interleaved 16-bit
// samples in the system layout; the host side takes frames in the device
// layout. Channel layouts are converted and volume applied on the way in.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "common/bounded_threadsafe_queue.h"
#include "common/common_types.h"

namespace Core {
class System;
}

namespace AudioCore::Sink {

enum class StreamType : u32 {
    Render = 0,
    Out = 1,
    In = 2,
};

// One queued buffer: its length in frames, how much of it was played and
// the producer's tag.
struct SinkBuffer {
    u64 frames = 0;
    u64 frames_played = 0;
    u64 tag = 0;
    bool consumed = false;
};

class SinkStream {
public:
    static constexpr u32 kRingSamples = 65536;
    static constexpr u32 kQueueSize = 65536;
    static constexpr u32 kMaxChannels = 6;
    // Frames the expected played count may run ahead of the frames actually
    // taken from buffers (25 ms at 48 kHz).
    static constexpr u64 kPlayedAllowance = 1200;

    SinkStream(Core::System& system, StreamType type);
    virtual ~SinkStream();
    SinkStream(const SinkStream&) = delete;
    SinkStream& operator=(const SinkStream&) = delete;

    virtual void Finalize() {}
    virtual void Start(bool resume = false) { (void)resume; }
    virtual void Stop() {}

    // Producer side. The samples are in the system layout; a down-mix or a
    // volume other than 1 rewrites them in place.
    virtual void AppendBuffer(SinkBuffer& buffer, std::span<s16> samples);
    // Captured samples of an in stream: exactly num_samples, zero padded.
    virtual std::vector<s16> ReleaseBuffer(u64 num_samples);

    // Host side of render and out streams: fills num_frames frames of the
    // output in the device layout.
    void ProcessAudioOutAndRender(std::span<s16> output, std::size_t num_frames);
    // Host side of in streams: takes num_frames frames of the input.
    void ProcessAudioIn(std::span<const s16> input, std::size_t num_frames);

    u64 GetExpectedPlayedSampleCount();

    // The times the queue of a playing stream ran dry and more audio came
    // after, and the frames repeated in those gaps: on a device each gap
    // delays all that follows it. A dry queue before the first buffer (or
    // the first after a ClearQueue), after the last one or while paused is
    // no gap.
    struct Gaps {
        u64 count = 0;
        u64 frames = 0;
    };
    Gaps GetGaps() const { return {gap_count.load(), gap_frames.load()}; }
    // Marks the stream paused and wakes a producer in WaitFreeSpace.
    void SignalPause();
    // Waits, at most `limit`, until the device has taken every frame that
    // the producer was told had been played (the expected count runs up to
    // kPlayedAllowance ahead), or nothing is left queued. A stream stopped
    // or closed right after its last buffer came back then plays its end.
    void DrainReported(std::chrono::milliseconds limit);
    // Producer pacing against the maximum queued count.
    void WaitFreeSpace(std::stop_token stop);
    // Drops every queued sample and buffer.
    void ClearQueue();

    StreamType GetType() const { return type; }
    u32 GetSystemChannels() const { return system_channels; }
    void SetSystemChannels(u32 channels) { system_channels = channels; }
    u32 GetDeviceChannels() const { return device_channels; }
    void SetDeviceChannels(u32 channels) { device_channels = channels; }
    bool IsPaused() const { return paused.load(); }
    f32 GetSystemVolume() const { return system_volume.load(); }
    void SetSystemVolume(f32 volume) { system_volume.store(volume); }
    f32 GetDeviceVolume() const { return device_volume.load(); }
    void SetDeviceVolume(f32 volume) { device_volume.store(volume); }
    u32 GetQueueSize() const { return queued_buffers.load(); }
    void SetRingSize(u32 size) { max_queue_size.store(size); }
    u32 GetRingSize() const { return max_queue_size.load(); }
    const std::string& GetName() const { return name; }

protected:
    Core::System& system;
    StreamType type;
    u32 system_channels = 2;
    u32 device_channels = 2;
    std::atomic<bool> paused{true};
    std::string name;

private:
    // The factor applied to every appended sample.
    f32 AppendVolume() const;
    // Copies samples into the ring, at most its free space.
    void WriteRing(std::span<const s16> samples);
    // Copies up to count samples out of the ring.
    void ReadRing(s16* destination, u64 count);
    // Takes the next queued buffer as the current one; false when none. The
    // caller holds the release mutex.
    bool NextBuffer();
    void UpdatePlayed(u64 frames_taken);
    // Counts frames repeated for a dry queue, and ends a gap when a buffer
    // plays after them. The caller holds the release mutex.
    void NoteDry(u64 frames);
    void NotePlaying();

    std::array<s16, kRingSamples> ring{};
    u64 ring_read = 0;
    u64 ring_write = 0;
    std::mutex ring_mutex;

    Common::SPSCQueue<SinkBuffer, kQueueSize> queue;
    SinkBuffer playing_buffer{0, 0, 0, true};
    std::array<s16, kMaxChannels> last_frame{};
    bool played_any = false;
    u64 dry_frames = 0;
    std::atomic<u64> gap_count{0};
    std::atomic<u64> gap_frames{0};

    std::atomic<u32> queued_buffers{0};
    std::atomic<u32> max_queue_size{0};

    u64 min_played = 0;
    u64 max_played = 0;
    u64 last_update_ns = 0;
    std::mutex played_mutex;

    std::atomic<f32> system_volume{1.0f};
    std::atomic<f32> device_volume{1.0f};

    std::condition_variable_any release_cv;
    std::mutex release_mutex;
};

} // namespace AudioCore::Sink
