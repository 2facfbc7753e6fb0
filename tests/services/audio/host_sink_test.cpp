// The host sink: whether host output is wanted, SDL's disk driver standing
// in for a sound card, the pull callback's whole frames, the fallback to
// paced streams, and the pace itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../common/child_stderr.h"
#include "audio_core/audio_core.h"
#include "core/core.h"
#include "env.h"
#include "services/audio/host_sink.h"
#include "services/audio/sdl_audio.h"

namespace {

using namespace std::chrono_literals;
using AudioCore::Sink::SinkBuffer;
using AudioCore::Sink::StreamType;
using rt::audio::HostSink;
using rt::audio::PacedStream;
using rt::audio::SdlStream;

// Sets (or, for null, unsets) an environment variable for one scope.
class EnvValue {
public:
    EnvValue(const char* name_, const char* value) : name(name_) {
        if (const char* old = std::getenv(name)) saved = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvValue() {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

TEST(HostSink, HostOutputWantedByRtAudioThenRtHeadless) {
    struct Case {
        const char* audio;
        const char* headless;
        bool wanted;
    };
    const Case cases[] = {
        {nullptr, nullptr, true}, {"0", nullptr, false}, {"00", nullptr, true}, {"1", "1", true},
        {"0", "0", false},        {"", nullptr, true},   {"", "", false},      {nullptr, "", false},
        {nullptr, "0", true},     {nullptr, "1", false}, {"", "0", true},      {"no", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("RT_AUDIO=") + (c.audio ? c.audio : "(unset)") +
                     " RT_HEADLESS=" + (c.headless ? c.headless : "(unset)"));
        EnvValue audio("RT_AUDIO", c.audio);
        EnvValue headless("RT_HEADLESS", c.headless);
        EXPECT_EQ(rt::audio::HostOutputWanted(), c.wanted);
    }
}

// The audio core's start-up messages, each in a child of its own (SDL's
// audio starts once per process).
TEST(HostSink, StartUpMessages) {
    const auto start = [](const char* audio, const char* driver) {
        setenv("RT_AUDIO", audio, 1);
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        const std::string log = services_test::StderrOf([] { AudioCore::AudioCore core(Core::System::GetInstance()); });
        std::fputs(log.c_str(), stderr);
        std::exit(log.find("audio: ") == std::string::npos ? 3 : 0);
    };
    EXPECT_EXIT(start("1", "disk"), ::testing::ExitedWithCode(0), "audio: host output through SDL, driver disk\n");
    EXPECT_EXIT(start("1", "nosuch"), ::testing::ExitedWithCode(0), "audio: no host audio \\(SDL: .+\\); silent\n");
    // Not wanted: nothing is said.
    EXPECT_EXIT(start("0", "disk"), ::testing::ExitedWithCode(3), "");
}

// In a death test's child: SDL's audio started without a window, then a
// SIGTERM or SIGINT (as a harness's timeout sends) ends the process.
void SignalAfterTheAudioStarts(int signal) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    std::string error;
    if (!rt::audio::sdl::Init(&error)) std::exit(2);
    std::raise(signal);
    std::exit(0); // the signal was caught and ignored
}

TEST(HostSink, TermAndIntStillEndAHeadlessRunOnceTheAudioStarted) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(SignalAfterTheAudioStarts(signal), ::testing::KilledBySignal(signal), "");
    }
}

// The disk driver plays like a card: output streams are SDL streams, input
// streams are paced; the pull callback makes whole frames and zeroes the
// rest of SDL's buffer.
// In a death test's child: SDL's disk driver plays like a card.
void PullOnTheDiskDriver() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    std::string error;
    if (!rt::audio::sdl::Init(&error)) std::exit(2);
    HostSink sink(true);
    auto& system = Core::System::GetInstance();
    auto* out = dynamic_cast<SdlStream*>(sink.AcquireSinkStream(system, 2, "DeviceOut-0", StreamType::Out));
    auto* in = dynamic_cast<PacedStream*>(sink.AcquireSinkStream(system, 2, "DeviceIn-0", StreamType::In));
    if (out == nullptr || in == nullptr) std::exit(3);
    std::vector<s16> samples{1, 2, 3, 4, 5, 6};
    SinkBuffer buffer{3, 0, 1, false};
    out->AppendBuffer(buffer, samples);
    std::array<uint8_t, 12> bytes;
    bytes.fill(0xAA);
    SdlStream::Pull(out, bytes.data(), 3); // one sample: no frame, zeros
    if (bytes[0] != 0 || bytes[2] != 0 || bytes[3] != 0xAA || out->GetQueueSize() != 1) std::exit(4);
    SdlStream::Pull(out, bytes.data(), -4); // counts as 0: nothing
    bytes.fill(0xAA);
    SdlStream::Pull(out, bytes.data(), 10); // five samples: two frames
    const std::array<uint8_t, 12> two{1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0xAA, 0xAA};
    if (bytes != two) std::exit(5);
    // Start and Stop toggle; a second of either changes nothing.
    out->Start();
    out->Start();
    if (out->IsPaused()) std::exit(6);
    out->Stop();
    out->Stop();
    if (!out->IsPaused()) std::exit(7);
    sink.CloseStream(out);
    sink.CloseStream(out); // finds nothing
    if (sink.StreamCount() != 1) std::exit(8);
    std::exit(0);
}

// Output streams are SDL streams, input streams paced; the pull callback
// makes whole frames and zeroes the rest of SDL's buffer.
TEST(HostSink, PullMakesWholeFramesOnTheDiskDriver) {
    EXPECT_EXIT(PullOnTheDiskDriver(), ::testing::ExitedWithCode(0), "");
}

// In a death test's child: SDL's disk driver pulls a started stream every
// 5 ms; a frame appended once each time the queue has been empty a while
// (the driver then repeats it) makes a gap of each one after the first.
// Each gap is logged with the totals so far, up to the twentieth, which says
// no more follow.
void GapsOnTheDiskDriver() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    std::string error;
    if (!rt::audio::sdl::Init(&error)) std::exit(2);
    HostSink sink(true);
    auto* out = dynamic_cast<SdlStream*>(
        sink.AcquireSinkStream(Core::System::GetInstance(), 2, "DeviceOut-0", StreamType::Out));
    if (out == nullptr) std::exit(3);
    const std::string log = services_test::StderrOf([&] {
        out->Start();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (out->GetGaps().count < 21 && std::chrono::steady_clock::now() < deadline) {
            std::vector<s16> frame{1, 2};
            SinkBuffer buffer{1, 0, 1, false};
            out->AppendBuffer(buffer, frame);
            while (out->GetQueueSize() > 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(20ms);
        }
        out->Stop();
    });
    std::fputs(log.c_str(), stderr);
    if (out->GetGaps().count < 21) std::exit(4);
    std::exit(log.find(" 21 gaps") == std::string::npos ? 0 : 5);
}

TEST(HostSink, GapsInTheOutputAreLogged) {
    std::string expected;
    for (int gap = 1; gap <= 20; ++gap) {
        expected += "\\[rt\\] audio: the device's output ran dry while playing: " + std::to_string(gap) +
                    " gaps, [0-9]+ frames repeated, by [0-9]+\\.[0-9]{3} s of output" +
                    (gap == 20 ? " \\(no more logged\\)" : "") + "\n";
    }
    EXPECT_EXIT(GapsOnTheDiskDriver(), ::testing::ExitedWithCode(0), expected);
}

// In a death test's child, on SDL's ALSA driver.
void OpenWithoutACard() {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    std::string error;
    if (!rt::audio::sdl::Init(&error)) {
        std::fprintf(stderr, "no alsa driver\n");
        std::exit(0);
    }
    HostSink sink(true);
    auto& system = Core::System::GetInstance();
    AudioCore::Sink::SinkStream* streams[2] = {};
    const std::string log = services_test::StderrOf([&] {
        streams[0] = sink.AcquireSinkStream(system, 2, "a", StreamType::Out);
        streams[1] = sink.AcquireSinkStream(system, 2, "b", StreamType::Out);
    });
    std::fputs(log.c_str(), stderr);
    if (sink.HostOutput()) {
        std::fprintf(stderr, "a playback device opened\n");
        std::exit(0);
    }
    const std::string message = "audio: SDL could not open the playback device (";
    const auto first = log.find(message);
    if (first == std::string::npos || log.find(message, first + 1) != std::string::npos) std::exit(4);
    if (!dynamic_cast<PacedStream*>(streams[0]) || !dynamic_cast<PacedStream*>(streams[1])) std::exit(5);
    std::fprintf(stderr, "paced after one message\n");
    std::exit(0);
}

// Without a sound card the ALSA driver starts but no device opens: the
// first output stream says so once and is paced; the next is paced without
// trying again.
TEST(HostSink, FailedOpenFallsBackToPacedStreamsOnce) {
    EXPECT_EXIT(OpenWithoutACard(), ::testing::ExitedWithCode(0),
                "no alsa driver|a playback device opened|paced after one message");
}

// In a death test's child: SDL's disk driver starts, but its device cannot
// open its file, as a host whose audio starts without a playback device.
void RendererWithoutADevice() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent/folder/audio.raw", 1);
    std::string error;
    if (!rt::audio::sdl::Init(&error)) std::exit(2);
    HostSink sink(true);
    auto& system = Core::System::GetInstance();
    auto* first = dynamic_cast<SdlStream*>(sink.AcquireSinkStream(system, 2, "render-0", StreamType::Render));
    auto* second = dynamic_cast<SdlStream*>(sink.AcquireSinkStream(system, 2, "render-1", StreamType::Render));
    if (first == nullptr || second == nullptr) std::exit(3);
    const std::string log = services_test::StderrOf([&] {
        first->Start();
        second->Start();
    });
    std::fputs(log.c_str(), stderr);
    const std::string message = "audio: SDL could not open the playback device (";
    const auto once = log.find(message);
    if (once == std::string::npos || log.find(message, once + 1) != std::string::npos) std::exit(4);
    if (sink.HostOutput() || !first->Paced() || !second->Paced() || first->IsPaused()) std::exit(5);
    // The renderer's buffers are taken at the device's pace: its wait for
    // room returns and the queue runs dry.
    std::vector<s16> block(480, 0);
    first->SetRingSize(4);
    for (uint64_t tag = 0; tag < 20; ++tag) {
        SinkBuffer buffer{240, 0, tag, false};
        first->AppendBuffer(buffer, block);
    }
    std::stop_source never;
    first->WaitFreeSpace(never.get_token());
    if (first->GetQueueSize() >= 4) std::exit(6);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (first->GetQueueSize() != 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    if (first->GetQueueSize() != 0) std::exit(7);
    // Later output streams are paced without another attempt.
    if (!dynamic_cast<PacedStream*>(sink.AcquireSinkStream(system, 2, "out", StreamType::Out))) std::exit(8);
    sink.CloseStream(first);
    sink.CloseStream(second);
    std::fprintf(stderr, "renderers paced\n");
    std::exit(0);
}

// A renderer stream whose device does not open at its first start falls
// back to the pacing thread (240 frames every 5 ms), says so once, and the
// sink's later streams are paced; closing the streams returns.
TEST(HostSink, RendererWithoutADeviceIsPaced) {
    EXPECT_EXIT(RendererWithoutADevice(), ::testing::ExitedWithCode(0), "renderers paced");
}

// A paced stream takes 240 frames every 5 ms on absolute deadlines: 480000
// (+-1 %) in 10 s, and less than 5 ms of drift over 60 s.
TEST(HostSink, PacedStreamKeepsTheDeviceRate) {
    using Clock = std::chrono::steady_clock;
    HostSink sink(false);
    auto* stream = sink.AcquireSinkStream(Core::System::GetInstance(), 2, "paced", StreamType::Out);
    ASSERT_NE(dynamic_cast<PacedStream*>(stream), nullptr);
    // Buffers of 240 frames are kept queued: each step takes one whole
    // buffer, so the frames consumed are the buffers gone times 240. 120
    // buffers (600 ms, as many as the sample ring holds) keep the queue from
    // running dry while this thread waits for a loaded machine.
    std::vector<s16> block(480, 0);
    uint64_t appended = 0;
    auto top_up = [&] {
        while (stream->GetQueueSize() < 120) {
            SinkBuffer buffer{240, 0, appended, false};
            stream->AppendBuffer(buffer, block);
            ++appended;
        }
    };
    // The moment of the next step and the frames consumed by then, read by
    // polling the queue (late by the polling interval or more, never early).
    auto at_step = [&] {
        top_up();
        const uint32_t before = stream->GetQueueSize();
        while (stream->GetQueueSize() == before) std::this_thread::sleep_for(100us);
        const auto when = Clock::now();
        return std::pair(when, (appended - stream->GetQueueSize()) * 240);
    };
    auto run_until = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            top_up();
            std::this_thread::sleep_for(20ms);
        }
        return at_step();
    };
    // A reading is late by however long this thread slept past the step on
    // a loaded machine, never early: the least offset between clock and
    // frames over a few steps is the stream's own.
    const auto origin = Clock::now();
    auto least_offset_ms = [&](std::pair<Clock::time_point, uint64_t> first) {
        auto offset = [&](Clock::time_point when, uint64_t frames) {
            return std::chrono::duration<double, std::milli>(when - origin).count() -
                   static_cast<double>(frames) / 48.0;
        };
        double least = offset(first.first, first.second);
        for (int step = 0; step < 16; ++step) {
            const auto [when, frames] = at_step();
            least = std::min(least, offset(when, frames));
        }
        return least;
    };
    const auto [start, start_frames] = at_step();
    const double start_offset = least_offset_ms({start, start_frames});
    const auto [ten, ten_frames] = run_until(start + 10s);
    const double ten_offset = least_offset_ms({ten, ten_frames});
    const auto [sixty, sixty_frames] = run_until(start + 60s);
    const double per_ten = static_cast<double>(ten_frames - start_frames) /
                           std::chrono::duration<double>(ten - start).count() * 10.0;
    EXPECT_NEAR(per_ten, 480000.0, 4800.0);
    const double drift = least_offset_ms({sixty, sixty_frames}) - start_offset;
    EXPECT_LT(std::abs(drift), 5.0) << "after 10 s: " << ten_offset - start_offset << " ms";
    RecordProperty("drift_ms", std::to_string(drift));
}

} // namespace
