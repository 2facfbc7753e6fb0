// The DSP's output stage on small mix buffers: the six-to-two down-mix and
// the upsampler's three patterns, its latency, consumption and state across
// frames, and indices the game's maps give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <span>
#include <vector>

#include "audio_core/renderer/upsampler/upsampler_info.h"
#include "dsp_fixture.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;
using DspFixture::Buffers;
using DspFixture::Make;

TEST(DspOutput, DownMixWeighsFrontCentreAndSurround) {
    struct Case {
        std::array<s32, 6> channels;
        s32 left;
        s32 right;
    };
    const Case cases[] = {
        {{1000, 0, 0, 0, 0, 0}, 1000, 0},
        {{0, 0, 1000, 0, 0, 0}, 500, 500},
        {{0, 0, 0, 1000, 0, 0}, 500, 500},
        {{0, 0, 0, 0, 0, -1000}, 0, -500},
        {{1, 1, 0, 0, 0, 0}, 1, 1},
    };
    for (const Case& c : cases) {
        Buffers buffers(6, 4);
        for (u32 ch = 0; ch < 6; ++ch) {
            buffers.Fill(ch, c.channels[ch]);
        }
        auto command = Make<DownMix6chTo2chCommand>();
        // Inputs and outputs are the same buffers, so all six inputs of a sample have to be read
        // before any output is cleared; otherwise the centre would be lost.
        for (s16 ch = 0; ch < 6; ++ch) {
            command.body.inputs[ch] = ch;
            command.body.outputs[ch] = ch; // in place, as the final mix is
        }
        // The weights have 16 fraction bits: 65536 is 1.0 and 32768 is 0.5. A centre of 1000 thus
        // gives 500 on both sides, and -1000 on channel 5 gives -500 on the right only.
        command.body.down_mix_coeff = {65536, 32768, 32768, 32768};
        buffers.Run(command);
        EXPECT_EQ(buffers.Buffer(0)[3], c.left);
        EXPECT_EQ(buffers.Buffer(1)[3], c.right);
        // The four outputs the down-mix no longer needs are zeroed, even where they held input.
        for (u32 ch = 2; ch < 6; ++ch) {
            EXPECT_EQ(buffers.Buffer(ch)[0], 0);
        }
    }
    Buffers buffers(6, 1);
    auto command = Make<DownMix6chTo2chCommand>();
    command.body.inputs = {0, 1, 2, 3, 4, 5};
    // Dump prints indices as two hex digits and does not check them, so 0x1A appears as 1A
    // although the list has six buffers.
    command.body.outputs = {0, 1, 2, 3, 4, 0x1A};
    EXPECT_EQ(buffers.Dump(command), "DownMix6chTo2chCommand\n\tinputs:  00, 01, 02, 03, 04, 05, \n\toutputs: 00, "
                                     "01, 02, 03, 04, 1A, \n");
}

// What the device sink handed to the stream.
struct SinkRecord {
    std::vector<s16> block;
    u32 channels = 0;
    // Counts calls, so a test can tell one block from a block delivered twice.
    int appended = 0;
};
SinkRecord g_sink;

void RecordBlock(const DspFixture::CommandListProcessor&, std::span<s16> block, u32 channels) {
    // The span only views the samples, so they are copied for the checks made after Run returns.
    g_sink.block.assign(block.begin(), block.end());
    g_sink.channels = channels;
    ++g_sink.appended;
}

// Points the sink at the fixture's whole storage, so an input is a slot of 240 samples in it and
// sample_count covers all slots together. The record holds the address of that storage, so the
// Buffers must stay in place while the command is used. It also installs RecordBlock on that
// Buffers' processor.
DeviceSinkCommand MakeDeviceSink(Buffers& buffers, u32 input_count, std::array<s16, 6> inputs) {
    auto command = Make<DeviceSinkCommand>();
    std::snprintf(command.body.name.data(), command.body.name.size(), "MainAudioOut");
    command.body.session_id = 1;
    command.body.sample_buffer = reinterpret_cast<u64>(buffers.samples.data());
    command.body.sample_count = buffers.samples.size();
    command.body.input_count = input_count;
    command.body.inputs = inputs;
    buffers.processor.append_sink_block = RecordBlock;
    return command;
}

TEST(DspOutput, DeviceSinkInterleavesAndClampsOneBlock) {
    Buffers buffers(2, 240);
    buffers.Fill(0, 40000);
    buffers.Fill(1, -40000);
    buffers.Buffer(0)[1] = 7;
    buffers.Buffer(1)[1] = -7;
    auto command = MakeDeviceSink(buffers, 2, {0, 1, 0, 0, 0, 0});
    g_sink = {};
    buffers.Run(command);
    ASSERT_EQ(g_sink.appended, 1);
    EXPECT_EQ(g_sink.channels, 2u);
    // 2 channels of 240 samples give 480, ordered left, right, left, right. The first pair shows
    // clamping to the 16-bit limits and the second shows that small values pass unchanged.
    ASSERT_EQ(g_sink.block.size(), 480u);
    EXPECT_EQ(std::vector<s16>(g_sink.block.begin(), g_sink.block.begin() + 4),
              (std::vector<s16>{32767, -32768, 7, -7}));
    EXPECT_EQ(buffers.Dump(command), "DeviceSinkCommand\n\tMainAudioOut session 1 input_count 2\n\tinputs: 00, 01, \n");
}

TEST(DspOutput, DeviceSinkInputsOutsideTheSampleBufferAreSilent) {
    // Slot 1 is the last one a 480-sample buffer holds; 2 and -1 are not.
    Buffers buffers(2, 240);
    buffers.Fill(0, 100);
    buffers.Fill(1, 200);
    auto command = MakeDeviceSink(buffers, 3, {1, 2, -1, 0, 0, 0});
    g_sink = {};
    LogCapture::Take();
    buffers.Run(command);
    // Two inputs are out of range, yet the list logs one line.
    EXPECT_EQ(LogCapture::Take().size(), 1u);
    // A bad input still takes its channel: 3 x 240 = 720 samples, with zeros where inputs 2 and -1
    // would be. Dropping it would shift the channels after it.
    ASSERT_EQ(g_sink.block.size(), 720u);
    EXPECT_EQ(std::vector<s16>(g_sink.block.begin(), g_sink.block.begin() + 3), (std::vector<s16>{200, 0, 0}));
    // More than six inputs count as six.
    command.body.input_count = 9;
    command.body.inputs = {0, 0, 0, 0, 0, 1};
    buffers.Run(command);
    EXPECT_EQ(g_sink.channels, 6u);
    EXPECT_EQ(g_sink.block.size(), 1440u);
    // The last of 6 x 240 samples is sample 239 of channel 5, which reads slot 1 and its 200.
    EXPECT_EQ(g_sink.block[1439], 200);
}

TEST(DspOutput, PerformanceStampsStartAndStop) {
    Buffers buffers(1, 240);
    std::array<u32, 4> entry{0, 0, 0, 0};
    auto command = Make<PerformanceCommand>();
    command.body.entry_address.translated_address = reinterpret_cast<u64>(entry.data());
    // Offsets are in bytes from the entry's address, so 4, 0 and 8 name entry[1], entry[0] and
    // entry[2].
    command.body.entry_address.entry_start_time_offset = 4;
    command.body.entry_address.header_entry_count_offset = 0;
    command.body.entry_address.entry_processed_time_offset = 8;
    buffers.processor.start_time = 1000;
    buffers.processor.current_processing_time = 100;
    // The stamp is the time since the list started, less the processing time already counted: 1350
    // - 1000 - 100 = 250.
    buffers.processor.global_time_us = [](const DspFixture::CommandListProcessor&) -> u64 { return 1350; };
    command.body.state = 1;
    buffers.Run(command);
    EXPECT_EQ(entry, (std::array<u32, 4>{0, 250, 0, 0}));
    command.body.state = 2;
    buffers.Run(command);
    buffers.Run(command);
    // State 2 writes the processed time and raises the entry count. Running it twice brings the
    // count to 2 but leaves the time at 250, as the stamp replaces the old value.
    EXPECT_EQ(entry, (std::array<u32, 4>{2, 250, 250, 0}));
    command.body.state = 3;
    buffers.Run(command);
    EXPECT_EQ(entry, (std::array<u32, 4>{2, 250, 250, 0}));
    EXPECT_EQ(buffers.Dump(command), "PerformanceCommand\n\tstate 3\n");
}

// One upsampler channel with everything its command points at. The record and the info hold the
// addresses of this object's own members, so an Upsampling must not be copied or moved once built.
// Tests change info after construction, and the command sees the change because it holds only the
// address.
struct Upsampling {
    explicit Upsampling(u32 source_count, u32 buffer_count = 2) : buffers(buffer_count, source_count) {
        info.samples_per_channel = 240;
        info.input_count = 1;
        info.inputs[0] = 0;
        info.samples_buffer = output.data();
        command = Make<UpsampleCommand>();
        command.body.samples_buffer = reinterpret_cast<u64>(output.data());
        command.body.buffer_count = 1;
        command.body.source_sample_count = source_count;
        // The rate follows from 240 output samples at 48000: 80 source samples mean 16000, and 160
        // mean 32000.
        command.body.source_sample_rate = 48000 * source_count / 240;
        command.body.upsampler_info = reinterpret_cast<u64>(&info);
    }
    // One frame of inputs first, first + 1, ...
    void Frame(s32 first) {
        std::iota(buffers.Buffer(0), buffers.Buffer(0) + buffers.processor.sample_count, first);
        buffers.Run(command);
    }
    // Slots lie 240 samples apart in output, one for each of the six possible inputs.
    s32 Out(size_t slot, size_t i) const { return output[slot * 240 + i]; }

    Buffers buffers;
    UpsamplerInfo info{};
    std::array<s32, 6 * 240> output{};
    UpsampleCommand command;
};

TEST(DspOutput, UpsamplerConsumesOneFrameAndDelaysByTenSamples) {
    struct Case {
        u32 source_count;
        u32 period; // outputs per pushed sample at phase 0
        size_t last_plain; // last phase-0 output of the frame
        s32 value_there;   // the input pushed ten pushes earlier
        s32 next_frame_first;
    };
    // Inputs are 1, 2, ...: a push-k output shows input k - 10.
    const Case cases[] = {
        {80, 3, 237, 70, 71},    // 80 pushes a frame
        {40, 6, 234, 30, 31},    // 40
        {160, 3, 237, 149, 151}, // 160: two pushes per three outputs
    };
    for (const Case& c : cases) {
        Upsampling up(c.source_count);
        up.Frame(1);
        EXPECT_EQ(up.Out(0, 0), 0) << c.source_count; // the zeroed history
        EXPECT_EQ(up.Out(0, c.last_plain), c.value_there) << c.source_count;
        up.Frame(static_cast<s32>(c.source_count) + 1);
        EXPECT_EQ(up.Out(0, 0), c.next_frame_first) << c.source_count;
        // The ratio has 16 fraction bits, so the shift leaves its whole part: 3 for 80 inputs, 6
        // for 40, and 1 for the 1.5 of 160.
        EXPECT_EQ(up.info.states[0].ratio >> 16, c.source_count == 160 ? 1u : 240 / c.source_count);
    }
}

TEST(DspOutput, UpsampledConstantStaysConstant) {
    for (const u32 source_count : {40u, 80u, 160u}) {
        Upsampling up(source_count);
        // The first frame only fills the zeroed history. The checks look at the second, where
        // every filter phase sees nothing but 1000 and has to give exactly 1000.
        for (int frame = 0; frame < 2; ++frame) {
            up.buffers.Fill(0, 1000);
            up.buffers.Run(up.command);
        }
        for (size_t i = 0; i < 240; ++i) {
            ASSERT_EQ(up.Out(0, i), 1000) << source_count << " output " << i;
        }
    }
}

TEST(DspOutput, UpsamplerEdgeCases) {
    // An unknown count is logged once, at the channel's first use, and runs at 1.5.
    Upsampling odd(100);
    LogCapture::Take();
    odd.Frame(1);
    // A second frame with the same bad count must not log again, since the channel's state has
    // been set up by the first.
    odd.Frame(1);
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Invalid upsampling source count 100!"});
    EXPECT_EQ(odd.info.states[0].ratio, 0x18000u);

    // Samples of 2^24 lose their top bits in the history.
    Upsampling wide(80);
    wide.buffers.Fill(0, (1 << 24) + 5);
    wide.buffers.Run(wide.command);
    // 80 pushes have filled the history by output 237, so it shows the stored value: 2^24 + 5
    // keeps its low 24 bits, which is 5.
    EXPECT_EQ(wide.Out(0, 237), 5);

    // The last buffer of the list is used; one past it, a negative index and
    // an index beyond the six slots are skipped and their slots kept.
    struct IndexCase {
        u32 buffer_count;
        s16 index;
        bool written;
    };
    // Index 6 fails in a list of 8 because there are only six slots, and in a list of 6 because
    // the buffer does not exist either. Index 5 is the last that can pass.
    const IndexCase index_cases[] = {{8, 5, true}, {8, 6, false}, {6, 6, false}, {8, -1, false}, {6, 5, true}};
    for (const IndexCase& c : index_cases) {
        Upsampling up(80, c.buffer_count);
        up.info.inputs[0] = c.index;
        // The filler is not 0, so a channel written with silence would also count as changed.
        up.output.fill(-7);
        // Fill does not check its index, so only an index that names a buffer may be filled.
        if (c.index >= 0 && c.index < static_cast<s16>(c.buffer_count)) {
            up.buffers.Fill(static_cast<u32>(c.index), 1000);
        }
        up.buffers.Run(up.command);
        const bool changed = std::any_of(up.output.begin(), up.output.end(), [](s32 s) { return s != -7; });
        EXPECT_EQ(changed, c.written) << c.buffer_count << " " << c.index;
    }

    Upsampling dumped(80);
    dumped.info.enabled = true;
    dumped.info.input_count = 2;
    dumped.info.inputs[1] = 0x11;
    EXPECT_EQ(dumped.buffers.Dump(dumped.command), "UpsampleCommand\n\tsource_sample_count 80 source_sample_rate 16000"
                                                   "\n\tUpsampler\n\t\tenabled true sample count 240\n\tinputs: 00, 11, "
                                                   "\n");
}

} // namespace

namespace {

using namespace AudioCore::Renderer;

std::vector<u8> g_ring;

bool WriteRing(const DspFixture::CommandListProcessor&, u64 address, const void* data, size_t size) {
    const u64 base = reinterpret_cast<u64>(g_ring.data());
    // The order of the tests keeps the unsigned subtractions from wrapping: address - base is
    // taken only once address is at least base, and g_ring.size() - size only once size fits. In a
    // ring of 1920, a 960-byte write at offset 960 passes and one at 962 is refused.
    if (address < base || size > g_ring.size() || address - base > g_ring.size() - size) {
        return false;
    }
    std::memcpy(g_ring.data() + (address - base), data, size);
    return true;
}

TEST(DspOutput, CircularBufferSinkFillsTheRingAndWraps) {
    DspFixture::Buffers buffers(2, 240);
    buffers.Fill(0, 40000);
    buffers.Fill(1, -5);
    buffers.processor.write_guest = WriteRing;
    g_ring.assign(1920, 0xAA);
    auto command = DspFixture::Make<CircularBufferSinkCommand>();
    command.body.input_count = 2;
    command.body.inputs = {0, 1, 0, 0, 0, 0};
    // Taken after assign, which may move the vector's storage.
    command.body.address = reinterpret_cast<u64>(g_ring.data());
    command.body.size = 1920;
    buffers.Run(command);
    // 2 inputs x 240 samples x 2 bytes is 960, half the ring. The command stores the position in
    // its own record, so running the same record again continues from there.
    EXPECT_EQ(command.body.pos, 960u);
    s16 first;
    s16 second;
    // Inputs are laid out one after the other, not interleaved: bytes 0 to 479 hold input 0 and
    // input 1 starts at 480. The two reads straddle that border.
    std::memcpy(&first, g_ring.data() + 478, 2);
    std::memcpy(&second, g_ring.data() + 480, 2);
    EXPECT_EQ(first, 32767);
    EXPECT_EQ(second, -5);
    EXPECT_EQ(g_ring[960], 0xAA);
    EXPECT_EQ(buffers.Dump(command), "CircularBufferSinkCommand\n\tinput_count 2 ring size 0780 ring pos 03C0\n\tinputs: "
                                     "00, 01, \n");
    buffers.Run(command);
    // The second block ends exactly at 1920, and the position returns to 0 instead of resting on
    // the ring's size.
    EXPECT_EQ(command.body.pos, 0u);
    std::memcpy(&second, g_ring.data() + 1918, 2);
    EXPECT_EQ(second, -5);
}

TEST(DspOutput, CircularBufferSinkStaysInsideTheRing) {
    // A ring of 700 bytes: the second block stops at its end.
    DspFixture::Buffers buffers(2, 240);
    buffers.Fill(0, 1);
    buffers.Fill(1, 2);
    buffers.processor.write_guest = WriteRing;
    // The vector is 2 bytes longer than the ring the record describes. WriteRing would accept a
    // write there, so a block running past 700 shows up in byte 700 instead of being refused.
    g_ring.assign(700 + 2, 0xAA);
    auto command = DspFixture::Make<CircularBufferSinkCommand>();
    command.body.input_count = 9; // counts as six: the four extra name buffer 0
    command.body.inputs = {0, 1, 0, 0, 0, 0};
    command.body.address = reinterpret_cast<u64>(g_ring.data());
    command.body.size = 700;
    buffers.Run(command);
    // Byte 699 is the high byte of a small positive sample, so 0 in place of 0xAA shows that the
    // ring was filled to its last byte.
    EXPECT_EQ(g_ring[699], 0);
    EXPECT_EQ(g_ring[700], 0xAA);

    // An unmapped ring is not written, logged once for the list.
    g_ring.assign(16, 0xAA);
    command.body.size = 1920;
    // The runs above moved the position, so it is set back to the start. The record now claims
    // 1920 bytes where g_ring has 16, and WriteRing refuses a block larger than that.
    command.body.pos = 0;
    LogCapture::Take();
    buffers.Run(command);
    EXPECT_EQ(LogCapture::Take().size(), 1u);
    EXPECT_EQ(g_ring, std::vector<u8>(16, 0xAA));
}

} // namespace
