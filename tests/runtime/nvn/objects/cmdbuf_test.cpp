// Command buffers: the control memory of a recording byte for byte, the
// reader of a handle, memory handed over by the out-of-memory callback, the
// record-size, control-memory and misuse guards, and the counter, barrier
// and pool commands.
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "memory/memory.h"
#include "nvn/objects/cmdbuf.h"
#include "../recording.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::Context;
using nvn_test::Hex;
using nvn_test::HexU64;
using nvn_test::InChild;
using nvn_test::MakeRecorder;
using nvn_test::Read;
using rt::nvn::Op;
using rt::nvn::Segment;

// Tests share two helpers: Golden builds expected memory dumps around addresses known only at run
// time, and ExpectFatal checks a stop without ending the test.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // The pattern with each {name} replaced by the hex bytes of its value.
    static std::string Golden(std::string pattern, const std::map<std::string, uint64_t>& values) {
        // The braces are part of the key, so replacing {S} leaves {S16} alone even though one name
        // begins the other.
        for (const auto& [name, value] : values) {
            const std::string key = "{" + name + "}";
            // Searches from the start after each replacement. It ends because the inserted hex
            // bytes contain no braces and so cannot form the key again.
            for (size_t at; (at = pattern.find(key)) != std::string::npos;) pattern.replace(at, key.size(), HexU64(value));
        }
        return pattern;
    }

    // The body runs in a child, so whatever it records or changes there is gone afterwards.
    // Callers can therefore reuse one recorder for several stops in a row, each starting from the
    // parent's state.
    static void ExpectFatal(const std::function<void()>& body, const std::string& line) {
        const auto run = InChild(body);
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has("[rt] FATAL: " + line)) << run.Text();
    }
};

// Two barriers merge into one segment entry; the texture-pool command needs
// more control memory, which the callback hands over from inside the call:
// the list jumps there, and the last barrier opens a new segment list.
TEST_F(Recording, ControlMemoryOfARecordingByteForByte) {
    auto rec = MakeRecorder(0x100, 0);
    // 64 bytes are filled exactly: 16 for the list mark, 32 for one segment list and 16 for the
    // jump. The 16-byte texture-pool entry no longer fits, which triggers the callback.
    const uint64_t first = Alloc(64);
    const uint64_t second = Alloc(256);
    Call("nvnCommandBufferAddControlMemory", {rec.cb, first, 64});
    std::vector<std::string> asked;
    nvn_test::SetCallback(rec.cb, [&](uint64_t cb, uint32_t kind, uint64_t minimum, uint64_t data) {
        // Keeps the arguments as text, so one comparison covers both their values and the number
        // of calls. "1 256 77" is kind 1 for control memory, a minimum of 256 and the callback
        // data set below.
        asked.push_back(std::to_string(kind) + " " + std::to_string(minimum) + " " + std::to_string(data));
        Call("nvnCommandBufferAddControlMemory", {cb, second, 256});
    });
    Call("nvnCommandBufferSetMemoryCallbackData", {rec.cb, 77});
    const uint64_t pool = 0x123456789a;

    Call("nvnCommandBufferBeginRecording", {rec.cb});
    Call("nvnCommandBufferBarrier", {rec.cb, 1});
    Call("nvnCommandBufferBarrier", {rec.cb, 2});
    // Unlike a barrier, this record is stored in control memory. The pending command memory has to
    // be listed as a segment before it, or the order of commands would be lost.
    Call("nvnCommandBufferSetTexturePool", {rec.cb, pool});
    Call("nvnCommandBufferBarrier", {rec.cb, 3});
    const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});

    const uint64_t s = rec.pool.storage;
    const std::map<std::string, uint64_t> values = {{"S", s}, {"S16", s + 16}, {"C2", second}, {"P", pool}};
    // The handle points just past the 16-byte list mark, at the first entry.
    EXPECT_EQ(handle, first + 16);
    EXPECT_EQ(asked, std::vector<std::string>{"1 256 77"});
    // A segment list is kind 3 and a count, then the address, the size and eight zero bytes. Size
    // 0x10 is the two 8-byte barriers together. A jump is kind 4 followed by its target.
    EXPECT_EQ(Hex(first, 64), Golden("01 00 00 00 00 00 00 00 4c 4e 56 4e 4c 49 53 54 "  // list mark
                                     "03 00 00 00 01 00 00 00 {S} 10 00 00 00 00 00 00 00 "
                                     "00 00 00 00 00 00 00 00 "  // segments: both barriers
                                     "04 00 00 00 00 00 00 00 {C2}", // jump
                                     values));
    // Kind 0x80 is followed at +4 by an ordinary record: op 4, size 0x0c, then the pool value in
    // little-endian order. Kind 2 ends the list.
    EXPECT_EQ(Hex(second, 56), Golden("80 00 00 00 04 00 0c 00 {P} "     // SetTexturePool
                                      "03 00 00 00 01 00 00 00 {S16} 08 00 00 00 00 00 00 00 "
                                      "00 00 00 00 00 00 00 00 " // segments: the last barrier
                                      "02 00 00 00 00 00 00 00", // end
                                      values));
    // The three barriers lie back to back in command memory, each with op 3, size 8 and its bits.
    // The record between them in control memory leaves no gap here.
    EXPECT_EQ(Hex(s, 24), "03 00 08 00 01 00 00 00 03 00 08 00 02 00 00 00 03 00 08 00 03 00 00 00");
    // Segments gives the order of execution. The control record is reached at second + 4, past its
    // kind word, and is 12 bytes long. The last barrier starts at s + 16, after the first two.
    const std::vector<Segment> expected = {{s, 16}, {second + 4, 12}, {s + 16, 8}};
    EXPECT_EQ(rt::nvn::Segments(handle), expected);
    // Counts the current block only: 16 for the pool entry, 32 for the segment list and 8 for the
    // end make 56. The 64 bytes used in the first block are not included.
    EXPECT_EQ(Call("nvnCommandBufferGetControlMemoryUsed", {rec.cb}), 56u);
    EXPECT_EQ(Call("nvnCommandBufferGetCommandMemoryUsed", {rec.cb}), 24u);
}

// Command memory from the callback: a stretch that continues the old one
// merges with it, one elsewhere gets an entry of its own.
TEST_F(Recording, CommandMemoryFromTheCallbackContinuesTheRecording) {
    for (const bool adjacent : {true, false}) {
        SCOPED_TRACE(adjacent ? "adjacent" : "elsewhere");
        auto rec = MakeRecorder(8, 0x100);
        // The barrier fills all 8 bytes, so the 20-byte counter record needs new memory. Offset 8
        // continues the old stretch directly and 0x800 leaves a gap.
        const uint64_t next = adjacent ? 8 : 0x800;
        nvn_test::SetCallback(rec.cb, [&](uint64_t cb, uint32_t kind, uint64_t minimum, uint64_t) {
            EXPECT_EQ(kind, 0u);
            EXPECT_EQ(minimum, 512u);
            // Hands over 0x100 bytes, fewer than the 512 named as the minimum. That is enough to
            // go on, because the waiting record needs only 20.
            Call("nvnCommandBufferAddCommandMemory", {cb, rec.pool.pool, next, 0x100});
        });
        Call("nvnCommandBufferBeginRecording", {rec.cb});
        Call("nvnCommandBufferBarrier", {rec.cb, 5});
        Call("nvnCommandBufferResetCounter", {rec.cb, 9});
        const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
        const uint64_t s = rec.pool.storage;
        // Adjacent memory gives one segment of 8 + 20 = 28 bytes. Otherwise the old 8 bytes and
        // the new 20 are listed separately.
        const std::vector<Segment> expected =
            adjacent ? std::vector<Segment>{{s, 28}} : std::vector<Segment>{{s, 8}, {s + next, 20}};
        EXPECT_EQ(rt::nvn::Segments(handle), expected);
        EXPECT_EQ(Hex(s + next, 20), "02 00 14 00 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    }
}

// New control memory between two records: Segments follows the jump.
TEST_F(Recording, SegmentsFollowsJumpsAndKeepsTheOrder) {
    auto rec = MakeRecorder(0x100, 0x100);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    Call("nvnCommandBufferReportCounter", {rec.cb, 4, 0xabc0});
    Call("nvnCommandBufferSetSamplerPool", {rec.cb, 0x5000});
    const uint64_t more = Alloc(64);
    // Adding control memory during a recording writes a jump to the new block at the current
    // position, which the last two checks read back.
    Call("nvnCommandBufferAddControlMemory", {rec.cb, more, 64});
    Call("nvnCommandBufferBarrier", {rec.cb, 0x10});
    const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
    const uint64_t s = rec.pool.storage;
    // Skips the 16-byte mark, the 32-byte segment list for the counter record and the 4-byte kind
    // word, which leads to the sampler-pool record itself.
    const uint64_t control_record = rec.control + 16 + 32 + 4;
    // The two stretches of command memory touch, {s, 20} and {s + 20, 8}, yet must stay apart
    // because the sampler-pool record runs between them.
    const std::vector<Segment> expected = {{s, 20}, {control_record, 12}, {s + 20, 8}};
    EXPECT_EQ(rt::nvn::Segments(handle), expected);
    EXPECT_EQ(Hex(s, 20), "01 00 14 00 04 00 00 00 00 00 00 00 c0 ab 00 00 00 00 00 00");
    EXPECT_EQ(Hex(control_record - 4, 16), "80 00 00 00 05 00 0c 00 00 50 00 00 00 00 00 00");
    EXPECT_EQ(Read<uint64_t>(control_record + 12), 4u); // the jump
    EXPECT_EQ(Read<uint64_t>(control_record + 20), more);
}

TEST_F(Recording, RecordSizeLimit) {
    auto rec = MakeRecorder(0x20000, 0x100);
    // One byte more than the largest payload allowed, so the same buffer serves both sides of the
    // limit.
    const std::vector<uint8_t> payload(65529, 0xab);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    rt::nvn::Record(Context(), rec.cb, Op::UpdateBuffer, payload.data(), 65528);
    // The record header holds the op in its low 16 bits and the whole size in its high 16. With 4
    // header bytes the payload of 65528 gives 65532, the largest multiple of 4 that the size field
    // can hold.
    EXPECT_EQ(Read<uint32_t>(rec.pool.storage), 32u | 65532u << 16);
    // The last word of the record, at 65532 - 4, is payload, so nothing was cut off at the limit.
    EXPECT_EQ(Read<uint32_t>(rec.pool.storage + 65528), 0xababababu);
    EXPECT_EQ(Call("nvnCommandBufferGetCommandMemoryUsed", {rec.cb}), 65532u);
    // 65529 bytes pad to 65532, and the header makes that 65536, which no longer fits in 16 bits.
    ExpectFatal([&] { rt::nvn::Record(Context(), rec.cb, Op::UpdateBuffer, payload.data(), 65529); },
                "nvn: a UpdateBuffer record of 65529 bytes is too large");
    // A payload of 5 bytes is zero-padded to a 12-byte record.
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    rt::nvn::Record(Context(), rec.cb, Op::Draw, five, sizeof five);
    // Follows directly after the 65532-byte record, since the refused one ran in a child and left
    // nothing here. The header and payload take 9 bytes, rounded up to 12.
    EXPECT_EQ(Hex(rec.pool.storage + 65532, 12), "1a 00 0c 00 01 02 03 04 05 00 00 00");
}

TEST_F(Recording, ControlMemoryGuardsAndSizes) {
    auto rec = MakeRecorder(0x100, 0);
    ExpectFatal([&] { Call("nvnCommandBufferAddControlMemory", {rec.cb, Alloc(16), 16}); },
                "nvn: nvnCommandBufferAddControlMemory: 0x10 bytes is too small");
    // 32 bytes are accepted where 16 were refused: a block must hold more than the 16 bytes kept
    // back for a jump.
    Call("nvnCommandBufferAddControlMemory", {rec.cb, Alloc(32), 32});
    EXPECT_EQ(Call("nvnCommandBufferGetControlMemoryFree", {rec.cb}), 32u);
    EXPECT_EQ(Call("nvnCommandBufferGetControlMemorySize", {rec.cb}), 32u);
    EXPECT_EQ(Call("nvnCommandBufferGetControlMemoryUsed", {rec.cb}), 0u);
    EXPECT_EQ(Call("nvnCommandBufferGetCommandMemorySize", {rec.cb}), 0x100u);
    EXPECT_EQ(Call("nvnCommandBufferGetCommandMemoryFree", {rec.cb}), 0x100u);
    // The last 16 bytes stay free for a jump entry.
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    // BeginRecording has written the 16-byte list mark. The 16 bytes reported free are the ones
    // held for the jump, so no further entry fits in this block.
    EXPECT_EQ(Call("nvnCommandBufferGetControlMemoryFree", {rec.cb}), 16u);
    EXPECT_EQ(Call("nvnCommandBufferGetControlMemoryUsed", {rec.cb}), 16u);
}

TEST_F(Recording, CallbackGettersAndMisuse) {
    auto rec = MakeRecorder(8, 0x100);
    // An arbitrary value that is only stored and read back. It is cleared again before any
    // recording below runs out of memory, when it would be called.
    Call("nvnCommandBufferSetMemoryCallback", {rec.cb, 0x1234});
    Call("nvnCommandBufferSetMemoryCallbackData", {rec.cb, 0x99});
    EXPECT_EQ(Call("nvnCommandBufferGetMemoryCallback", {rec.cb}), 0x1234u);
    EXPECT_EQ(Call("nvnCommandBufferGetMemoryCallbackData", {rec.cb}), 0x99u);
    Call("nvnCommandBufferSetMemoryCallback", {rec.cb, 0});
    // Ending without a recording returns a zero handle and does not stop the run.
    EXPECT_EQ(Call("nvnCommandBufferEndRecording", {rec.cb}), 0u);

    ExpectFatal([&] { Call("nvnCommandBufferBarrier", {rec.cb, 1}); },
                "nvn: Barrier recorded outside BeginRecording/EndRecording");
    ExpectFatal([&] { Call("nvnCommandBufferSetSamplerPool", {rec.cb, 1}); },
                "nvn: SetSamplerPool recorded outside BeginRecording/EndRecording");
    ExpectFatal([&] { Call("nvnCommandBufferReportCounter", {rec.cb, 1, 2}); },
                "nvn: ReportCounter recorded outside BeginRecording/EndRecording");
    ExpectFatal(
        [&] {
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            Call("nvnCommandBufferBeginRecording", {rec.cb});
        },
        "nvn: nvnCommandBufferBeginRecording while recording");
    ExpectFatal(
        [&] {
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            Call("nvnCommandBufferBarrier", {rec.cb, 1}); // exactly fills the 8 bytes
            // Only the low byte of the flag counts, so 0x100 disables the callback although the
            // whole argument is not zero.
            Call("nvnCommandBufferSetCommandMemoryCallbackEnabled", {rec.cb, 0x100}); // low byte 0: off
            Call("nvnCommandBufferBarrier", {rec.cb, 1});
        },
        "nvn: out of command memory with its callback disabled: not supported");
    // The callback is still enabled here but its address is 0, which gives a different text from
    // the disabled one.
    ExpectFatal(
        [&] {
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            Call("nvnCommandBufferBarrier", {rec.cb, 1});
            Call("nvnCommandBufferBarrier", {rec.cb, 1});
        },
        "nvn: CommandBuffer has run out of command memory with no out-of-memory callback.");
    ExpectFatal(
        [&] {
            // A callback that returns without adding memory must end in a stop, since the second
            // barrier still has nowhere to go.
            nvn_test::SetCallback(rec.cb, [](uint64_t, uint32_t, uint64_t, uint64_t) {});
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            Call("nvnCommandBufferBarrier", {rec.cb, 1});
            Call("nvnCommandBufferBarrier", {rec.cb, 1});
        },
        "nvn: CommandBuffer out-of-memory callback didn't add enough command memory.");
    // With no control memory at all, BeginRecording itself fails, because it has to write the list
    // mark first.
    auto bare = MakeRecorder(8, 0);
    ExpectFatal([&] { Call("nvnCommandBufferBeginRecording", {bare.cb}); },
                "nvn: CommandBuffer has run out of control memory with no out-of-memory callback.");
    ExpectFatal(
        [&] {
            int calls = 0;
            nvn_test::SetCallback(bare.cb, [&](uint64_t cb, uint32_t, uint64_t, uint64_t) {
                // Adds memory on the first call only. BeginRecording takes 16 of the 32 bytes and
                // the rest is reserved for the jump, so the texture-pool entry asks again and gets
                // nothing.
                if (calls++ == 0) Call("nvnCommandBufferAddControlMemory", {cb, Alloc(32), 32});
            });
            Call("nvnCommandBufferBeginRecording", {bare.cb});
            Call("nvnCommandBufferSetTexturePool", {bare.cb, 1}); // 16 more bytes do not fit
        },
        "nvn: CommandBuffer out-of-memory callback didn't add enough control memory.");
    ExpectFatal(
        [&] {
            Call("nvnCommandBufferBeginRecording", {rec.cb});
            const uint64_t payload = 0;
            // Both sizes return in the text: 8 is the payload length passed and 12 is the last
            // argument, the size the record is held to.
            rt::nvn::ControlRecord(Context(), rec.cb, Op::BindBuffer, &payload, 8, 12);
        },
        "nvn: a BindBuffer record of 8 bytes does not fit NVN's 12");
    const uint64_t text = Alloc(32);
    // The block was never recorded into, so there is no list mark in the 16 bytes before the
    // address. The digits are formatted on the spot because Hex in this file dumps memory bytes.
    ExpectFatal([&] { rt::nvn::Segments(text + 16); },
                "nvn: 0x" + [&] {
                    char hex[20];
                    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(text + 16));
                    return std::string(hex);
                }() + " is not a command handle of the layer");
    // Address 8 is below the size of the mark, so the 16 bytes before it would begin below zero.
    ExpectFatal([&] { rt::nvn::Segments(8); }, "nvn: 0x8 is not a command handle of the layer");
}

TEST_F(Recording, BarrierBitsAreLoggedOnceEach) {
    auto rec = MakeRecorder(0x100, 0x100);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    // Zero bits count as a value of their own: the first barrier with 0x0 is logged and the same
    // call again is silent.
    const auto first = nvn_test::LogOf([&] { Call("nvnCommandBufferBarrier", {rec.cb, 0}); });
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rfind("[rt] nvn: Barrier 0x0 first seen (guest return address 0x", 0), 0u) << first[0];
    EXPECT_TRUE(nvn_test::LogOf([&] { Call("nvnCommandBufferBarrier", {rec.cb, 0}); }).empty());
    const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
    // Only the log is limited to the first sight. Both barriers are still recorded, and as
    // neighbours they form a single segment.
    EXPECT_EQ(Hex(rec.pool.storage, 16), "03 00 08 00 00 00 00 00 03 00 08 00 00 00 00 00");
    EXPECT_EQ(rt::nvn::Segments(handle).size(), 1u);
}

// The control memory's list can be changed by the game: a jump back into
// the list already walked stops instead of walking forever.
TEST_F(Recording, AJumpBackIntoTheWalkedListStops) {
    auto rec = MakeRecorder(0x100, 0x100);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    Call("nvnCommandBufferBarrier", {rec.cb, 1});
    const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
    // One 32-byte segment list lies between the handle and the end entry. The ASSERT confirms this
    // before the entry is overwritten.
    const uint64_t end = handle + 32; // after one segment list
    ASSERT_EQ(Read<uint64_t>(end), 2u);
    const uint64_t other = Alloc(32);
    struct Case {
        // The cycling targets are the start of the list, the jump at its end, the last byte of
        // that 16-byte jump, and the second jump itself. The end + 15 case needs a check on the
        // whole range walked, not just on where entries start.
        uint64_t target;
        bool cycles;
    };
    // The end entry becomes a jump; `other` holds a jump to the target.
    for (const Case c : {Case{handle, true}, Case{end, true}, Case{end + 15, true}, Case{other, true},
                         Case{Alloc(8), false}}) {
        SCOPED_TRACE(c.target);
        const auto run = InChild([&] {
            // The list is changed in the child only, so each case starts again from the intact end
            // entry.
            nvn_test::Write<uint64_t>(end, 4);
            nvn_test::Write<uint64_t>(end + 8, other);
            nvn_test::Write<uint64_t>(other, 4);
            nvn_test::Write<uint64_t>(other + 8, c.target);
            // The target outside the walked list gets an end entry of kind 2, so following two
            // jumps is shown to work when they do not lead back.
            if (!c.cycles) nvn_test::Write<uint64_t>(c.target, 2);
            std::printf("%zu\n", rt::nvn::Segments(handle).size());
        });
        if (c.cycles) {
            EXPECT_EQ(run.code, 70) << run.Text();
            EXPECT_EQ(run.CountStartingWith("[rt] FATAL: nvn: command list 0x"), 1u) << run.Text();
            EXPECT_NE(run.Text().find(" bad control entry 4 at 0x"), std::string::npos) << run.Text();
        } else {
            EXPECT_EQ(run.code, 0) << run.Text();
        }
    }
}

// A segment entry's size is 32 bits: 4 GiB of command memory is refused.
TEST_F(Recording, CommandMemoryOf4GiBIsRefused) {
    constexpr uint64_t kBig = 0x100000000;
    const uint64_t storage = 0x1000000000;
    // Mapped 0x1000 bytes beyond 4 GiB so that offset 0x1000 plus 0x100000000 ends exactly at the
    // pool's end. The refusal below can then only come from the size, not from the bounds.
    rt::g_mem.Map(storage, kBig + 0x1000, rt::kRead | rt::kWrite, rt::kind::kNormal, "nvn test big pool");
    const uint64_t builder = Alloc(64);
    const uint64_t pool = Alloc(256);
    Call("nvnMemoryPoolBuilderSetDefaults", {builder});
    Call("nvnMemoryPoolBuilderSetStorage", {builder, storage, kBig + 0x1000});
    ASSERT_EQ(Call("nvnMemoryPoolInitialize", {pool, builder}), 1u);
    auto rec = MakeRecorder(8, 0x100);
    // 0xfffffffc is the largest multiple of 4 that fits in 32 bits, and it is accepted.
    Call("nvnCommandBufferAddCommandMemory", {rec.cb, pool, 0x1000, kBig - 4});
    EXPECT_EQ(Call("nvnCommandBufferGetCommandMemorySize", {rec.cb}), kBig - 4);
    ExpectFatal([&] { Call("nvnCommandBufferAddCommandMemory", {rec.cb, pool, 0x1000, kBig}); },
                "nvn: nvnCommandBufferAddCommandMemory: 0x1000+0x100000000 outside its pool (0x100001000 bytes) or "
                "not 4-aligned");
    // The size is fine and the range is inside the pool, so this stop is for the offset alone,
    // which is not a multiple of 4.
    ExpectFatal([&] { Call("nvnCommandBufferAddCommandMemory", {rec.cb, pool, 2, 8}); },
                "nvn: nvnCommandBufferAddCommandMemory: 0x2+0x8 outside its pool (0x100001000 bytes) or not 4-aligned");
    // Starts exactly at the end of the pool, where even 4 bytes are outside. A size of 0 at the
    // same offset is accepted below.
    ExpectFatal([&] { Call("nvnCommandBufferAddCommandMemory", {rec.cb, pool, kBig + 0x1000, 4}); },
                "nvn: nvnCommandBufferAddCommandMemory: 0x100001000+0x4 outside its pool (0x100001000 bytes) or not "
                "4-aligned");
    Call("nvnCommandBufferAddCommandMemory", {rec.cb, pool, kBig + 0x1000, 0}); // just inside: the end
    Call("nvnMemoryPoolFinalize", {pool});
}

// Values 0 and 37 have no op name and yield "?" instead of a read outside the names.
TEST(OpNames, EveryOpHasItsName) {
    EXPECT_STREQ(rt::nvn::OpName(Op::ReportCounter), "ReportCounter");
    EXPECT_STREQ(rt::nvn::OpName(Op::BindHandle), "BindHandle");
    EXPECT_STREQ(rt::nvn::OpName(Op::DispatchIndirect), "DispatchIndirect");
    EXPECT_STREQ(rt::nvn::OpName(static_cast<Op>(0)), "?");
    EXPECT_STREQ(rt::nvn::OpName(static_cast<Op>(37)), "?");
}

} // namespace
