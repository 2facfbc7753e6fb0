// The differential test's harness on the bench: how calls are shown, what
// a getter's answer is compared as, the memory the command buffers'
// callback hands out and to which side, and the fatal stops of a call.
// Whole runs against the kit's SDK are runtime.title.nvn_difftest.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/diag/difftest.h"
#include "../recording.h"

namespace difftest_test {

namespace dt = rt::nvn::difftest;
using nvn_test::Call;
using nvn_test::Context;
using nvn_test::InChild;

// Integers are printed first in lower-case hex and floats follow in the same parentheses, whatever
// mix a call has. A whole float loses its fraction, so 12.0f is shown as 12, and a call without
// arguments still gets its parentheses.
TEST(DiffTestShow, IntegersInHexFloatsShortestEmptyParentheses) {
    struct Case {
        std::vector<uint64_t> args;
        std::vector<float> fargs;
        const char* shown;
    };
    const Case cases[] = {
        {{5, 6, 10, 19}, {}, "nvnX(0x5, 0x6, 0xa, 0x13)"},
        {{}, {0.5f, 12.0f}, "nvnX(0.5, 12)"},
        {{3}, {}, "nvnX(0x3)"},
        {{}, {}, "nvnX()"},
        {{0xf1109200}, {-1.25f}, "nvnX(0xf1109200, -1.25)"},
    };
    for (const Case& c : cases) EXPECT_EQ(dt::Show("nvnX", c.args, c.fargs), c.shown);
}

TEST(DiffTestResult, KeptReturnBytesFloatBitsAndOutValues) {
    // The 0xa5 fill makes bytes that nothing wrote recognisable. The border covers only the first
    // 16 bytes, so a getter with five 4-byte out values shows 0xa5a5a5a5 as out4.
    std::vector<uint8_t> out(dt::kOutBytes, 0xa5);
    const uint32_t border[4] = {0x3f800000, 0x3f000000, 0, 0x3f800000};
    std::memcpy(out.data(), border, sizeof border);
    struct Case {
        // After the argument list, a getter gives the number of out values, the bytes of each, the
        // bytes of the return value that count, and whether the answer is a float.
        dt::Getter getter;
        uint64_t ret;
        uint64_t fp;
        const char* text;
    };
    // A kept size of 1 cuts 0x12345601 to 0x1. A float answer ignores ret and takes the low 32
    // bits of fp, so 0xdeadbeef7fc00000 gives 0x7fc00000. Out values of 4 bytes are shown as
    // numbers, but one of 16 bytes is shown byte by byte in memory order, which turns 0x3f800000
    // into 0000803f.
    const Case cases[] = {
        {{"r1", {}, 0, 0, 1, false}, 0x12345601, 0, "ret 0x1"},
        {{"r4", {}, 0, 0, 4, false}, 0xffffffff00000007, 0, "ret 0x7"},
        {{"r8", {}, 0, 0, 8, false}, 0xffffffff00000007, 0, "ret 0xffffffff00000007"},
        {{"f", {}, 0, 0, 0, true}, 0x1234, 0, "ret 0x0"},
        {{"f", {}, 0, 0, 0, true}, 0, 0x80000000, "ret 0x80000000"},
        {{"f", {}, 0, 0, 0, true}, 0, 0xdeadbeef7fc00000, "ret 0x7fc00000"},
        {{"2x4", {}, 2, 4, 0, false}, 7, 0, "out0 0x3f800000 out1 0x3f000000"},
        {{"r1 1x4", {}, 1, 4, 1, false}, 0x100, 0, "ret 0x0 out0 0x3f800000"},
        {{"1x16", {}, 1, 16, 0, false}, 0, 0, "out0 0000803f0000003f000000000000803f"},
        {{"unwritten", {}, 5, 4, 0, false}, 0, 0, "out0 0x3f800000 out1 0x3f000000 out2 0x0 out3 0x3f800000 out4 0xa5a5a5a5"},
        {{"nothing", {}, 0, 0, 0, false}, 5, 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dt::ResultText(c.getter, c.ret, c.fp, out.data()), c.text) << c.getter.name;
    // Higher garbage of a one-byte answer is no difference; the two zeros are.
    const dt::Getter r1{"r1", {}, 0, 0, 1, false};
    EXPECT_EQ(dt::ResultText(r1, 0xab01, 0, out.data()), dt::ResultText(r1, 0x1, 0, out.data()));
    const dt::Getter f{"f", {}, 0, 0, 0, true};
    EXPECT_NE(dt::ResultText(f, 0, 0x00000000, out.data()), dt::ResultText(f, 0, 0x80000000, out.data()));
    // Equal NaN bits must count as the same answer. A comparison as floats would report a
    // difference here, because a NaN is unequal to itself.
    EXPECT_EQ(dt::ResultText(f, 0, 0x7fc00001, out.data()), dt::ResultText(f, 0, 0x7fc00001, out.data()));
}

class DiffTestCallback : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
        rec_ = nvn_test::MakeRecorder(0x1000, 0);
        dt::g_test_pool = rec_.pool.pool;
        control_ = nvn_test::Alloc(4096);
        // The sides are globals that outlast a test, so each one is reset here; otherwise the
        // chunk sizes and offsets expected below would depend on which tests ran earlier. All
        // sides share one control block, which is enough because the tests check sizes and
        // positions and not its contents.
        for (dt::CallbackSide& side : dt::g_cb) side = dt::CallbackSide{control_, control_, 0, 0, {}};
    }

    uint64_t Get(const char* getter) { return Call(getter, {rec_.cb}); }

    nvn_test::Recorder rec_{};
    uint64_t control_ = 0;
};

// The chunk index counts the callbacks of both kinds, this one included;
// command chunks of 60, 60, 64, 64 bytes lie at 0, 60, 120 and 192.
TEST_F(DiffTestCallback, ControlChunksCountEveryCallbackCommandChunksLeaveGaps) {
    dt::TestCallback(Context(), rec_.cb, dt::kEventControl, 256, 0);
    EXPECT_EQ(Get("nvnCommandBufferGetControlMemorySize"), 72u);

    dt::CallbackSide& side = dt::g_cb[2];
    // Starts with the offset before the first callback. Each later entry is read after a callback
    // and is therefore where the next chunk will lie, so three callbacks give four offsets.
    std::vector<uint64_t> sizes, offsets{side.commandOffset};
    for (int i = 0; i < 3; ++i) {
        dt::TestCallback(Context(), rec_.cb, dt::kEventCommand, 512, 2);
        sizes.push_back(Get("nvnCommandBufferGetCommandMemorySize"));
        offsets.push_back(side.commandOffset);
    }
    // This is the side's fourth callback, so the command chunk after it is the fifth. It moves
    // controlNext by its 56 bytes and leaves commandOffset at 192.
    dt::TestCallback(Context(), rec_.cb, dt::kEventControl, 256, 2);
    EXPECT_EQ(Get("nvnCommandBufferGetControlMemorySize"), 56u);
    dt::TestCallback(Context(), rec_.cb, dt::kEventCommand, 512, 2);
    sizes.push_back(Get("nvnCommandBufferGetCommandMemorySize"));
    EXPECT_EQ(sizes, (std::vector<uint64_t>{60, 60, 64, 64}));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 60, 120, 192}));
    // The 60-byte chunks follow each other directly, but each 64-byte chunk moves the offset by
    // 72: 120 becomes 192, and 192 becomes 264.
    EXPECT_EQ(side.commandOffset, 264u);
    EXPECT_EQ(side.controlNext, control_ + 56);
    EXPECT_EQ(side.events.size(), 5u);
    // Each side keeps its own events: the first control callback went to side 0, the other five to
    // side 2, and side 1 got none.
    EXPECT_TRUE(dt::g_cb[0].events.size() == 1 && dt::g_cb[1].events.empty());
}

// x3 comes from the guest: a side that does not exist is a difference with
// its line, and nothing is recorded or handed over.
TEST_F(DiffTestCallback, DataAboveTwoIsADifferenceAndHandsNothingOver) {
    const uint64_t cb = rec_.cb;
    const auto run = InChild([cb] {
        const uint64_t size = Call("nvnCommandBufferGetControlMemorySize", {cb});
        // The counters are global, so the check below uses the increase and not absolute values.
        const uint64_t compared = dt::g_compared, differences = dt::g_differences;
        dt::TestCallback(Context(), cb, dt::kEventControl, 256, 3);
        // All ones would become -1 in a signed index and pass a check for an upper bound alone.
        // The line expected below also shows that the value is reported in its full 64 bits.
        dt::TestCallback(Context(), cb, dt::kEventCommand, 512, ~uint64_t{0});
        // The exit codes 2, 3 and 4 tell the parent which check failed; both calls must count as a
        // comparison and as a difference.
        if (dt::g_compared != compared + 2 || dt::g_differences != differences + 2) std::_Exit(2);
        for (const dt::CallbackSide& side : dt::g_cb) {
            if (!side.events.empty() || side.commandCount != 0) std::_Exit(3);
        }
        if (Call("nvnCommandBufferGetControlMemorySize", {cb}) != size) std::_Exit(4);
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("[rt] difftest: command buffers: callback data: 0x3, expected 0x2")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] difftest: command buffers: callback data: 0xffffffffffffffff, expected 0x2")) << run.Text();
}

// Data 1 names the SDK's command buffer: its command memory goes to the
// SDK's function (which the bench's fake SDK does not have).
TEST_F(DiffTestCallback, CommandMemoryGoesToTheSideTheDataNames) {
    const uint64_t cb = rec_.cb;
    // Reaching the fatal stop is the proof of the routing: had the memory gone to the layer's
    // command buffer, the missing SDK function would not matter.
    const auto run = InChild([cb] { dt::TestCallback(Context(), cb, dt::kEventCommand, 512, 1); });
    EXPECT_EQ(run.code, 70) << run.Text();
    EXPECT_TRUE(run.Has("[rt] FATAL: difftest: nvnCommandBufferAddCommandMemory has no SDK function")) << run.Text();
}

class DiffTestCall : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }
};

TEST_F(DiffTestCall, EightArgumentsPassNineOrAMissingFunctionStop) {
    const uint64_t cb = nvn_test::MakeRecorder(0x1000, 0).cb;
    Call("nvnCommandBufferSetMemoryCallback", {cb, 0x1234});
    // The object counts as an argument, so cb and seven integers make exactly the eight allowed.
    // The getter still returns the callback set above, unaffected by the extra values.
    EXPECT_EQ(dt::Call(Context(), false, "nvnCommandBufferGetMemoryCallback", cb, {1, 2, 3, 4, 5, 6, 7}), 0x1234u);

    // Neither list is too long by itself, but the object, five arguments and three out pointers
    // add up to nine.
    const dt::Suite wide{"Wide", "", {}, {}, {{"nvnCommandBufferGetMemoryCallback", {1, 2, 3, 4, 5}, 3, 4, 0, false}}};
    struct Case {
        std::function<void()> body;
        const char* fatal;
    };
    // Floats have their own limit of eight, so nine of them stop the call even with cb as the only
    // integer. The bool selects the SDK's function when true and the layer's when false, and the
    // fatal line names the side that lacks it.
    const Case cases[] = {
        {[cb] { dt::Call(Context(), false, "nvnCommandBufferGetMemoryCallback", cb, {1, 2, 3, 4, 5, 6, 7, 8}); },
         "difftest: nvnCommandBufferGetMemoryCallback has more than 8 arguments"},
        {[cb] { dt::Call(Context(), false, "nvnCommandBufferGetMemoryCallback", cb, {}, std::vector<float>(9, 1.0f)); },
         "difftest: nvnCommandBufferGetMemoryCallback has more than 8 float arguments"},
        {[wide] { dt::CompareGetters(Context(), wide, "SetDefaults"); },
         "difftest: nvnCommandBufferGetMemoryCallback has more than 8 arguments"},
        {[cb] { dt::Call(Context(), true, "nvnNoSuchFunction", cb, {}); }, "difftest: nvnNoSuchFunction has no SDK function"},
        {[cb] { dt::Call(Context(), false, "nvnNoSuchFunction", cb, {}); }, "difftest: nvnNoSuchFunction has no layer function"},
    };
    for (const Case& c : cases) {
        // A fatal stop ends the process, so each case needs its own child.
        const auto run = InChild(c.body);
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has(std::string("[rt] FATAL: ") + c.fatal)) << run.Text();
    }
}

} // namespace difftest_test
