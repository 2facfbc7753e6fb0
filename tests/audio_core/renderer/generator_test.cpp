// The command generator: the golden (command id, node id) sequence of a
// whole frame with performance brackets, the revision-dependent choices
// (volume precision, multi-tap biquads, long pre-delay, data-source
// versions), and the frames the generator's edge cases describe.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio_core/renderer/command/command_processing_time_estimator.h"
#include "generator_fixture.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;
using namespace GeneratorFixture;

using Sequence = std::vector<std::pair<u8, u32>>;

Sequence Ids(const Frame& frame) {
    Sequence out;
    for (const auto& record : frame.Records()) {
        out.emplace_back(record.id, record.node);
    }
    return out;
}

std::vector<Frame::Record> OfId(const Frame& frame, u8 id) {
    std::vector<Frame::Record> out;
    for (const auto& record : frame.Records()) {
        if (record.id == id) {
            out.push_back(record);
        }
    }
    return out;
}

void Generate(Frame& frame) {
    const auto estimator = CreateCommandProcessingTimeEstimator(frame.r.behavior, frame.header.sample_count,
                                                                static_cast<u32>(frame.header.buffer_count));
    frame.Generate(*estimator);
}

// A generator of a frame's objects for calling single steps; Records()
// reads back what they wrote.
struct Steps {
    explicit Steps(Frame& frame_)
        : frame(frame_), estimator(CreateCommandProcessingTimeEstimator(frame.r.behavior, 160, 10)),
          buffer(list, 160, 32000, frame.work_pool, *estimator, frame.r.behavior),
          generator(buffer, frame.header, frame.context, frame.r.voices.context, frame.r.mixes.context,
                    frame.r.effects, frame.r.sinks, frame.r.mixes.splitters, nullptr) {}
    std::vector<Frame::Record> Records() {
        frame.list = list;
        frame.used = buffer.GetSizeUsed();
        return frame.Records();
    }
    Frame& frame;
    std::vector<u8> list = std::vector<u8>(0x4000);
    std::unique_ptr<ICommandProcessingTimeEstimator> estimator;
    CommandBuffer buffer;
    CommandGenerator generator;
};

// Command ids.
enum : u8 {
    Pcm16V2 = 2,
    FloatV2 = 4,
    Volume = 7,
    VolumeRamp = 8,
    Biquad = 9,
    Mix = 10,
    MixRamp = 11,
    MixRampGrouped = 12,
    DepopPrepare = 13,
    DepopMix = 14,
    Upsample = 16,
    DeviceSink = 19,
    CircularSink = 20,
    Reverb = 21,
    Perf = 23,
    Clear = 24,
    MultiTap = 28,
};
constexpr u32 None = 0xF0000000;

TEST(CommandGenerator, GoldenSequenceOfAWholeFrame) {
    Frame frame(Options{});
    Generate(frame);
    const u32 a = VoiceNode(0); // the detail target
    const u32 b = VoiceNode(1);
    const u32 sub = MixNode(1);
    const u32 final_mix = MixNode(0);
    const Sequence expected{
        {Clear, None},
        // Voice 0 (priority 20 first), timed with details: the data source,
        // the multi-tap biquad, the volume ramp, the two mix ramps.
        {Perf, a},
        {Perf, a}, {DepopPrepare, a}, {Pcm16V2, a}, {Perf, a},
        {Perf, a}, {MultiTap, a}, {Perf, a},
        {Perf, a}, {VolumeRamp, a}, {Perf, a},
        {Perf, a}, {MixRamp, a}, {MixRamp, a}, {Perf, a},
        {Perf, a},
        // Voice 1 through the splitter: a depop per destination mix, then
        // two mix ramps to each destination.
        {Perf, b},
        {DepopPrepare, b}, {DepopPrepare, b}, {FloatV2, b}, {VolumeRamp, b},
        {MixRamp, b}, {MixRamp, b}, {MixRamp, b}, {MixRamp, b},
        {Perf, b},
        // The sub-mix: depop, reverb, biquad per channel, the matrix's two
        // non-zero pairs.
        {Perf, sub}, {DepopMix, sub}, {Reverb, sub}, {Biquad, sub}, {Biquad, sub}, {Mix, sub}, {Mix, sub},
        {Perf, sub},
        // The final mix: depop and a volume per buffer.
        {Perf, final_mix}, {DepopMix, final_mix}, {Volume, final_mix}, {Volume, final_mix}, {Perf, final_mix},
        // The device sink at 32000 Hz, then the circular buffer.
        {Perf, SinkNode(0)}, {Upsample, None}, {DeviceSink, None}, {Perf, SinkNode(0)},
        {Perf, SinkNode(1)}, {CircularSink, SinkNode(1)}, {Perf, SinkNode(1)},
    };
    EXPECT_EQ(Ids(frame), expected);
    EXPECT_EQ(frame.count, expected.size());

    // Performance records: start, then stop with the same entry.
    const auto perf = OfId(frame, Perf);
    EXPECT_EQ(frame.At<u32>(perf[0].offset + 24), 1u);
    EXPECT_EQ(frame.At<u32>(perf[9].offset + 24), 2u);
    EXPECT_EQ(frame.At<u64>(perf[0].offset + 40), frame.At<u64>(perf[9].offset + 40));
    EXPECT_NE(frame.At<u64>(perf[0].offset + 40), frame.At<u64>(perf[1].offset + 40));
    // Voice buffers follow the mix buffers; the sub-mix's buffers come first.
    const auto ramps = OfId(frame, MixRamp);
    EXPECT_EQ(frame.At<s16>(ramps[0].offset + 26), MixBufferCount);
    EXPECT_EQ(frame.At<s16>(ramps[0].offset + 28), frame.r.mixes.context.GetInfo(1).buffer_offset);
    EXPECT_EQ(frame.At<f32>(ramps[1].offset + 36), 0.5f);
    EXPECT_EQ(frame.At<u64>(ramps[1].offset + 40),
              reinterpret_cast<u64>(&frame.r.voices.dsp_states[0].previous_samples[1]));
    // The depop prepare carries the voice's was-playing flag (not set).
    EXPECT_EQ(frame.list[OfId(frame, DepopPrepare)[0].offset + 12], 0);
    // The device sink got an upsampler for the next frames.
    EXPECT_NE(frame.r.sinks.GetInfo(0).ReadState<SinkInfoBase::DeviceState>().upsampler_info, nullptr);
    // Splitter destinations fed this frame take their volumes as previous.
    EXPECT_EQ(frame.splitter_datas[0].GetMixVolumePrev(0), 0.5f);
    // The voice's biquads count as initialised from now on.
    EXPECT_TRUE(frame.r.voices.infos[0].biquad_initialized[0]);
    EXPECT_TRUE(frame.r.voices.infos[0].biquad_initialized[1]);
}

TEST(CommandGenerator, RevisionChoices) {
    struct Case {
        u32 revision;
        u8 precision;
        Sequence voice_filters; // voice 0's filter records
        u8 long_pre_delay;
        u8 source_id;
    };
    const u32 a = VoiceNode(0);
    const std::vector<Case> cases{
        {2, 15, {{Biquad, a}, {Biquad, a}}, 0, 1},
        {3, 15, {{Biquad, a}, {Biquad, a}}, 1, 1},
        {6, 15, {{Biquad, a}, {Biquad, a}}, 1, 1},
        {7, 23, {{Biquad, a}, {Biquad, a}}, 1, 1},
        {8, 23, {{Biquad, a}, {Biquad, a}}, 1, Pcm16V2},
        {9, 23, {{Biquad, a}, {Biquad, a}}, 1, Pcm16V2},
        {10, 23, {{MultiTap, a}}, 1, Pcm16V2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        Options options;
        options.revision = c.revision;
        options.performance = false;
        Frame frame(options);
        Generate(frame);
        Sequence filters;
        for (const auto& [id, node] : Ids(frame)) {
            if ((id == Biquad || id == MultiTap) && node == a) {
                filters.emplace_back(id, node);
            }
        }
        EXPECT_EQ(filters, c.voice_filters);
        for (const u8 id : {Volume, VolumeRamp, Mix, MixRamp}) {
            for (const auto& record : OfId(frame, id)) {
                EXPECT_EQ(frame.list[record.offset + 24], c.precision) << int(id);
            }
        }
        EXPECT_EQ(frame.list[OfId(frame, Reverb).at(0).offset + 137], c.long_pre_delay);
        EXPECT_EQ(frame.Records().at(2).id, c.source_id);
        // Float processing from revision 7 on every voice biquad.
        for (const auto& record : OfId(frame, Biquad)) {
            if (record.node == a) {
                EXPECT_EQ(frame.list[record.offset + 73], c.revision >= 7 ? 1 : 0);
            }
        }
    }
}

TEST(CommandGenerator, AFrameWithOnlyTheFinalMixAndADeviceSink) {
    Options options;
    options.sample_rate = 48000;
    options.voices = false;
    options.sub_mix = false;
    options.effects = false;
    options.circular_sink = false;
    options.performance = false;
    Frame frame(options);
    Generate(frame);
    const u32 final_mix = MixNode(0);
    EXPECT_EQ(Ids(frame), (Sequence{{Clear, None},
                                    {DepopMix, final_mix},
                                    {Volume, final_mix},
                                    {Volume, final_mix},
                                    {DeviceSink, None}}));
    EXPECT_EQ(frame.r.sinks.GetInfo(0).ReadState<SinkInfoBase::DeviceState>().upsampler_info, nullptr);
}

TEST(CommandGenerator, AFinalMixVolumeOfZeroStillHasItsVolumeCommands) {
    Options options;
    options.final_volume = 0.0f;
    options.performance = false;
    Frame frame(options);
    Generate(frame);
    const auto volumes = OfId(frame, Volume);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(frame.At<f32>(volumes[1].offset + 32), 0.0f);
    EXPECT_EQ(frame.At<s16>(volumes[1].offset + 26), frame.r.mixes.context.GetInfo(0).buffer_offset + 1);
}

TEST(CommandGenerator, AVoiceStoppedAfterPlayingGetsOnlyDepopPrepares) {
    Options options;
    options.performance = false;
    Frame frame(options);
    Generate(frame);
    // Both voices stop in this update.
    for (auto& voice : frame.r.voices.infos) {
        voice.UpdatePlayState(1);
    }
    Generate(frame);
    Sequence voices;
    for (const auto& [id, node] : Ids(frame)) {
        if ((node & 0xF0000000u) == 0x10000000u) {
            voices.emplace_back(id, node);
        }
    }
    // One per channel and destination mix; the depop is enabled.
    EXPECT_EQ(voices, (Sequence{{DepopPrepare, VoiceNode(0)},
                                {DepopPrepare, VoiceNode(1)},
                                {DepopPrepare, VoiceNode(1)}}));
    EXPECT_EQ(frame.list[OfId(frame, DepopPrepare)[0].offset + 12], 1);
    EXPECT_EQ(frame.r.voices.infos[0].prev_volume, 0.0f);
    // After the next update (still stopped) the frame has nothing for them.
    for (auto& voice : frame.r.voices.infos) {
        voice.UpdatePlayState(1);
    }
    Generate(frame);
    EXPECT_TRUE(OfId(frame, DepopPrepare).empty());
}

TEST(CommandGenerator, MixRampsAreGroupedAboveEightBuffers) {
    for (const s16 buffers : {8, 9, 12}) {
        SCOPED_TRACE(buffers);
        Options options;
        options.performance = false;
        Frame frame(options);
        Steps steps(frame);
        std::vector<f32> volumes(24, 1.0f);
        const VoiceState& state = frame.r.voices.dsp_states[0];
        steps.generator.GenerateVoiceMixCommand(volumes, volumes, state, 2, buffers, 30, 7);
        const auto records = steps.Records();
        if (buffers > 8) {
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[1].id, MixRampGrouped);
            EXPECT_EQ(frame.At<s32>(records[1].offset + 28), buffers);
            EXPECT_EQ(frame.At<s16>(records[1].offset + 80 + 2 * (buffers - 1)), 2 + buffers - 1);
            EXPECT_EQ(frame.At<u64>(records[1].offset + 320), reinterpret_cast<u64>(state.previous_samples.data()));
        } else {
            ASSERT_EQ(records.size(), 9u);
            for (size_t j = 1; j < records.size(); ++j) {
                EXPECT_EQ(records[j].id, MixRamp);
                EXPECT_EQ(frame.At<s16>(records[j].offset + 28), static_cast<s16>(2 + j - 1));
            }
        }
    }
}

TEST(CommandGenerator, UnknownFormatsEffectsAndIdsAreLoggedOrSkipped) {
    Options options;
    options.performance = false;
    Frame frame(options);
    frame.r.voices.infos[1].sample_format = SampleFormat::PcmInt8;
    // A voice naming a mix and a splitter the renderer does not have.
    frame.r.voices.infos[0].mix_id = 7;
    LogCapture::Take();
    Generate(frame);
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Invalid SampleFormat 1"});
    const auto ids = Ids(frame);
    // Voice 0 keeps its data source and filters but mixes nowhere.
    size_t voice0 = 0;
    for (const auto& [id, node] : ids) {
        voice0 += node == VoiceNode(0) && (id == DepopPrepare || id == MixRamp) ? 1 : 0;
    }
    EXPECT_EQ(voice0, 0u);
    frame.r.voices.infos[0].mix_id = UnusedVoiceMixId;
    frame.r.voices.infos[0].splitter_id = 5;
    Generate(frame);
    EXPECT_EQ(LogCapture::Take().size(), 1u);
    // A freed effect slot still in the sub-mix's order: logged, no command.
    ResetEffect(&frame.r.effect_slots[1], EffectInfoBase::Type::Invalid);
    Generate(frame);
    EXPECT_EQ(LogCapture::Take(),
              (std::vector<std::string>{"Error: Invalid SampleFormat 1", "Error: Invalid effect type 0"}));
    EXPECT_TRUE(OfId(frame, Biquad).empty());
    EXPECT_EQ(OfId(frame, Reverb).size(), 1u);
}

// Counts the game controls, at and past what the generator addresses.
TEST(CommandGenerator, GameCountsAreBoundedBeforeIndexing) {
    Options options;
    options.performance = false;
    Frame frame(options);
    Steps steps(frame);
    auto& generator = steps.generator;
    const auto records = [&] { return steps.Records(); };
    // A sub-mix sending to splitter 0: source buffer d modulo its count.
    MixInfo& sub = frame.r.mixes.context.GetInfo(1);
    sub.dst_mix_id = UnusedMixId;
    sub.dst_splitter_id = 0;
    generator.GenerateMixCommands(sub);
    auto written = records();
    ASSERT_EQ(written.size(), 5u);
    const std::vector<s16> inputs{frame.At<s16>(written[1].offset + 26), frame.At<s16>(written[2].offset + 26),
                                  frame.At<s16>(written[3].offset + 26), frame.At<s16>(written[4].offset + 26)};
    EXPECT_EQ(inputs, (std::vector<s16>{sub.buffer_offset, sub.buffer_offset, static_cast<s16>(sub.buffer_offset + 1),
                                        static_cast<s16>(sub.buffer_offset + 1)}));
    // With no source buffers there is nothing to send (no modulo by 0).
    sub.buffer_count = 0;
    generator.GenerateMixCommands(sub);
    EXPECT_EQ(records().size(), 5u);
    // A biquad effect of 6 channels gets 6 commands, of 7 still 6 (its
    // channel maps hold six).
    for (const s8 channels : {6, 7}) {
        SCOPED_TRACE(int(channels));
        auto& biquad = frame.r.effects.GetInfo(1);
        auto parameter = biquad.ReadParameter<ZuntBiquadFilterParameterVersion2>();
        parameter.channel_count = channels;
        parameter.state = 1;
        std::memcpy(biquad.GetParameter().data(), &parameter, sizeof(parameter));
        const size_t before = records().size();
        generator.GenerateBiquadFilterEffectCommand(2, biquad, 9);
        EXPECT_EQ(records().size() - before, 6u);
    }
}

} // namespace
