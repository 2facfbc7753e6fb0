// Device sessions: the stream's name, the 5 ms tick, and the game's buffers
// copied (never changed in place) into the stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "../../services/common/service_calls.h"
#include "audio_core/audio_core.h"
#include "audio_core/device/device_session.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"
#include "memory/memory.h"

namespace {

using namespace std::chrono_literals;
using AudioCore::AudioBuffer;
using AudioCore::DeviceSession;
using AudioCore::Sink::StreamType;

Kernel::KProcess g_test_process;

class DeviceSessionTest : public services_test::BenchTest {};

// What a stream rendered by this thread held: `render` makes a session,
// appends its one buffer, notes the stream's queue and renders it here.
// With host audio off the stream's pacing thread also takes 240 frames
// every 5 ms, and one that comes between the append and this thread's
// render takes the buffer first (the render then repeats its last frame):
// a try whose queue did not hold the buffer or whose output is not
// `expected` runs again, and a deterministic fault fails all three.
struct Rendered {
    uint32_t queued = 0; // the stream's queue after the append
    std::vector<s16> out;
};

// A two-channel session that appends `buffer` and renders `frames` frames
// of its stream on this thread (at `volume`, where given).
Rendered RenderOneBuffer(const AudioBuffer& buffer, size_t frames, std::optional<float> volume = std::nullopt) {
    DeviceSession session(Core::System::GetInstance());
    session.Initialize("DeviceOut", 2, 2, 0, &g_test_process, 0, StreamType::Out);
    if (volume) session.SetVolume(*volume);
    session.AppendBuffers(std::span(&buffer, 1));
    auto* stream = session.GetStream();
    Rendered got{0, std::vector<s16>(frames * 2, -1)};
    EXPECT_NE(stream, nullptr);
    if (stream != nullptr) {
        got.queued = stream->GetQueueSize();
        stream->ProcessAudioOutAndRender(got.out, frames);
    }
    session.Finalize();
    return got;
}

template <typename Render>
Rendered RenderedHere(Render render, const std::vector<s16>& expected) {
    Rendered rendered;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || rendered.queued != 1 || rendered.out != expected);
         ++attempt) {
        rendered = render();
    }
    return rendered;
}

TEST_F(DeviceSessionTest, StreamIsNamedAfterTheSession) {
    DeviceSession session(Core::System::GetInstance());
    session.Initialize("DeviceOut", 2, 2, 3, &g_test_process, 0, StreamType::Out);
    EXPECT_EQ(session.GetName(), "DeviceOut-3");
    ASSERT_NE(session.GetStream(), nullptr);
    // A new Initialize closes the old stream first.
    session.Initialize("DeviceOut", 2, 2, 4, &g_test_process, 0, StreamType::Out);
    EXPECT_EQ(session.GetName(), "DeviceOut-4");
    session.Finalize();
    EXPECT_EQ(session.GetStream(), nullptr);
}

// The game's samples reach the stream as copies: a volume other than 1
// scales them there, and the guest buffer keeps what the game wrote.
TEST_F(DeviceSessionTest, AppendCopiesTheGameSamples) {
    const std::vector<int16_t> samples{1000, -1000, 2000, -2000, 77};
    const std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(samples.data()),
                                     reinterpret_cast<const uint8_t*>(samples.data()) + 10);
    const uint64_t address = bench->Put(bytes);
    const std::vector<s16> expected{500, -500, 1000, -1000, 1000, -1000};
    const Rendered rendered = RenderedHere(
        [&] {
            // An odd size: 9 bytes are 4 samples and 2 frames.
            const AudioBuffer buffer{0, 2, 0, address, 5, 9};
            return RenderOneBuffer(buffer, 3, 0.5f);
        },
        expected);
    EXPECT_EQ(rendered.queued, 1u);
    EXPECT_EQ(rendered.out, expected);
    EXPECT_EQ(bench->Read(address, 10), bytes);
}

// The game's range is read when the buffer is registered, which may be long
// after it was appended and checked: a range that is no longer wholly
// mapped then plays as silence (the buffer still queues), one that ends at
// the mapping's last byte plays.
TEST_F(DeviceSessionTest, RegisteredBufferOutsideMappedMemoryIsSilence) {
    constexpr uint64_t kPage = 0x38000000;
    struct Case {
        const char* what;
        uint64_t offset; // of the samples in the page
        uint64_t size;
        bool unmap;
        std::vector<s16> expected;
    };
    const std::vector<Case> cases = {
        {"ends at the mapping's end", 0x1000 - 8, 8, false, {1000, -1000, 2000, -2000}},
        {"one sample past the mapping", 0x1000 - 6, 8, false, {0, 0, 0, 0}},
        {"unmapped after the append", 0, 8, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered rendered = RenderedHere(
            [&] {
                rt::g_mem.Map(kPage, 0x1000, rt::kRead | rt::kWrite, rt::kind::kNormal, "audio test buffer");
                const std::vector<int16_t> samples{1000, -1000, 2000, -2000};
                rt::g_mem.Write(kPage + c.offset, samples.data(), std::min<uint64_t>(8, 0x1000 - c.offset));
                if (c.unmap) rt::g_mem.UnmapRange(kPage, 0x1000);
                const AudioBuffer buffer{0, 2, 0, kPage + c.offset, 5, c.size};
                const Rendered got = RenderOneBuffer(buffer, 2);
                rt::g_mem.UnmapRange(kPage, 0x1000);
                return got;
            },
            c.expected);
        EXPECT_EQ(rendered.queued, 1u);
        EXPECT_EQ(rendered.out, c.expected);
    }
}

// The ticks come while started (each refreshes the played count and raises
// the out event), never faster than one each 5 ms, and none after Stop but
// the one whose event may still be on its way. The manager's event joins
// the ticks that come before its thread has run, so a loaded machine
// counts fewer of them.
TEST_F(DeviceSessionTest, TicksEveryFiveMillisecondsUntilStop) {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> events{0};
    auto& audio = Core::System::GetInstance().AudioCore();
    ASSERT_EQ(audio.GetAudioManager().SetOutManager([&] { ++events; }), 0u);
    std::this_thread::sleep_for(50ms);
    DeviceSession session(Core::System::GetInstance());
    session.Initialize("DeviceOut", 2, 2, 1, &g_test_process, 0, StreamType::Out);
    constexpr int kWanted = 40;
    const int before = events.load();
    const auto started = Clock::now();
    session.Start();
    const auto deadline = started + 30s;
    while (events.load() - before < kWanted && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // Counted before the clock is read: a tick between the two reads only
    // lengthens the span.
    const int ticks = events.load() - before;
    const auto took = Clock::now() - started;
    session.Stop();
    ASSERT_GE(ticks, kWanted) << "ticks in 30 s";
    // The first tick comes at Start, each later one 5 ms after the one before.
    EXPECT_GE(took, (ticks - 1) * 5ms) << ticks << " ticks";
    // A period ten times as long would need 2 s on an idle machine; this
    // bound leaves a loaded one twice that.
    EXPECT_LT(took, 4s) << ticks << " ticks";
    // Nothing was queued: the count is the allowance only.
    EXPECT_EQ(session.GetPlayedSampleCount(), AudioCore::Sink::SinkStream::kPlayedAllowance);
    const int stopped = events.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(events.load(), stopped + 1);
    session.Finalize();
}

} // namespace
