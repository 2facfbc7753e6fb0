// Barrier, exit, special-register, vote and shuffle forms.
#include <bit>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"
#include "log_capture.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;

// Encodes one instruction at a time, translates it to an IR block and checks the result in one of
// three ways. Execute and Run evaluate the block on a MachineState, whose registers, predicates
// and events are compared; Translate alone lets a test inspect the emitted opcodes; FailureOf
// gives the text of the exception, or "no exception". Stubbed instructions are checked through the
// captured log, which is shared state and has to be cleared before the calls whose messages are
// counted.
TEST(Barriers, MemoryBarrierScopesAndSynchronisingBarrier) {
    for (u64 scope = 0; scope < 4; ++scope) {
        const MachineState out{
            Execute(Encode(Opcode::MEMBAR, AlwaysGuard() | Field(scope, 8, 2)), MachineState{})};
        EXPECT_EQ(out.events, (std::vector<std::string>{scope == 0 ? "WorkgroupMemoryBarrier"
                                                                   : "DeviceMemoryBarrier"}));
    }
    // Bit 39 is set twice here, by the constant and as the lowest bit of the predicate field at 39
    // to 41. Predicate 7 is PT, and bits 43 and 44 mark inputs A and B as immediate.
    const u64 sync{AlwaysGuard() | 0x8000000000ULL | Field(1, 43, 1) | Field(1, 44, 1) |
                   Field(7, 39, 3)};
    EXPECT_EQ(Execute(Encode(Opcode::BAR, sync), MachineState{}).events,
              (std::vector<std::string>{"Barrier"}));
    // The first six cases each change one field of the accepted word. Predicate 3 is binary 011,
    // so it puts back bit 39, which clearing the field had removed from the constant; an even
    // predicate would leave that bit clear.
    const std::pair<u64, const char*> failures[]{
        {sync | Field(1, 42, 1), "Non-true input predicate"},
        {(sync & ~Field(7, 39, 3)) | Field(3, 39, 3), "Non-true input predicate"},
        {sync & ~Field(1, 43, 1), "Non-immediate input A"},
        {sync | Field(1, 8, 8), "Non-zero input A"},
        {sync & ~Field(1, 44, 1), "Non-immediate input B"},
        {sync | Field(1, 20, 12), "Non-zero input B"},
        {AlwaysGuard() | 0xA00000000ULL, "BAR mode 2"},
        {AlwaysGuard() | 0x8100000000ULL, "BAR mode 5"},
        {AlwaysGuard() | 0x1000000000ULL, "Invalid encoding"},
    };
    for (const auto& [fields, text] : failures) {
        EXPECT_EQ(FailureOf(Encode(Opcode::BAR, fields)), fmt::format("{} is not implemented", text));
    }
    EXPECT_EQ(FailureOf(Encode(Opcode::BRX, AlwaysGuard() | Field(1, 5, 1))),
              "Constant buffer mode is not implemented");
    EXPECT_EQ(FailureOf(Encode(Opcode::JMX, AlwaysGuard() | Field(1, 6, 1))),
              "LMT is not implemented");
    // The plain form translates, which shows that bit 6 alone caused the LMT failure above.
    EXPECT_EQ(FailureOf(Encode(Opcode::JMX, AlwaysGuard())), "no exception");
}

TEST(Exit, FragmentOutputsFollowTheHeader) {
    struct Case {
        u32 target_mask;
        u32 flags;
        std::vector<std::string> events;
        std::vector<std::tuple<u32, u32, u32>> colors; // target, component, register
    };
    // The mask has four bits per target. A target with an enabled component uses up four registers
    // and one with none uses up none: 0x301 enables targets 0 and 2, so component 1 of target 2
    // comes from R5. Gaps within a target still count, so mask 0x9 takes component 3 from R3.
    const Case cases[]{
        {0x0000000f, 0, {"FragColor 0.0", "FragColor 0.1", "FragColor 0.2", "FragColor 0.3"},
         {{0, 0, 0}, {0, 3, 3}}},
        {0x00000009, 0, {"FragColor 0.0", "FragColor 0.3"}, {{0, 0, 0}, {0, 3, 3}}},
        {0x000000f0, 0, {"FragColor 1.0", "FragColor 1.1", "FragColor 1.2", "FragColor 1.3"},
         {{1, 0, 0}, {1, 3, 3}}},
        {0, 3, {"SampleMask", "FragDepth"}, {}},
        {0, 2, {"FragDepth"}, {}},
        {0x00000301, 1, {"FragColor 0.0", "FragColor 2.0", "FragColor 2.1", "SampleMask"},
         {{0, 0, 0}, {2, 1, 5}}},
    };
    for (const Case& c : cases) {
        InstructionTest test{Encode(Opcode::EXIT, AlwaysGuard())};
        test.env.SetStage(Shader::Stage::Fragment);
        test.env.SetHeaderWord(0x48 / 4, c.target_mask);
        test.env.SetHeaderWord(0x4c / 4, c.flags);
        MachineState in;
        for (u32 reg = 0; reg < 16; ++reg) {
            // Each register gets a different value that a float holds exactly, so a wrong source
            // register shows up and the equality test below is exact: R5 gives 5.5.
            in.SetFloatReg(reg, static_cast<f32>(reg) + 0.5f);
        }
        const MachineState out{test.Run(in)};
        EXPECT_EQ(out.events, c.events) << c.target_mask;
        for (const auto& [target, component, reg] : c.colors) {
            EXPECT_EQ(out.frag_colors.at({target, component}), static_cast<f32>(reg) + 0.5f);
        }
    }
    // Sample mask from R0 and depth from R1, also when only depth is written.
    InstructionTest depth{Encode(Opcode::EXIT, AlwaysGuard())};
    depth.env.SetStage(Shader::Stage::Fragment);
    // Flag 2 asks for depth without the sample mask. R0 stays reserved for the mask, so depth must
    // still come from R1; reading R0 would give 0.
    depth.env.SetHeaderWord(0x4c / 4, 2);
    MachineState in;
    in.SetFloatReg(1, 0.25f);
    EXPECT_EQ(depth.Run(in).frag_depth, 0.25f);
    // Other stages emit nothing.
    InstructionTest vertex{Encode(Opcode::EXIT, AlwaysGuard())};
    // This mask would ask for four colour writes in the fragment stage, so the empty block shows
    // that the stage decides.
    vertex.env.SetHeaderWord(0x48 / 4, 0xf);
    vertex.Translate();
    EXPECT_TRUE(vertex.block.empty());
}

TEST(SpecialRegisters, ValuesAndStubs) {
    MachineState in;
    in.lane_id = 5;
    in.invocation_id = 9;
    in.invocation_info = 0x30000;
    in.local_invocation_id = {3, 2, 1};
    in.workgroup_id = {7, 8, 6};
    in.y_direction = -1.0f;
    const auto s2r = [&](u32 reg, const MachineState& state) {
        return Execute(Encode(Opcode::S2R, Field(RD, 0, 8) | AlwaysGuard() | Field(reg, 20, 8)),
                       state)
            .regs[RD];
    };
    // Register 32 packs the local invocation id with y at bit 16 and z at bit 26. Registers 56 to
    // 60 are lane masks for equal, less, less or equal, greater, and greater or equal: for lane 5,
    // less is bits 0 to 4 (0x1f) and greater is everything above bit 5 (~0x3f).
    const std::pair<u32, u32> values[]{
        {0, 5},   {17, 9},  {18, std::bit_cast<u32>(-1.0f)}, {29, 0x30000},
        {32, 3 + (2U << 16) + (1U << 26)}, {33, 3}, {34, 2}, {35, 1}, {37, 7}, {38, 8}, {39, 6},
        {56, 1U << 5}, {57, 0x1f}, {58, 0x3f}, {59, ~0x3fU}, {60, ~0x1fU}, {19, 0},
    };
    for (const auto& [reg, expected] : values) {
        EXPECT_EQ(s2r(reg, in), expected) << reg;
    }
    MachineState helper{in};
    helper.helper_invocation = true;
    EXPECT_EQ(s2r(19, helper), 0xffffffffU);
    // Drops messages from the reads above, so that entries 0 and 1 belong to registers 80 and 28.
    // Both read as 0 and translation goes on, but the first is logged as critical and the second
    // as a warning.
    ClearCapturedLog();
    EXPECT_EQ(s2r(80, in), 0U);
    EXPECT_EQ(s2r(28, in), 0U);
    ASSERT_EQ(CapturedLog().size(), 2U);
    EXPECT_EQ(CapturedLog()[0].message, "(STUBBED) Special register 80");
    EXPECT_EQ(CapturedLog()[0].level, Common::Log::Level::Critical);
    EXPECT_EQ(CapturedLog()[0].function, "Read");
    EXPECT_EQ(CapturedLog()[1].message, "(STUBBED) SR_AFFINITY");
    EXPECT_EQ(CapturedLog()[1].level, Common::Log::Level::Warning);
    ClearCapturedLog();
    InstructionTest ram{Encode(Opcode::RAM, AlwaysGuard())};
    ram.Translate();
    InstructionTest sam{Encode(Opcode::SAM, AlwaysGuard())};
    sam.Translate();
    InstructionTest vote_vtg{Encode(Opcode::VOTE_vtg, AlwaysGuard())};
    vote_vtg.Translate();
    EXPECT_TRUE(ram.block.empty() && sam.block.empty() && vote_vtg.block.empty());
    // ASSERT stops the test on a wrong count, before the indexing below could run past the end of
    // the log.
    ASSERT_EQ(CapturedLog().size(), 3U);
    EXPECT_EQ(CapturedLog()[0].message, "(STUBBED) RAM Instruction");
    EXPECT_EQ(CapturedLog()[0].function, "RAM");
    EXPECT_EQ(CapturedLog()[1].message, "(STUBBED) SAM Instruction");
    EXPECT_EQ(CapturedLog()[2].message, "(STUBBED) called");
    EXPECT_EQ(CapturedLog()[2].function, "VOTE_vtg");
}

TEST(Warp, VoteAndShuffle) {
    for (u64 op = 0; op < 3; ++op) {
        // The source is P2 negated by bit 42 and the result goes to P4. Predicates start out
        // false, so !P2 is true.
        InstructionTest vote{Encode(Opcode::VOTE, Field(RD, 0, 8) | AlwaysGuard() |
                                                      Field(2, 39, 3) | Field(1, 42, 1) |
                                                      Field(4, 45, 3) | Field(op, 48, 2))};
        MachineState in;
        in.lane_id = 2;
        const MachineState out{vote.Run(in)};
        const char* votes[]{"VoteAll", "VoteAny", "VoteEqual"};
        // With a single invocation the three votes give the same result, so just the opcode list
        // tells them apart.
        EXPECT_EQ(vote.Opcodes(),
                  (std::vector<std::string>{"GetPred", "LogicalNot", votes[op], "SetPred",
                                            "SubgroupBallot", "SetRegister"}));
        EXPECT_TRUE(out.preds[4]);         // one invocation agrees with itself
        EXPECT_EQ(out.regs[RD], 1U << 2); // !P2 holds in lane 2
    }
    EXPECT_EQ(FailureOf(Encode(Opcode::VOTE, AlwaysGuard() | Field(3, 48, 2))),
              "Invalid VOTE op 3 is not implemented");
    const char* shuffles[]{"ShuffleIndex", "ShuffleUp", "ShuffleDown", "ShuffleButterfly"};
    for (u64 mode = 0; mode < 4; ++mode) {
        // Immediate index and mask: clamp 31 and segmentation mask 31.
        InstructionTest shfl{Encode(Opcode::SHFL, RegsA() | Field(1, 28, 1) | Field(1, 29, 1) |
                                                      Field(3, 20, 5) | Field(0x1f1f, 34, 13) |
                                                      Field(mode, 30, 2) | Field(1, 48, 3))};
        shfl.Translate();
        const std::vector<std::string> ops{shfl.Opcodes()};
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "GetRegister"), 1); // Ra alone
        const auto shuffle{std::find_if(shfl.block.begin(), shfl.block.end(), [&](auto& inst) {
            return Shader::IR::NameOf(inst.GetOpcode()) == shuffles[mode];
        })};
        // The iterator is dereferenced next, so a missing shuffle has to end the test here.
        ASSERT_NE(shuffle, shfl.block.end()) << ::testing::PrintToString(ops);
        EXPECT_EQ(shuffle->Arg(1).U32(), 3U);
        EXPECT_EQ(ops[ops.size() - 3], "GetInBoundsFromOp");
        EXPECT_EQ(ops[ops.size() - 2], "SetPred");
    }
    // Register index and mask: read in the order index, mask, value.
    InstructionTest registers{Encode(Opcode::SHFL, Regs() | RegC())};
    registers.Translate();
    std::vector<u64> reads;
    for (const auto& inst : registers.block) {
        if (inst.GetOpcode() == Shader::IR::Opcode::GetRegister) {
            reads.push_back(static_cast<u64>(inst.Arg(0).Reg()));
        }
    }
    EXPECT_EQ(reads, (std::vector<u64>{RB, RC, RA}));
}

} // namespace
