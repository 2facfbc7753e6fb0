// Structured control flow over hand-encoded programs: the syntax lists of
// the edge cases, walks of the structured program against walks of the
// graph for every predicate assignment, demote combination and the limits
// on inlined calls.
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/maxwell/structured_control_flow.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "structured_support.h"
#include "translate_hooks.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
namespace IR = Shader::IR;

// Owns everything a built syntax list points into. The list refers to blocks in the pools, so it
// may be used only while this object lives; a temporary is enough when the list is dumped in the
// same expression.
struct Structured {
    explicit Structured(const CodeBuilder& code, Shader::HostTranslateInfo host = {})
        : env{code.Words()} {
        // Runs in the constructor body, when the environment and the pools are ready. The graph
        // must come first, because the list is built from it.
        cfg = std::make_unique<Flow::CFG>(env, flow_pool, Location{0});
        list = BuildASL(inst_pool, block_pool, env, *cfg, host);
    }

    MockEnvironment env;
    Shader::ObjectPool<Flow::Block> flow_pool{64};
    Shader::ObjectPool<IR::Inst> inst_pool{256};
    Shader::ObjectPool<IR::Block> block_pool{64};
    std::unique_ptr<Flow::CFG> cfg;
    IR::AbstractSyntaxList list;
};

// Markers only: the shapes are about control flow, not instructions.
class StructuredControlFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks are global, so they are set before each test and reset afterwards; otherwise
        // markers would leak into tests that translate without them. The walking helpers below
        // need this setup, since a program without markers gives an empty path.
        TranslateHooks() = {.mode = TranslateMode::MarkersOnly, .markers = true};
    }
    void TearDown() override {
        TranslateHooks() = {};
    }
};

// Turns the outcome into text, so a test can compare success and failure alike. Only exceptions of
// the shader compiler are caught; others, such as the logic errors of the walkers, reach the test
// framework.
template <typename Function>
std::string MessageOf(Function&& function) {
    try {
        function();
    } catch (const Shader::Exception& error) {
        return error.what();
    }
    return "no exception";
}

// One program and the exact dump of its syntax list. The dump numbers blocks by first mention, so
// a change in block order changes the numbers as well.
struct GoldenCase {
    const char* name;
    std::function<void(CodeBuilder&)> assemble;
    const char* expected;
};

TEST_F(StructuredControlFlow, EdgeCaseSyntaxLists) {
    const std::vector<GoldenCase> cases{
        {"straight line", [](CodeBuilder& code) {
             // The first instruction is at 8, because each group of three instructions follows an
             // 8-byte control word. Offsets therefore run 8, 10, 18, 28, 30, 38, 48 in
             // hexadecimal.
             code.Add(Nop());
             code.Add(Plain(Opcode::EXIT));
         },
         "B0: Prologue SetGotoVariable(0) SetGotoVariable(0) code@8\n"
         "B1: Epilogue\n"
         "Return\n"},
        {"conditional forward branch", [](CodeBuilder& code) {
             // A forward target is not known yet, so an empty word holds the place and is patched
             // once the target has been added. The branch skips the NOP when P0 is set, so the
             // list wraps the NOP in an If on the negated predicate.
             const u32 bra{code.Add(0)};
             code.Add(Nop());
             const u32 skip{code.Add(Plain(Opcode::EXIT))};
             code.Patch(bra, RelativeBranch(Opcode::BRA, bra, skip, Guard(0) | 15));
         },
         "B0: Prologue SetGotoVariable(2) SetGotoVariable(1) SetGotoVariable(0) "
         "SetGotoVariable(0) GetPred(P0) LogicalNot ConditionRef\n"
         "If B1 B2\n"
         "B1: SetGotoVariable(1) code@10\n"
         "EndIf B2\n"
         "B2: SetGotoVariable(2) code@18\n"
         "B3: Epilogue\n"
         "Return\n"},
        {"backward branch to itself", [](CodeBuilder& code) {
             // The branch has no condition, so nothing after the loop can run and the list ends in
             // Unreachable instead of Return.
             code.Add(Nop());
             const u32 bra{code.Add(0)};
             code.Patch(bra, RelativeBranch(Opcode::BRA, bra, 8));
         },
         "B0: Prologue SetGotoVariable(0)\n"
         "B1:\n"
         "Loop B2 B3 B4\n"
         "B2: SetGotoVariable(0) code@8 SetGotoVariable(0)\n"
         "B3: GetGotoVariable(0) ConditionRef\n"
         "Repeat B1 B4\n"
         "B4:\n"
         "Unreachable\n"},
        {"goto out of a loop", [](CodeBuilder& code) {
             // The branch out passes over the code at 28, which the fall-through of the loop still
             // has to run. It becomes a Break plus a goto variable: variable 3 records that the
             // jump was taken, and an If on its negation skips 28.
             code.Add(Nop());                               // 0x08 loop head
             const u32 out{code.Add(0)};                    // 0x10 @P0 BRA exit
             const u32 back{code.Add(0)};                   // 0x18 @P1 BRA 0x08
             code.Add(Nop());                               // 0x28
             const u32 exit{code.Add(Plain(Opcode::EXIT))}; // 0x30
             code.Patch(out, RelativeBranch(Opcode::BRA, out, exit, Guard(0) | 15));
             code.Patch(back, RelativeBranch(Opcode::BRA, back, 8, Guard(1) | 15));
         },
         "B0: Prologue SetGotoVariable(3) SetGotoVariable(2) SetGotoVariable(1) SetGotoVariable(0)\n"
         "B1:\n"
         "Loop B2 B3 B4\n"
         "B2: SetGotoVariable(0) code@8 GetPred(P0) SetGotoVariable(3) GetGotoVariable(3) ConditionRef\n"
         "Break B4 B5\n"
         "B5: SetGotoVariable(1) GetPred(P1) SetGotoVariable(0)\n"
         "B3: GetGotoVariable(0) ConditionRef\n"
         "Repeat B1 B4\n"
         "B4: GetGotoVariable(3) LogicalNot ConditionRef\n"
         "If B6 B7\n"
         "B6: SetGotoVariable(2) code@28\n"
         "EndIf B7\n"
         "B7: SetGotoVariable(3) code@30\n"
         "B8: Epilogue\n"
         "Return\n"},
        {"fallthrough keeps one block", [](CodeBuilder& code) {
             // Both outcomes of the branch at 10 continue at 18, so there is nothing to structure:
             // the ranges 8 and 18 share block B0 and no If appears.
             code.Add(Nop());
             const u32 bra{code.Add(0)};
             const u32 next{code.Add(Plain(Opcode::EXIT))};
             code.Patch(bra, RelativeBranch(Opcode::BRA, bra, next, Guard(0) | 15));
         },
         "B0: Prologue SetGotoVariable(1) SetGotoVariable(0) SetGotoVariable(0) code@8 SetGotoVariable(1) code@18\n"
         "B1: Epilogue\n"
         "Return\n"},
        {"kill at the end of its parent", [](CodeBuilder& code) {
             // The demote is the last statement of its If. An empty block B3 follows it, and
             // control then joins the EXIT range at 10, so a killed invocation still reaches the
             // Return.
             code.Add(Guarded(Opcode::KIL, 0));
             code.Add(Plain(Opcode::EXIT));
         },
         "B0: Prologue SetGotoVariable(2) SetGotoVariable(1) SetGotoVariable(0) SetGotoVariable(0) GetPred(P0) SetGotoVariable(1) LogicalNot GetGotoVariable(1) LogicalOr ConditionRef\n"
         "If B1 B2\n"
         "B1: SetGotoVariable(1) code@8 DemoteToHelperInvocation\n"
         "B3:\n"
         "EndIf B2\n"
         "B2: SetGotoVariable(2) code@10\n"
         "B4: Epilogue\n"
         "Return\n"},
    };
    for (const GoldenCase& c : cases) {
        CodeBuilder code;
        c.assemble(code);
        Structured structured{code};
        EXPECT_EQ(DumpSyntax(structured.list), c.expected) << c.name;
    }
}

} // namespace

namespace {
struct Program {
    CodeBuilder code;
    // Constant-buffer words: buffer, byte offset, value.
    std::vector<std::array<u32, 3>> cbufs;
};

// The same translation seen twice, so a mismatch shows whether structuring or the later passes
// lost the path: if the first walk agrees with the graph and the second does not, the fault lies
// after structuring.
struct WalkPair {
    Walk before_ssa;
    Walk after_ssa;
};

// Loops that the predicates never leave are cut after 64 recorded ranges in both kinds of walk.
constexpr size_t WALK_LIMIT{64};
// R1 is the register the BRX jumps through and R4 is the index the table sequence starts from.
constexpr std::array<u32, 2> WRITTEN_REGS{1, 4};

// The machine state a run starts from, written at the start of the entry
// block, so the program reads it the same way before and after SSA.
void WriteInitialState(IR::Program& program, const std::array<bool, 7>& preds,
                       const std::array<u32, 256>& regs) {
    IR::Block& entry{*program.blocks.front()};
    // Inserts after the first instruction of the entry block, the Prologue, so the block must not
    // be empty. The writes keep their order and stand before any read of the program.
    IR::IREmitter ir{entry, std::next(entry.begin())};
    for (u32 pred = 0; pred < 7; ++pred) {
        ir.SetPred(static_cast<IR::Pred>(pred), ir.Imm1(preds[pred]));
    }
    for (const u32 reg : WRITTEN_REGS) {
        ir.SetReg(IR::Reg{reg}, ir.Imm32(regs[reg]));
    }
}

// Translates through the driver (verification on), walking the program in
// the interpreter just before the SSA rewrite and once translation is done.
WalkPair WalkStructured(const Program& source, const std::array<bool, 7>& preds,
                        const std::array<u32, 256>& regs) {
    MockEnvironment env{source.code.Words()};
    for (const auto& [index, offset, value] : source.cbufs) {
        env.SetCbuf(index, offset, value);
    }
    Shader::ObjectPool<Flow::Block> flow_pool{64};
    Shader::ObjectPool<IR::Inst> inst_pool{1024};
    Shader::ObjectPool<IR::Block> block_pool{64};
    Flow::CFG cfg{env, flow_pool, Location{0}};
    WalkPair walks;
    TranslationPasses passes{DefaultTranslationPasses()};
    // These two replaced passes serve as hooks at fixed points of the driver. The state has to be
    // written in the earlier one, or the first walk would run without it. Both lambdas capture by
    // reference, which works because the driver runs before this function returns.
    passes.lower_fp64_to_fp32 = [&](IR::Program& program) {
        WriteInitialState(program, preds, regs);
    };
    passes.conditional_barrier = [&](IR::Program& program) {
        Shader::Test::Interpreter interpreter{program};
        walks.before_ssa = WalkInterpreter(interpreter, WALK_LIMIT);
    };
    // The marker stores use 64-bit addresses, so the host must support 64-bit integers.
    const Shader::HostTranslateInfo host{.support_float16 = true, .support_int64 = true};
    const Shader::TranslationSettings settings{.debug = true};
    const IR::Program program{
        TranslateProgram(inst_pool, block_pool, env, cfg, host, settings, passes)};
    // A new interpreter starts with an empty event log, so markers from the first walk don't count
    // twice.
    Shader::Test::Interpreter interpreter{program};
    walks.after_ssa = WalkInterpreter(interpreter, WALK_LIMIT);
    return walks;
}

Walk WalkGraph(const Program& source, const std::array<bool, 7>& preds,
               const std::array<u32, 256>& regs) {
    // Builds its own environment and graph from the same words, so this walk shares no state with
    // the translation it is compared with. The table words are set before the graph is built,
    // since the targets of a BRX come from them.
    MockEnvironment env{source.code.Words()};
    for (const auto& [index, offset, value] : source.cbufs) {
        env.SetCbuf(index, offset, value);
    }
    Shader::ObjectPool<Flow::Block> flow_pool{64};
    const Flow::CFG cfg{env, flow_pool, Location{0}};
    return WalkCfg(cfg, preds, regs, WALK_LIMIT);
}

std::string Describe(const Walk& walk) {
    // Gives text such as "10 30 exit" or "8 10 exit demoted", which a failed comparison can print
    // as it is.
    std::string text;
    for (const u32 offset : walk.code) {
        text += fmt::format("{:x} ", offset);
    }
    text += walk.end == WalkEnd::Exit ? "exit" : walk.end == WalkEnd::Unreachable ? "unreachable"
                                                                                   : "...";
    return text + (walk.demoted ? " demoted" : "");
}

// A walk cut at a step limit is compared on the part both walks have.
std::string Comparable(Walk walk, const Walk& other) {
    if (walk.end == WalkEnd::Limit || other.end == WalkEnd::Limit) {
        // Cuts to the shorter path: if one walk has 64 ranges and the other 40, the first 40 are
        // compared. The end and the demotion are levelled too, because a kill or an exit may lie
        // beyond the cut. The walk is a copy, so the caller's stays whole.
        walk.code.resize(std::min(walk.code.size(), other.code.size()));
        walk.end = WalkEnd::Limit;
        walk.demoted = false;
    }
    return Describe(walk);
}

// Every predicate assignment of P0..P(n-1) (the others false), with each
// register set.
void ExpectSameWalks(const std::string& name, const Program& program, u32 num_preds,
                     const std::vector<std::array<u32, 256>>& register_sets) {
    // Mask 5 sets P0 and P2. There are 2^num_preds masks, and num_preds can be at most 7, the size
    // of the array; with three predicates and one register set the program is translated eight
    // times.
    for (u32 mask = 0; mask < (1U << num_preds); ++mask) {
        std::array<bool, 7> preds{};
        for (u32 pred = 0; pred < num_preds; ++pred) {
            preds[pred] = ((mask >> pred) & 1) != 0;
        }
        for (const std::array<u32, 256>& regs : register_sets) {
            const Walk graph{WalkGraph(program, preds, regs)};
            const WalkPair walks{WalkStructured(program, preds, regs)};
            // Comparable is called both ways round, so a cut in either walk shortens both sides.
            EXPECT_EQ(Comparable(walks.before_ssa, graph), Comparable(graph, walks.before_ssa))
                << name << " predicates " << mask << " R1 " << regs[1];
            EXPECT_EQ(Comparable(walks.after_ssa, graph), Comparable(graph, walks.after_ssa))
                << name << " after SSA, predicates " << mask << " R1 " << regs[1];
        }
    }
}

std::array<u32, 256> Registers(u32 r1) {
    std::array<u32, 256> regs{};
    regs[1] = r1;
    return regs;
}

// A shape to test and the states to run it in. num_preds must cover the predicates the code uses,
// or the higher ones are tested only as false. The default gives one run with R1 at 0; an empty
// r1_values would check nothing.
struct Shape {
    const char* name;
    u32 num_preds;
    std::function<Program()> assemble;
    std::vector<u32> r1_values{0};
};

std::vector<Shape> Corpus() {
    return {
        {"if/else", 1,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             // With P0 set the path is 28 30, without it 10 30. The branches add no offsets of
             // their own, since a range that holds only a branch is empty.
             const u32 bra{c.Add(0)};       // 08 @P0 BRA else
             c.Add(Nop());                  // 10 then
             const u32 skip{c.Add(0)};      // 18 BRA join
             const u32 other{c.Add(Nop())}; // 28 else
             const u32 join{c.Add(Plain(Opcode::EXIT))};
             c.Patch(bra, RelativeBranch(Opcode::BRA, bra, other, Guard(0) | 15));
             c.Patch(skip, RelativeBranch(Opcode::BRA, skip, join));
             return p;
         }},
        {"nested SSY/SYNC", 2,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             // SYNC jumps to the target of the innermost open SSY. The two inner arms meet at
             // inner_join, whose own SYNC then goes to join. When P0 takes the outer branch the
             // inner SSY has not run, so the SYNC after other goes straight to join.
             const u32 ssy{c.Add(0)};
             const u32 bra{c.Add(0)};
             const u32 inner_ssy{c.Add(0)};
             const u32 inner_bra{c.Add(0)};
             c.Add(Nop());
             c.Add(Plain(Opcode::SYNC));
             const u32 inner_else{c.Add(Nop())};
             c.Add(Plain(Opcode::SYNC));
             const u32 inner_join{c.Add(Nop())};
             c.Add(Plain(Opcode::SYNC));
             const u32 other{c.Add(Nop())};
             c.Add(Plain(Opcode::SYNC));
             const u32 join{c.Add(Plain(Opcode::EXIT))};
             c.Patch(ssy, RelativeBranch(Opcode::SSY, ssy, join));
             c.Patch(bra, RelativeBranch(Opcode::BRA, bra, other, Guard(0) | 15));
             c.Patch(inner_ssy, RelativeBranch(Opcode::SSY, inner_ssy, inner_join));
             c.Patch(inner_bra, RelativeBranch(Opcode::BRA, inner_bra, inner_else, Guard(1) | 15));
             return p;
         }},
        {"PBK/BRK loop", 2,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             // Predicates don't change during a run, so a loop either leaves on its first pass or
             // goes on until the limit. Here P0 breaks at once, P1 without P0 loops until the cut,
             // and neither leaves through the second BRK.
             const u32 pbk{c.Add(0)};
             const u32 loop{c.Add(Nop())};
             c.Add(Guarded(Opcode::BRK, 0));
             const u32 back{c.Add(0)};
             c.Add(Plain(Opcode::BRK));
             const u32 after{c.Add(Plain(Opcode::EXIT))};
             c.Patch(pbk, RelativeBranch(Opcode::PBK, pbk, after));
             c.Patch(back, RelativeBranch(Opcode::BRA, back, loop, Guard(1) | 15));
             return p;
         }},
        {"PCNT/CONT loop", 3,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             const u32 pbk{c.Add(0)};
             // PCNT names the place CONT jumps to, here the backward branch. With P0 set the CONT
             // skips the guarded BRK, so P0 and P2 together loop until the cut even when P1 is
             // set.
             const u32 pcnt{c.Add(0)};
             const u32 loop{c.Add(Nop())};
             c.Add(Guarded(Opcode::CONT, 0));
             c.Add(Guarded(Opcode::BRK, 1));
             const u32 cont{c.Add(0)};
             c.Add(Plain(Opcode::BRK));
             const u32 after{c.Add(Plain(Opcode::EXIT))};
             c.Patch(pbk, RelativeBranch(Opcode::PBK, pbk, after));
             c.Patch(pcnt, RelativeBranch(Opcode::PCNT, pcnt, cont));
             c.Patch(cont, RelativeBranch(Opcode::BRA, cont, loop, Guard(2) | 15));
             return p;
         }},
        {"nested backward loops", 2,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             // Two loop heads follow each other and the inner loop ends inside the outer one. P0
             // keeps the walk in the inner loop; P1 without P0 repeats both.
             const u32 outer{c.Add(Nop())};
             const u32 inner{c.Add(Nop())};
             const u32 inner_back{c.Add(0)};
             const u32 outer_back{c.Add(0)};
             c.Add(Plain(Opcode::EXIT));
             c.Patch(inner_back, RelativeBranch(Opcode::BRA, inner_back, inner, Guard(0) | 15));
             c.Patch(outer_back, RelativeBranch(Opcode::BRA, outer_back, outer, Guard(1) | 15));
             return p;
         }},
        {"BRX table", 1,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             // The guarded NOP puts a predicate in front of the jump, so the table is reached
             // along two paths.
             c.Add(GuardedNop(0));
             const u32 brx{AddJumpTable(c, 3)};
             const u32 first{c.Add(Nop())};
             c.Add(Plain(Opcode::EXIT));
             const u32 second{c.Add(Plain(Opcode::EXIT))};
             const u32 third{c.Add(GuardedNop(0))};
             c.Add(Plain(Opcode::EXIT));
             // A table word is relative to the instruction after the BRX. The BRX is at 30 and
             // second at 50, so entry 0 holds 50 - 30 - 8 = 18 in hexadecimal. The entries are not
             // in address order, so a mix-up of index and target would show.
             for (const auto& [index, target] :
                  {std::pair{0U, second}, {1U, first}, {2U, third}}) {
                 p.cbufs.push_back({3, 0x40 + index * 4, target - brx - 8});
             }
             return p;
         },
         {0, 8, 0x18, 0x28, 0x1000}},
        {"shared CAL with a conditional return", 1,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             // Two call sites share one callee, and each inlined copy must return to its own
             // caller. With P0 set the path is 28 28 18, without it 28 38 28 38 18.
             const u32 cal1{c.Add(0)};
             const u32 cal2{c.Add(0)};
             c.Add(Plain(Opcode::EXIT));
             const u32 callee{c.Add(Nop())};
             c.Add(Guarded(Opcode::RET, 0));
             c.Add(Nop());
             c.Add(Plain(Opcode::RET));
             c.Patch(cal1, RelativeBranch(Opcode::CAL, cal1, callee));
             c.Patch(cal2, RelativeBranch(Opcode::CAL, cal2, callee));
             return p;
         }},
        {"guarded KIL and EXIT", 3,
         [] {
             Program p;
             CodeBuilder& c{p.code};
             // A killed invocation runs on, so P0 changes the demoted flag but not which exit is
             // reached. P1 then decides between leaving early and going on to the guarded NOP.
             c.Add(Guarded(Opcode::KIL, 0));
             c.Add(Guarded(Opcode::EXIT, 1));
             c.Add(GuardedNop(2, true));
             c.Add(Plain(Opcode::EXIT));
             return p;
         }},
    };
}

TEST_F(StructuredControlFlow, CorpusWalksMatchTheGraph) {
    for (const Shape& shape : Corpus()) {
        std::vector<std::array<u32, 256>> register_sets;
        // Each shape is walked for each of its R1 values combined with each predicate mask: the
        // BRX table, with five values and one predicate, makes ten pairs of runs.
        for (const u32 r1 : shape.r1_values) {
            register_sets.push_back(Registers(r1));
        }
        ExpectSameWalks(shape.name, shape.assemble(), shape.num_preds, register_sets);
    }
}

// The same shapes through the real block translator: every translated
// program passes the verification pass (the driver runs it with debug on).
TEST_F(StructuredControlFlow, TranslatedCorpusPassesVerification) {
    // Replaces the hooks the fixture has just set; TearDown resets them. Without markers there is
    // no path to compare, so this test checks only that translation and verification throw
    // nothing.
    TranslateHooks() = {.mode = TranslateMode::Real, .markers = false};
    for (const Shape& shape : Corpus()) {
        if (std::string_view{shape.name} == "BRX table") {
            continue; // its table loads are not translated yet
        }
        const Program source{shape.assemble()};
        MockEnvironment env{source.code.Words()};
        Shader::ObjectPool<Flow::Block> flow_pool{64};
        Shader::ObjectPool<IR::Inst> inst_pool{1024};
        Shader::ObjectPool<IR::Block> block_pool{64};
        Flow::CFG cfg{env, flow_pool, Location{0}};
        EXPECT_EQ(MessageOf([&] {
                      static_cast<void>(TranslateProgram(inst_pool, block_pool, env, cfg, {},
                                                         {.debug = true},
                                                         DefaultTranslationPasses()));
                  }),
                  "no exception")
            << shape.name;
    }
}

// Random branchy programs over three predicates: forward and backward
// branches, guarded instructions, kills and exits.
Program RandomProgram(std::mt19937& rng, u32 slots) {
    Program p;
    CodeBuilder& c{p.code};
    std::vector<u32> offsets;
    // Branch targets are slot numbers, because a target may be a later slot whose offset doesn't
    // exist yet. They are turned into offsets after the last slot has been added.
    std::vector<std::pair<u32, u32>> branches; // offset, target slot
    for (u32 slot = 0; slot + 1 < slots; ++slot) {
        const u32 pred{static_cast<u32>(rng() % 3)};
        const bool negated{rng() % 2 == 0};
        // Of the eight outcomes three are branches, two are plain NOPs and one each is a guarded
        // NOP, a kill or an exit. The weight on branches makes crossing jumps and loops common
        // even in short programs.
        switch (rng() % 8) {
        case 0:
        case 1:
            offsets.push_back(c.Add(Nop()));
            break;
        case 2:
            offsets.push_back(c.Add(GuardedNop(pred, negated)));
            break;
        case 3:
        case 4:
        case 5:
            offsets.push_back(c.Add(0));
            branches.emplace_back(offsets.back(), static_cast<u32>(rng() % slots));
            break;
        case 6:
            offsets.push_back(c.Add(Guarded(Opcode::KIL, pred, negated)));
            break;
        default:
            offsets.push_back(c.Add(Guarded(Opcode::EXIT, pred, negated)));
            break;
        }
    }
    // The last slot is an unconditional EXIT, so falling through never runs past the code. It also
    // fills the final entry of offsets, which makes each target below slots a valid index.
    offsets.push_back(c.Add(Plain(Opcode::EXIT)));
    for (const auto& [offset, target] : branches) {
        // About one branch in four is unconditional, which leaves some slots without a way in; the
        // others test one of the three predicates that ExpectSameWalks goes through.
        const u64 guard{rng() % 4 == 0 ? UNCONDITIONAL : Guard(rng() % 3, rng() % 2 == 0) | 15};
        c.Patch(offset, RelativeBranch(Opcode::BRA, offset, offsets[target], guard));
    }
    return p;
}

TEST_F(StructuredControlFlow, RandomProgramWalksMatchTheGraph) {
    // The seed is fixed, so repeated runs of one build see the same programs, and the number in a
    // failure message is enough to find the program again.
    std::mt19937 rng{20260101};
    size_t refused{0};
    constexpr int PROGRAMS{150};
    for (int i = 0; i < PROGRAMS; ++i) {
        const Program program{RandomProgram(rng, 4 + static_cast<u32>(rng() % 10))};
        try {
            ExpectSameWalks(fmt::format("random program {}", i), program, 3, {Registers(0)});
        } catch (const Shader::NotImplementedException& error) {
            // Translation may refuse a program that goes beyond its limits. That is counted and
            // recorded, not failed; other exceptions still fail the test.
            ++refused;
            RecordProperty(fmt::format("refused_{}", i), error.what());
        }
        // Stops at the first program that differs, since one mismatch can already report many
        // predicate masks.
        if (HasFailure()) {
            break;
        }
    }
    // Keeps the test from passing by refusing its input: of 150 programs at most 14 may be
    // refused.
    EXPECT_LT(refused, PROGRAMS / 10);
}
} // namespace

namespace {
TEST_F(StructuredControlFlow, DemotesCombineBeforeTheReturn) {
    CodeBuilder code;
    code.Add(Guarded(Opcode::KIL, 0));
    code.Add(Nop());
    code.Add(Guarded(Opcode::KIL, 1));
    code.Add(Plain(Opcode::EXIT));
    // The same code without the reorder option, for comparison. The temporary lives until the dump
    // has been copied into the string.
    const std::string separate{DumpSyntax(Structured{code}.list)};
    Structured combined{code, Shader::HostTranslateInfo{.needs_demote_reorder = true}};
    // Both demote ifs leave; one if on their or-ed conditions around the
    // first demote block stands before the return block.
    EXPECT_EQ(DumpSyntax(combined.list),
              "B0: Prologue SetGotoVariable(5) SetGotoVariable(4) SetGotoVariable(3) "
              "SetGotoVariable(2) SetGotoVariable(1) SetGotoVariable(0) SetGotoVariable(0) "
              "GetPred(P0) SetGotoVariable(1) LogicalNot GetGotoVariable(1) LogicalOr "
              "ConditionRef\n"
              "B1:\n"
              "B2: SetGotoVariable(2) code@10 SetGotoVariable(3) GetPred(P1) SetGotoVariable(4) "
              "LogicalNot GetGotoVariable(4) LogicalOr ConditionRef\n"
              "B3:\n"
              "B4: SetGotoVariable(5) code@28 LogicalOr LogicalOr\n"
              "If B5 B6\n"
              "B5: SetGotoVariable(1) code@8 DemoteToHelperInvocation\n"
              "EndIf B6\n"
              "B6: Epilogue\n"
              "Return\n");
    EXPECT_NE(separate, DumpSyntax(combined.list));
    // The invocation is demoted exactly when either kill's predicate holds.
    IR::Program program;
    // The interpreter needs only the syntax list here. The blocks still belong to combined, which
    // stays in scope for the whole loop.
    program.syntax_list = combined.list;
    for (u32 mask = 0; mask < 4; ++mask) {
        Shader::Test::Interpreter interpreter{program};
        // These blocks have not been through SSA and still read predicates from the machine state,
        // so the state can be set directly. Each mask gets a new interpreter, because demoted
        // stays set once a kill has run.
        interpreter.state.preds = {(mask & 1) != 0, (mask & 2) != 0};
        EXPECT_EQ(interpreter.Run(), Shader::Test::Outcome::Returned);
        EXPECT_EQ(interpreter.demoted, mask != 0) << mask;
    }
}

// A chain of calls where every function calls the next twice: 2^20 inlined
// copies unless the inlining is bounded.
CodeBuilder CallTree(u32 levels) {
    CodeBuilder code;
    std::vector<std::pair<u32, u32>> calls; // offset, callee level
    std::vector<u32> entries;
    // The entry function calls level 1, and the callee levels are stored with the call sites
    // because the functions follow later in the code. levels must be at least 1, or this call
    // would have no target.
    calls.emplace_back(code.Add(0), 1);
    code.Add(Plain(Opcode::EXIT));
    for (u32 level = 1; level <= levels; ++level) {
        entries.push_back(code.Add(Nop()));
        // The last level calls nothing, which ends the chain. The code grows by a few instructions
        // for each level while the inlined copies double: level n is reached 2^(n - 1) times.
        if (level < levels) {
            calls.emplace_back(code.Add(0), level + 1);
            calls.emplace_back(code.Add(0), level + 1);
        }
        code.Add(Plain(Opcode::RET));
    }
    for (const auto& [offset, callee] : calls) {
        code.Patch(offset, RelativeBranch(Opcode::CAL, offset, entries[callee - 1]));
    }
    return code;
}

TEST_F(StructuredControlFlow, InlinedCallsAreBounded) {
    CodeBuilder self;
    // The call is at 8 and targets 8, so the callee begins with the same call again. The mutual
    // case below does this across two functions, which a check for direct self-calls alone would
    // miss.
    const u32 cal{self.Add(0)};
    self.Add(Plain(Opcode::EXIT));
    self.Patch(cal, RelativeBranch(Opcode::CAL, cal, 8));

    CodeBuilder mutual;
    const u32 main_cal{mutual.Add(0)};
    mutual.Add(Plain(Opcode::EXIT));
    const u32 a{mutual.Add(0)};
    mutual.Add(Plain(Opcode::RET));
    const u32 b{mutual.Add(0)};
    mutual.Add(Plain(Opcode::RET));
    mutual.Patch(main_cal, RelativeBranch(Opcode::CAL, main_cal, a));
    mutual.Patch(a, RelativeBranch(Opcode::CAL, a, b));
    mutual.Patch(b, RelativeBranch(Opcode::CAL, b, a));

    const std::string depth_error{"Call depth above 32 (recursive CAL) is not implemented"};
    EXPECT_EQ(MessageOf([&] { Structured{self}; }), depth_error);
    EXPECT_EQ(MessageOf([&] { Structured{mutual}; }), depth_error);
    // Twenty levels stay under the call depth of 32, so this tree reaches the other limit, the
    // number of inlined blocks.
    EXPECT_EQ(MessageOf([&] { Structured{CallTree(20)}; }),
              "Inlining more than 65536 blocks is not implemented");
    // A return in the entry function has no call to return to.
    CodeBuilder entry_return;
    entry_return.Add(Plain(Opcode::RET));
    EXPECT_EQ(MessageOf([&] { Structured{entry_return}; }), "Return outside a called function");
    // A modest call tree is inlined at every call site.
    const std::string small{DumpSyntax(Structured{CallTree(3)}.list)};
    // Each marker prints one '@'. Three levels give 1 + 2 + 4 copies of the NOP range, and the
    // EXIT of the entry function adds the last one; ranges that hold only a CAL or a RET are empty
    // and add none.
    EXPECT_EQ(std::count(small.begin(), small.end(), '@'), 1 + 2 + 4 + 1) << small;
}
} // namespace
