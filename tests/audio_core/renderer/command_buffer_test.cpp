// The command list writer: records placed back to back with their ids and
// sizes, estimates summed, the capacity rule, and the value conversions of
// the written records (fixed-point coefficients, decay, the six-channel
// remap of older revisions, mix ramps that mix nothing).
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_core/renderer/command/command_buffer.h"
#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/mix/mix_info.h"
#include "audio_core/renderer/sink/sink_info_base.h"
#include "audio_core/renderer/upsampler/upsampler_info.h"
#include "audio_core/renderer/voice/voice_info.h"
#include "audio_core/renderer/voice/voice_state.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;

// Every record costs its command id times 10.
class IdEstimator final : public ICommandProcessingTimeEstimator {
public:
// Expands to one Estimate override per command in the list macro. The estimate reads the type from
// the record itself, so the writer has to fill in the id before it asks for the cost.
#define ZUNT_ID_ESTIMATE(Command) \
    u32 Estimate(const Command& command) const override { return command.type * 10u; }
    ZUNT_ESTIMATED_COMMANDS(ZUNT_ID_ESTIMATE)
#undef ZUNT_ID_ESTIMATE
};

// A list and a work-buffer pool that maps every host address to itself
// (the renderer's own pool, whose DSP addresses are host addresses).
struct List {
    // The pool starts at 1 on both sides, so an address minus the CPU base plus the DSP base is
    // the address itself. Zero lies outside it and stays free to mean no address.
    explicit List(size_t capacity, u32 revision = 15) : bytes(capacity) {
        behavior.SetUserLibRevision(revision);
        pool.SetCpuAddress(1, 0x7FFFFFFFFFFFFFFF);
        pool.SetDspAddress(1);
    }
    // The writer puts its records straight into bytes, so the vector must not be resized while a
    // writer is in use.
    CommandBuffer Writer() { return CommandBuffer(bytes, 240, 48000, pool, estimator, behavior); }
    // Reads a field at a byte offset from the start of the list, not of a record. The copy avoids
    // alignment and aliasing trouble that a pointer cast into the byte vector could bring.
    template <typename T>
    T At(size_t offset) const {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
    std::vector<u8> bytes;
    MemoryPoolInfo pool;
    BehaviorInfo behavior;
    IdEstimator estimator;
};

// Five calls give four records. The list's own header takes 48 bytes, so the records start at 48,
// 72, 112 and 160, and the last ends at 224. The estimates add up to 10 * 65 = 650.
TEST(CommandBuffer, RecordsFollowEachOtherWithTheirIdsAndSizes) {
    List list(1024);
    auto writer = list.Writer();
    writer.GenerateClearMixCommand(static_cast<s32>(0xF0000000));
    writer.GenerateVolumeCommand(7, 4, 1, 0.5f, 23);
    writer.GenerateMixRampCommand(7, 2, 1, 2, 0.0f, 0.0f, 0, 15); // mixes nothing: no record
    writer.GenerateMixRampCommand(7, 2, 1, 2, 0.0f, 1.0f, 0x1234, 15);
    writer.GeneratePerformanceCommand(7, PerformanceState::Start, {1, 2, 3, 4});
    EXPECT_EQ(writer.GetCount(), 4u);
    EXPECT_EQ(writer.GetSizeUsed(), 48u + 24 + 40 + 48 + 64);
    EXPECT_EQ(writer.GetEstimatedTotal(), 10u * (24 + 7 + 11 + 23));
    struct Expect {
        size_t at;
        u8 id;
        s16 size;
        u32 node;
    };
    for (const auto& e : {Expect{48, 24, 24, 0xF0000000}, Expect{72, 7, 40, 7}, Expect{112, 11, 48, 7},
                          Expect{160, 23, 64, 7}}) {
        // Each record starts with a common header of 24 bytes, checked here field by field: a
        // marker at 8, the enabled byte at 12, the id at 13, the size at 14, the estimate at 16
        // and the node at 20. The body starts at 24, which is why so many offsets in this file
        // contain + 24.
        SCOPED_TRACE(e.at);
        EXPECT_EQ(list.At<u32>(e.at + 8), 0xCAFEBABEu);
        EXPECT_EQ(list.bytes[e.at + 12], 1);
        EXPECT_EQ(list.bytes[e.at + 13], e.id);
        EXPECT_EQ(list.At<s16>(e.at + 14), e.size);
        EXPECT_EQ(list.At<u32>(e.at + 16), e.id * 10u);
        EXPECT_EQ(list.At<u32>(e.at + 20), e.node);
    }
    // Volume: both indices offset + input; mix ramp: as passed.
    EXPECT_EQ(list.bytes[72 + 24], 23);
    EXPECT_EQ(list.At<s16>(72 + 26), 5);
    EXPECT_EQ(list.At<s16>(72 + 28), 5);
    EXPECT_EQ(list.At<f32>(72 + 32), 0.5f);
    EXPECT_EQ(list.At<f32>(112 + 32), 1.0f);
    EXPECT_EQ(list.At<u64>(112 + 40), 0x1234u);
    EXPECT_EQ(list.At<u64>(160 + 32 + 24), 4u);
}

// A record that would reach the capacity is left out, once said: the
// game's counts decide the list's length, and the run goes on.
TEST(CommandBuffer, ARecordEndingAtTheCapacityIsLeftOut) {
    {
        // One byte more than the header and the record need. The record ends at 72, below the
        // capacity of 73, and is taken.
        List list(48 + 24 + 1);
        auto writer = list.Writer();
        writer.GenerateClearMixCommand(0);
        EXPECT_EQ(writer.GetCount(), 1u);
        EXPECT_EQ(writer.GetSizeUsed(), 48u + 24u);
    }
    // Clears the log before the two failing calls, whose single message is counted below.
    LogCapture::Take();
    // Here the record would end at 72, exactly the capacity, and that already counts as full.
    List list(48 + 24);
    auto writer = list.Writer();
    writer.GenerateClearMixCommand(0);
    writer.GenerateClearMixCommand(0);
    // A record that is left out changes neither the count, the size nor the estimate, so the list
    // stays consistent for what follows.
    EXPECT_EQ(writer.GetCount(), 0u);
    EXPECT_EQ(writer.GetSizeUsed(), 48u);
    EXPECT_EQ(writer.GetEstimatedTotal(), 0u);
    const auto lines = LogCapture::Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Command list full at 48 bytes") != std::string::npos; }),
              1);
}

// Follows three kinds of records laid end to end. The biquad is at 48 and takes 80 bytes, the
// down-mix is at 128 and takes 80, and the depop records start at 208.
TEST(CommandBuffer, FixedPointConversions) {
    List list(4096, 9);
    auto writer = list.Writer();
    // Effect biquad (version 2 parameters from revision 9).
    EffectInfoBase slot;
    auto& biquad = ResetEffect(&slot, EffectInfoBase::Type::BiquadFilter);
    // The layout of the raw parameter bytes has to match the revision given to the list, as the
    // writer reads them by that version.
    ZuntBiquadFilterParameterVersion2 p{};
    p.inputs[1] = 3;
    p.outputs[1] = 4;
    p.b[0] = 0.5f;
    p.b[1] = 2.0f;
    p.b[2] = -2.0f;
    p.a[0] = -0.99999f;
    p.channel_count = 2;
    std::memcpy(biquad.GetParameter().data(), &p, sizeof(p));
    writer.GenerateBiquadFilterCommand(1, biquad, 10, 1, true, false);
    // Channel 1 has input 3 and output 4, and the buffer offset 10 is added to both.
    EXPECT_EQ(list.At<s16>(48 + 24), 13);
    EXPECT_EQ(list.At<s16>(48 + 26), 14);
    // Coefficients become 16-bit values scaled by 16384. 0.5 gives 8192, while 2.0 would give
    // 32768 and is held at 32767. -2.0 gives -32768, which still fits.
    EXPECT_EQ(list.At<s16>(48 + 30), 8192);
    EXPECT_EQ(list.At<s16>(48 + 32), 32767);
    EXPECT_EQ(list.At<s16>(48 + 34), -32768);
    // -0.99999 * 16384 is about -16383.8. The fraction is cut off toward zero, since rounding
    // would give -16384.
    EXPECT_EQ(list.At<s16>(48 + 36), -16383);
    // The state of an effect biquad takes 32 bytes per channel, so channel 1 starts at 32.
    EXPECT_EQ(list.At<u64>(48 + 64), reinterpret_cast<u64>(biquad.GetStateBuffer().data() + 32));
    EXPECT_EQ(list.bytes[48 + 72], 1);
    // Down-mix: Q16.
    const std::array<s8, 6> inputs{0, 1, 2, 3, 4, 5};
    const std::array<f32, 4> coefficients{0.5f, 0.25f, 1.0f, -1.0f};
    writer.GenerateDownMix6chTo2chCommand(static_cast<s32>(0xF0000000), inputs, 2, coefficients);
    EXPECT_EQ(list.At<s16>(128 + 24 + 2 * 5), 7);
    EXPECT_EQ(list.At<s16>(128 + 36 + 2 * 5), 7);
    // These coefficients are scaled by 65536 and stored in 64 bits, so 0.5 is 32768 and -1.0 is
    // -65536.
    EXPECT_EQ(list.At<s64>(128 + 48), 32768);
    EXPECT_EQ(list.At<s64>(128 + 56), 16384);
    EXPECT_EQ(list.At<s64>(128 + 72), -65536);
    // Depop decay by the mix's rate.
    std::vector<s32> depop(24);
    // The decay follows the mix's own sample rate. The list is made for 48000 both times, yet the
    // second mix must get the value for 32000.
    const std::array<std::pair<u32, s64>, 2> rates{{{48000, 31529}, {32000, 30923}}};
    size_t at = 208;
    for (const auto& [rate, decay] : rates) {
        std::vector<s32> order(1);
        MixInfo mix(order, 0, list.behavior);
        mix.sample_rate = rate;
        mix.buffer_offset = 2;
        mix.buffer_count = 6;
        writer.GenerateDepopForMixBuffersCommand(3, mix, depop);
        EXPECT_EQ(list.At<s32>(at + 24), 2);
        EXPECT_EQ(list.At<s32>(at + 28), 6);
        EXPECT_EQ(list.At<s64>(at + 32), decay) << rate;
        // A depop record takes 48 bytes, so this moves on to the next one.
        at += 48;
    }
}

// Below revision 11 a six-channel reverb has channels 2 and 3 trade places with 4 and 5. The
// inputs are 0 to 5 and the buffer offset is 10, so slots 2 to 5 hold 14, 15, 12, 13 instead of
// 12, 13, 14, 15. With four channels nothing is swapped and the last two slots stay zero.
TEST(CommandBuffer, SixChannelReverbOfOlderRevisionsSwapsTheSurroundPairs) {
    struct Case {
        u32 revision;
        u16 channels;
        std::array<s16, 6> inputs;
    };
    const std::vector<Case> cases{
        {10, 6, {10, 11, 14, 15, 12, 13}},
        {11, 6, {10, 11, 12, 13, 14, 15}},
        {10, 4, {10, 11, 12, 13, 0, 0}},
        {10, 3, {0, 0, 0, 0, 0, 0}}, // not 1, 2, 4 or 6: header only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "revision " << c.revision << ", " << c.channels << " channels");
        List list(1024, c.revision);
        auto writer = list.Writer();
        EffectInfoBase slot;
        auto& reverb = ResetEffect(&slot, EffectInfoBase::Type::Reverb);
        ZuntReverbParameter p{};
        for (s8 i = 0; i < 6; ++i) {
            p.head.inputs[i] = i;
            // Outputs start at 6 so that they cannot be mistaken for inputs.
            p.head.outputs[i] = static_cast<s8>(i + 6);
        }
        p.head.channel_count = c.channels;
        std::memcpy(reverb.GetParameter().data(), &p, sizeof(p));
        writer.GenerateReverbCommand(5, reverb, 10, true);
        std::array<s16, 6> inputs{};
        std::memcpy(inputs.data(), list.bytes.data() + 48 + 24, 12);
        EXPECT_EQ(inputs, c.inputs);
        // The first output is 0 + 6 + 10 = 16. The swap never moves slot 0, so one value serves
        // each case with a valid channel count.
        EXPECT_EQ(list.At<s16>(48 + 36), c.channels == 3 ? 0 : 16);
        // Size, count and estimate are the same for an unsupported channel count, so the next
        // record would still be found at the right place.
        EXPECT_EQ(list.At<s16>(48 + 14), 144);
        EXPECT_EQ(writer.GetCount(), 1u);
        EXPECT_EQ(writer.GetEstimatedTotal(), 210u);
    }
}

// Writes a delay, an I3DL2 reverb, a compressor and an aux one after the other. Two of them cannot
// be filled in and must still take their full size, or the offsets of the later ones would not
// hold.
TEST(CommandBuffer, ChannelEffectsAndRings) {
    List list(4096, 10);
    auto writer = list.Writer();
    // A delay of 3 channels: the header alone, still counted.
    EffectInfoBase delay_slot;
    auto& delay = ResetEffect(&delay_slot, EffectInfoBase::Type::Delay);
    ZuntDelayParameter d{};
    d.head.channel_count = 3;
    std::memcpy(delay.GetParameter().data(), &d, sizeof(d));
    writer.GenerateDelayCommand(1, delay, 0);
    // The body is the 104 bytes between the header's 24 and the record's size of 128.
    EXPECT_EQ(std::vector<u8>(list.bytes.begin() + 48 + 24, list.bytes.begin() + 48 + 128),
              std::vector<u8>(104, 0));
    // A six-channel I3DL2 reverb of revision 10 remaps; a compressor never does.
    EffectInfoBase i3dl2_slot;
    auto& i3dl2 = ResetEffect(&i3dl2_slot, EffectInfoBase::Type::I3dl2Reverb);
    EffectInfoBase compressor_slot;
    auto& compressor = ResetEffect(&compressor_slot, EffectInfoBase::Type::Compressor);
    ZuntChannelEffectHead head{};
    for (s8 i = 0; i < 6; ++i) {
        head.inputs[i] = i;
        head.outputs[i] = i;
    }
    head.channel_count = 6;
    std::memcpy(i3dl2.GetParameter().data(), &head, sizeof(head));
    std::memcpy(compressor.GetParameter().data(), &head, sizeof(head));
    writer.GenerateI3dl2ReverbCommand(2, i3dl2, 0);
    writer.GenerateCompressorCommand(0, compressor, 3);
    const size_t i3dl2_at = 48 + 128;
    const size_t compressor_at = i3dl2_at + 152;
    // Slot 2 is 4 bytes into the input indices. The reverb shows 4 there because of the swap,
    // whereas the compressor keeps 2, which also shows that its last argument is not added to the
    // indices.
    EXPECT_EQ(list.At<s16>(i3dl2_at + 24 + 4), 4);
    EXPECT_EQ(list.At<s16>(compressor_at + 24 + 4), 2);
    EXPECT_EQ(list.At<u64>(i3dl2_at + 128), reinterpret_cast<u64>(i3dl2.GetStateBuffer().data()));
    EXPECT_EQ(list.At<u64>(compressor_at + 104), reinterpret_cast<u64>(compressor.GetStateBuffer().data()));
    EXPECT_EQ(list.At<s16>(compressor_at + 14), 128);
    // An aux without its rings: header only.
    EffectInfoBase aux_slot;
    auto& aux = ResetEffect(&aux_slot, EffectInfoBase::Type::Aux);
    writer.GenerateAuxCommand(4, aux, 1, 2, 10, 480, 960, 240);
    const size_t aux_at = compressor_at + 128;
    // The size is that of a full aux record, although its 56 bytes of body are empty.
    EXPECT_EQ(list.At<s16>(aux_at + 14), 80);
    EXPECT_EQ(std::vector<u8>(list.bytes.begin() + aux_at + 24, list.bytes.begin() + aux_at + 80),
              std::vector<u8>(56, 0));
    EXPECT_EQ(writer.GetCount(), 4u);
    // The two records without a body are charged in full: 15 + 22 + 30 + 18 = 85, times 10.
    EXPECT_EQ(writer.GetEstimatedTotal(), 10u * (15 + 22 + 30 + 18));
}

// Writes four records for channel 1 or filter 0 and 1 of one voice: PCM at 48, ADPCM at 328, a
// single biquad at 616 and the two-tap biquad at 696. The addresses in them go through the game
// pool, the state pointer does not.
TEST(CommandBuffer, VoiceRecords) {
    List list(4096);
    auto writer = list.Writer();
    // A game pool at CPU 0x10000 (DSP 0x80010000) holding wave buffer 1.
    MemoryPoolInfo game_pool;
    // An address in this pool turns into its distance from 0x10000 plus 0x80010000, so 0x10100
    // becomes 0x80010100.
    game_pool.SetCpuAddress(0x10000, 0x10000);
    game_pool.SetDspAddress(0x80010000);
    VoiceInfo voice;
    voice.src_quality = SrcQuality::Low;
    voice.flags = 0xFFFF;
    voice.sample_rate = 32000;
    voice.pitch = 1.5f;
    voice.channel_count = 2;
    voice.wavebuffers[1].buffer = AddressInfo(0x10100, 0x200);
    // Only the wave buffer is tied to the pool. The data address below gets none, so that a failed
    // lookup can be seen next to a good one.
    voice.wavebuffers[1].buffer.SetPool(&game_pool);
    voice.wavebuffers[1].start_offset = 3;
    voice.wavebuffers[1].end_offset = 0x100;
    voice.wavebuffers[1].loop_count = -1;
    voice.wavebuffers[1].stream_ended = true;
    voice.data_address = AddressInfo(0x20000, 32); // outside the pool, not force-mapped
    voice.biquads[1] = {true, {1, 2, 3}, {4, 5}};
    // The records carry the opposite of these flags: filter 0 is already set up, while filter 1
    // still has to be.
    voice.biquad_initialized = {true, false};
    VoiceState state{};
    writer.GeneratePcmInt16Version2Command(9, voice, state, 4, 1);
    // Writing a record that uses an address of the pool marks the pool as used.
    EXPECT_TRUE(game_pool.IsUsed());
    EXPECT_EQ(list.bytes[48 + 24], 2);
    // The output index is the buffer count 4 plus channel 1.
    EXPECT_EQ(list.At<s16>(48 + 26), 5);
    // Of the voice's flags only the lowest two bits reach the record: 0xFFFF becomes 3.
    EXPECT_EQ(list.At<u16>(48 + 28), 3);
    EXPECT_EQ(list.At<u32>(48 + 32), 32000u);
    EXPECT_EQ(list.At<f32>(48 + 36), 1.5f);
    EXPECT_EQ(static_cast<s8>(list.bytes[48 + 40]), 1);
    EXPECT_EQ(static_cast<s8>(list.bytes[48 + 41]), 2);
    // The wave buffers start 48 bytes into the PCM record and take 56 bytes each, so buffer 1 is
    // at 48 + 48 + 56 = 152 in the list.
    const size_t wb1 = 48 + 48 + 56;
    EXPECT_EQ(list.At<u64>(wb1), 0x80010100u);
    // This buffer was given no context, so its address stays 0.
    EXPECT_EQ(list.At<u64>(wb1 + 8), 0u);
    EXPECT_EQ(list.At<u64>(wb1 + 16), 0x200u);
    EXPECT_EQ(list.At<u32>(wb1 + 32), 3u);
    EXPECT_EQ(list.At<s32>(wb1 + 48), -1);
    EXPECT_EQ(list.bytes[wb1 + 53], 1);
    EXPECT_EQ(list.At<u64>(48 + 272), reinterpret_cast<u64>(&state));
    // ADPCM version 1: no channel fields, wave buffers from 40.
    writer.GenerateAdpcmVersion1Command(9, list.pool, voice, state, 4, 1);
    const size_t adpcm = 48 + 280;
    EXPECT_EQ(list.At<s16>(adpcm + 14), 288);
    EXPECT_EQ(list.At<u64>(adpcm + 40 + 56), 0x80010100u);
    EXPECT_EQ(list.At<u64>(adpcm + 264), reinterpret_cast<u64>(&state));
    // An address that no pool covers is written as 0, while its size of 32 is kept.
    EXPECT_EQ(list.At<u64>(adpcm + 272), 0u);
    EXPECT_EQ(list.At<u64>(adpcm + 280), 32u);
    // Voice biquad 1 and the two-tap form.
    writer.GenerateBiquadFilterCommand(9, voice, state, 4, 1, 1, true);
    const size_t biquad = adpcm + 288;
    EXPECT_EQ(list.At<s16>(biquad + 24), 5);
    EXPECT_EQ(list.bytes[biquad + 28], 1);
    // The voice's coefficients are integers already and are copied without scaling, so the third
    // one is 3.
    EXPECT_EQ(list.At<s16>(biquad + 34), 3);
    // The filter states start 56 bytes into the voice state and lie 64 apart, so filter 1 is at 56
    // + 64 = 120.
    EXPECT_EQ(list.At<u64>(biquad + 64), reinterpret_cast<u64>(&state) + 120);
    // Set because filter 1 is not yet initialised. The byte after it takes the last argument of
    // the call.
    EXPECT_EQ(list.bytes[biquad + 72], 1);
    EXPECT_EQ(list.bytes[biquad + 73], 1);
    EXPECT_EQ(list.bytes[biquad + 74], 0);
    writer.GenerateMultitapBiquadFilterCommand(9, voice, state, 4, 0);
    const size_t multitap = biquad + 80;
    // The two-tap record points to both filter states and holds one initialisation flag per
    // filter, in filter order, followed by the number of taps.
    EXPECT_EQ(list.At<u64>(multitap + 104), reinterpret_cast<u64>(&state) + 56);
    EXPECT_EQ(list.At<u64>(multitap + 112), reinterpret_cast<u64>(&state) + 120);
    EXPECT_EQ(list.bytes[multitap + 120], 0);
    EXPECT_EQ(list.bytes[multitap + 121], 1);
    EXPECT_EQ(list.bytes[multitap + 122], 2);
    EXPECT_EQ(writer.GetSizeUsed(), 48u + 280 + 288 + 80 + 128);
}

// Checks that the sink record limits its inputs and takes its address and position from the stored
// state, not from the parameter.
TEST(CommandBuffer, CircularBufferSinkRecord) {
    List list(1024);
    auto writer = list.Writer();
    MemoryPoolInfo game_pool;
    game_pool.SetCpuAddress(0x10000, 0x10000);
    game_pool.SetDspAddress(0x80010000);
    SinkInfoBase sink(SinkInfoBase::Type::CircularBufferSink);
    ZuntCircularBufferSinkParameter p{};
    p.size = 3840;
    // The record must come out with a count of 6, as it has room for no more.
    p.input_count = 9; // more than the record holds
    for (s8 i = 0; i < 6; ++i) {
        // Descending indices show whether slots get mixed up: with buffer offset 2, slot 0 holds 5
        // + 2 = 7 and slot 5 holds 0 + 2 = 2.
        p.inputs[i] = static_cast<s8>(5 - i);
    }
    std::memcpy(sink.GetParameter().data(), &p, sizeof(p));
    SinkInfoBase::CircularBufferState state{};
    state.current_pos = 960;
    state.address_info = AddressInfo(0x10400, 3840);
    state.address_info.SetPool(&game_pool);
    // Has to come before the record is generated, as the writer reads the position and the address
    // from the sink.
    sink.WriteState(state);
    writer.GenerateCircularBufferSinkCommand(0x30000002, sink, 2);
    EXPECT_EQ(list.At<s16>(48 + 14), 56);
    EXPECT_EQ(list.At<u32>(48 + 24), 6u);
    EXPECT_EQ(list.At<s16>(48 + 28), 7);
    EXPECT_EQ(list.At<s16>(48 + 38), 2);
    EXPECT_EQ(list.At<u64>(48 + 40), 0x80010400u);
    EXPECT_EQ(list.At<u32>(48 + 48), 3840u);
    EXPECT_EQ(list.At<u32>(48 + 52), 960u);
    EXPECT_TRUE(game_pool.IsUsed());
}

// The overload without statistics writes record 26 with 144 bytes. The one with statistics writes
// record 27 with 152 bytes, the additional eight being the pointer.
TEST(CommandBuffer, LightLimiterRecords) {
    List list(1024);
    auto writer = list.Writer();
    ZuntLightLimiterParameter p{};
    p.head.channel_count = 2;
    p.head.inputs[1] = 3;
    p.head.outputs[1] = 4;
    p.threshold = 0.5f;
    std::array<u8, 264> state{};
    EffectResultState statistics{};
    writer.GenerateLightLimiterCommand(1, 10, p, state.data(), true, 0x5000);
    // The statistics pointer is checked only with this turned on.
    p.statistics_enabled = 1;
    writer.GenerateLightLimiterCommand(1, 10, p, statistics, state.data(), true, 0x5000);
    // Five channels give a record whose 128 bytes of body are zero. It is still counted, so the
    // total is 3.
    p.head.channel_count = 5; // not 1, 2, 4 or 6
    writer.GenerateLightLimiterCommand(1, 10, p, statistics, state.data(), true, 0x5000);
    const size_t v1 = 48;
    const size_t v2 = v1 + 144;
    const size_t bad = v2 + 152;
    EXPECT_EQ(list.bytes[v1 + 13], 26);
    EXPECT_EQ(list.At<s16>(v1 + 26), 13);
    EXPECT_EQ(list.At<s16>(v1 + 38), 14);
    // The parameter is copied whole to 48 bytes into the record, and the threshold lies 44 bytes
    // into it.
    EXPECT_EQ(list.At<f32>(v1 + 48 + 44), 0.5f);
    EXPECT_EQ(list.At<u64>(v1 + 120), reinterpret_cast<u64>(state.data()));
    EXPECT_EQ(list.At<u64>(v1 + 128), 0x5000u);
    EXPECT_EQ(list.bytes[v1 + 136], 1);
    EXPECT_EQ(list.bytes[v2 + 13], 27);
    EXPECT_EQ(list.At<s16>(v2 + 14), 152);
    EXPECT_EQ(list.At<u64>(v2 + 136), reinterpret_cast<u64>(&statistics));
    EXPECT_EQ(list.bytes[v2 + 144], 1);
    EXPECT_EQ(std::vector<u8>(list.bytes.begin() + bad + 24, list.bytes.begin() + bad + 152),
              std::vector<u8>(128, 0));
    EXPECT_EQ(writer.GetCount(), 3u);
}

// Writes an upsample record at 48 and then three device sink records of 320 bytes, at 112, 432 and
// 752. They differ only in where the samples come from and how many there are.
TEST(CommandBuffer, UpsampleAndDeviceSinkRecords) {
    List list(2048);
    auto writer = list.Writer();
    std::vector<s32> upsampled(240 * 6);
    UpsamplerInfo upsampler;
    upsampler.samples_buffer = upsampled.data();
    // 160 samples at 32000 Hz last 5 ms, which is 240 samples at 48000 Hz.
    upsampler.samples_per_channel = 240;
    const std::array<s8, 6> inputs{0, 1, 2, 3, 4, 5};
    writer.GenerateUpsampleCommand(static_cast<s32>(0xF0000000), 0, upsampler, 2, inputs, 30, 160, 32000);
    // Generating the record also changes the upsampler: the input count and indices are stored in
    // it, and the record points to them. The object therefore has to live as long as the list is
    // used.
    EXPECT_EQ(upsampler.input_count, 2u);
    EXPECT_EQ(upsampler.inputs[1], 1);
    EXPECT_EQ(list.At<u64>(48 + 24), reinterpret_cast<u64>(upsampled.data()));
    EXPECT_EQ(list.At<u64>(48 + 32), reinterpret_cast<u64>(upsampler.inputs.data()));
    EXPECT_EQ(list.At<s32>(48 + 40), 30);
    EXPECT_EQ(list.At<u32>(48 + 48), 160u);
    EXPECT_EQ(list.At<u32>(48 + 52), 32000u);
    EXPECT_EQ(list.At<u64>(48 + 56), reinterpret_cast<u64>(&upsampler));

    SinkInfoBase sink(SinkInfoBase::Type::DeviceSink);
    ZuntDeviceSinkParameter p{};
    std::snprintf(p.name, sizeof(p.name), "MainAudioOut");
    p.input_count = 6;
    for (s8 i = 0; i < 6; ++i) {
        p.inputs[i] = i;
    }
    std::memcpy(sink.GetParameter().data(), &p, sizeof(p));
    std::vector<s32> mix_buffers(24 * 240);
    // Without an upsampler: the caller's span.
    writer.GenerateDeviceSinkCommand(static_cast<s32>(0xF0000000), 0, sink, 3, mix_buffers);
    const size_t first = 48 + 64;
    EXPECT_STREQ(reinterpret_cast<const char*>(list.bytes.data() + first + 24), "MainAudioOut");
    // The session argument 3 sits after the 256 bytes of name.
    EXPECT_EQ(list.At<u32>(first + 280), 3u);
    EXPECT_EQ(list.At<u64>(first + 288), reinterpret_cast<u64>(mix_buffers.data()));
    // The caller's span is described by its number of samples, 24 * 240 = 5760, not by its bytes.
    EXPECT_EQ(list.At<u64>(first + 296), 24u * 240);
    EXPECT_EQ(list.At<u32>(first + 304), 6u);
    EXPECT_EQ(list.At<s16>(first + 318), 5);
    // With one of 240 samples per channel, largest index 5: 1440 samples.
    sink.WriteState(SinkInfoBase::DeviceState{&upsampler});
    writer.GenerateDeviceSinkCommand(static_cast<s32>(0xF0000000), 0, sink, 3, mix_buffers);
    const size_t second = first + 320;
    EXPECT_EQ(list.At<s16>(second + 14), 320);
    EXPECT_EQ(list.At<u64>(second + 288), reinterpret_cast<u64>(upsampled.data()));
    // The largest index is 5, so (5 + 1) * 240 = 1440 samples are needed, just what the buffer
    // holds.
    EXPECT_EQ(list.At<u64>(second + 296), 1440u);
    // Buffer offset 1 names index 6: the size stays at the area's six slots,
    // so the sink reads nothing past it.
    writer.GenerateDeviceSinkCommand(static_cast<s32>(0xF0000000), 1, sink, 3, mix_buffers);
    const size_t third = second + 320;
    EXPECT_EQ(list.At<s16>(third + 318), 6);
    // Without the limit this would be (6 + 1) * 240 = 1680, more than the 1440 entries of the
    // buffer.
    EXPECT_EQ(list.At<u64>(third + 296), 1440u);
}

// Goes through four records with the offsets 48, 88, 416 and 512. The last takes 32 bytes, so the
// list ends at 544.
TEST(CommandBuffer, RampsDepopAndCopyRecords) {
    List list(2048);
    auto writer = list.Writer();
    VoiceInfo voice;
    voice.prev_volume = 0.25f;
    voice.volume = 0.75f;
    writer.GenerateVolumeRampCommand(1, voice, 26, 15);
    // Both indices are the one that was passed, with nothing added, and the ramp runs from the
    // voice's previous volume to its current one.
    EXPECT_EQ(list.At<s16>(48 + 26), 26);
    EXPECT_EQ(list.At<s16>(48 + 28), 26);
    EXPECT_EQ(list.At<f32>(48 + 32), 0.25f);
    EXPECT_EQ(list.At<f32>(48 + 36), 0.75f);
    // Grouped: three buffers, the rest zero.
    const std::array<f32, 3> volumes{1.0f, 2.0f, 3.0f};
    const std::array<f32, 3> previous{0.5f, 0.5f, 0.5f};
    // One source buffer, 24, is mixed into three targets from 4 on. The source index is therefore
    // repeated in the first three input slots, while the outputs are 4, 5 and 6.
    writer.GenerateMixRampGroupedCommand(1, 3, 24, 4, volumes, previous, 0x4444, 23);
    const size_t grouped = 48 + 40;
    EXPECT_EQ(list.At<s32>(grouped + 28), 3);
    EXPECT_EQ(list.At<s16>(grouped + 32 + 4), 24);
    EXPECT_EQ(list.At<s16>(grouped + 32 + 6), 0);
    // The record has room for 24 indices of two bytes in each table, so the outputs start 48 bytes
    // after the inputs.
    EXPECT_EQ(list.At<s16>(grouped + 80 + 4), 6);
    // Each volume table takes 24 * 4 = 96 bytes. The new volumes start at 224, and the fourth
    // entry is zero because only three were given.
    EXPECT_EQ(list.At<f32>(grouped + 224 + 8), 3.0f);
    EXPECT_EQ(list.At<f32>(grouped + 224 + 12), 0.0f);
    EXPECT_EQ(list.At<u64>(grouped + 320), 0x4444u);
    // Depop prepare: enabled from the caller, all 24 inputs, the voice's last samples.
    VoiceState state{};
    std::vector<s32> depop(24);
    writer.GenerateDepopPrepareCommand(1, state, depop, 6, 2, false);
    const size_t prepare = grouped + 328;
    // A disabled record is still written in full, and only this byte tells it apart.
    EXPECT_EQ(list.bytes[prepare + 12], 0);
    // The last slot is 23 plus the buffer offset 2. The indices are filled for the whole table,
    // although the count passed is 6.
    EXPECT_EQ(list.At<s16>(prepare + 24 + 2 * 23), 25);
    EXPECT_EQ(list.At<u64>(prepare + 72), reinterpret_cast<u64>(&state) + 184);
    EXPECT_EQ(list.At<s32>(prepare + 80), 6);
    EXPECT_EQ(list.At<u64>(prepare + 88), reinterpret_cast<u64>(depop.data()));
    // Copy: the effect's maps at the channel.
    EffectInfoBase slot;
    auto& effect = ResetEffect(&slot, EffectInfoBase::Type::BiquadFilter);
    ZuntChannelEffectHead head{};
    // Only channel 2 is set, so taking another channel's maps would give 8 and 8. The buffer
    // offset 8 turns 1 and 3 into 9 and 11.
    head.inputs[2] = 1;
    head.outputs[2] = 3;
    std::memcpy(effect.GetParameter().data(), &head, sizeof(head));
    writer.GenerateCopyMixBufferCommand(1, effect, 8, 2);
    const size_t copy = prepare + 96;
    EXPECT_EQ(list.At<s16>(copy + 24), 9);
    EXPECT_EQ(list.At<s16>(copy + 26), 11);
    EXPECT_EQ(writer.GetSizeUsed(), copy + 32);
}

} // namespace
