// The DSP's mix, volume, depop and buffer commands on small mix buffers:
// the fixed-point rounding, ramps, depop decay, dump texts, and records
// naming buffers the list does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "dsp_fixture.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;
using DspFixture::Buffers;
using DspFixture::Make;

// Runs the mixing commands on a few samples and compares the results, the state written back
// through the record's addresses, the dump texts and the log lines with exact values. A test fills
// its own Buffers, sets fields in a zeroed record and calls Run, often changing one field and
// running again on the samples the last run left. Arrays are passed as u64 addresses inside the
// record, so they have to outlive the Run call. Log lines accumulate until taken, so the capture
// is emptied just before a run whose lines are checked.
MixCommand MakeMix(s16 input, s16 output, f32 volume, u8 precision = 15) {
    auto command = Make<MixCommand>();
    command.body.precision = precision;
    command.body.input_index = input;
    command.body.output_index = output;
    command.body.prev_volume_or_volume = volume;
    return command;
}

// The expected values are the floor of the product, raised by one when the fraction above that
// floor passes two thirds. So 1.5 stays 1 and 0.75 becomes 1, while -0.25 lies 0.75 above -1 and
// becomes 0, and -1.5 lies 0.5 above -2 and stays -2.
TEST(DspMix, ProductsRoundByTheBitBelowThePoint) {
    struct Case {
        s32 input;
        f32 volume;
        u8 precision;
        s32 expected;
    };
    // input x volume is the product; 0x5555 and 0x5556 are 0.66666 and 0.66669.
    const Case cases[] = {
        {1, 0.5f, 15, 0},           {1, 0x5555 / 32768.0f, 15, 0}, {1, 0x5556 / 32768.0f, 15, 1},
        {1, 0.75f, 15, 1},          {-1, 0.25f, 15, 0},           {-1, 0.5f, 15, -1},
        {-1, 0.75f, 15, -1},        {3, 0.5f, 15, 1},             {-3, 0.5f, 15, -2},
        {3, 0.5f, 23, 1},           {-3, 0.5f, 23, -2},           {12345, 1.0f, 15, 12345},
        {1, 0x555556 / 8388608.0f, 23, 1}, {1, 0x555555 / 8388608.0f, 23, 0},
    };
    for (const Case& c : cases) {
        // New buffers for each case: the mix adds to its output, so a reused buffer 1 would still
        // hold the previous result.
        Buffers buffers(2, 4);
        buffers.Fill(0, c.input);
        auto command = MakeMix(0, 1, c.volume, c.precision);
        buffers.Run(command);
        EXPECT_EQ(buffers.Buffer(1)[3], c.expected) << c.input << " x " << c.volume << " Q" << int(c.precision);
    }
}

TEST(DspMix, ZeroVolumeAndBadPrecisionChangeNothing) {
    Buffers buffers(2, 4);
    buffers.Fill(0, 100);
    buffers.Fill(1, 7);
    auto zero = MakeMix(0, 1, 0.0f);
    buffers.Run(zero);
    // The volume is 1.0 here, so only the precision can stop this mix; had it run, buffer 1 would
    // hold 107 instead of 7.
    auto bad = MakeMix(0, 1, 1.0f, 16);
    LogCapture::Take();
    buffers.Run(bad);
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Invalid precision 16"});
    EXPECT_EQ(buffers.Buffer(1)[0], 7);
}

TEST(DspMix, RampFromZeroToOneOver240Samples) {
    Buffers buffers(2, 240);
    buffers.Fill(0, 1000);
    s32 last_sample = -1;
    auto command = Make<MixRampCommand>();
    command.body.precision = 15;
    command.body.input_index = 0;
    command.body.output_index = 1;
    command.body.prev_volume = 0.0f;
    command.body.volume = 1.0f;
    // The command writes the last scaled sample of the ramp to this address. Starting from -1
    // shows that the slot is really written, both by the ramp and by the later clear to 0.
    command.body.previous_sample = reinterpret_cast<u64>(&last_sample);
    buffers.Run(command);
    // The step is truncate(32768 / 240) = 136: sample i is scaled by i x 136.
    EXPECT_EQ(buffers.Buffer(1)[0], 0);
    // 1000 x 136 / 32768 is 4.15, which gives 4. Sample 239 is scaled by 32504, which gives 991.94
    // and rounds up to 992; the truncated step keeps the ramp just short of full volume.
    EXPECT_EQ(buffers.Buffer(1)[1], 4);
    EXPECT_EQ(buffers.Buffer(1)[120], 498);
    EXPECT_EQ(buffers.Buffer(1)[239], 992);
    EXPECT_EQ(last_sample, 992);
    EXPECT_EQ(buffers.Dump(command), "MixRampCommand\n\tinput 00\n\toutput 01\n\tvolume 1.00000000\n\tprev_volume "
                                     "0.00000000\n\tramp 0.00416667\n");

    // Both volumes 0: the slot is cleared, the output untouched.
    command.body.volume = 0.0f;
    buffers.Run(command);
    EXPECT_EQ(last_sample, 0);
    EXPECT_EQ(buffers.Buffer(1)[239], 992);
}

// Three input and output pairs share one record, and pair i reports its last sample in slot i.
// Pair 0 ramps from 0 to 1, pair 1 is silent at both ends and only has its slot cleared, and pair
// 2 holds 0.5 steadily. Slot 3 lies past buffer_count and keeps its -1.
TEST(DspMix, GroupedRampClearsSilentSlotsAndRampsTheOthers) {
    Buffers buffers(4, 240);
    buffers.Fill(0, 1000);
    buffers.Fill(1, 1000);
    std::array<s32, 24> slots;
    slots.fill(-1);
    auto command = Make<MixRampGroupedCommand>();
    command.body.precision = 15;
    command.body.buffer_count = 3;
    command.body.inputs = {0, 1, 0};
    command.body.outputs = {2, 3, 3};
    command.body.prev_volumes = {0.0f, 0.0f, 0.5f};
    command.body.volumes = {1.0f, 0.0f, 0.5f};
    command.body.previous_samples = reinterpret_cast<u64>(slots.data());
    buffers.Run(command);
    EXPECT_EQ(slots[0], 992);
    EXPECT_EQ(slots[1], 0);
    EXPECT_EQ(slots[2], 500);
    EXPECT_EQ(slots[3], -1);
    EXPECT_EQ(buffers.Buffer(2)[239], 992);
    // Pairs 1 and 2 both name buffer 3. The silent pair adds nothing, so the 500 comes from pair 2
    // alone: 1000 x 0.5.
    EXPECT_EQ(buffers.Buffer(3)[0], 500);
}

TEST(DspMix, VolumeAndVolumeRamp) {
    Buffers buffers(2, 4);
    buffers.Fill(0, 1000);
    buffers.Fill(1, 5);
    auto volume = Make<VolumeCommand>();
    volume.body.precision = 15;
    volume.body.input_index = 0;
    volume.body.output_index = 0;
    volume.body.prev_volume_or_volume = 1.0f;
    buffers.Run(volume); // in place at 1.0: nothing
    EXPECT_EQ(buffers.Buffer(0)[0], 1000);
    volume.body.output_index = 1;
    buffers.Run(volume); // a copy
    // Buffer 1 goes from 5 to 1000, not 1005: this command replaces its output where MixCommand
    // adds to it.
    EXPECT_EQ(buffers.Buffer(1)[3], 1000);
    volume.body.output_index = 0;
    volume.body.prev_volume_or_volume = 0.25f;
    buffers.Run(volume);
    EXPECT_EQ(buffers.Buffer(0)[2], 250);
    EXPECT_EQ(buffers.Dump(volume), "VolumeCommand\n\tinput 00\n\toutput 00\n\tvolume 0.25000000\n");

    auto ramp = Make<VolumeRampCommand>();
    ramp.body.precision = 23;
    ramp.body.input_index = 0;
    ramp.body.output_index = 1;
    ramp.body.prev_volume_or_volume = 1.0f;
    ramp.body.volume = 0.0f; // 1.0 down by 0.25 a sample
    buffers.Run(ramp);
    // The input is the 250 left by the in-place volume above. The gains 1.0, 0.75, 0.5 and 0.25
    // give 250, 187.5, 125 and 62.5, and the halves round down. The target volume of 0 is not
    // reached within the frame.
    EXPECT_EQ(std::vector<s32>(buffers.Buffer(1), buffers.Buffer(1) + 4), (std::vector<s32>{250, 187, 125, 62}));
    ramp.body.prev_volume_or_volume = 0.0f;
    buffers.Run(ramp); // 0 to 0 clears
    // A silent volume ramp writes zeros over its output, unlike the silent mix ramp, which leaves
    // the output as it was.
    EXPECT_EQ(std::vector<s32>(buffers.Buffer(1), buffers.Buffer(1) + 4), (std::vector<s32>{0, 0, 0, 0}));
}

TEST(DspMix, DepopPlaysOutDecayingLevels) {
    Buffers buffers(3, 2);
    std::array<s32, 3> depop{32768, 0, -32768};
    auto command = Make<DepopForMixBuffersCommand>();
    command.body.input = 0;
    command.body.count = 5; // beyond the list's 3 buffers: stops at 3
    // The decay has 15 fraction bits: 31529 / 32768 is the 0.9621887 in the dump.
    command.body.decay = 31529;
    command.body.depop_buffer = reinterpret_cast<u64>(depop.data());
    buffers.Run(command);
    EXPECT_EQ(buffers.Buffer(0)[0], 31529);
    // The level decays before each sample is written: 32768 becomes 31529, then 31529 x 31529 /
    // 32768 = 30336.8 is cut to 30336. The negative level ends at -30336, not -30337, so both
    // signs are cut towards zero.
    EXPECT_EQ(buffers.Buffer(0)[1], 30336);
    EXPECT_EQ(buffers.Buffer(2)[0], -31529);
    EXPECT_EQ(buffers.Buffer(2)[1], -30336);
    EXPECT_EQ(buffers.Buffer(1)[0], 0);
    // The decayed levels are stored back, so the next frame continues from where this one ended.
    EXPECT_EQ(depop, (std::array<s32, 3>{30336, 0, -30336}));
    EXPECT_EQ(buffers.Dump(command), "DepopForMixBuffersCommand\n\tinput 00 count 5 decay 0.9621887\n");

    // A stopped voice's levels go to its mix's depop values.
    std::array<s32, 24> previous{};
    previous[0] = 100;
    previous[1] = 5;
    auto prepare = Make<DepopPrepareCommand>();
    prepare.body.inputs[0] = 1;
    prepare.body.inputs[1] = 3; // outside the list: kept
    prepare.body.buffer_count = 2;
    prepare.body.previous_samples = reinterpret_cast<u64>(previous.data());
    prepare.body.depop_buffer = reinterpret_cast<u64>(depop.data());
    buffers.Run(prepare);
    // Entry 1 had no level left, so the 100 arrives unchanged, and the source is zeroed so that it
    // cannot be handed over twice. The 5 aimed at buffer 3 stays in its place.
    EXPECT_EQ(depop[1], 100);
    EXPECT_EQ(previous[0], 0);
    EXPECT_EQ(previous[1], 5);
    EXPECT_EQ(buffers.Dump(prepare), "DepopPrepareCommand\n\tinputs: 01, 03, \n");
}

TEST(DspMix, ClearAndCopy) {
    Buffers buffers(3, 4);
    buffers.Fill(0, 9);
    // Buffer 2 takes no part in the copy; its 4 is there so that the clear has something to remove
    // in every buffer of the list.
    buffers.Fill(2, 4);
    auto copy = Make<CopyMixBufferCommand>();
    copy.body.input_index = 0;
    copy.body.output_index = 1;
    buffers.Run(copy);
    EXPECT_EQ(buffers.Buffer(1)[3], 9);
    EXPECT_EQ(buffers.Dump(copy), "CopyMixBufferCommand\n\tinput 00 output 01\n");
    ClearMixBufferCommand clear;
    buffers.Run(clear);
    EXPECT_TRUE(std::all_of(buffers.samples.begin(), buffers.samples.end(), [](s32 s) { return s == 0; }));
}

TEST(DspMix, DumpTextsAreExact) {
    Buffers buffers(8, 4);
    // Dump needs no prior Run: it formats the record's fields as they stand.
    auto mix = MakeMix(5, 0, 0.5f);
    EXPECT_EQ(buffers.Dump(mix), "MixCommand\n\tinput 05\n\toutput 00\n\tvolume 0.50000000\n");
}

// Indices come from the game: the last buffer is reachable, one past it and
// negative ones are skipped with one log line per list.
TEST(DspMix, BufferIndicesOutsideTheListAreSkipped) {
    struct Case {
        s16 input;
        s16 output;
        bool mixed;
    };
    const Case cases[] = {{3, 0, true}, {0, 3, true}, {4, 0, false}, {0, 4, false}, {-1, 0, false}, {0, -1, false},
                          {0x7FFF, 0, false}};
    for (const Case& c : cases) {
        Buffers buffers(4, 4);
        // Every buffer starts at 10, so a mix into any buffer of the list shows in the total.
        std::fill(buffers.samples.begin(), buffers.samples.end(), 10);
        auto command = MakeMix(c.input, c.output, 1.0f);
        LogCapture::Take();
        buffers.Run(command);
        // The second run shows that a skipped command is logged once per processor, not once per
        // run.
        buffers.Run(command);
        const auto lines = LogCapture::Take();
        EXPECT_EQ(lines.size(), c.mixed ? 0u : 1u) << c.input << " " << c.output;
        const s32 total = std::accumulate(buffers.samples.begin(), buffers.samples.end(), 0);
        // 4 buffers of 4 samples at 10 make 160. Each mix at volume 1.0 adds 10 to 4 samples, so
        // two runs bring the total to 240; a skipped command leaves 160.
        EXPECT_EQ(total, c.mixed ? 16 * 10 + 2 * 4 * 10 : 16 * 10) << c.input << " " << c.output;
    }
    // Every other command asks the same way.
    Buffers buffers(2, 4);
    std::array<s32, 24> slots{};
    auto ramp = Make<MixRampGroupedCommand>();
    ramp.body.precision = 15;
    ramp.body.buffer_count = 30; // more than the record holds: 24
    // Index 9 is outside the 2 buffers, so no pair can mix. The slot array has 24 entries, the
    // most pairs a record can describe, and buffer_count asks for more.
    ramp.body.inputs.fill(9);
    ramp.body.volumes.fill(1.0f);
    ramp.body.previous_samples = reinterpret_cast<u64>(slots.data());
    auto volume = Make<VolumeCommand>();
    volume.body.precision = 15;
    volume.body.input_index = 2;
    volume.body.prev_volume_or_volume = 0.5f;
    auto copy = Make<CopyMixBufferCommand>();
    // The input stays 0 from the zeroed record, so only the output index is out of range.
    copy.body.output_index = -3;
    LogCapture::Take();
    buffers.Run(ramp);
    buffers.Run(volume);
    buffers.Run(copy);
    EXPECT_EQ(LogCapture::Take().size(), 1u); // one line for the list
    EXPECT_TRUE(std::all_of(buffers.samples.begin(), buffers.samples.end(), [](s32 s) { return s == 0; }));
}

} // namespace
