// Voices: wave buffer size checks, the ADPCM byte size, the voice sort, the
// play-state frame step with flushes and stops, statuses of new voices, and
// indices outside the context's arrays.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "audio_core/errors.h"
#include "log_capture.h"
#include "voice_fixture.h"

namespace {

using namespace AudioCore::Renderer;
using namespace VoiceFixture;
using ErrorInfo = BehaviorInfo::ErrorInfo;
using Play = VoiceInfo::ServerPlayState;

// One row of the size check table: `size` is in bytes, while `start` and `end` are sample offsets,
// so how many bytes they need depends on `format`.
struct SizeCase {
    u8 format;
    u64 size;
    s32 start;
    s32 end;
    const char* message; // none: accepted
};

// Both offsets are checked against the size in bytes. For PCM16, 50 samples need exactly 100 bytes
// and pass, while 51 need 102 and fail, whether 51 is the start or the end. For float, 50 samples
// need 200 bytes and 51 need 204. For ADPCM, 27 samples need 16 bytes, so 15 is one short.
TEST(Voice, WaveBufferSizesAreCheckedByFormat) {
    const std::vector<SizeCase> cases{
        {2, 100, 0, 50, nullptr},
        {2, 100, 0, 51, "Error: Invalid PCM16 start/end wavebuffer sizes!"},
        {2, 100, 51, 0, "Error: Invalid PCM16 start/end wavebuffer sizes!"},
        {2, 100, -1, 10, "Error: Invalid PCM16 start/end wavebuffer sizes!"},
        {5, 200, 0, 50, nullptr},
        {5, 200, 0, 51, "Error: Invalid PCMFloat start/end wavebuffer sizes!"},
        {6, 16, 0, 27, nullptr},
        {6, 15, 0, 27, "Error: Invalid ADPCM start/end wavebuffer sizes!"},
        // The ADPCM check is signed, so only the sign check catches this.
        {6, 16, -14, 27, "Error: Invalid input start/end wavebuffer sizes!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " size " << c.size << " start " << c.start
                                        << " end " << c.end);
        // Built only for its pool and behavior info; the voice under test is the separate one
        // below.
        Voices voices(1);
        VoiceInfo voice;
        VoiceInfo::WaveBuffer stored;
        std::array<ErrorInfo, 2> errors{};
        auto in = WaveBuffer(PoolCpu + 0x100, c.size, c.start, c.end);
        // Drains messages logged earlier, so the Take after the update returns this case's message
        // alone.
        LogCapture::Take();
        voice.UpdateWaveBuffer(errors, stored, in, static_cast<SampleFormat>(c.format), false, voices.Mapper(),
                               voices.behavior);
        if (c.message == nullptr) {
            EXPECT_TRUE(LogCapture::Take().empty());
            EXPECT_EQ(errors[0].error_code, 0u);
            EXPECT_FALSE(stored.sent_to_DSP);
            EXPECT_EQ(stored.end_offset, c.end);
            // The DSP address keeps the buffer's offset in the pool: CPU 0x10100 becomes
            // 0x80010100.
            EXPECT_EQ(stored.buffer.GetReference(false), PoolDsp + 0x100);
        } else {
            EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{c.message});
            EXPECT_EQ(errors[0].error_code, AudioCore::ResultInvalidUpdateInfo);
            // The error names the buffer by its CPU address, not by the translated one.
            EXPECT_EQ(errors[0].address, PoolCpu + 0x100);
            // A rejected buffer ends up marked as sent and with address 0, so it does not look
            // like one still waiting to be queued.
            EXPECT_TRUE(stored.sent_to_DSP);
            EXPECT_EQ(stored.buffer.GetCpuAddress(), 0u);
        }
    }
}

TEST(Voice, AdpcmByteSizes) {
    // Each 8-byte ADPCM frame is one header byte and 14 four-bit samples. A partial frame still
    // pays for its header, and an odd sample rounds up to a whole byte: 15 samples are 8 + 1 + 1 =
    // 10 bytes, and 27 are 8 + 1 + 7 = 16, the same as 28.
    const std::vector<std::pair<s64, s64>> cases{{0, 0}, {1, 2}, {14, 8}, {15, 10}, {16, 10}, {27, 16}, {28, 16}};
    for (const auto& [samples, bytes] : cases) {
        EXPECT_EQ(AdpcmByteSize(samples), bytes) << samples << " samples";
    }
}

TEST(Voice, SortPutsHigherPriorityThenHigherSortOrderFirst) {
    Voices voices(4);
    // Pairs of priority and sort order. Voices 0 and 2 tie on priority 10, so sort orders 1 and 2
    // decide and put 2 first. Voice 3 has the highest sort order but the lowest priority, and
    // still comes last.
    const std::array<std::pair<s32, s32>, 4> keys{{{10, 1}, {20, 0}, {10, 2}, {5, 9}}};
    for (u32 i = 0; i < 4; ++i) {
        voices.infos[i].id = i;
        voices.infos[i].priority = keys[i].first;
        voices.infos[i].sort_order = keys[i].second;
    }
    voices.context.SortInfo();
    std::vector<u32> order;
    for (u32 i = 0; i < 4; ++i) {
        order.push_back(voices.context.GetSortedInfo(i).id);
    }
    EXPECT_EQ(order, (std::vector<u32>{1, 2, 0, 3}));
}

// A started voice with buffers queued in every slot, after one frame step.
struct PlayingVoice {
    // Only the update is applied here. Tests call UpdateForCommandGeneration themselves to hand
    // the queued buffers to the DSP state.
    PlayingVoice() : voices(1) {
        auto in = VoiceRecord(0, 0);
        in.play_state = 0;
        in.wave_buffer_count = 4;
        for (u32 i = 0; i < 4; ++i) {
            // Replaces the record's default buffer, which is marked as sent, with an unsent one.
            // Its 0x80 samples of 16 bits fill the 0x100 bytes exactly.
            in.wave_buffers[i] = WaveBuffer(PoolCpu + 0x1000 * i, 0x100, 0, 0x80);
        }
        Apply(in);
    }
    // Runs one voice through an update in order: reset if new, parameters, wave buffers, status.
    // The reset has to come first, or it would wipe the parameters just taken from the record.
    void Apply(const ZuntVoiceInParameter& in) {
        VoiceInfo& voice = voices.context.GetInfo(in.id);
        std::array<VoiceState*, 1> states{&voices.context.GetState(in.channel_resource_ids[0])};
        // One entry for the parameters and two for each of the four wave buffers.
        std::array<ErrorInfo, 9> errors{};
        auto mapper = voices.Mapper();
        if (in.is_new != 0) {
            voice.Initialize();
        }
        voice.UpdateParameters(errors[0], in, mapper, voices.behavior);
        voice.UpdateWaveBuffers(std::span(errors).subspan(1), in, states, mapper, voices.behavior);
        voice.WriteOutStatus(status, in, states);
    }
    VoiceState& Dsp() { return voices.dsp_states[0]; }
    Voices voices;
    ZuntVoiceOutStatus status{};
};

TEST(Voice, FlushingTwoFromIndexThreeRetiresThreeAndZero) {
    PlayingVoice p;
    VoiceInfo& voice = p.voices.infos[0];
    ASSERT_TRUE(voice.UpdateForCommandGeneration(p.voices.context));
    // Starting at the last slot forces the flush to wrap: it retires 3, then 0, and leaves the DSP
    // index at 1. The voice's own index stays at 3, and the flush count returns to 0 so that the
    // next frame does not flush again.
    p.Dsp().wave_buffer_index = 3;
    voice.wave_buffer_index = 3;
    voice.flush_buffer_count = 2;
    voice.current_play_state = Play::Paused;
    voice.UpdateForCommandGeneration(p.voices.context);
    EXPECT_EQ(p.Dsp().wave_buffer_valid, (std::array<bool, 4>{false, true, true, false}));
    EXPECT_EQ(p.Dsp().wave_buffers_consumed, 2);
    EXPECT_EQ(p.Dsp().wave_buffer_index, 1);
    EXPECT_EQ(voice.wave_buffer_index, 3);
    EXPECT_EQ(voice.flush_buffer_count, 0);
}

TEST(Voice, PlayStatesStepOncePerFrame) {
    PlayingVoice p;
    VoiceInfo& voice = p.voices.infos[0];
    EXPECT_EQ(voice.current_play_state, Play::Started);
    EXPECT_TRUE(voice.UpdateForCommandGeneration(p.voices.context));
    EXPECT_EQ(p.Dsp().wave_buffer_valid, (std::array<bool, 4>{true, true, true, true}));
    // Nonzero values planted so that the stop below shows which fields it resets.
    p.Dsp().fraction = 1234;
    p.Dsp().played_sample_count = 77;
    p.Dsp().loop_count = 5;

    // Not a new voice, so Apply skips Initialize and the playing state survives. The record's
    // buffers are marked as sent, so nothing new is queued.
    auto stop = VoiceRecord(0, 0, false);
    stop.play_state = 1;
    stop.wave_buffer_count = 4;
    p.Apply(stop);
    EXPECT_EQ(voice.current_play_state, Play::RequestStop);
    // The depop frame: was playing, every buffer retired, decoder zeroed.
    EXPECT_TRUE(voice.UpdateForCommandGeneration(p.voices.context));
    EXPECT_TRUE(voice.was_playing);
    // RequestStop lasts for a single step, which still returns true so that the depop is
    // generated.
    EXPECT_EQ(voice.current_play_state, Play::Stopped);
    EXPECT_EQ(p.Dsp().wave_buffers_consumed, 4);
    EXPECT_EQ(p.Dsp().wave_buffer_valid, (std::array<bool, 4>{}));
    EXPECT_EQ(p.Dsp().fraction, 0);
    EXPECT_EQ(p.Dsp().played_sample_count, 0);
    EXPECT_EQ(p.Dsp().loop_count, 5); // past the decoder's part

    // Stopped again: stays stopped, no more frames.
    p.Apply(stop);
    EXPECT_EQ(voice.current_play_state, Play::Stopped);
    EXPECT_FALSE(voice.UpdateForCommandGeneration(p.voices.context));
}

TEST(Voice, StartedWithoutBuffersGeneratesNothing) {
    Voices voices(1);
    VoiceInfo& voice = voices.infos[0];
    voice.Initialize();
    // Set by hand because no update record is applied; the voice is in use and started, and lacks
    // only buffers.
    voice.in_use = true;
    voice.channel_count = 1;
    voice.UpdatePlayState(0);
    EXPECT_FALSE(voice.UpdateForCommandGeneration(voices.context));
}

TEST(Voice, PausedVoiceKeepsItsQueuedBuffersPoolUsed) {
    // This record is new, so Apply resets the started voice from the fixture and leaves it paused
    // with one buffer.
    auto in = VoiceRecord(0, 0);
    in.play_state = 2;
    in.wave_buffer_count = 1;
    in.wave_buffers[0] = WaveBuffer(PoolCpu, 0x100, 0, 0x80);
    PlayingVoice p;
    p.Apply(in);
    VoiceInfo& voice = p.voices.infos[0];
    for (int frame = 0; frame < 2; ++frame) {
        // Cleared before each step, so only that step can mark the pool used. The second pass
        // shows that the mark is renewed every frame, not just when the buffer is first seen.
        p.voices.pool.SetUsed(false);
        voice.UpdateForCommandGeneration(p.voices.context);
        EXPECT_TRUE(p.voices.pool.IsUsed()) << "frame " << frame;
    }
}

TEST(Voice, BadPlayStateAndQualityAreLoggedAndKept) {
    VoiceInfo voice;
    LogCapture::Take();
    voice.UpdatePlayState(7);
    voice.UpdateSrcQuality(3);
    EXPECT_EQ(LogCapture::Take(),
              (std::vector<std::string>{"Error: Invalid input play state 7", "Error: Invalid input src quality 3"}));
    EXPECT_EQ(voice.current_play_state, Play::Stopped);
    EXPECT_EQ(voice.src_quality, SrcQuality::Medium);
}

TEST(Voice, NewVoiceReportsZeroUntilItsFirstFrame) {
    PlayingVoice p;
    p.Dsp().played_sample_count = 480;
    p.voices.states[0].played_sample_count = 480;
    p.voices.states[0].wave_buffers_consumed = 1;
    // The record is not new, yet zeros are still reported: what counts is whether the voice has
    // had a frame step since it was initialized, not the flag of the latest record.
    auto again = VoiceRecord(0, 0, false);
    again.play_state = 0;
    again.wave_buffer_count = 4;
    p.Apply(again);
    EXPECT_EQ(p.status.played_sample_count, 0u);
    p.voices.infos[0].UpdateForCommandGeneration(p.voices.context);
    p.voices.states[0].played_sample_count = 480;
    p.Apply(again);
    EXPECT_EQ(p.status.played_sample_count, 480u);
    // Set before the frame step and not planted again, so the step leaves this count alone.
    EXPECT_EQ(p.status.wave_buffers_consumed, 1u);
}

TEST(Voice, IndicesOutsideTheArraysAreReportedAndTouchNothing) {
    Voices voices(2);
    // A byte copy of both CPU states, so a stray write to any field would show.
    const std::vector<u8> before(reinterpret_cast<u8*>(voices.states.data()),
                                 reinterpret_cast<u8*>(voices.states.data() + 2));
    LogCapture::Take();
    // Writes go through the returned references on purpose: a bad index must yield a scratch
    // element, not a real one. Index 2 is the first past the two voices.
    voices.context.GetInfo(0xFF).priority = 1;
    voices.context.GetSortedInfo(2);
    voices.context.GetChannelResource(2).in_use = true;
    voices.context.GetState(2).offset = 9;
    voices.context.GetDspSharedState(0x1234);
    EXPECT_EQ(LogCapture::Take(), (std::vector<std::string>{
                                      "Error: Invalid voice info index 00FF",
                                      "Error: Invalid voice sorted info index 0002",
                                      "Error: Invalid voice channel resource index 0002",
                                      "Error: Invalid voice cpu state index 0002",
                                      "Error: Invalid voice dsp state index 1234",
                                  }));
    EXPECT_EQ(std::vector<u8>(reinterpret_cast<u8*>(voices.states.data()),
                              reinterpret_cast<u8*>(voices.states.data() + 2)),
              before);
    // Still the initial priority; the 1 written through index 0xFF reached neither voice.
    EXPECT_EQ(voices.infos[0].priority, 255);
    EXPECT_EQ(voices.infos[1].priority, 255);
    EXPECT_FALSE(voices.resources[0].in_use || voices.resources[1].in_use);
    // The scratch element comes back clean.
    EXPECT_EQ(voices.context.GetState(2).offset, 0u);
}

} // namespace
