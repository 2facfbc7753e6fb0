// The DSP's filters and effects on small mix buffers: the biquads' fixed and
// floating-point forms, the aux and capture rings with their headers, and the
// delay's line lengths, bypass and bad channel counts. Bit-exact runs over
// noise are in effect_oracle.py.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "audio_core/renderer/command/effect/aux_buffer.h"
#include "audio_core/renderer/command/effect/biquad_filter.h"
#include "audio_core/renderer/command/effect/effect_lines.h"
#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/game_records.h"
#include "dsp_fixture.h"
#include "log_capture.h"

namespace DspEffectTest {

using namespace AudioCore::Renderer;
using DspFixture::Buffers;
using DspFixture::Make;

// Game memory for the rings: one block, everything outside it unmapped.
std::vector<u8> g_game(0x4000);

// Tests the range without forming address + size, which could wrap. The size is compared first, so
// g_game.size() - size cannot go below zero, and address >= base keeps the other subtraction in
// range. One byte at base + 0x3FFF passes, two bytes there fail.
bool InGame(u64 address, size_t size) {
    const u64 base = reinterpret_cast<u64>(g_game.data());
    return address >= base && size <= g_game.size() && address - base <= g_game.size() - size;
}
// All or nothing: a range that is only partly inside the block copies no bytes, leaves out as it
// was and returns false.
bool ReadGame(const DspFixture::CommandListProcessor&, u64 address, void* out, size_t size) {
    if (!InGame(address, size)) {
        return false;
    }
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return true;
}
// Same rule as ReadGame: a range that crosses the end of the block is refused as a whole, so no
// part of it reaches g_game.
bool WriteGame(const DspFixture::CommandListProcessor&, u64 address, const void* data, size_t size) {
    if (!InGame(address, size)) {
        return false;
    }
    std::memcpy(reinterpret_cast<void*>(address), data, size);
    return true;
}
// The offset is deliberately not checked, since tests also use it to form addresses past the end
// of the block, which InGame then refuses.
u64 Game(size_t offset) {
    return reinterpret_cast<u64>(g_game.data()) + offset;
}
// Gives direct access to the block, bypassing the read and write hooks. The offset must lie inside
// g_game and suit T's alignment. The reference stays good for a whole test because the block is
// refilled but never resized.
template <typename T>
T& GameAt(size_t offset) {
    return *reinterpret_cast<T*>(g_game.data() + offset);
}
// g_game is shared by all tests in the process, so it is zeroed before each use. Call this before
// placing headers or ring data, which it would wipe, and before running a command that needs the
// hooks.
void UseGameMemory(Buffers& buffers) {
    std::fill(g_game.begin(), g_game.end(), 0);
    buffers.processor.read_guest = ReadGame;
    buffers.processor.write_guest = WriteGame;
}

// k holds b0, b1, b2 and then the two feedback coefficients, in Q14, so 16384 is 1.0. The command
// keeps only the address of the state, which must therefore outlive every run.
BiquadFilterCommand FixedBiquad(std::array<s16, 5> k, BiquadFilterState& state) {
    auto command = Make<BiquadFilterCommand>();
    command.body.input = 0;
    command.body.output = 1;
    command.body.parameter.b = {k[0], k[1], k[2]};
    command.body.parameter.a = {k[3], k[4]};
    command.body.state = reinterpret_cast<u64>(&state);
    return command;
}

// Halves round towards positive infinity: with b0 = 8192 (0.5), an input of 1 gives 0.5 and
// becomes 1, -1 gives -0.5 and becomes 0, and 3 gives 1.5 and becomes 2.
TEST(DspBiquad, FixedPointRounding) {
    struct Case {
        s16 b0;
        s32 input;
        s32 expected;
    };
    // The last case needs a product wider than 32 bits: 2147483647 x 16384 has to survive the
    // multiplication to come back unchanged.
    const Case cases[] = {{16384, 12345, 12345}, {16384, -7, -7}, {8192, 1, 1}, {8192, -1, 0}, {8192, 3, 2},
                          {16384, 2147483647, 2147483647}};
    for (const Case& c : cases) {
        Buffers buffers(2, 4);
        buffers.Fill(0, c.input);
        // A new zeroed state for each case, so no sample of the previous case leaks into the
        // result.
        BiquadFilterState state{};
        auto command = FixedBiquad({c.b0, 0, 0, 0, 0}, state);
        buffers.Run(command);
        EXPECT_EQ(buffers.Buffer(1)[0], c.expected) << c.b0 << " x " << c.input;
    }
}

// The input is 2^30 and each output adds the one before it: 2^30, 2^31, 3 x 2^30. The last two
// pass the 32-bit limit and are cut in the buffer. Feeding the cut value back would leave a
// smaller y1 in the state.
TEST(DspBiquad, FloatSaturatesTheOutputButNotTheState) {
    Buffers buffers(2, 3);
    buffers.Fill(0, 1 << 30);
    BiquadFilterState state{};
    auto command = Make<BiquadFilterCommand>();
    command.body.input = 0;
    command.body.output = 1;
    command.body.parameter_float.b = {1.0f, 0.0f, 0.0f};
    command.body.parameter_float.a = {1.0f, 0.0f}; // y = x + y1
    // Selects parameter_float over the Q14 parameter. The second command below leaves this flag
    // alone and sets parameter instead.
    command.body.has_float_coefficients = 1;
    command.body.use_float_processing = 1;
    command.body.state = reinterpret_cast<u64>(&state);
    buffers.Run(command);
    EXPECT_EQ(buffers.Buffer(1)[0], 1 << 30);
    EXPECT_EQ(buffers.Buffer(1)[1], 2147483647);
    EXPECT_EQ(buffers.Buffer(1)[2], 2147483647);
    EXPECT_EQ(std::bit_cast<f64>(state.words[2]), 3.0 * (1 << 30)); // y1 unsaturated
    // b0 = 1.0 alone passes the input (Q14 coefficients, float processing).
    auto pass = Make<BiquadFilterCommand>();
    pass.body.input = 0;
    pass.body.output = 1;
    pass.body.parameter.b = {16384, 0, 0};
    pass.body.use_float_processing = 1;
    // The state still holds the 3 x 2^30 from the run above, so this command has to start by
    // clearing it.
    pass.body.needs_init = 1;
    pass.body.state = reinterpret_cast<u64>(&state);
    buffers.Fill(0, -123456);
    buffers.Run(pass);
    EXPECT_EQ(buffers.Buffer(1)[2], -123456);
}

// Runs the same command through both forms, since each keeps its history in the same four state
// words but reads them differently.
TEST(DspBiquad, NeedsInitClearsTheStateFirst) {
    for (const bool use_float : {false, true}) {
        Buffers buffers(2, 2);
        buffers.Fill(0, 100);
        // Words 0 and 2 are bits of doubles and words 1 and 3 small integers, so neither form
        // finds a history of zeros unless it clears the state.
        BiquadFilterState state{{std::bit_cast<u64>(5.0), 77, std::bit_cast<u64>(9.0), 3}};
        // The third b and the second a reach two samples back. In a buffer of two samples they can
        // only pick up values from before the run, so any leftover state would move the results
        // off 100 and 250.
        auto command = FixedBiquad({16384, 16384, 16384, 8192, 8192}, state);
        command.body.use_float_processing = use_float;
        command.body.needs_init = 1;
        buffers.Run(command);
        // From zero: y0 = x0, y1 = x1 + x0 + y0/2.
        EXPECT_EQ(buffers.Buffer(1)[0], 100) << use_float;
        EXPECT_EQ(buffers.Buffer(1)[1], 250) << use_float;
    }
}

// Input and output are both buffer 0, so the taps work in place and a second run filters the
// result of the first.
TEST(DspBiquad, MultiTapRunsTwoTapsInSeriesAndCorrectsTheCount) {
    Buffers buffers(1, 4);
    buffers.Fill(0, 1000);
    std::array<BiquadFilterState, 2> states{};
    auto command = Make<MultiTapBiquadFilterCommand>();
    command.body.parameters[0].b = {8192, 0, 0}; // x 0.5
    command.body.parameters[1].b = {16384 + 8192, 0, 0}; // x 1.5
    command.body.states = {reinterpret_cast<u64>(&states[0]), reinterpret_cast<u64>(&states[1])};
    command.body.needs_init = {1, 1};
    // One more than the two taps that exist. The command reports it, writes 2 back into its own
    // body and still runs, which is why the second run logs nothing.
    command.body.filter_tap_count = 3;
    // Empties the capture, so that the next Take returns only what the run itself logs.
    LogCapture::Take();
    buffers.Run(command);
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Too many filter taps! 3"});
    EXPECT_EQ(command.body.filter_tap_count, 2);
    // 1000 x 0.5 is 500, then 500 x 1.5 is 750: the second tap works on the first one's output.
    EXPECT_EQ(buffers.Buffer(0)[3], 750);
    buffers.Run(command);
    EXPECT_TRUE(LogCapture::Take().empty());
    EXPECT_EQ(buffers.Buffer(0)[3], 562); // 750 x 0.75, truncated
    EXPECT_EQ(buffers.Dump(command), "MultiTapBiquadFilterCommand\n\tinput 00\n\toutput 00\n\tneeds_init (true, true)\n");
    auto single = FixedBiquad({16384, 0, 0, 0, 0}, states[0]);
    single.body.needs_init = 1;
    EXPECT_EQ(buffers.Dump(single),
              "BiquadFilterCommand\n\tinput 00 output 01 needs_init true use_float_processing false\n");
}

// Aux and capture.

constexpr size_t kSendInfo = 0;
constexpr size_t kReturnInfo = 0x40;
constexpr size_t kCaptureInfo = 0x80;
// The send ring has 0x1000 bytes before the return ring starts, room for 1024 samples of four
// bytes. The largest ring in use is 960 samples (0xF00 bytes), so the two never overlap, and the
// return ring ends at 0x2000, well inside the block.
constexpr size_t kSendRing = 0x100;
constexpr size_t kReturnRing = 0x1100;

// count_max is the ring's size in samples. write_offset is this channel's distance from the
// position in the header, and update_count is how far the header moves after the transfer, with 0
// leaving it in place. The addresses point into g_game, so UseGameMemory has to be in effect when
// the command runs.
AuxCommand MakeAux(s16 input, s16 output, u32 count_max, u32 write_offset, u32 update_count) {
    auto command = Make<AuxCommand>();
    command.body.input = input;
    command.body.output = output;
    command.body.send_buffer_info = Game(kSendInfo);
    command.body.return_buffer_info = Game(kReturnInfo);
    command.body.send_buffer = Game(kSendRing);
    command.body.return_buffer = Game(kReturnRing);
    command.body.count_max = count_max;
    command.body.write_offset = write_offset;
    command.body.update_count = update_count;
    command.body.effect_enabled = 1;
    return command;
}

// The index counts samples from the start of the ring, not bytes and not from the header's current
// position.
s32 SendRing(size_t index) {
    return GameAt<s32>(kSendRing + index * 4);
}

// Both channels share one ring: a frame takes 480 samples, the left channel in the first 240 and
// the right in the next 240. Only the right one moves the header, so the left one must run first,
// or the two would work from different positions.
TEST(DspAux, TwoChannelsMoveTheRingAFrameAtATime) {
    Buffers buffers(4, 240);
    UseGameMemory(buffers);
    for (u32 i = 0; i < 960; ++i) {
        // Each return sample holds its own index, so a value found in a mix buffer tells which
        // ring position it was read from.
        GameAt<s32>(kReturnRing + i * 4) = static_cast<s32>(i);
    }
    auto left = MakeAux(0, 2, 960, 0, 0);
    auto right = MakeAux(1, 3, 960, 240, 480);
    // The header after each frame: 0 + 480, then 960 which wraps to 0, then 480 again.
    const u32 expected_offsets[] = {480, 0, 480};
    for (u32 frame = 0; frame < 3; ++frame) {
        buffers.Fill(0, static_cast<s32>(10 + frame));
        buffers.Fill(1, static_cast<s32>(20 + frame));
        buffers.Run(left);
        // The first channel's update count is 0: the header stays (it is written back).
        EXPECT_EQ(GameAt<AuxBufferHeader>(kSendInfo).write_offset, frame == 0 ? 0u : expected_offsets[frame - 1]);
        buffers.Run(right);
        EXPECT_EQ(GameAt<AuxBufferHeader>(kSendInfo).write_offset, expected_offsets[frame]) << frame;
        EXPECT_EQ(GameAt<AuxBufferHeader>(kReturnInfo).read_offset, expected_offsets[frame]) << frame;
        // The position the frame started from, that is the header before the right channel moved
        // it: 0, 480, 0.
        const u32 base = frame == 1 ? 480 : 0;
        EXPECT_EQ(SendRing(base), static_cast<s32>(10 + frame));
        EXPECT_EQ(SendRing(base + 239), static_cast<s32>(10 + frame));
        EXPECT_EQ(SendRing(base + 240), static_cast<s32>(20 + frame));
        EXPECT_EQ(SendRing(base + 479), static_cast<s32>(20 + frame));
        EXPECT_EQ(buffers.Buffer(2)[0], static_cast<s32>(base));
        // The right channel reads from base + 240, so its last sample is base + 240 + 239 = base +
        // 479.
        EXPECT_EQ(buffers.Buffer(3)[239], static_cast<s32>(base + 479));
    }
    EXPECT_EQ(buffers.Dump(left), "AuxCommand\n\tenabled true input 00 output 02\n");
}

// The start of a transfer is the header's offset plus the command's own. A sum equal to the ring
// size is still accepted as position 0, so 720 + 240 transfers at the start of the ring, while 720
// + 241 does not transfer at all.
TEST(DspAux, PositionsAtAndPastTheRingSize) {
    struct Case {
        u32 header_offset;
        u32 record_offset;
        bool transfers;
    };
    // 960 wraps to 0; 961 is refused without a message.
    const Case cases[] = {{720, 240, true}, {960, 0, true}, {720, 241, false}, {0, 961, false}};
    for (const Case& c : cases) {
        Buffers buffers(2, 240);
        UseGameMemory(buffers);
        buffers.Fill(0, 7);
        // A marker: a refused transfer must replace it with silence, so the checks expect 0 and
        // not 99.
        buffers.Fill(1, 99);
        GameAt<AuxBufferHeader>(kSendInfo).write_offset = c.header_offset;
        GameAt<AuxBufferHeader>(kReturnInfo).read_offset = c.header_offset;
        GameAt<s32>(kReturnRing) = 5;
        auto command = MakeAux(0, 1, 960, c.record_offset, 240);
        LogCapture::Take();
        buffers.Run(command);
        EXPECT_TRUE(LogCapture::Take().empty());
        EXPECT_EQ(SendRing(0), c.transfers ? 7 : 0) << c.header_offset << "+" << c.record_offset;
        EXPECT_EQ(buffers.Buffer(1)[0], c.transfers ? 5 : 0);
        // A refused transfer leaves the header where it was. For the others the update wraps on
        // its own: 720 + 240 becomes 0 and 960 + 240 becomes 240.
        EXPECT_EQ(GameAt<AuxBufferHeader>(kSendInfo).write_offset,
                  c.transfers ? (c.header_offset + 240) % 960 : c.header_offset);
    }
}

// Send and return are judged separately: a missing address on one side stops that side alone, and
// the other still moves its samples. A ring of the wrong size stops both.
TEST(DspAux, RefusedTransfers) {
    struct Case {
        const char* name;
        // A pointer to member lets each case replace one address in an otherwise valid command.
        // The ring-size cases write back the address that is already there, so only count_max
        // differs.
        u64 AuxBody::*field;
        u64 value;
        u32 count_max;
        // The messages in the order they are logged, the send side before the return side. An
        // empty list means that the run must log nothing.
        std::vector<std::string> log;
        bool sent;
        bool returned;
    };
    const Case cases[] = {
        {"return info 0", &AuxBody::return_buffer_info, 0, 960, {"Error: return_info_ is 0!"}, true, false},
        {"return ring 0", &AuxBody::return_buffer, 0, 960, {"Error: return_buffer is 0!"}, true, false},
        {"send info 0", &AuxBody::send_buffer_info, 0, 960, {"Error: send_info_ is 0!"}, false, true},
        {"send ring 0", &AuxBody::send_buffer, 0, 960, {"Error: send_buffer is 0!"}, false, true},
        {"ring too small", &AuxBody::send_buffer, Game(kSendRing), 239,
         {"Error: write_count must be smaller than count_max! write_count 240, count_max 239",
          "Error: count must be smaller than count_max! count 240, count_max 239"},
         false, false},
        {"ring of 240 just fits", &AuxBody::send_buffer, Game(kSendRing), 240, {}, true, true},
        {"ring size 0", &AuxBody::send_buffer, Game(kSendRing), 0,
         {"Error: write_count must be smaller than count_max! write_count 240, count_max 0"}, false, false},
    };
    for (const Case& c : cases) {
        Buffers buffers(2, 240);
        UseGameMemory(buffers);
        buffers.Fill(0, 3);
        buffers.Fill(1, 99);
        GameAt<s32>(kReturnRing) = 8;
        auto command = MakeAux(0, 1, c.count_max, 0, 240);
        // Has to follow MakeAux, which would otherwise overwrite the value under test.
        command.body.*c.field = c.value;
        LogCapture::Take();
        buffers.Run(command);
        EXPECT_EQ(LogCapture::Take(), c.log) << c.name;
        EXPECT_EQ(SendRing(0), c.sent ? 3 : 0) << c.name;
        EXPECT_EQ(buffers.Buffer(1)[0], c.returned ? 8 : 0) << c.name;
        EXPECT_EQ(buffers.Buffer(1)[239], 0) << c.name; // silence, never the 99 left before
    }
}

// Disabling clears the read and write offsets and the total in both headers. The lost count and
// the reserved word keep their values, and the rings are not written.
TEST(DspAux, DisabledResetsTheHeadersAndPassesTheInput) {
    // Output 0 works in place, where there is nothing to copy and buffer 1 must keep its -1.
    // Output 1 needs the input copied across.
    for (const s16 output : {0, 1}) {
        Buffers buffers(2, 240);
        UseGameMemory(buffers);
        buffers.Fill(0, 42);
        buffers.Fill(1, -1);
        // Five different values, so that the check can tell exactly which fields were cleared and
        // which were kept.
        GameAt<AuxBufferHeader>(kSendInfo) = {5, 6, 7, 8, {9}};
        GameAt<AuxBufferHeader>(kReturnInfo) = {5, 6, 7, 8, {9}};
        auto command = MakeAux(0, output, 960, 0, 240);
        command.body.effect_enabled = 0;
        buffers.Run(command);
        for (const size_t header : {kSendInfo, kReturnInfo}) {
            const auto& h = GameAt<AuxBufferHeader>(header);
            EXPECT_EQ(std::vector<u32>({h.read_offset, h.write_offset, h.lost_sample_count, h.total_sample_count,
                                        h.reserved[0]}),
                      std::vector<u32>({0, 0, 7, 0, 9}));
        }
        EXPECT_EQ(buffers.Buffer(0)[10], 42);
        EXPECT_EQ(buffers.Buffer(1)[10], output == 0 ? -1 : 42);
        EXPECT_EQ(SendRing(0), 0);
    }
}

// A transfer that game memory refuses must not move its header, and a refused return gives silence
// in the output.
TEST(DspAux, RingsOutsideGameMemoryAreNotTouched) {
    Buffers buffers(2, 240);
    UseGameMemory(buffers);
    buffers.Fill(0, 3);
    auto command = MakeAux(0, 1, 960, 0, 240);
    // The send ring's second piece and the return ring lie past the end of game memory.
    command.body.send_buffer = Game(g_game.size() - 4 * 100);
    command.body.return_buffer = Game(g_game.size() + 0x1000);
    GameAt<AuxBufferHeader>(kSendInfo).write_offset = 0;
    // Only 100 samples fit between the send ring's start and the end of the block, so a write of
    // the whole frame of 240 is refused by WriteGame without storing its first part.
    buffers.Run(command);
    EXPECT_EQ(GameAt<AuxBufferHeader>(kSendInfo).write_offset, 0u);
    EXPECT_EQ(GameAt<AuxBufferHeader>(kReturnInfo).read_offset, 0u);
    EXPECT_EQ(buffers.Buffer(1)[0], 0);
}

// Capture has its own header but reuses the send ring's memory. An output is set as well, though
// the run leaves that mix buffer unchanged.
CaptureCommand MakeCapture(u32 count_max, u32 update_count) {
    auto command = Make<CaptureCommand>();
    command.body.input = 0;
    command.body.output = 1;
    command.body.send_buffer_info = Game(kCaptureInfo);
    command.body.send_buffer = Game(kSendRing);
    command.body.count_max = count_max;
    command.body.update_count = update_count;
    command.body.effect_enabled = 1;
    return command;
}

// The game's counters stay at 0, so everything written counts as unread. Four frames of 240 fill
// the ring of 960, and from the fifth on each frame overwrites 240 unread samples, which gives
// losses of 240 and then 480.
TEST(DspCapture, AGameThatNeverReadsLosesSamplesWithinBounds) {
    Buffers buffers(2, 240);
    UseGameMemory(buffers);
    buffers.Fill(0, 11);
    auto command = MakeCapture(960, 240);
    // A reference into game memory, so it shows the header as each run leaves it and also lets the
    // test play the game's part.
    auto& header = GameAt<CaptureBufferHeader>(kCaptureInfo);
    const u32 expected_lost[] = {0, 0, 0, 0, 240, 480};
    for (u32 frame = 0; frame < 6; ++frame) {
        buffers.Run(command);
        EXPECT_EQ(header.dsp.total_sample_count, 240 * (frame + 1));
        EXPECT_EQ(header.dsp.lost_sample_count, expected_lost[frame]) << frame;
        // The product is taken before the remainder, so the offset runs 240, 480, 720 and then 0
        // after the fourth frame.
        EXPECT_EQ(header.dsp.write_offset, 240 * (frame + 1) % 960);
    }
    EXPECT_EQ(SendRing(959), 11);
    EXPECT_EQ(buffers.Buffer(1)[0], 0); // mix buffers unchanged
    // Counters never get 2^32 or more ahead of the game's.
    header.game.total_sample_count = 5;
    // Wraps to 2^32 - 96, which is 2^32 - 101 ahead of the game's 5. Another 240 would lap the
    // game's counter, so the total stops one short of it, at 4. The lost count meets the same
    // limit against the game's 7 and stops at 6.
    header.dsp.total_sample_count = 4 - 100;
    header.game.lost_sample_count = 7;
    header.dsp.lost_sample_count = 6 - 100;
    buffers.Run(command);
    EXPECT_EQ(header.dsp.total_sample_count, 4u);
    EXPECT_EQ(header.dsp.lost_sample_count, 6u);
    EXPECT_EQ(buffers.Dump(command), "CaptureCommand\n\tenabled true input 00 output 01");
}

// Of the game's half only the two offsets and the total are cleared. Its lost count and reserved
// word stay, and so do the checked fields of the DSP's half, where different start values would
// show a mix-up.
TEST(DspCapture, DisabledClearsTheGamesOffsetsAndTotal) {
    Buffers buffers(2, 240);
    UseGameMemory(buffers);
    auto& header = GameAt<CaptureBufferHeader>(kCaptureInfo);
    header.game = {1, 2, 3, 4, {5}};
    header.dsp = {6, 7, 8, 9, {10}};
    auto command = MakeCapture(960, 240);
    command.body.effect_enabled = 0;
    buffers.Run(command);
    EXPECT_EQ(std::vector<u32>({header.game.read_offset, header.game.write_offset, header.game.lost_sample_count,
                                header.game.total_sample_count, header.game.reserved[0], header.dsp.read_offset,
                                header.dsp.total_sample_count}),
              std::vector<u32>({0, 0, 3, 0, 5, 6, 9}));
    // The effect is still disabled here, so the missing address is reported on that path as well.
    command.body.send_buffer_info = 0;
    LogCapture::Take();
    buffers.Run(command);
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Aux info is 0!"});
}

// Delay.

struct DelaySetup {
    // The defaults give one channel with only the wet path at 1.0 and no feedback, so an impulse
    // comes out once, delayed and at its original level.
    u16 channels = 1;
    u32 time_max = 1000;
    u32 time = 0;
    // Hertz in Q14. 48000 << 14 is 786432000, which still fits in 32 signed bits. The gains are
    // Q14 too, with 0x4000 as 1.0.
    s32 sample_rate = 48000 << 14;
    s32 feedback = 0;
    s32 spread = 0;
    s32 wet = 0x4000;
    s32 dry = 0;
    // 0 is used for the first run, which builds the lines, 1 for changed parameters and 2 for
    // later runs with nothing new.
    u8 state = 0;
};

// The command stores the address of state_area's data, so the vector must outlive the command's
// runs and must not be resized. Inputs are buffers 0 to 5 and outputs 6 to 11, so the tests create
// twelve buffers.
DelayCommand MakeDelay(const DelaySetup& setup, std::vector<u8>& state_area) {
    ZuntDelayParameter p{};
    for (u8 c = 0; c < 6; ++c) {
        p.head.inputs[c] = static_cast<s8>(c);
        p.head.outputs[c] = static_cast<s8>(6 + c);
    }
    p.head.channel_count_max = 6;
    p.head.channel_count = setup.channels;
    p.delay_time_max = setup.time_max;
    p.delay_time = setup.time;
    p.sample_rate = setup.sample_rate;
    p.in_gain = 0x4000;
    p.feedback_gain = setup.feedback;
    p.wet_gain = setup.wet;
    p.dry_gain = setup.dry;
    p.channel_spread = setup.spread;
    p.state = setup.state;
    auto command = Make<DelayCommand>();
    for (s16 c = 0; c < 6; ++c) {
        command.body.inputs[static_cast<size_t>(c)] = c;
        command.body.outputs[static_cast<size_t>(c)] = static_cast<s16>(6 + c);
    }
    // The parameter is kept as raw bytes, so later changes to p have no effect on the command.
    // Tests patch the bytes in the command itself.
    std::memcpy(command.body.parameter.data(), &p, command.body.parameter.size());
    // Zeroes the whole area, which stands for an effect that has no lines yet. Lines that an
    // earlier command left there should be retired first, as this drops the way to reach them.
    state_area.assign(1280, 0);
    command.body.state = reinterpret_cast<u64>(state_area.data());
    command.body.effect_enabled = 1;
    return command;
}

// Runs frames of 240 samples with an impulse of 1000 at the first sample;
// the first sample index of channel 0's output that is not 0.
s64 ImpulseArrival(DelayCommand& command, u32 frames, Buffers& buffers) {
    for (u32 frame = 0; frame < frames; ++frame) {
        buffers.Fill(0, 0);
        // Only the first frame carries the impulse. The later ones feed silence, so whatever
        // appears in the output comes from the line.
        buffers.Buffer(0)[0] = frame == 0 ? 1000 : 0;
        buffers.Run(command);
        // The first run has set up the line with state 0. From here on the byte says that nothing
        // has changed, so the impulse stays in the line between frames.
        command.body.parameter[offsetof(ZuntDelayParameter, state)] = 2;
        for (u32 i = 0; i < 240; ++i) {
            if (buffers.Buffer(6)[i] != 0) {
                // The gains must be 1.0 for this check, as they are by default in DelaySetup.
                EXPECT_EQ(buffers.Buffer(6)[i], 1000);
                // Counted from the start of the first frame: sample 0 of frame 40 is 9600.
                return s64{frame} * 240 + i;
            }
        }
    }
    // Nothing came out within the given frames, so the caller must allow for more samples than the
    // delay it expects.
    return -1;
}

TEST(DspDelay, LineLengths) {
    struct Case {
        u32 time;
        u32 time_max;
        s32 sample_rate;
        s64 arrival;
    };
    // The arrival is the rate times the time in seconds: 1 ms at 48 kHz is 48 samples and 10 ms at
    // 32 kHz is 320.
    const Case cases[] = {
        {200, 1000, 48000 << 14, 9600}, // 200 ms at 48 kHz
        {0, 1000, 48000 << 14, 1},      // a line of 0 keeps one entry
        {1, 1000, 48000 << 14, 48},
        {10, 1000, 32000 << 14, 320},
        {200, 1, 48000 << 14, 3072}, // cut to the maximum, 0.064 x rate x maximum time
    };
    for (const Case& c : cases) {
        Buffers buffers(12, 240);
        std::vector<u8> area;
        auto command = MakeDelay({.time_max = c.time_max, .time = c.time, .sample_rate = c.sample_rate}, area);
        // 42 frames are 10080 samples, enough for the longest delay here, 9600.
        EXPECT_EQ(ImpulseArrival(command, 42, buffers), c.arrival) << c.time << " ms";
        // The lines are reached through the area, so they are retired before the vector goes away
        // at the end of the case. Their memory is released by FreeRetiredLines after the loop.
        RetireLines(area.data());
    }
    FreeRetiredLines();
}

// The channel count is checked before the enabled flag, so a disabled delay with 3 channels does
// not copy its input either. The -9 in buffer 6 would show such a copy.
TEST(DspDelay, BadChannelCountsWriteNothingEvenWhenDisabled) {
    for (const u16 channels : {u16{3}, u16{5}, u16{0}}) {
        for (const u8 enabled : {0, 1}) {
            Buffers buffers(12, 240);
            buffers.Fill(0, 5);
            buffers.Fill(6, -9);
            std::vector<u8> area;
            auto command = MakeDelay({.channels = channels}, area);
            command.body.effect_enabled = enabled;
            LogCapture::Take();
            buffers.Run(command);
            EXPECT_EQ(LogCapture::Take(),
                      std::vector<std::string>{"Error: Invalid delay channels " + std::to_string(channels)});
            EXPECT_EQ(buffers.Buffer(6)[0], -9);
            RetireLines(area.data());
        }
    }
    FreeRetiredLines();
}

TEST(DspDelay, DisabledCopiesOnlyBetweenDifferentBuffers) {
    Buffers buffers(12, 240);
    buffers.Fill(0, 5);
    buffers.Fill(1, 6);
    buffers.Fill(7, -9);
    std::vector<u8> area;
    auto command = MakeDelay({.channels = 2}, area);
    command.body.effect_enabled = 0;
    // The command's own output list is changed, not the one in the parameter, and the copy and the
    // dump both follow it.
    command.body.outputs[1] = 1; // channel 1 in place
    buffers.Run(command);
    EXPECT_EQ(buffers.Buffer(6)[239], 5);
    EXPECT_EQ(buffers.Buffer(1)[239], 6);
    // Buffer 7 was channel 1's output until the change above, so its marker must still be there.
    EXPECT_EQ(buffers.Buffer(7)[0], -9);
    EXPECT_EQ(CurrentLines(area.data()), nullptr); // the state is not touched
    // The dump lists all six entries of both maps although only two channels are in use.
    EXPECT_EQ(buffers.Dump(command), "DelayCommand\n\tenabled false \n\tinputs: 00, 01, 02, 03, 04, 05, \n\toutputs: "
                                     "06, 01, 08, 09, 0A, 0B, \n");
}

// The new time of 4 ms would need a line of 192 samples. The impulse still arrives at 96, from the
// line of the first run, but at the new wet gain.
TEST(DspDelay, AParameterUpdateChangesOnlyTheGains) {
    Buffers buffers(12, 240);
    std::vector<u8> area;
    auto command = MakeDelay({.time = 2}, area);
    buffers.Run(command); // builds a 96-sample line
    auto& state_byte = command.body.parameter[offsetof(ZuntDelayParameter, state)];
    // Set before the record is copied out below, so that p carries the 1 and writing it back does
    // not return the byte to 0.
    state_byte = 1;
    ZuntDelayParameter p;
    std::memcpy(&p, command.body.parameter.data(), command.body.parameter.size());
    p.delay_time = 4;
    p.wet_gain = 0x2000;
    std::memcpy(command.body.parameter.data(), &p, command.body.parameter.size());
    buffers.Fill(0, 0);
    buffers.Buffer(0)[0] = 1000;
    buffers.Run(command);
    // 1000 x 0x2000 / 0x4000 is 500.
    EXPECT_EQ(buffers.Buffer(6)[96], 500);
    RetireLines(area.data());
    FreeRetiredLines();
}

// Times, rates and gains at the edges of their types must still give lines of at least one entry,
// so that there is something to index, and at most 2^20, so that the memory stays bounded.
TEST(DspDelay, HostileParametersStayBounded) {
    struct Case {
        u32 time;
        u32 time_max;
        s32 sample_rate;
    };
    // These cover a maximum time of 2^32 - 1, a negative rate, and products of time and rate far
    // beyond 32 bits.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 48000 << 14},
        {1000, 1000, -(48000 << 14)},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {200, 0xFFFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        Buffers buffers(12, 240);
        buffers.Fill(0, 1 << 30);
        std::vector<u8> area;
        auto command = MakeDelay({.channels = 6, .time_max = c.time_max, .time = c.time, .sample_rate = c.sample_rate,
                                  .feedback = 0x7FFFFFFF, .spread = -0x7FFFFFFF},
                                 area);
        buffers.Run(command);
        const EffectLines* lines = CurrentLines(area.data());
        // ASSERT rather than EXPECT, because the loop below goes through the pointer.
        ASSERT_NE(lines, nullptr);
        for (const auto& line : lines->lines) {
            EXPECT_GE(line.size(), 1u);
            EXPECT_LE(line.size(), size_t{1} << 20);
        }
        RetireLines(area.data());
        FreeRetiredLines();
    }
}

// Reverbs: channel effects with a parameter record of the game's layout.

template <typename Command, typename Parameter>
Command MakeChannelEffect(const Parameter& p, std::vector<u8>& state_area) {
    auto command = Make<Command>();
    for (s16 c = 0; c < 6; ++c) {
        command.body.inputs[static_cast<size_t>(c)] = c;
        command.body.outputs[static_cast<size_t>(c)] = static_cast<s16>(6 + c);
    }
    // The record and the command's byte area may differ in size. Taking the smaller one neither
    // reads past p nor writes past the area.
    std::memcpy(command.body.parameter.data(), &p, std::min(sizeof(p), command.body.parameter.size()));
    state_area.assign(1280, 0);
    // As in MakeDelay, only the address is kept, so state_area has to outlive the runs and keep
    // its size.
    command.body.state = reinterpret_cast<u64>(state_area.data());
    command.body.effect_enabled = 1;
    return command;
}

// The count goes in unchecked, so tests can ask for counts the effects do not support, such as 3,
// 7 or 0. The maps are filled for six channels whatever the count.
ZuntChannelEffectHead Head(u16 channels) {
    ZuntChannelEffectHead head{};
    for (u8 c = 0; c < 6; ++c) {
        head.inputs[c] = static_cast<s8>(c);
        head.outputs[c] = static_cast<s8>(6 + c);
    }
    head.channel_count_max = 6;
    head.channel_count = channels;
    return head;
}

ZuntReverbParameter ReverbParameter(u16 channels) {
    ZuntReverbParameter p{};
    p.head = Head(channels);
    // Kilohertz in Q14 here, where the delay's record takes hertz in Q14.
    p.sample_rate = 48 << 14;
    p.early_mode = 1;
    p.late_mode = 1;
    p.early_gain = p.late_gain = p.base_gain = 0x3000;
    // Q14 as well: a decay time of 2.0, with the three gains above at 0.75 and the wet gain at
    // 1.0. The dry gain stays 0 from the initializer.
    p.decay_time = 2 << 14;
    p.high_freq_decay_ratio = 0x2000;
    p.wet_gain = 0x4000;
    return p;
}

TEST(DspReverb, PreDelayLinesAndHostileParameters) {
    struct Case {
        const char* name;
        u32 early_mode;
        u32 late_mode;
        u32 sample_rate;
        bool long_pre_delay;
        // Pre-delay in milliseconds times the rate in kilohertz, plus one entry: 150 x 48 + 1 =
        // 7201 and 350 x 48 + 1 = 16801. At rate 0 only the one extra entry is left.
        size_t pre_delay_entries;
    };
    const Case cases[] = {
        {"150 ms", 1, 1, 48 << 14, false, 7201},
        {"350 ms", 1, 1, 48 << 14, true, 16801},
        {"modes 5 and 255", 5, 255, 48 << 14, false, 7201},
        {"negative rate cut to 2^20", 1, 1, 0x80000000u, true, (size_t{1} << 20) + 1},
        {"rate 0", 4, 2, 0, false, 1},
    };
    // Modes 5 and 255 must give the same line size as the plain 150 ms case, and inputs of
    // opposite sign near the limits run through each set of lines for three frames.
    for (const Case& c : cases) {
        Buffers buffers(12, 240);
        buffers.Fill(0, 1 << 30);
        buffers.Fill(1, -(1 << 30));
        auto p = ReverbParameter(2);
        p.early_mode = c.early_mode;
        p.late_mode = c.late_mode;
        p.sample_rate = c.sample_rate;
        std::vector<u8> area;
        auto command = MakeChannelEffect<ReverbCommand>(p, area);
        command.body.long_size_pre_delay_supported = c.long_pre_delay;
        for (int frame = 0; frame < 3; ++frame) {
            buffers.Run(command);
        }
        const EffectLines* lines = CurrentLines(area.data());
        ASSERT_NE(lines, nullptr) << c.name;
        EXPECT_EQ(lines->lines[0].size(), c.pre_delay_entries) << c.name;
        // Only the cases at 48 kHz have a fixed expectation for this line, 241 entries. For the
        // other rates the size is compared with itself.
        EXPECT_EQ(lines->lines[1].size(), c.sample_rate == (48 << 14) ? 241u : lines->lines[1].size()) << c.name;
        RetireLines(area.data());
    }
    FreeRetiredLines();
}

TEST(DspReverb, BypassAndChannelCounts) {
    struct Case {
        u16 channels;
        u8 enabled;
        bool copies;
    };
    // Disabled copies; 3 and 7 channels are bypassed by a copy; 0 does nothing.
    const Case cases[] = {{2, 0, true}, {3, 1, true}, {7, 1, true}, {0, 1, false}};
    // A copy leaves 77 in buffer 6, while doing nothing leaves the -1. Unlike the delay, the
    // reverb passes its input on when it cannot handle a count such as 3 or 7.
    for (const Case& c : cases) {
        Buffers buffers(12, 240);
        buffers.Fill(0, 77);
        buffers.Fill(6, -1);
        std::vector<u8> area;
        auto command = MakeChannelEffect<ReverbCommand>(ReverbParameter(c.channels), area);
        command.body.effect_enabled = c.enabled;
        buffers.Run(command);
        EXPECT_EQ(buffers.Buffer(6)[5], c.copies ? 77 : -1) << c.channels;
        RetireLines(area.data());
    }
    FreeRetiredLines();
    // This command is only dumped and never run, so it builds no lines and needs no retiring.
    Buffers buffers(12, 240);
    std::vector<u8> area;
    auto command = MakeChannelEffect<ReverbCommand>(ReverbParameter(2), area);
    EXPECT_EQ(buffers.Dump(command), "ReverbCommand\n\tenabled true long_size_pre_delay_supported false\n\tinputs: "
                                     "00, 01, 02, 03, 04, 05, \n\toutputs: 06, 07, 08, 09, 0A, 0B, \n");
}

// Unlike the other reverb's record, this one takes plain hertz and floats, with the delays in
// seconds. Fields not set here stay 0, and the dry gain of 1.0 passes the input through unchanged.
ZuntI3dl2ReverbParameter I3dl2Parameter(u16 channels) {
    ZuntI3dl2ReverbParameter p{};
    p.head = Head(channels);
    p.sample_rate = 48000;
    p.reference_hf = 5000.0f;
    p.late_reverb_decay_time = 1.0f;
    p.late_reverb_hf_decay_ratio = 0.5f;
    p.late_reverb_diffusion = 100.0f;
    p.late_reverb_density = 100.0f;
    p.reflection_delay = 0.01f;
    p.late_reverb_delay = 0.02f;
    p.dry_gain = 1.0f;
    return p;
}

TEST(DspI3dl2Reverb, LoudInputsSaturateAtTheOutputLimit) {
    Buffers buffers(12, 240);
    buffers.Fill(0, 1 << 30);
    buffers.Fill(1, -(1 << 30));
    buffers.Fill(2, 1000);
    std::vector<u8> area;
    auto command = MakeChannelEffect<I3dl2ReverbCommand>(I3dl2Parameter(4), area);
    buffers.Run(command);
    // 2^30 is far above the limit of 8388600, so both signs are cut there, while the 1000 on the
    // third channel is unaffected.
    EXPECT_EQ(buffers.Buffer(6)[0], 8388600);
    EXPECT_EQ(buffers.Buffer(7)[0], -8388600);
    EXPECT_EQ(buffers.Buffer(8)[0], 1000); // the dry path alone on the first sample
    // This dump lists as many channels as the parameter asks for, four here, where the delay's
    // dump lists six in any case.
    EXPECT_EQ(buffers.Dump(command), "I3dl2ReverbCommand\n\tenabled true \n\tinputs: 00, 01, 02, 03, \n\toutputs: "
                                     "06, 07, 08, 09, \n");
    RetireLines(area.data());
    FreeRetiredLines();
}

TEST(DspI3dl2Reverb, HostileParametersStayInsideTheLines) {
    struct Case {
        const char* name;
        u32 sample_rate;
        f32 reflection_delay;
        f32 late_delay;
        f32 density;
    };
    const Case cases[] = {
        {"early-to-late tap of 2 s", 48000, 1.5f, 0.5f, 100.0f},
        {"negative delays and density", 48000, -3.0f, -1.0f, -500.0f},
        {"rate 2^32 - 1", 0xFFFFFFFFu, 0.3f, 0.1f, 50.0f},
        {"rate 0", 0, 0.3f, 0.1f, 50.0f},
    };
    for (const Case& c : cases) {
        Buffers buffers(12, 240);
        buffers.Fill(0, 1 << 20);
        auto p = I3dl2Parameter(6);
        p.sample_rate = c.sample_rate;
        p.reflection_delay = c.reflection_delay;
        p.late_reverb_delay = c.late_delay;
        p.late_reverb_density = c.density;
        std::vector<u8> area;
        auto command = MakeChannelEffect<I3dl2ReverbCommand>(p, area);
        for (int frame = 0; frame < 3; ++frame) {
            buffers.Run(command);
            // From the second frame on the command runs as a parameter update, so the extreme
            // delays go through that path as well as the first setup.
            command.body.parameter[offsetof(ZuntI3dl2ReverbParameter, state)] = 1;
        }
        // Whatever the rate, the first line has at most 2^20 entries plus one.
        EXPECT_LE(CurrentLines(area.data())->lines[0].size(), (size_t{1} << 20) + 1) << c.name;
        RetireLines(area.data());
    }
    FreeRetiredLines();
}

// Light limiter.

ZuntLightLimiterParameter LimiterParameter(u16 channels) {
    // The threshold is a fraction of full scale, where a sample of 32768 is 1.0. The look-ahead of
    // 4 samples must fit in its maximum of 8.
    ZuntLightLimiterParameter p{};
    p.head = Head(channels);
    p.attack_coeff = 0.5f;
    p.release_coeff = 0.1f;
    p.threshold = 0.5f;
    p.input_gain = 1.0f;
    p.output_gain = 1.0f;
    p.look_ahead_samples = 4;
    p.look_ahead_samples_max = 8;
    return p;
}

TEST(DspLightLimiter, StatisticsOnlyFromVersion2) {
    Buffers buffers(12, 240);
    buffers.Fill(0, 16384); // 0.5 of full scale
    auto p = LimiterParameter(1);
    p.input_gain = 1.5f;
    p.statistics_reset_required = 1;
    std::vector<u8> area;
    auto command = MakeChannelEffect<LightLimiterVersion2Command>(p, area);
    // The first six entries hold the largest sample of each channel and the last six its gain, so
    // channel 0 uses entries 0 and 6.
    std::array<f32, 12> statistics;
    // A value that neither statistic would produce, so an entry still at -5 was not written.
    statistics.fill(-5.0f);
    statistics[1] = -5.0f;
    command.body.result_state = reinterpret_cast<u64>(statistics.data());
    buffers.Run(command);
    // 16384 is 0.5 of full scale, and times the input gain of 1.5 that is 0.75.
    EXPECT_FLOAT_EQ(statistics[0], 0.75f);     // largest sample, after the input gain
    EXPECT_LT(statistics[6], 1.0f);            // the gain fell: 0.75 is above the threshold
    EXPECT_FLOAT_EQ(statistics[1], -5.0f);     // channels past the count untouched
    EXPECT_EQ(buffers.Buffer(6)[0], 0);        // the look-ahead delays by four samples
    EXPECT_EQ(buffers.Dump(command), "LightLimiterVersion2Command\n\tinputs: \n00, 01, 02, 03, 04, 05, \n\toutputs: "
                                     "06, 07, 08, 09, 0A, 0B, \n");
    auto v1 = MakeChannelEffect<LightLimiterVersion1Command>(p, area);
    // Version 1 prints its inputs on the same line as the label, whereas version 2 breaks the line
    // after it.
    EXPECT_EQ(buffers.Dump(v1), "LightLimiterVersion1Command\n\tinputs: 00, 01, 02, 03, 04, 05, \n\toutputs: "
                                "06, 07, 08, 09, 0A, 0B, \n");
    RetireLines(area.data());
    FreeRetiredLines();
}

TEST(DspLightLimiter, GainFromTheEnvelopesReciprocal) {
    struct Case {
        s32 mode;
        f32 threshold;
        s32 expected; // 0.5 of full scale through the limiter
    };
    // For an envelope of 0.5 the estimate is 1.99609 (mode 1) and the transformed
    // value 1.49902 (mode 0), times the threshold 0.25; below the threshold the
    // target gain is exactly 1.0.
    const Case cases[] = {{1, 0.25f, 8176}, {0, 0.25f, 6140}, {0, 0.9f, 16384}, {1, 0.5f, 16384}};
    // With the input at 16384, mode 1 gives 16384 x 0.25 x 1.99609 = 8176 and mode 0 gives 16384 x
    // 0.25 x 1.49902 = 6140. An envelope equal to the threshold, as in the last case, is not
    // reduced.
    for (const Case& c : cases) {
        Buffers buffers(12, 4);
        buffers.Fill(0, 16384);
        auto p = LimiterParameter(1);
        p.attack_coeff = 1.0f; // the envelope and the gain reach their targets at once
        p.release_coeff = 1.0f;
        p.threshold = c.threshold;
        p.look_ahead_samples = 1;
        p.processing_mode = c.mode;
        std::vector<u8> area;
        auto command = MakeChannelEffect<LightLimiterVersion1Command>(p, area);
        buffers.Run(command);
        // With one sample of look-ahead the first output comes from the still empty line. The
        // result is read at index 2, after the input has come through.
        EXPECT_EQ(buffers.Buffer(6)[0], 0);
        EXPECT_EQ(buffers.Buffer(6)[2], c.expected) << "mode " << c.mode << " threshold " << c.threshold;
        RetireLines(area.data());
    }
    FreeRetiredLines();
}

// The parameter's maps decide whether a disabled limiter copies. With the output set to 0 there,
// input and output look the same and nothing is written, although the command's own list still
// names buffer 6.
TEST(DspLightLimiter, DisabledFollowsTheParametersChannelMaps) {
    for (const bool same : {true, false}) {
        Buffers buffers(12, 240);
        buffers.Fill(0, 9);
        buffers.Fill(6, -1);
        auto p = LimiterParameter(1);
        if (same) {
            p.head.outputs[0] = 0;
        }
        std::vector<u8> area;
        auto command = MakeChannelEffect<LightLimiterVersion1Command>(p, area);
        command.body.effect_enabled = 0;
        buffers.Run(command);
        EXPECT_EQ(buffers.Buffer(6)[0], same ? -1 : 9);
        // A disabled limiter builds no lines, so there is nothing to retire here.
        EXPECT_EQ(CurrentLines(area.data()), nullptr);
    }
}

TEST(DspLightLimiter, OutputSaturatesAtThe32BitLimits) {
    Buffers buffers(12, 8);
    buffers.Fill(0, 2147483647);
    buffers.Fill(1, -2147483647);
    auto p = LimiterParameter(2);
    // Far above any level the input can reach, so the limiter never lowers the gain and only the
    // final conversion can cut the signal. The two gains multiply it by 16.
    p.threshold = 1e6f;
    p.input_gain = 4.0f;
    p.output_gain = 4.0f;
    p.look_ahead_samples = 0; // counts as 1
    std::vector<u8> area;
    auto command = MakeChannelEffect<LightLimiterVersion1Command>(p, area);
    buffers.Run(command);
    // Index 1 is the first sample past the look-ahead of one.
    EXPECT_EQ(buffers.Buffer(6)[1], 2147483647);
    // The lowest 32-bit value is written as a difference because 2147483648 alone does not fit in
    // an int.
    EXPECT_EQ(buffers.Buffer(7)[1], -2147483647 - 1);
    RetireLines(area.data());
    FreeRetiredLines();
}

// Compressor.

TEST(DspCompressor, OutputGainFactorsDropTheWholeNumberPart) {
    struct Case {
        f32 output_gain;
        s32 input;
        s32 expected;
    };
    // 3 dB gives 1.2704, not 1.41; a is 0.99999 just below 20 / 3.3219 dB and 1 at it.
    const Case cases[] = {{3.0f, 10000, 12704}, {3.0f, -10000, -12704}, {6.0206f, 10000, 16168},
                          {20.0f / 3.3219f, 10000, 10000}, {0.0f, 10000, 10000}};
    // Both signs at 3 dB show the direction of rounding: rounding down would turn the negative
    // result into -12705 instead of -12704.
    for (const Case& c : cases) {
        Buffers buffers(12, 4);
        buffers.Fill(0, c.input);
        ZuntCompressorParameter p{};
        p.head = Head(1);
        p.threshold = 200.0f; // below the knee: the target gain is 1.0
        p.compressor_ratio = 2.0f;
        p.level_coeff = 0.5f;
        p.attack_coeff = 0.5f;
        p.release_coeff = 0.5f;
        p.output_gain = c.output_gain;
        std::vector<u8> area;
        auto command = MakeChannelEffect<CompressorCommand>(p, area);
        buffers.Run(command);
        // One unit of slack for the cases whose factor is sensitive to the last bits of the float.
        // The 3 dB cases are also checked exactly below.
        EXPECT_NEAR(buffers.Buffer(6)[3], c.expected, 1) << c.output_gain;
        if (c.output_gain == 3.0f) {
            EXPECT_EQ(buffers.Buffer(6)[3], c.expected); // truncated toward zero
        }
    }
}

TEST(DspCompressor, DisabledWithEqualMapsWritesNothing) {
    Buffers buffers(12, 4);
    buffers.Fill(0, 5);
    buffers.Fill(6, -1);
    ZuntCompressorParameter p{};
    p.head = Head(1);
    // Makes output equal input in the parameter only. The command's own list still names buffer 6,
    // as the dump shows, yet nothing may be copied there.
    p.head.outputs[0] = 0;
    std::vector<u8> area;
    auto command = MakeChannelEffect<CompressorCommand>(p, area);
    command.body.effect_enabled = 0;
    buffers.Run(command);
    EXPECT_EQ(buffers.Buffer(6)[0], -1);
    EXPECT_EQ(buffers.Dump(command), "CompressorCommand\n\tenabled false \n\tinputs: 00, \n\toutputs: 06, \n");
}

// A slot that changes type delay -> reverb -> none while the DSP thread runs
// its commands: the lines are never used after being freed and none leak.
TEST(DspEffectLines, SlotsChangingTypeWhileTheDspRuns) {
    alignas(EffectInfoBase) static std::array<std::byte, sizeof(EffectInfoBase)> storage;
    EffectInfoBase* slot = std::construct_at(reinterpret_cast<EffectInfoBase*>(storage.data()));
    // Fetched once and used by both commands throughout, so this relies on the state staying at
    // the same address when the slot changes type.
    u8* state = slot->GetStateBuffer().data();
    // The helpers insist on an area of their own. Both commands are then pointed at the slot's
    // state, so this vector is never used by a run.
    std::vector<u8> unused;
    auto delay = MakeDelay({.channels = 2, .time = 50, .feedback = 0x2000}, unused);
    delay.body.state = reinterpret_cast<u64>(state);
    auto reverb = MakeChannelEffect<ReverbCommand>(ReverbParameter(2), unused);
    reverb.body.state = reinterpret_cast<u64>(state);
    // Atomic because the DSP thread polls it while this thread sets it.
    std::atomic<bool> done{false};
    std::thread dsp([&] {
        Buffers buffers(12, 240);
        buffers.Fill(0, 1000);
        for (int list = 0; !done.load(); ++list) {
            // Freed between lists, on the thread that runs the commands, so that no command can
            // still be using the lines released here.
            FreeRetiredLines(); // a new list
            buffers.Run(delay);
            // Both commands work on the same state, so each one regularly finds lines that the
            // other has built or that the slot change has just retired.
            buffers.Run(reverb);
            delay.body.parameter[offsetof(ZuntDelayParameter, state)] = 2;
            // Every third list asks the reverb for a parameter update, so that path meets the slot
            // changes too.
            reverb.body.parameter[offsetof(ZuntReverbParameter, state)] = list % 3 == 0 ? 1 : 2;
        }
    });
    using Type = EffectInfoBase::Type;
    for (int round = 0; round < 200; ++round) {
        for (const Type type : {Type::Delay, Type::Reverb, Type::Invalid}) {
            // The slot is taken from the returned reference each time, and the old pointer is not
            // used after the change.
            slot = &ResetEffect(slot, type);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    done = true;
    // After the join this thread alone touches the lines, which the final retire and free depend
    // on.
    dsp.join();
    RetireEffectLines(*slot); // also what the last commands built for the free slot
    FreeRetiredLines();
    EXPECT_EQ(CurrentLines(state), nullptr);
    // The object was constructed by hand in raw storage, so its destructor has to be called by
    // hand too, after the last use of the state.
    std::destroy_at(slot);
}

} // namespace DspEffectTest
