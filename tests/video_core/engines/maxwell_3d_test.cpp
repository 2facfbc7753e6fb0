// The 3D engine's register file through command lists: defaults with their
// shadow copy, the executable methods, macro upload and binding (with the
// slot bound), shadow RAM, macro calls split over runs, const-buffer runs,
// counters, reports and conditional rendering.
#include <gtest/gtest.h>

#include "engines_fixture.h"
#include "video_core/dirty_flags.h"

namespace Maxwell3DTest {

using namespace EnginesFixture;
using Regs = Tegra::Engines::Maxwell3D::Regs;

// Each test builds its own EngineWorld, describes method writes with Words, and hands them to Run
// as a command list. It then reads back what the engine left behind: registers, shadow copy,
// recorded rasterizer calls and captured log lines. A method outside the executable list is often
// followed by one inside it, such as 0x44, before registers are checked. Calls() hands out what
// was recorded since it was last asked, while the soft assert count keeps adding up from one Run
// to the next. The bounds test at the end skips command lists and sets registers directly.
constexpr u64 kBuffer = CommandFixture::kGpuBase + 0x30000;

TEST(Maxwell3D, DefaultsAndShadowCopy) {
    EngineWorld world;
    // Expected defaults as method and value. A method must appear once here: the entries are
    // counted later, and a repeated non-zero one would make the total too high.
    std::vector<std::pair<u32, u32>> expected;
    for (u32 i = 0; i < 16; ++i) {
        expected.push_back({0x286 + 8 * i, 0x6420});
        expected.push_back({0x302 + 4 * i, 0});
        expected.push_back({0x303 + 4 * i, 0x3F800000});
    }
    // The same six values are expected in two layouts. In the shared one they are split: four at
    // 0x4D0 to 0x4D3, then 2 at 0x4D4 and 1 at 0x4D6 with a 0 in between. Per target they are
    // consecutive, so target 7 covers 0x7B9 to 0x7BE.
    const u32 blend[6] = {1, 2, 1, 1, 2, 1};
    for (u32 i = 0; i < 4; ++i) {
        expected.push_back({0x4D0 + i, blend[i]});
    }
    expected.push_back({0x4D4, 2});
    expected.push_back({0x4D5, 0});
    expected.push_back({0x4D6, 1});
    for (u32 target = 0; target < 8; ++target) {
        for (u32 w = 0; w < 6; ++w) {
            expected.push_back({0x781 + 8 * target + w, blend[w]});
        }
        expected.push_back({0x680 + target, 0x1111});
    }
    for (const auto& pair : std::vector<std::pair<u32, u32>>{
             {0x4E1, 1}, {0x4E2, 1}, {0x4E3, 1}, {0x4E4, 0x207}, {0x4E6, 0xFFFFFFFF}, {0x4E7, 0xFFFFFFFF},
             {0x3D6, 0xFFFFFFFF}, {0x3D7, 0xFFFFFFFF}, {0x565, 1}, {0x566, 1}, {0x567, 1}, {0x568, 1},
             {0x569, 0x207}, {0x4C3, 0x207}, {0x546, 0x3F800000}, {0x4EC, 0x3F800000}, {0x4ED, 0x3F800000},
             {0x647, 0x900}, {0x648, 0x405}, {0xDF, 1}, {0x3EB, 1}, {0x56E, 1}, {0x36B, 0x1B02},
             {0x36C, 0x1B02}}) {
        expected.push_back(pair);
    }
    for (u32 i = 0; i < 32; ++i) {
        expected.push_back({0x458 + i, 0x40});
    }
    u32 non_zero = 0;
    for (const auto& [method, value] : expected) {
        EXPECT_EQ(world.Reg(method), value) << std::hex << method;
        // Zero defaults are compared like the rest but left out of the count, because the scan
        // below cannot tell a register defaulted to zero from one never set.
        non_zero += value != 0 ? 1 : 0;
    }
    u32 set_registers = 0;
    for (u32 method = 0; method < Regs::NUM_REGS; ++method) {
        EXPECT_EQ(world.M().shadow_regs[method], world.Reg(method)) << std::hex << method;
        set_registers += world.Reg(method) != 0 ? 1 : 0;
    }
    EXPECT_EQ(set_registers, non_zero); // nothing else is set
    EXPECT_TRUE(world.M().render_enabled);
}

TEST(Maxwell3D, ExecutionMaskIsTheExecutableList) {
    EngineWorld world;
    std::vector<u32> executable{0x44, 0x45, 0x46, 0x48, 0x49, 0x6C, 0x6D, 0xB2, 0x35D, 0x35E, 0x378, 0x3DD,
                                0x3DF, 0x42B, 0x485, 0x486, 0x4C1, 0x54C, 0x556, 0x57A, 0x57C, 0x585, 0x586,
                                0x65C, 0x674, 0x6C3, 0x8C4, 0x904, 0x90C, 0x914, 0x91C, 0x924};
    for (u32 m = 0x5F7; m <= 0x5FE; ++m) {
        executable.push_back(m);
    }
    for (u32 m = 0x8E4; m <= 0x8F3; ++m) {
        executable.push_back(m);
    }
    // Compares both ways, so a listed method with a clear bit fails and so does an unlisted method
    // with a set bit.
    for (u32 method = 0; method < 0xE00; ++method) {
        const bool listed = std::ranges::find(executable, method) != executable.end();
        EXPECT_EQ(world.M().execution_mask[method], listed) << std::hex << method;
    }
    // Methods from 0xE00 up are macro calls, so they must execute whether even or odd; the probes
    // take both ends of the range.
    for (u32 method : {0xE00U, 0xE01U, 0x1FFFU, 0xFFFEU}) {
        EXPECT_TRUE(world.M().execution_mask[method]) << std::hex << method;
    }
}

TEST(Maxwell3D, DeferredWritesAreStoredWithDirtyFlags) {
    EngineWorld world;
    VideoCommon::Dirty::SetupDirtyFlags(world.M().dirty.tables);
    // Cleared after the tables are set up, so the flags checked below can come only from the
    // writes in this run.
    world.M().dirty.flags.reset();
    // 0x200 is not in the executable list and 0x44 is. The single WaitForIdle recorded belongs to
    // 0x44; the write to 0x200 shows up only in the registers, the shadow copy and the flags.
    world.Run(Words{}.Inc(0, 0x200, {0x12}).Imm(0, 0x44, 0));
    EXPECT_EQ(world.Reg(0x200), 0x12u);
    EXPECT_EQ(world.M().shadow_regs[0x200], 0x12u);
    EXPECT_TRUE(world.M().dirty.flags[VideoCommon::Dirty::RenderTargets]);
    EXPECT_TRUE(world.M().dirty.flags[VideoCommon::Dirty::ColorBuffer0]);
    EXPECT_EQ(world.Calls(), (Strings{"WaitForIdle"}));
}

TEST(Maxwell3D, MacroUploadStoresAndSecondAddressDrops) {
    EngineWorld world;
    using namespace Asm;
    // Sends param 0 to scratch 1.
    const std::vector<u32> code{SetMethod(0xD01), Alu(Add, MoveSend, 0, 1, 0) | kExit, Nop()};
    Words words;
    // The code goes to address 0x10 and is bound to slot 0. Calls name the slot, while the log
    // line checked at the end names the address.
    UploadMacro(words, 0x10, code, 0);
    CallMacro(words, 0, {77});
    world.Run(words);
    EXPECT_EQ(world.Reg(0xD01), 77u);
    // A second 0x45 at the address drops code and program.
    world.Run(Words{}.Inc(0, 0x45, {0x10}));
    Words call;
    CallMacro(call, 0, {78});
    world.Run(call);
    // 78 would be here if the old program still ran. The slot still points at 0x10, so the call
    // finds the address empty and reports it.
    EXPECT_EQ(world.Reg(0xD01), 77u);
    EXPECT_TRUE(LogCapture::Take().back().find("Macro 0x10 was not uploaded") != std::string::npos);
}

TEST(Maxwell3D, MacroBindSlotPastTheStartsIsDropped) {
    EngineWorld world;
    // Both words of the non-incrementing run go to 0x48. The first binds slot 127 to 0x55 and
    // moves 0x47 to 128; the second has no slot to fill, so it is reported and dropped, yet 0x47
    // still moves on to 129.
    world.Run(Words{}.Inc(0, 0x47, {127}).NonInc(0, 0x48, {0x55, 0x66}));
    EXPECT_EQ(world.M().macro_starts[127], 0x55u);
    EXPECT_EQ(world.Reg(0x47), 129u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    // An incrementing run: 0xFFFFFFFF lands in 0x47 and 1 in 0x48. The slot is refused, and
    // advancing it wraps the 32-bit register to 0.
    world.Run(Words{}.Inc(0, 0x47, {0xFFFFFFFF, 1}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 2);
    EXPECT_EQ(world.Reg(0x47), 0u);
}

TEST(Maxwell3D, ShadowReplayKeepsTheShadowValue) {
    EngineWorld world;
    // 5 is stored while tracking, then mode 3 switches to replay, so the later 9 is replaced by
    // the 5 held in the shadow copy.
    world.Run(Words{}.Inc(0, 0x300, {5}).Imm(0, 0x49, 3).Inc(0, 0x300, {9}).Imm(0, 0x44, 0));
    EXPECT_EQ(world.Reg(0x300), 5u);
    EXPECT_EQ(world.M().shadow_regs[0x49], 3u);
    // Had this write to 0x49 been replayed as well, the mode would have stayed 3 and 0x300 would
    // have read 5 again. 11 reaching both copies shows that the mode can be left.
    world.Run(Words{}.Imm(0, 0x49, 0).Inc(0, 0x300, {11}).Imm(0, 0x44, 0));
    EXPECT_EQ(world.Reg(0x300), 11u);
    EXPECT_EQ(world.M().shadow_regs[0x300], 11u);
    // Pass-through leaves the shadow alone.
    world.Run(Words{}.Imm(0, 0x49, 2).Inc(0, 0x300, {12}).Imm(0, 0x44, 0));
    EXPECT_EQ(world.Reg(0x300), 12u);
    EXPECT_EQ(world.M().shadow_regs[0x300], 11u);
}

TEST(Maxwell3D, MacroCallSplitOverRunsRunsOnce) {
    EngineWorld world;
    using namespace Asm;
    // Adds every parameter into scratch 2's sent value: r1 = p0, r2 = p1, r3 = p2.
    const std::vector<u32> code{AddImm(FetchOnly, 2, 0, 0), AddImm(FetchOnly, 3, 0, 0), SetMethod(0xD02, 1),
                                Alu(Add, Move, 1, 1, 2), Alu(Add, MoveSend, 1, 1, 3) | kExit, Nop()};
    Words setup;
    UploadMacro(setup, 0, code, 3);
    world.Run(setup);
    // One call of three arguments whose words arrive in two segments.
    const auto first = world.Next(Words{}.Raw({CommandFixture::Header(CommandFixture::IncrementOnce, 0, 0xE06, 3), 1}));
    const auto second = world.Next(Words{}.Raw({2, 3}));
    world.Run({first, second});
    EXPECT_EQ(world.Reg(0xD02), 6u);
    EXPECT_EQ(world.Reg(0xD03), 0u); // sent once
    // The collected arguments and the active macro must both be cleared after the call, or the
    // next one would start with leftovers.
    EXPECT_TRUE(world.M().macro_args.empty());
    EXPECT_EQ(world.M().active_macro, 0u);
}

TEST(Maxwell3D, ConstBufferRunIsOneWrite) {
    EngineWorld world;
    // Sets size, high and low address and the write offset, 8, in 0x8E0 to 0x8E3. The data words
    // that follow start at that offset.
    world.Run(Words{}.Inc(0, 0x8E0, {0x100, static_cast<u32>(kBuffer >> 32), static_cast<u32>(kBuffer), 8}));
    // Drops whatever the setup recorded, so the count below covers the data run alone.
    world.rasterizer->inner_invalidations.clear();
    world.Run(Words{}.NonInc(0, 0x8E4, {1, 2, 3, 4, 5}).Imm(0, 0x8C4, 0));
    // Five words of four bytes move the offset from 8 to 28, just as separate writes would.
    EXPECT_EQ(world.Reg(0x8E3), 8u + 20u);
    const auto bytes = world.ReadBytes(kBuffer + 8, 20);
    std::vector<u32> words(5);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    EXPECT_EQ(words, (std::vector<u32>{1, 2, 3, 4, 5}));
    // One cached write: one range handed to the next invalidation.
    world.gmmu->FlushCaching();
    ASSERT_EQ(world.rasterizer->inner_invalidations.size(), 1u);
    ASSERT_EQ(world.rasterizer->inner_invalidations[0].size(), 1u);
    const auto [start, size] = world.rasterizer->inner_invalidations[0][0];
    // The invalidation is in device addresses, so the GPU address is rebased first. The checks
    // below ask only that the range covers the 20 bytes, since it may be wider than the write.
    const u64 device = CommandFixture::kDeviceBase + (kBuffer - CommandFixture::kGpuBase) + 8;
    EXPECT_LE(start, device);
    EXPECT_GE(start + size, device + 20);
    // Firmware call 4.
    EXPECT_EQ(world.Reg(0xD00), 1u);
    // Both the 1 in 0xD00 and this log line come from the write to 0x8C4 that closed the data run.
    const Strings lines = LogCapture::Take();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& line) { return line.find("(STUBBED) called") != std::string::npos; }));
}

TEST(Maxwell3D, ConstBufferBindings) {
    EngineWorld world;
    // The stages' bind registers lie 8 apart from 0x904, so 0x90C is stage 1 and 0x914 stage 2.
    // Bit 0 enables and the slot starts at bit 4: 0x31 binds slot 3, 0x20 unbinds slot 2.
    world.Run(Words{}.Inc(0, 0x8E0, {0x400, 0, 0x5000}).Inc(0, 0x90C, {0x31}).Inc(0, 0x914, {0x20}));
    EXPECT_EQ(world.Calls(), (Strings{"BindUniform 1 3 0x5000 0x400", "DisableUniform 2 2"}));
    EXPECT_TRUE(world.M().stage_bindings[1][3].enabled);
    EXPECT_EQ(world.M().stage_bindings[1][3].address, 0x5000u);
    // Slot 18 and above have no binding: reported, nothing bound.
    world.Run(Words{}.Inc(0, 0x904, {0x121}));
    EXPECT_TRUE(world.Calls().empty());
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST(Maxwell3D, CounterResets) {
    EngineWorld world;
    // The first four values each map to a counter of their own. The last, 2, has no mapping, so it
    // falls back to counter 0 and is logged.
    world.Run(Words{}.Imm(0, 0x54C, 1).Imm(0, 0x54C, 16).Imm(0, 0x54C, 19).Imm(0, 0x54C, 31).Imm(0, 0x54C, 2));
    EXPECT_EQ(world.Calls(), (Strings{"ResetCounter 21", "ResetCounter 11", "ResetCounter 3", "ResetCounter 18",
                                      "ResetCounter 0"}));
    const Strings lines = LogCapture::TakeWithClass();
    EXPECT_TRUE(std::ranges::find(lines, "HW_GPU Debug: Unimplemented counter reset=2") != lines.end() ||
                std::ranges::any_of(lines, [](const auto& l) { return l.find("Unimplemented counter reset=2") != std::string::npos; }));
}

// The syncpoint method names one of the 192 syncpoints: the last is
// signalled, the next one past them is refused with a log line.
TEST(Maxwell3D, SyncpointIncrementsNameASyncpoint) {
    EngineWorld world;
    world.Run(Words{}.Inc(0, 0xB2, {191}).Inc(0, 0xB2, {192}).Inc(0, 0xB2, {0xFFFF}));
    EXPECT_EQ(world.Calls(), (Strings{"SignalSyncPoint 191"}));
    const Strings lines = LogCapture::Take();
    // Two lines, because 192 and 0xFFFF are each refused on their own and neither reaches the
    // rasterizer.
    EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) {
                  return line.find("Syncpoint increment of syncpoint") != std::string::npos;
              }),
              2);
}

TEST(Maxwell3D, Reports) {
    EngineWorld world;
    const u32 high = static_cast<u32>(kBuffer >> 32);
    const u32 low = static_cast<u32>(kBuffer);
    // Release with type 5 and sub-report 3; short counter; acquire; trap.
    world.Run(Words{}.Inc(0, 0x6C0, {high, low, 0xAB, 0 | 3 << 5 | 5 << 23}).Inc(0, 0x6C3, {2 | 1 << 28})
                  .Inc(0, 0x6C3, {1}).Inc(0, 0x6C3, {3}));
    EXPECT_EQ(world.Calls(), (Strings{fmt::format("Query {:#x} flags 1 payload 171", kBuffer),
                                      fmt::format("Query {:#x} flags 0 payload 171", kBuffer)}));
    EXPECT_EQ(world.rasterizer->query_types, (std::vector<std::pair<u32, u32>>{{5, 3}, {0, 0}}));
    const Strings lines = LogCapture::Take();
    const auto has = [&](const char* text) {
        return std::ranges::any_of(lines, [&](const auto& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Unimplemented query operation ACQUIRE"));
    EXPECT_TRUE(has("Unimplemented query operation TRAP"));
}

TEST(Maxwell3D, ConditionalRendering) {
    EngineWorld world;
    const u32 high = static_cast<u32>(kBuffer >> 32);
    const u32 low = static_cast<u32>(kBuffer);
    struct Case {
        std::array<u32, 6> record;
        u32 mode;
        bool enabled;
    };
    // Modes 3 and 4 compare the first two words of the record with the last two: {4, 5} against
    // {4, 6} differs, so 3 turns rendering off and 4 turns it on. Modes 1 and 0 ignore the record,
    // and the unknown mode 7 renders. The expected results alternate, so from the second case on a
    // write that changed nothing would fail.
    const Case cases[] = {
        {{1, 1, 0, 0, 0, 0}, 2, true},  {{1, 0, 0, 0, 0, 0}, 2, false}, {{4, 5, 0, 0, 4, 5}, 3, true},
        {{4, 5, 0, 0, 4, 6}, 3, false}, {{4, 5, 0, 0, 4, 6}, 4, true},  {{4, 5, 0, 0, 4, 5}, 4, false},
        {{0, 0, 0, 0, 0, 0}, 1, true},  {{0, 0, 0, 0, 0, 0}, 0, false}, {{0, 0, 0, 0, 0, 0}, 7, true},
    };
    for (const Case& c : cases) {
        world.gmmu->WriteBlockUnsafe(kBuffer, c.record.data(), sizeof(c.record));
        // The address has to be set before 0x556, since writing the mode is what evaluates the
        // record.
        world.Run(Words{}.Inc(0, 0x554, {high, low}).Inc(0, 0x556, {c.mode}));
        EXPECT_EQ(world.M().render_enabled, c.enabled) << c.mode;
    }
    // Override 2 forces off, 3 keeps the result, 1 forces on.
    world.Run(Words{}.Inc(0, 0x651, {2}).Inc(0, 0x556, {1}));
    EXPECT_FALSE(world.M().render_enabled);
    // Mode 1 on its own turns rendering on, so false here is the earlier result being kept.
    world.Run(Words{}.Inc(0, 0x651, {3}).Inc(0, 0x556, {1}));
    EXPECT_FALSE(world.M().render_enabled);
    // Mode 0 on its own turns rendering off, so true can come only from the override.
    world.Run(Words{}.Inc(0, 0x651, {1}).Inc(0, 0x556, {0}));
    EXPECT_TRUE(world.M().render_enabled);
}

TEST(Maxwell3D, RegisterReadsPastTheFileAreZero) {
    EngineWorld world;
    // 0xDFF is the last register and reads silently; 0xE00 is the first index past the file and
    // gives 0 with one soft assert.
    EXPECT_EQ(world.M().GetRegisterValue(0xDFF), 0u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    EXPECT_EQ(world.M().GetRegisterValue(0xE00), 0u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST(Maxwell3D, VertexAndIndexBounds) {
    EngineWorld world;
    auto& m = world.M();
    EXPECT_EQ(m.GetMaxCurrentVertices(), 0u); // no stream enabled
    m.SetRegister(0x700, 1 << 12);            // stream 0 on, attribute 0 constant
    EXPECT_EQ(m.GetMaxCurrentVertices(), 1u);
    m.SetRegister(0x459, 0x01 << 21);          // attribute 1: 16 bytes
    m.SetRegister(0x706, 0x1000);
    // The limit is the address of the last byte, 0x109F, so the size is limit - start + 1 = 160
    // bytes.
    m.SetRegister(0x7C3, 0x1000 + 160 - 1);
    // Enabling stream 1 brings it into the maximum: 160 bytes at 16 per vertex give 10, which
    // beats the 1 from stream 0.
    m.SetRegister(0x704, 1 << 12 | 16);
    EXPECT_EQ(m.GetMaxCurrentVertices(), 10u);
}

} // namespace Maxwell3DTest
