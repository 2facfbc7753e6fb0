#include "services/audio/host_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "env.h"
#include "platform/posix.h"
#include "rt.h"
#include "services/audio/sdl_audio.h"

namespace rt::audio {

using AudioCore::Sink::StreamType;

namespace {

// The allowance of frames reported ahead of the device (25 ms), one device
// period and room for a late callback.
constexpr std::chrono::milliseconds kDrainLimit{100};

constexpr const char* kOpenFailed = "audio: SDL could not open the playback device (%s); silent from here";

// Consumes the stream in real time, 240 frames every 5 ms on absolute
// deadlines (a late wake-up adds no drift), dropping what it takes; an input
// stream receives silence.
void Pace(AudioCore::Sink::SinkStream& stream, StreamType type, std::stop_token stop) {
    constexpr auto kStep = std::chrono::nanoseconds(5'000'000);
    std::vector<int16_t> samples(size_t{stream.GetDeviceChannels()} * kDeviceFrames);
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        next += kStep;
        platform::SleepUntil(next);
        if (stop.stop_requested()) {
            break;
        }
        std::fill(samples.begin(), samples.end(), int16_t{0});
        if (type == StreamType::In) {
            stream.ProcessAudioIn(samples, kDeviceFrames);
        } else {
            stream.ProcessAudioOutAndRender(samples, kDeviceFrames);
        }
    }
}

} // namespace

SdlStream::SdlStream(Core::System& system_, StreamType type_) : SinkStream(system_, type_) {}

SdlStream::~SdlStream() {
    // Closing waits for a running callback, and the pacer is joined, before
    // the base is torn down.
    if (device != 0) {
        sdl::Close(device);
    }
    pacer.request_stop();
    if (pacer.joinable()) {
        pacer.join();
    }
}

void SdlStream::Start(bool) {
    if (open_on_start != nullptr) {
        std::atomic<bool>* const host_output = std::exchange(open_on_start, nullptr);
        std::string error;
        if (host_output->load()) {
            device = sdl::OpenPlayback(kDeviceFrames, &SdlStream::Pull, this, &error);
        }
        if (device == 0) {
            if (host_output->exchange(false)) {
                Log(kOpenFailed, error.c_str());
            }
            // Paced as a device would pull it: the renderer waits for room
            // and is never held back for good.
            pacer = std::jthread([this](std::stop_token stop) { Pace(*this, type, stop); });
        }
    }
    if (device == 0 && !Paced()) {
        return;
    }
    if (paused.exchange(false) && device != 0) {
        sdl::Pause(device, false);
    }
}

void SdlStream::Stop() {
    if (!paused.load()) {
        if (device != 0 && type == StreamType::Out) {
            // An audio-out session was told its last frames were played a
            // little before the device took them: it plays them before it
            // pauses. (The renderer's streams stop only when it shuts down,
            // with whatever it had mixed ahead.)
            DrainReported(kDrainLimit);
        }
        SignalPause();
        if (device != 0) {
            sdl::Pause(device, true);
        }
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
        stream.LogGaps(frames);
        produced = frames * channels * sizeof(int16_t);
        std::memcpy(buffer, stream.scratch.data(), produced);
    }
    // SDL2 plays the whole buffer: what was not produced is silence.
    std::memset(buffer + produced, 0, bytes - produced);
}

void SdlStream::LogGaps(size_t frames) {
    constexpr uint64_t kGapsLogged = 20;
    pulled_frames += frames;
    const Gaps gaps = GetGaps();
    if (gaps.count == logged_gaps || logged_gaps >= kGapsLogged) {
        return;
    }
    logged_gaps = gaps.count;
    Log("audio: the device's output ran dry while playing: %llu gaps, %llu frames repeated, by %.3f s of output%s",
        static_cast<unsigned long long>(gaps.count), static_cast<unsigned long long>(gaps.frames),
        static_cast<double>(pulled_frames) / 48000.0, logged_gaps >= kGapsLogged ? " (no more logged)" : "");
}

PacedStream::PacedStream(Core::System& system_, StreamType type_) : SinkStream(system_, type_) {
    pacer = std::jthread([this](std::stop_token stop) { Pace(*this, type, stop); });
}

PacedStream::~PacedStream() {
    pacer.request_stop();
    if (pacer.joinable()) {
        pacer.join();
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
    if (host_output.load() && type == StreamType::Render) {
        auto stream = std::make_unique<SdlStream>(system, type);
        stream->OpenDeviceOnStart(&host_output);
        streams.push_back(std::move(stream));
        return streams.back().get();
    }
    if (host_output.load() && type != StreamType::In) {
        auto stream = std::make_unique<SdlStream>(system, type);
        std::string error;
        const uint32_t device = sdl::OpenPlayback(kDeviceFrames, &SdlStream::Pull, stream.get(), &error);
        if (device != 0) {
            stream->SetDevice(device);
            streams.push_back(std::move(stream));
            return streams.back().get();
        }
        if (host_output.exchange(false)) {
            Log(kOpenFailed, error.c_str());
        }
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
