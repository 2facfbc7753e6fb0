// The sink stream between the audio core's producers and the host device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "audio_core/sink/sink_stream.h"
#include "common/settings.h"
#include "core/core.h"

namespace {

using AudioCore::Sink::SinkBuffer;
using AudioCore::Sink::SinkStream;
using AudioCore::Sink::StreamType;

std::unique_ptr<SinkStream> MakeStream(StreamType type = StreamType::Out) {
    return std::make_unique<SinkStream>(Core::System::GetInstance(), type);
}

// Appends the samples as one buffer of their frames in the system layout.
void Append(SinkStream& stream, std::vector<s16> samples, u64 tag = 1) {
    SinkBuffer buffer{samples.size() / stream.GetSystemChannels(), 0, tag, false};
    stream.AppendBuffer(buffer, samples);
}

std::vector<s16> Play(SinkStream& stream, size_t frames) {
    std::vector<s16> out(frames * stream.GetDeviceChannels(), -1);
    stream.ProcessAudioOutAndRender(out, frames);
    return out;
}

// The volume setting for one test, restored afterwards.
class VolumeSetting {
public:
    explicit VolumeSetting(u8 value) : saved(Settings::values.volume.GetValue()) {
        Settings::values.volume.SetValue(value);
    }
    ~VolumeSetting() { Settings::values.volume.SetValue(saved); }

private:
    u8 saved;
};

// Layouts and volumes on the way in: what one frame becomes on the device.
TEST(SinkStream, AppendConvertsLayoutAndVolume) {
    struct Case {
        const char* what;
        u32 system_channels;
        f32 system_volume;
        u8 volume_setting; // percent of the default
        std::vector<s16> frame;
        std::vector<s16> expected;
    };
    const std::vector<Case> cases = {
        // The sums are truncated only at the end.
        {"six to two", 6, 1.0f, 100, {1000, 2000, 3000, 4000, 5000, 6000}, {7739, 9446}},
        {"six to two, negative", 6, 1.0f, 100, {-1000, -2000, -3000, -4000, -5000, -6000}, {-7739, -9446}},
        {"six to two clamps", 6, 1.0f, 100, {32767, 32767, 32767, 32767, 32767, 32767}, {32767, 32767}},
        {"one to two", 1, 0.5f, 100, {1001}, {500, 0}},
        {"equal, volume 1 keeps", 2, 1.0f, 100, {-32768, 32767}, {-32768, 32767}},
        {"equal, half volume truncates", 2, 0.5f, 100, {1001, -1001}, {500, -500}},
        {"muted by the setting", 2, 1.0f, 0, {1000, -1000}, {0, 0}},
        // A setting factor of 2.0 becomes 0.6 + 20 log10(2) = 6.62...
        {"setting factor 2", 2, 1.0f, 200, {1000, -1000}, {6620, -6620}},
        {"setting factor 2 clamps", 2, 1.0f, 200, {10000, -10000}, {32767, -32768}},
        // The game's volume: a NaN mutes, an infinite one saturates (and a
        // zero sample stays 0 rather than becoming a NaN).
        {"NaN volume, equal", 2, NAN, 100, {1000, -1000}, {0, 0}},
        {"NaN volume, six to two", 6, NAN, 100, {1000, 2000, 3000, 4000, 5000, 6000}, {0, 0}},
        {"NaN volume, one to two", 1, NAN, 100, {1000}, {0, 0}},
        {"infinite volume", 2, INFINITY, 100, {1, 0}, {32767, 0}},
        {"infinite volume, six to two", 6, INFINITY, 100, {0, 0, 0, 0, 0, -1}, {0, -32768}},
        {"negative infinite volume", 2, -INFINITY, 100, {1, -1}, {-32768, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VolumeSetting setting(c.volume_setting);
        auto stream = MakeStream();
        stream->SetSystemChannels(c.system_channels);
        stream->SetSystemVolume(c.system_volume);
        Append(*stream, c.frame);
        EXPECT_EQ(Play(*stream, 1), c.expected);
    }
}

TEST(SinkStream, PlayingAnEmptyQueueRepeatsTheLastFrameWithoutCounting) {
    auto stream = MakeStream();
    Append(*stream, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Play(*stream, 2), (std::vector<s16>{1, 2, 3, 4}));
    // One frame left, then the last frame over and over; only the buffer's
    // frame counts as played.
    EXPECT_EQ(Play(*stream, 3), (std::vector<s16>{5, 6, 5, 6, 5, 6}));
    const u64 played = stream->GetExpectedPlayedSampleCount();
    EXPECT_EQ(Play(*stream, 2), (std::vector<s16>{5, 6, 5, 6}));
    EXPECT_LE(stream->GetExpectedPlayedSampleCount(), 3 + SinkStream::kPlayedAllowance);
    EXPECT_LE(played, 3 + SinkStream::kPlayedAllowance);
    // A frame count of 0 moves nothing.
    std::vector<s16> untouched(4, 9);
    stream->ProcessAudioOutAndRender(untouched, 0);
    EXPECT_EQ(untouched, std::vector<s16>(4, 9));
}

// A started host stream is not paused (the base's Start does nothing).
struct UnpausedStream : SinkStream {
    using SinkStream::SinkStream;
    void Start(bool) override { paused = false; }
};

// Gaps: the frames a playing stream repeats between two buffers, which on a
// device delay all that follows. Each step appends a buffer of `append`
// frames (none for 0), then plays `play` frames; 'c' clears the queue
// first, 'p' plays paused and starts again after.
TEST(SinkStream, GapsCountTheFramesRepeatedBetweenBuffers) {
    struct Step {
        char action; // ' ', 'p' (pause) or 'c' (ClearQueue)
        u64 append, play;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        u64 count, frames;
    };
    const Case cases[] = {
        {"dry before the first buffer", {{' ', 0, 5}, {' ', 2, 2}}, 0, 0},
        {"dry after the last buffer", {{' ', 2, 2}, {' ', 0, 7}}, 0, 0},
        {"a buffer that fills the call exactly", {{' ', 2, 2}, {' ', 3, 3}}, 0, 0},
        {"one frame short in a call", {{' ', 2, 3}, {' ', 1, 1}}, 1, 1},
        {"dry across calls, then more", {{' ', 2, 4}, {' ', 0, 3}, {' ', 1, 1}}, 1, 5},
        {"two gaps", {{' ', 1, 2}, {' ', 1, 3}, {' ', 1, 1}}, 2, 3},
        {"a dry queue before a pause", {{' ', 2, 4}, {'p', 0, 3}, {' ', 1, 1}}, 0, 0},
        {"dry after a pause, then more", {{' ', 2, 2}, {'p', 0, 3}, {' ', 0, 2}, {' ', 1, 1}}, 1, 2},
        {"a dry queue before a flush", {{' ', 2, 4}, {'c', 1, 1}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnpausedStream stream(Core::System::GetInstance(), StreamType::Out);
        stream.Start(false);
        for (const Step& step : c.steps) {
            if (step.action == 'c') stream.ClearQueue();
            if (step.action == 'p') stream.SignalPause();
            if (step.append > 0) Append(stream, std::vector<s16>(2 * step.append, 7));
            Play(stream, step.play);
            if (step.action == 'p') stream.Start(false);
        }
        EXPECT_EQ(stream.GetGaps().count, c.count);
        EXPECT_EQ(stream.GetGaps().frames, c.frames);
    }
}

TEST(SinkStream, BuffersPlayInOrderAcrossCalls) {
    auto stream = MakeStream();
    Append(*stream, {1, 1, 2, 2, 3, 3}, 1);
    Append(*stream, {}, 2); // no frames: skipped
    Append(*stream, {4, 4}, 3);
    EXPECT_EQ(stream->GetQueueSize(), 3u);
    EXPECT_EQ(Play(*stream, 2), (std::vector<s16>{1, 1, 2, 2}));
    EXPECT_EQ(Play(*stream, 3), (std::vector<s16>{3, 3, 4, 4, 4, 4}));
    EXPECT_EQ(stream->GetQueueSize(), 0u);
}

// The played count runs from the last update at 48 kHz but never past the
// frames actually taken, plus the allowance.
TEST(SinkStream, ExpectedPlayedCountIsBoundedByTheFramesTaken) {
    auto stream = MakeStream();
    Append(*stream, std::vector<s16>(2 * 480, 7));
    Play(*stream, 240);
    // Right after the step: from 0 (the previous maximum) up to the 240 taken.
    EXPECT_GE(stream->GetExpectedPlayedSampleCount(), SinkStream::kPlayedAllowance);
    EXPECT_LE(stream->GetExpectedPlayedSampleCount(), 240 + SinkStream::kPlayedAllowance);
    Play(*stream, 240);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // 20 ms are 960 frames, more than the 240 of the last step.
    EXPECT_EQ(stream->GetExpectedPlayedSampleCount(), 480 + SinkStream::kPlayedAllowance);
}

TEST(SinkStream, RingDropsWhatDoesNotFit) {
    auto stream = MakeStream();
    std::vector<s16> big(SinkStream::kRingSamples, 1);
    Append(*stream, big);
    Append(*stream, {2, 2}); // queued, but its samples do not fit
    const auto first = Play(*stream, SinkStream::kRingSamples / 2);
    EXPECT_EQ(first, big);
    // The second buffer's frame finds the ring empty: the output keeps what
    // it had.
    EXPECT_EQ(Play(*stream, 1), (std::vector<s16>{-1, -1}));
}

TEST(SinkStream, ClearQueueDropsSamplesAndBuffers) {
    auto stream = MakeStream();
    Append(*stream, {1, 1, 2, 2});
    Append(*stream, {3, 3});
    Play(*stream, 1);
    stream->ClearQueue();
    EXPECT_EQ(stream->GetQueueSize(), 0u);
    Append(*stream, {9, 9});
    EXPECT_EQ(Play(*stream, 2), (std::vector<s16>{9, 9, 9, 9}));
}

TEST(SinkStream, InStreamsCaptureAndReleaseScaled) {
    auto stream = MakeStream(StreamType::In);
    // An in stream ignores appended samples.
    SinkBuffer buffer{2, 0, 1, false};
    std::vector<s16> ignored{5, 5, 5, 5};
    stream->AppendBuffer(buffer, ignored);
    EXPECT_EQ(stream->ReleaseBuffer(3), std::vector<s16>(3, 0));
    const std::vector<s16> input{100, -100, 5000, -5000};
    stream->ProcessAudioIn(input, 2);
    // Scaled by 8 (and clamped), padded with zeros.
    EXPECT_EQ(stream->ReleaseBuffer(6), (std::vector<s16>{800, -800, 32767, -32768, 0, 0}));
    // A volume of the game's that is not a number mutes; an infinite one
    // saturates, and zeros stay zeros.
    const std::vector<s16> captured{100, -100, 0, 0};
    for (const auto& [volume, expected] : {std::pair{NAN, std::vector<s16>{0, 0, 0, 0}},
                                           std::pair{INFINITY, std::vector<s16>{32767, -32768, 0, 0}}}) {
        stream->SetDeviceVolume(volume);
        stream->ProcessAudioIn(captured, 2);
        EXPECT_EQ(stream->ReleaseBuffer(4), expected) << volume;
    }
}

// 9 queued of at most 4 blocks the producer until fewer than 4 remain; 6
// queued lets it go after at most 7 ms.
TEST(SinkStream, WaitFreeSpacePacesTheProducer) {
    using Clock = std::chrono::steady_clock;
    auto stream = MakeStream();
    stream->SetRingSize(4);
    stream->Start(); // the base's Start does nothing: still paused
    auto unpaused = std::make_unique<UnpausedStream>(Core::System::GetInstance(), StreamType::Out);
    unpaused->SetRingSize(4);
    unpaused->Start(false);

    for (int i = 0; i < 6; ++i) Append(*unpaused, {1, 1});
    std::stop_source stop;
    // Never before the 7 ms; soon after them in one of up to twenty tries
    // (a loaded host may wake the producer late; a deadline twice as long
    // fails on an idle one).
    auto begin = Clock::now();
    Clock::duration best = std::chrono::hours(1);
    for (int attempt = 0; attempt < 20 && best >= std::chrono::milliseconds(14); ++attempt) {
        begin = Clock::now();
        unpaused->WaitFreeSpace(stop.get_token());
        const auto waited = Clock::now() - begin;
        EXPECT_GE(waited, std::chrono::milliseconds(7));
        best = std::min(best, waited);
    }
    EXPECT_LT(best, std::chrono::milliseconds(14));

    for (int i = 0; i < 3; ++i) Append(*unpaused, {1, 1});
    std::atomic<bool> done{false};
    std::jthread producer([&] {
        unpaused->WaitFreeSpace(stop.get_token());
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    Play(*unpaused, 5); // 4 left: still not fewer than 4
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    Play(*unpaused, 1); // 3 left
    producer.join();
    EXPECT_TRUE(done.load());

    // A paused stream never holds its producer, not even for the 7 ms: in
    // one of up to twenty tries it returns before them.
    for (int i = 0; i < 9; ++i) Append(*stream, {1, 1});
    best = std::chrono::hours(1);
    for (int attempt = 0; attempt < 20 && best >= std::chrono::milliseconds(7); ++attempt) {
        begin = Clock::now();
        stream->WaitFreeSpace(stop.get_token());
        best = std::min(best, Clock::now() - begin);
    }
    EXPECT_LT(best, std::chrono::milliseconds(7));
}

#ifdef SOX
// Outside oracle: six channels of noise down-mixed by the stream equal
// sox's remix with the same weights within 1 LSB.
TEST(SinkStream, DownMixMatchesSox) {
    const auto dir = std::filesystem::temp_directory_path() / ("sink_sox_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in6.wav").string(), out = (dir / "out.wav").string();
    const std::string in_raw = (dir / "in6.raw").string(), out_raw = (dir / "out.raw").string();
    const std::string sox = SOX;
    const std::string quiet = " 2>/dev/null";
    ASSERT_EQ(std::system((sox + " -D -n -r 48000 -b 16 -c 6 " + in + " synth 0.5 whitenoise vol 0.3" + quiet).c_str()), 0);
    // -D: no dither, so the only difference is sox's rounding.
    ASSERT_EQ(std::system((sox + " -D " + in + " " + out +
                           " remix -m 1,3v0.596,4v0.354,5v0.707 2,3v0.596,4v0.354,6v0.707" + quiet).c_str()),
              0);
    ASSERT_EQ(std::system((sox + " " + in + " -t raw -e signed -b 16 " + in_raw + quiet).c_str()), 0);
    ASSERT_EQ(std::system((sox + " " + out + " -t raw -e signed -b 16 " + out_raw + quiet).c_str()), 0);
    auto read = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<s16> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    };
    std::vector<s16> six = read(in_raw);
    const std::vector<s16> expected = read(out_raw);
    ASSERT_EQ(six.size(), 6u * 24000);
    ASSERT_EQ(expected.size(), 2u * 24000);

    auto stream = MakeStream();
    stream->SetSystemChannels(6);
    std::vector<s16> got;
    for (size_t at = 0; at < six.size(); at += 6 * 4800) {
        Append(*stream, std::vector<s16>(six.begin() + at, six.begin() + at + 6 * 4800));
        const auto part = Play(*stream, 4800);
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, 1);
    std::filesystem::remove_all(dir);
}
#endif

} // namespace
