// The records of the draw, dispatch and transfer entry points byte for
// byte, and the guards on what the game passes them: group counts, update
// sizes, whole words and ranges inside one memory pool (sizes near the
// 64-bit limit included).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "../recording.h"

namespace draws_test {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::Hex;
using nvn_test::InChild;
using nvn_test::MakeRecorder;

// Records calls into command memory and compares a hex dump of what they wrote with the expected
// bytes. Arguments that must be refused run in a child process, because a refusal ends the
// process; the parent then judges the exit code and the fatal line. Each recording starts with a
// recorder of its own and nvnCommandBufferBeginRecording, so the first record lies at the start of
// the recorder's storage. The fixture skips the tests where there is no window and installs the
// layer before any entry point is called.
class DrawRecords : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // Takes the message without its "[rt] FATAL: " prefix. Exit code and text are both checked, so
    // a child that dies for another reason does not pass.
    static void ExpectFatal(const std::function<void()>& body, const std::string& line) {
        const auto run = InChild(body);
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has("[rt] FATAL: " + line)) << line << "\n" << run.Text();
    }
};

// Spells words in the form Hex gives for memory, lowest byte first: 0x0024001A becomes "1a 00 24
// 00".
std::string Words(const std::vector<uint32_t>& words) {
    std::string text;
    for (const uint32_t w : words) {
        for (int b = 0; b < 4; ++b) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", (w >> (8 * b)) & 0xff);
            text += (text.empty() ? "" : " ") + std::string(byte);
        }
    }
    return text;
}

// Each writer's record in command memory: header (op | size << 16), then
// the payload as little-endian words.
TEST_F(DrawRecords, EveryWriterAppendsItsRecordByteForByte) {
    auto pool = nvn_test::MakePool(0x10000);
    const uint64_t a = pool.storage + 0x1000; // inside the pool
    const uint64_t data = Alloc(16);
    nvn_test::PutBytes(data, {0xa1, 0xa2, 0xa3, 0xa4, 0xa5});
    // Records hold a 64-bit address as two words, low word first. The expected lo + 4 and lo + 16
    // leave hi unchanged, which holds while the low word does not carry.
    const uint32_t lo = static_cast<uint32_t>(a), hi = static_cast<uint32_t>(a >> 32);
    struct Case {
        const char* name;
        std::vector<uint64_t> args; // after the command buffer
        std::vector<uint32_t> record;
    };
    // The size half of a header counts the header itself: 0x0024 is 36 bytes, nine words. Index
    // types 0, 1 and 2 are recorded as 1, 2 and 3, and array draws have 0 in that word. Draws
    // without an instance count record 1. In the uniform update the padding of 3 sits in the top
    // two bits of the high address word, hence 0xC0000000.
    const Case cases[] = {
        {"nvnCommandBufferDrawArrays", {5, 3, 9}, {0x0024001A, 5, 0, 3, 9, 0, 0, 0, 1}},
        {"nvnCommandBufferDrawArraysInstanced", {5, 3, 9, 2, 7}, {0x0024001A, 5, 0, 3, 9, 0, 0, 2, 7}},
        {"nvnCommandBufferDrawElements", {4, 0, 36, 0x1234}, {0x0024001A, 4, 1, 0, 36, 0x1234, 0, 0, 1}},
        {"nvnCommandBufferDrawElementsBaseVertex", {4, 2, 36, 0x1234, 0xfffffffe},
         {0x0024001A, 4, 3, 0xfffffffe, 36, 0x1234, 0, 0, 1}},
        {"nvnCommandBufferDrawElementsInstanced", {4, 1, 36, 0x1234, 6, 2, 3}, {0x0024001A, 4, 2, 6, 36, 0x1234, 0, 2, 3}},
        {"nvnCommandBufferDrawArraysIndirect", {7, 0x5000}, {0x001C001B, 7, 0, 0, 0, 0x5000, 0}},
        {"nvnCommandBufferDrawElementsIndirect", {7, 1, 0x1234, 0x5000}, {0x001C001B, 7, 2, 0x1234, 0, 0x5000, 0}},
        {"nvnCommandBufferDispatchComputeIndirect", {0x5000}, {0x000C0024, 0x5000, 0}},
        {"nvnCommandBufferClearBuffer", {a, 8, 0x11223344}, {0x001C001C, lo, hi, 8, 0, 0x11223344, 0}},
        {"nvnCommandBufferCopyBufferToBuffer", {a, a + 16, 32, 0}, {0x001C0023, lo, hi, lo + 16, hi, 32, 0}},
        // Five bytes: the address word counts the three bytes of padding.
        {"nvnCommandBufferUpdateUniformBuffer", {a, 64, 4, 5, data}, {0x00140020, lo + 4, hi | 0xC0000000u, 0xa4a3a2a1, 0xa5}},
    };
    for (const Case& c : cases) {
        // A fresh recorder per case puts every record at offset 0 of its storage.
        auto rec = MakeRecorder(0x1000, 0x400);
        Call("nvnCommandBufferBeginRecording", {rec.cb});
        std::vector<uint64_t> args{rec.cb};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The sizes include the command buffer. The default branch passes eight values, so a case
        // with six arguments of its own would need a branch for seven.
        switch (args.size()) {
        case 2: Call(c.name, {args[0], args[1]}); break;
        case 3: Call(c.name, {args[0], args[1], args[2]}); break;
        case 4: Call(c.name, {args[0], args[1], args[2], args[3]}); break;
        case 5: Call(c.name, {args[0], args[1], args[2], args[3], args[4]}); break;
        case 6: Call(c.name, {args[0], args[1], args[2], args[3], args[4], args[5]}); break;
        default: Call(c.name, {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]}); break;
        }
        EXPECT_EQ(Hex(rec.pool.storage, 4 * c.record.size()), Words(c.record)) << c.name;
    }
}

// A dispatch is a 16-byte control entry and closes the command segment;
// its group counts are checked first.
TEST_F(DrawRecords, DispatchGoesToControlMemoryAndChecksItsCounts) {
    auto rec = MakeRecorder(0x1000, 0x400);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    // The draw gives the dispatch an open segment to close.
    Call("nvnCommandBufferDrawArrays", {rec.cb, 1, 0, 3});
    Call("nvnCommandBufferDispatchCompute", {rec.cb, 1, 65535, 65535});
    // After the list mark (16 bytes): the segment of the draw, then the
    // dispatch's entry.
    EXPECT_EQ(Hex(rec.control + 16, 8), "03 00 00 00 01 00 00 00");
    // The draw's segment takes 8 + 24 bytes after the 16-byte mark, so the dispatch starts at
    // control + 48. Its y and z counts share the last word as 16-bit halves, which is why 65535 is
    // the largest that fits.
    EXPECT_EQ(Hex(rec.control + 16 + 8 + 24, 16), "80 00 00 00 1d 00 0c 00 01 00 00 00 ff ff ff ff");
    struct Bad {
        int32_t x, y, z;
        const char* line;
    };
    // 65536 is one more than 16 bits hold and would be cut to 0. The negative counts reach the
    // call as 0xffffffff and must be printed as signed numbers.
    const Bad bad[] = {{1, 65536, 1, "nvn: DispatchCompute(1, 65536, 1)"},
                       {-1, 1, 1, "nvn: DispatchCompute(-1, 1, 1)"},
                       {1, 1, -1, "nvn: DispatchCompute(1, 1, -1)"}};
    for (const Bad& b : bad) {
        ExpectFatal(
            [&] {
                auto r = MakeRecorder(0x1000, 0x400);
                Call("nvnCommandBufferBeginRecording", {r.cb});
                Call("nvnCommandBufferDispatchCompute", {r.cb, static_cast<uint32_t>(b.x), static_cast<uint32_t>(b.y),
                                                         static_cast<uint32_t>(b.z)});
            },
            b.line);
    }
}

// Update sizes at the limit, clears of part words, zero sizes, ranges that
// leave their pool, and sizes that would wrap an end address.
TEST_F(DrawRecords, TransferGuards) {
    auto rec = MakeRecorder(0x20000, 0x400);
    Call("nvnCommandBufferBeginRecording", {rec.cb});
    const uint64_t data = Alloc(0xF000);
    // The largest update accepted. Its record is 0xF000 bytes of data and 12 bytes of header and
    // address, so the header's size is 0xF00C and the next record would start at that offset.
    Call("nvnCommandBufferUpdateUniformBuffer", {rec.cb, 0x100000, 0x10000, 0, 0xF000, data});
    EXPECT_EQ(Hex(rec.pool.storage, 4), "20 00 0c f0");
    const uint64_t after = nvn_test::Read<uint32_t>(rec.pool.storage + 0xF00C);
    Call("nvnCommandBufferClearBuffer", {rec.cb, rec.pool.storage, 0, 1});
    // Addresses 1 and 3 are in no pool made here; with size 0 the call must return all the same.
    Call("nvnCommandBufferCopyBufferToBuffer", {rec.cb, 1, 3, 0, 0});
    EXPECT_EQ(nvn_test::Read<uint32_t>(rec.pool.storage + 0xF00C), after) << "size 0 records nothing";

    // Two pools, because source and destination may lie in different ones: each range has to fit a
    // pool by itself.
    auto first = nvn_test::MakePool(0x1000);
    auto second = nvn_test::MakePool(0x1000);
    const auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    char straddle[160], wrap[160], clear_wrap[160], clear_six[160], update[160];
    // The destination starts 0x10 bytes before the end of its pool and runs 0x10 bytes past it,
    // while the source is valid.
    std::snprintf(straddle, sizeof straddle, "nvn: CopyBufferToBuffer of 0x20 bytes 0x%llx -> 0x%llx: not in one memory pool",
                  ull(second.storage), ull(first.storage + 0xff0));
    // Added in 64 bits, the source's end wraps to first.storage + 0x10, below its start, so
    // comparing that end with the pool's end would let it through.
    std::snprintf(wrap, sizeof wrap,
                  "nvn: CopyBufferToBuffer of 0xfffffffffffffff0 bytes 0x%llx -> 0x%llx: not in one memory pool",
                  ull(first.storage + 0x20), ull(second.storage));
    std::snprintf(clear_wrap, sizeof clear_wrap,
                  "nvn: ClearBuffer of 0xfffffffffffffffc bytes at 0x%llx: not in one memory pool",
                  ull(first.storage + 8));
    std::snprintf(clear_six, sizeof clear_six, "nvn: ClearBuffer of 0x6 bytes at 0x%llx (not whole words)",
                  ull(first.storage));
    // 0xf001 bytes would fit the 0x10000-byte buffer, so only the limit on one update can refuse
    // them.
    std::snprintf(update, sizeof update, "nvn: UpdateUniformBuffer of 0xf001 bytes at +0x0 (buffer 0x10000 bytes)");
    struct Bad {
        const char* name;
        std::vector<uint64_t> args;
        const char* line;
    };
    // The second update ends at 8 + 9 = 17 in a 16-byte buffer. The third wraps:
    // 0xfffffffffffffffc + 8 is 4, which looks as if it were inside.
    const Bad bad[] = {
        {"nvnCommandBufferUpdateUniformBuffer", {0x100000, 0x10000, 0, 0xF001, data}, update},
        {"nvnCommandBufferUpdateUniformBuffer", {0x100000, 0x10, 8, 9, data},
         "nvn: UpdateUniformBuffer of 0x9 bytes at +0x8 (buffer 0x10 bytes)"},
        {"nvnCommandBufferUpdateUniformBuffer", {0x100000, 0x10, ~uint64_t{0} - 3, 8, data},
         "nvn: UpdateUniformBuffer of 0x8 bytes at +0xfffffffffffffffc (buffer 0x10 bytes)"},
        {"nvnCommandBufferClearBuffer", {first.storage, 6, 0}, clear_six},
        {"nvnCommandBufferClearBuffer", {first.storage + 8, 0xFFFFFFFFFFFFFFFC, 0}, clear_wrap},
        {"nvnCommandBufferCopyBufferToBuffer", {second.storage, first.storage + 0xff0, 0x20, 0}, straddle},
        {"nvnCommandBufferCopyBufferToBuffer", {first.storage + 0x20, second.storage, 0xFFFFFFFFFFFFFFF0, 0}, wrap},
    };
    for (const Bad& b : bad) {
        ExpectFatal(
            [&] {
                auto r = MakeRecorder(0x1000, 0x400);
                Call("nvnCommandBufferBeginRecording", {r.cb});
                // Three arguments are a clear, four a copy and five an update. A row of another
                // length would make no call, and the missing fatal line would fail the test.
                if (b.args.size() == 3) Call(b.name, {r.cb, b.args[0], b.args[1], b.args[2]});
                if (b.args.size() == 4) Call(b.name, {r.cb, b.args[0], b.args[1], b.args[2], b.args[3]});
                if (b.args.size() == 5) Call(b.name, {r.cb, b.args[0], b.args[1], b.args[2], b.args[3], b.args[4]});
            },
            b.line);
    }
    // Just inside: a clear of a pool's last word and a copy of a whole pool.
    auto r = MakeRecorder(0x1000, 0x400);
    Call("nvnCommandBufferBeginRecording", {r.cb});
    // 0xffc + 4 is exactly the pool's size, 0x1000, so an end equal to the limit is accepted.
    Call("nvnCommandBufferClearBuffer", {r.cb, first.storage + 0xffc, 4, 0});
    Call("nvnCommandBufferCopyBufferToBuffer", {r.cb, first.storage, second.storage, 0x1000, 0});
    EXPECT_EQ(Hex(r.pool.storage, 4), "1c 00 1c 00");
}

} // namespace draws_test
