// The host sink: output streams play on the host's default playback device
// through SDL (SdlStream, pulled by SDL's audio callback); without host
// output, or once a device cannot be opened, every stream is consumed in
// real time by a pacing thread that takes 240 frames every 5 ms and drops
// them (PacedStream), so the timing the game sees stays the same.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_core/sink/sink.h"

namespace rt::audio {

// Frames of one device callback and of one pacing step (5 ms at 48 kHz).
inline constexpr uint32_t kDeviceFrames = 240;

class SdlStream final : public AudioCore::Sink::SinkStream {
public:
    SdlStream(Core::System& system, AudioCore::Sink::StreamType type);
    ~SdlStream() override;

    // Binds the opened device (paused); the stream closes it.
    void SetDevice(uint32_t device_) { device = device_; }
    // Opens the device at the first start instead: a renderer session that
    // never plays holds no device (with SDL's disk driver an idle device
    // would write its silence over the file of the one that plays). When it
    // does not open, `host_output` (the sink's) is cleared and the stream is
    // consumed by a pacing thread from then on, as a paced stream is.
    void OpenDeviceOnStart(std::atomic<bool>* host_output) { open_on_start = host_output; }
    void Start(bool resume = false) override;
    void Stop() override;

    // SDL's callback: fills whole frames from the queued buffers and zeroes
    // the rest of SDL's buffer.
    static void Pull(void* user, uint8_t* buffer, int length);

    // Whether the pacing thread stands in for a device that did not open.
    bool Paced() const { return pacer.joinable(); }

private:
    // Logs the gaps that the frames just pulled ended (the first few of
    // them): each delays the rest of the sound on the device.
    void LogGaps(size_t frames);

    uint32_t device = 0;
    uint64_t pulled_frames = 0;
    uint64_t logged_gaps = 0;
    std::atomic<bool>* open_on_start = nullptr;
    std::vector<int16_t> scratch;
    std::jthread pacer;
};

class PacedStream final : public AudioCore::Sink::SinkStream {
public:
    PacedStream(Core::System& system, AudioCore::Sink::StreamType type);
    ~PacedStream() override;

private:
    std::jthread pacer;
};

class HostSink final : public AudioCore::Sink::Sink {
public:
    explicit HostSink(bool host_output);
    ~HostSink() override;

    void CloseStream(AudioCore::Sink::SinkStream* stream) override;
    void CloseStreams() override;
    AudioCore::Sink::SinkStream* AcquireSinkStream(Core::System& system, uint32_t channels, const std::string& name,
                                                   AudioCore::Sink::StreamType type) override;
    float GetDeviceVolume() const override { return 1.0f; }
    void SetDeviceVolume(float) override {}
    void SetSystemVolume(float) override {}

    bool HostOutput() const { return host_output.load(); }
    size_t StreamCount();

private:
    // Cleared for good once a playback device does not open (also by a
    // renderer stream's first start, outside the mutex).
    std::atomic<bool> host_output;
    std::mutex mutex;
    std::vector<std::unique_ptr<AudioCore::Sink::SinkStream>> streams;
};

// Whether host output is wanted, from RT_AUDIO (set and not empty: on unless
// exactly "0") or else RT_HEADLESS (set to anything but "0": off).
bool HostOutputWanted();

} // namespace rt::audio
