#include "services/audio/host_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "env.h"
#include "platform/posix.h"
#include "rt.h"
#include "services/audio/sdl_audio.h"

namespace rt::audio {

using AudioCore::Sink::StreamType;

SdlStream::SdlStream(Core::System& system_, StreamType type_) : SinkStream(system_, type_) {}

SdlStream::~SdlStream() {
    // Closing waits for a running callback, before the base is torn down.
    if (device != 0) {
        sdl::Close(device);
    }
}

void SdlStream::Start(bool) {
    if (open_on_start) {
        open_on_start = false;
        std::string error;
        device = sdl::OpenPlayback(kDeviceFrames, &SdlStream::Pull, this, &error);
        if (device == 0) {
            Log("audio: SDL could not open the playback device (%s); this stream is silent", error.c_str());
        }
    }
    if (device == 0) {
        return; // stays paused: its producer is not held back
    }
    if (paused.exchange(false)) {
        sdl::Pause(device, false);
    }
}

void SdlStream::Stop() {
    if (!paused.load()) {
        SignalPause();
        sdl::Pause(device, true);
    }
}

void SdlStream::Pull(void* user, uint8_t* buffer, int length) {
    auto& stream = *static_cast<SdlStream*>(user);
    const size_t bytes = static_cast<size_t>(std::max(length, 0));
    const uint32_t channels = stream.device_channels;
    const size_t requested = bytes / 2;
    size_t produced = 0;
    if (channels > 0 && requested >= channels) {
        const size_t frames = requested / channels;
        stream.scratch.assign(frames * channels, 0);
        stream.ProcessAudioOutAndRender(stream.scratch, frames);
        produced = frames * channels * sizeof(int16_t);
        std::memcpy(buffer, stream.scratch.data(), produced);
    }
    // SDL2 plays the whole buffer: what was not produced is silence.
    std::memset(buffer + produced, 0, bytes - produced);
}

PacedStream::PacedStream(Core::System& system_, StreamType type_) : SinkStream(system_, type_) {
    pacer = std::jthread([this](std::stop_token stop) { Pace(stop); });
}

PacedStream::~PacedStream() {
    pacer.request_stop();
    if (pacer.joinable()) {
        pacer.join();
    }
}

void PacedStream::Pace(std::stop_token stop) {
    constexpr auto kStep = std::chrono::nanoseconds(5'000'000);
    std::vector<int16_t> samples(size_t{device_channels} * kDeviceFrames);
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        // Absolute deadlines: a late wake-up does not add drift.
        next += kStep;
        platform::SleepUntil(next);
        if (stop.stop_requested()) {
            break;
        }
        std::fill(samples.begin(), samples.end(), int16_t{0});
        if (type == StreamType::In) {
            ProcessAudioIn(samples, kDeviceFrames);
        } else {
            ProcessAudioOutAndRender(samples, kDeviceFrames);
        }
    }
}

HostSink::HostSink(bool host_output_) : host_output(host_output_) {}

HostSink::~HostSink() { CloseStreams(); }

void HostSink::CloseStream(AudioCore::Sink::SinkStream* stream) {
    std::vector<std::unique_ptr<AudioCore::Sink::SinkStream>> closed;
    {
        std::scoped_lock guard{mutex};
        for (auto it = streams.begin(); it != streams.end();) {
            if (it->get() == stream) {
                closed.push_back(std::move(*it));
                it = streams.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void HostSink::CloseStreams() {
    std::vector<std::unique_ptr<AudioCore::Sink::SinkStream>> closed;
    {
        std::scoped_lock guard{mutex};
        closed.swap(streams);
    }
}

size_t HostSink::StreamCount() {
    std::scoped_lock guard{mutex};
    return streams.size();
}

AudioCore::Sink::SinkStream* HostSink::AcquireSinkStream(Core::System& system, uint32_t, const std::string&,
                                                         StreamType type) {
    std::scoped_lock guard{mutex};
    if (host_output && type == StreamType::Render) {
        auto stream = std::make_unique<SdlStream>(system, type);
        stream->OpenDeviceOnStart();
        streams.push_back(std::move(stream));
        return streams.back().get();
    }
    if (host_output && type != StreamType::In) {
        auto stream = std::make_unique<SdlStream>(system, type);
        std::string error;
        const uint32_t device = sdl::OpenPlayback(kDeviceFrames, &SdlStream::Pull, stream.get(), &error);
        if (device != 0) {
            stream->SetDevice(device);
            streams.push_back(std::move(stream));
            return streams.back().get();
        }
        Log("audio: SDL could not open the playback device (%s); silent from here", error.c_str());
        host_output = false;
    }
    streams.push_back(std::make_unique<PacedStream>(system, type));
    return streams.back().get();
}

bool HostOutputWanted() {
    const auto audio = env::Get("RT_AUDIO");
    if (audio.has_value() && !audio->empty()) {
        return *audio != "0";
    }
    return !env::Headless();
}

} // namespace rt::audio
