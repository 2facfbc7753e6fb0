// The control-flow graph over hand-encoded programs: block shapes, the
// failures with their messages and the Graphviz dump (checked by `dot`).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "maxwell_encoder.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
using Flow::Block;
using Flow::CFG;
using Flow::EndClass;

// Hand-encodes small Maxwell programs, builds the control-flow graph over each and compares a text
// form with one line per block against the expected string. Adding a word returns its byte offset,
// so a jump is often added as 0 and patched once its target is known. Offsets skip the scheduling
// word that opens each 32-byte bundle, giving 0x08, 0x10, 0x18, 0x28 and so on. Graph bundles the
// environment and block pool with the graph built from them; tests that fill constant buffers or
// expect a throw set these up themselves.
constexpr u64 UNCONDITIONAL{(7ULL << 16) | 15};

u64 Nop() {
    return Encode(Opcode::NOP, AlwaysGuard());
}
u64 GuardedNop(u32 pred, bool negated = false) {
    return Encode(Opcode::NOP, Guard(pred, negated));
}
// Bits 16 to 18 hold the guard predicate (7 is PT), bit 19 negates it and the low bits hold the
// flow test, 15 for true and 0 for false. The argument replaces the whole default, so a caller
// that changes the guard has to add the 15 again, as in Guard(1) | 15.
u64 Exit(u64 extra = UNCONDITIONAL) {
    return Encode(Opcode::EXIT, extra);
}
u64 Plain(Opcode opcode) {
    return Encode(opcode, UNCONDITIONAL);
}

// These names are part of the expected strings, where IndirectBranch is shortened to Indirect.
// There is no default case; a value outside the six listed reaches the question mark.
const char* ClassName(EndClass end_class) {
    switch (end_class) {
    case EndClass::Branch:
        return "Branch";
    case EndClass::IndirectBranch:
        return "Indirect";
    case EndClass::Call:
        return "Call";
    case EndClass::Exit:
        return "Exit";
    case EndClass::Return:
        return "Return";
    case EndClass::Kill:
        return "Kill";
    }
    return "?";
}

// A null edge is normal, such as the false edge of an unconditional branch or both edges of an
// exit.
std::string Target(const Block* block) {
    return block ? fmt::format("{}", block->begin) : "-";
}

// One line per block: "f0 0008..0018 Branch PT T=0018 F=-".
std::string Describe(const CFG& cfg) {
    std::string text;
    for (size_t f = 0; f < cfg.Functions().size(); ++f) {
        for (const Block& block : cfg.Functions()[f].blocks) {
            // What the end offset covers depends on the class. A branch, call or return lies
            // outside its block's range, so a lone BRA at 0x08 prints 0008..0008. EXIT and BRX lie
            // inside, and the end skips a scheduling word: an EXIT at 0x18 ends at 0028.
            text += fmt::format("f{} {}..{} {} {} T={} F={}", f, block.begin, block.end,
                                ClassName(block.end_class), block.cond, Target(block.branch_true),
                                Target(block.branch_false));
            if (block.end_class == EndClass::Call) {
                text += fmt::format(" call={} ret={}", block.function_call,
                                    Target(block.return_block));
            }
            // Addresses print in decimal and blocks in hexadecimal, so a target at 0x30 reads
            // [48:0030].
            for (const Flow::IndirectBranch& branch : block.indirect_branches) {
                text += fmt::format(" [{}:{}]", branch.address, Target(branch.block));
            }
            text += '\n';
        }
    }
    return text;
}

// Runs Graphviz over the dump: every dump must parse.
void ExpectDotParses(const CFG& cfg) {
    // One file per test: ctest runs the cases in parallel.
    const std::string path{testing::TempDir() + "shader_cfg_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() +
                           ".dot"};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // dot opens it.
    std::ofstream{path} << cfg.Dot();
    const std::string command{"dot -Tsvg " + path + " -o /dev/null 2>&1"};
    // Just the exit status counts, as the drawing goes to /dev/null. A machine without Graphviz
    // fails here too, because the shell then returns a nonzero status.
    EXPECT_EQ(std::system(command.c_str()), 0) << cfg.Dot();
}

struct Graph {
    explicit Graph(const CodeBuilder& code, u32 start = 0, bool dispatcher = false)
        : env{code.Words()}, cfg{env, pool, Location{start}, dispatcher} {}

    // Members are initialised in declaration order and cfg is built from env and pool, so it must
    // stay last. It is also destroyed first, while both are still alive.
    MockEnvironment env;
    Shader::ObjectPool<Block> pool{64};
    CFG cfg;
};

// An EXIT that can't fire must neither end the block nor add an edge: the block runs from 0x08
// over the exits at 0x10 and 0x18 to the one at 0x28.
TEST(ControlFlow, StraightLineExitAndSkippedExits) {
    CodeBuilder code;
    code.Add(Nop());
    code.Add(Exit((7ULL << 16) | 0));           // flow test F: never exits
    code.Add(Exit((7ULL << 16) | (1 << 19) | 15)); // guarded by !PT: never exits
    code.Add(Exit());
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0030 Exit PT T=- F=-\n");
    ExpectDotParses(graph.cfg);
}

// Target 64 is 0x40, a scheduling word, so the branch must land on 0x48. The code from 0x10 to
// 0x28 is never reached and gives no block.
TEST(ControlFlow, BranchToBundleStartLandsAfterSchedulingWord) {
    CodeBuilder code;
    const u32 bra{code.Add(0)};
    code.Add(Nop());
    code.Add(Nop());
    code.Add(Exit()); // 0x28
    code.Patch(bra, RelativeBranch(Opcode::BRA, bra, 64));
    code.Add(Nop());
    code.Add(Nop());
    code.Add(Exit()); // 0x48
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0008 Branch PT T=0048 F=-\n"
                                   "f0 0048..0050 Exit PT T=- F=-\n");
    ExpectDotParses(graph.cfg);
}

// The virtual block takes the address 4 below the guarded instruction, 0x0c for 0x10, which can't
// clash with an instruction because those sit at multiples of 8. It carries just the condition:
// !P2 leads to the NOP at 0x10, otherwise control goes straight to 0x18.
TEST(ControlFlow, GuardedInstructionsMakeVirtualBlocks) {
    CodeBuilder code;
    code.Add(Nop());
    code.Add(GuardedNop(2, true)); // 0x10: ends the first block before it
    code.Add(Exit());              // 0x18
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0010 Branch PT T=000c F=-\n"
                                   "f0 000c..000c Branch !P2 T=0010 F=0018\n"
                                   "f0 0010..0018 Branch PT T=0018 F=-\n"
                                   "f0 0018..0028 Exit PT T=- F=-\n");
    EXPECT_NE(graph.cfg.Dot().find("\"Virtual 000c\""), std::string::npos);
    EXPECT_NE(graph.cfg.Dot().find("[label=\"!P2\"]"), std::string::npos);
    ExpectDotParses(graph.cfg);
}

// Target 8 must resolve to 0004 and not 0008, or the loop would run the NOP without testing P1
// again. The guard on BRA needs no virtual block, as P0 becomes the condition on the two edges of
// its own block.
TEST(ControlFlow, BranchToGuardedInstructionReachesItsVirtualBlock) {
    CodeBuilder code;
    code.Add(GuardedNop(1)); // 0x08
    code.Add(Nop());         // 0x10
    const u32 bra{code.Add(0)};
    code.Patch(bra, RelativeBranch(Opcode::BRA, bra, 8, Guard(0) | 15));
    code.Add(Exit()); // 0x28
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0004..0004 Branch P1 T=0008 F=0010\n"
                                   "f0 0008..0010 Branch PT T=0010 F=-\n"
                                   "f0 0010..0018 Branch P0 T=0004 F=0028\n"
                                   "f0 0028..0030 Exit PT T=- F=-\n");
    ExpectDotParses(graph.cfg);
}

// The target 0x10 lies inside the block that began at 0x08, so that block is cut there. The first
// half falls through to 0x10, and the second keeps the P3 condition with both edges.
TEST(ControlFlow, BackwardBranchIntoBlockSplitsIt) {
    CodeBuilder code;
    code.Add(Nop());                // 0x08
    const u32 loop{code.Add(Nop())}; // 0x10
    code.Add(Nop());                // 0x18
    const u32 bra{code.Add(0)};     // 0x28
    code.Patch(bra, RelativeBranch(Opcode::BRA, bra, loop, Guard(3) | 15));
    code.Add(Exit()); // 0x30
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0010 Branch PT T=0010 F=-\n"
                                   "f0 0010..0028 Branch P3 T=0010 F=0030\n"
                                   "f0 0030..0038 Exit PT T=- F=-\n");
    ExpectDotParses(graph.cfg);
}

// SSY pushes the join address 0x38 and SYNC jumps to it. Both arms must see the token pushed
// before the branch, so the SYNC at 0x18 and the one at 0x30 each give an edge to 0038.
TEST(ControlFlow, StackTokensBecomeEdges) {
    CodeBuilder code;
    const u32 ssy{code.Add(0)};             // 0x08
    const u32 bra{code.Add(0)};             // 0x10 P0 BRA else
    code.Add(Plain(Opcode::SYNC));          // 0x18 then: SYNC
    const u32 other{code.Add(Nop())};       // 0x28 else
    code.Add(Plain(Opcode::SYNC));          // 0x30
    const u32 join{code.Add(Exit())};       // 0x38
    code.Patch(ssy, RelativeBranch(Opcode::SSY, ssy, join));
    code.Patch(bra, RelativeBranch(Opcode::BRA, bra, other, Guard(0) | 15));
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0010 Branch P0 T=0028 F=0018\n"
                                   "f0 0018..0018 Branch PT T=0038 F=-\n"
                                   "f0 0028..0030 Branch PT T=0038 F=-\n"
                                   "f0 0038..0048 Exit PT T=- F=-\n");
    ExpectDotParses(graph.cfg);
}

// Two calls to 0x28 must yield one function, so both print call=1 and f1 is listed once. Each CAL
// ends its block and names the next instruction as the place to return to.
TEST(ControlFlow, CallsOfOneTargetShareAFunction) {
    CodeBuilder code;
    const u32 cal1{code.Add(0)}; // 0x08
    const u32 cal2{code.Add(0)}; // 0x10
    code.Add(Exit());            // 0x18
    const u32 callee{code.Add(Nop())}; // 0x28
    code.Add(Plain(Opcode::RET));      // 0x30
    code.Patch(cal1, RelativeBranch(Opcode::CAL, cal1, callee));
    code.Patch(cal2, RelativeBranch(Opcode::CAL, cal2, callee));
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0008 Call PT T=- F=- call=1 ret=0010\n"
                                   "f0 0010..0010 Call PT T=- F=- call=1 ret=0018\n"
                                   "f0 0018..0028 Exit PT T=- F=-\n"
                                   "f1 0028..0030 Return PT T=- F=-\n");
    EXPECT_NE(graph.cfg.Dot().find("label = \"Function 0028\""), std::string::npos);
    ExpectDotParses(graph.cfg);
}

// LDC R1 <- c[3][R2 + 0x40], SHL R2 <- R3 << 2, IMNMX R3 <- min(R4, n - 1), BRX R1.
void AddJumpTable(CodeBuilder& code, u32 entries, u64 brx_guard = UNCONDITIONAL) {
    // The clamp is what bounds the table: with 4 entries the immediate is 3, so the highest index
    // is known without running the program.
    code.Add(Encode(Opcode::IMNMX_imm, AlwaysGuard() | Field(3, 0, 8) | Field(4, 8, 8) |
                                           Field(entries - 1, 20, 19)));
    // Table entries are 32-bit words, so the index is scaled by 4: index 3 loads from 0x40 + 12 =
    // 0x4c.
    code.Add(Encode(Opcode::SHL_imm,
                    AlwaysGuard() | Field(2, 0, 8) | Field(3, 8, 8) | Field(2, 20, 19)));
    code.Add(Encode(Opcode::LDC, AlwaysGuard() | Field(1, 0, 8) | Field(2, 8, 8) |
                                     Field(0x40, 20, 16) | Field(3, 36, 5) | Field(4, 48, 3)));
    code.Add(Encode(Opcode::BRX, brx_guard | Field(1, 8, 8)));
}

TEST(ControlFlow, IndirectBranchTargetsAreSortedAndDistinct) {
    CodeBuilder code;
    AddJumpTable(code, 4); // BRX at 0x28
    code.Add(Exit());      // 0x30
    code.Add(Exit());      // 0x38
    code.Add(Exit());      // 0x48
    // The table must be in the constant buffer before the CFG constructor reads it, and Graph
    // would build too early for that.
    MockEnvironment env{code.Words()};
    // Targets are BRX + 8 + value: 0x48, 0x30, 0x48, 0x38.
    for (const auto& [index, value] : {std::pair{0U, 0x18U}, {1U, 0U}, {2U, 0x18U}, {3U, 8U}}) {
        env.SetCbuf(3, 0x40 + index * 4, value);
    }
    Shader::ObjectPool<Block> pool{16};
    const CFG cfg{env, pool, Location{0}};
    // Entries 0 and 2 both hold 0x18 and lead to 0x28 + 8 + 0x18 = 0x48, which must be listed
    // once.
    EXPECT_EQ(Describe(cfg),
              "f0 0008..0030 Indirect PT T=- F=- [48:0030] [56:0038] [72:0048]\n"
              "f0 0030..0038 Exit PT T=- F=-\n"
              "f0 0038..0048 Exit PT T=- F=-\n"
              "f0 0048..0050 Exit PT T=- F=-\n");
    const Block& brx_block{*cfg.Functions()[0].blocks.begin()};
    EXPECT_EQ(brx_block.branch_reg, Shader::IR::Reg{1});
    EXPECT_EQ(brx_block.branch_offset, 0x28 + 8);
    ExpectDotParses(cfg);
}

// With the dispatcher on, an EXIT becomes a branch to one shared final block, and its guard
// becomes the condition: P0 at 0x08 leads to 0028, otherwise to 0010. The final block covers no
// code, so it begins and ends at 0028.
TEST(ControlFlow, DispatcherCollectsExitsOfTheMainFunction) {
    CodeBuilder code;
    code.Add(Exit((0ULL << 16) | 15)); // 0x08 P0 EXIT
    code.Add(Nop());                   // 0x10
    code.Add(Exit());                  // 0x18
    Graph graph{code, 0, true};
    // The dispatcher sits one instruction after the last block (0x20 is a
    // scheduling word).
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0008 Branch P0 T=0028 F=0010\n"
                                   "f0 0010..0018 Branch PT T=0028 F=-\n"
                                   "f0 0028..0028 Exit PT T=- F=-\n");
    ExpectDotParses(graph.cfg);
}

// The pending token turns the EXIT at 0x10 into a branch to 0x18. No token is left there, so the
// second EXIT really ends the program.
TEST(ControlFlow, ExitWithPexitTokenContinuesAtTheTarget) {
    CodeBuilder code;
    const u32 pexit{code.Add(0)}; // 0x08
    code.Add(Exit());             // 0x10
    const u32 target{code.Add(Exit())}; // 0x18
    code.Patch(pexit, RelativeBranch(Opcode::PEXIT, pexit, target));
    Graph graph{code};
    EXPECT_EQ(Describe(graph.cfg), "f0 0008..0010 Branch PT T=0018 F=-\n"
                                   "f0 0018..0028 Exit PT T=- F=-\n");
}

// Every failure of the analysis, with its message.
TEST(ControlFlow, FailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::vector<u64> (*build)();
        bool dispatcher;
        const char* message;
    };
    static const Case cases[]{
        {"branch target not aligned",
         [] {
             CodeBuilder code;
             // Offsets count from the word after the branch: 8 + 8 - 4 = 12.
             code.Add(Encode(Opcode::BRA, UNCONDITIONAL | Field(static_cast<u64>(-4), 20, 24)));
             return code.Words();
         },
         false, "initial_offset=12 is not a multiple of 8"},
        {"SSY target not aligned",
         [] {
             CodeBuilder code;
             // 8 + 8 + 4 = 20. No SYNC follows, so the target has to be checked when it is pushed.
             code.Add(Encode(Opcode::SSY, UNCONDITIONAL | Field(4, 20, 24)));
             return code.Words();
         },
         false, "initial_offset=20 is not a multiple of 8"},
        {"SYNC without SSY",
         [] {
             CodeBuilder code;
             code.Add(Plain(Opcode::SYNC));
             return code.Words();
         },
         false, "Token could not be found"},
        {"branch with constant buffer",
         [] {
             CodeBuilder code;
             code.Add(Encode(Opcode::BRA, UNCONDITIONAL | (1 << 5)));
             return code.Words();
         },
         false, "Branch with constant buffer offset is not implemented"},
        {"PRET",
         [] {
             CodeBuilder code;
             code.Add(Plain(Opcode::PRET));
             return code.Words();
         },
         false, "PRET flow analysis is not implemented"},
        {"exit in a callee with dispatcher",
         [] {
             CodeBuilder code;
             // The callee at 0x28 is the last EXIT, beyond the scheduling word at 0x20. The EXIT
             // at 0x10 belongs to the main function and is not the one refused.
             code.Add(RelativeBranch(Opcode::CAL, 8, 0x28));
             code.Add(Exit());
             code.Add(Nop());
             code.Add(Exit());
             return code.Words();
         },
         true, "Dispatch EXIT on external function is not implemented"},
        {"conditional exit with PEXIT",
         [] {
             CodeBuilder code;
             // Without the guard on the first EXIT this is the program
             // ExitWithPexitTokenContinuesAtTheTarget accepts, so P1 is what gets refused.
             code.Add(RelativeBranch(Opcode::PEXIT, 8, 0x18));
             code.Add(Exit(Guard(1) | 15));
             code.Add(Exit());
             return code.Words();
         },
         false, "Conditional EXIT with PEXIT token is not implemented"},
        {"untracked indirect branch",
         [] {
             CodeBuilder code;
             // BRX jumps through R1, but no load comes before it from which a table could be
             // traced.
             code.Add(Encode(Opcode::BRX, UNCONDITIONAL | Field(1, 8, 8)));
             return code.Words();
         },
         false, "Failed to track indirect branch is not implemented"},
        {"conditional indirect branch",
         [] {
             CodeBuilder code;
             AddJumpTable(code, 2, Guard(0) | 15);
             return code.Words();
         },
         false, "Conditional indirect branch is not implemented"},
        {"jump table too large",
         [] {
             CodeBuilder code;
             // 524288 - 1 = 0x7ffff fills the 19-bit immediate of the clamp, so this is the
             // largest table the helper can encode.
             AddJumpTable(code, 524288);
             return code.Words();
         },
         false, "Indirect branch table with 524288 entries is not implemented"},
    };
    for (const Case& c : cases) {
        MockEnvironment env{c.build()};
        Shader::ObjectPool<Block> pool{16};
        try {
            const CFG cfg{env, pool, Location{0}, c.dispatcher};
            // Records the miss and lets the loop go on to the next case. An exception that is not
            // a Shader::Exception leaves the loop and fails the whole test.
            ADD_FAILURE() << c.name << ": built\n" << Describe(cfg);
        } catch (const Shader::Exception& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

// Calls the tracker directly on the NOP at 0x08, since building a graph of this program gives no
// indirect branch to track.
TEST(ControlFlow, TrackingRefusesOtherOpcodes) {
    CodeBuilder code;
    code.Add(Nop());
    MockEnvironment env{code.Words()};
    try {
        (void)TrackIndirectBranchTable(env, Location{8}, Location{8});
        FAIL() << "tracked a NOP";
    } catch (const Shader::LogicError& error) {
        EXPECT_STREQ(error.what(), "Tracked instruction is not BRX or JMX");
    }
}

// A program without EXIT over an environment that returns NOPs forever.
TEST(ControlFlow, WalkWithoutExitIsBounded) {
    MockEnvironment env;
    // With no words supplied, the walk meets nothing that ends a block. The limit of 1048576
    // (2^20) instructions is what stops it, by throwing.
    env.fill = Nop();
    Shader::ObjectPool<Block> pool{16};
    try {
        const CFG cfg{env, pool, Location{0}};
        FAIL() << "built an endless program";
    } catch (const Shader::InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Control flow analysis exceeded 1048576 instructions");
    }
}

} // namespace
