// The SSA rewrite: its edge cases, random structured programs that give the
// same results in the interpreter before and after it, and a long block
// chain on a small stack.
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::Interpreter;
using Shader::Test::StructuredBuilder;

const IR::Reg R0{0};
const IR::Reg R1{1};
const IR::Reg R2{2};

// The instruction a rewritten read now stands for.
const IR::Inst* Resolved(const IR::Inst* read) {
    return IR::Value{const_cast<IR::Inst*>(read)}.InstRecursive();
}

std::vector<IR::Opcode> Opcodes(const IR::Block& block) {
    std::vector<IR::Opcode> opcodes;
    for (const IR::Inst& inst : block) {
        opcodes.push_back(inst.GetOpcode());
    }
    return opcodes;
}

TEST(SsaRewrite, ReadsWithoutDefinitionAreUndefined) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::Inst* const reg{ir.GetReg(R0).Inst()};
    const IR::Inst* const pred{ir.GetPred(IR::Pred::P3).Inst()};
    const IR::Inst* const zero{ir.GetZFlag().Inst()};
    const IR::Inst* const carry{ir.GetCFlag().Inst()};
    const IR::Inst* const goto_var{ir.GetGotoVariable(4).Inst()};
    const IR::Inst* const indirect{ir.GetIndirectBranchVariable().Inst()};
    const IR::Inst* const zero_reg{ir.GetReg(IR::RZ).Inst()};
    const IR::Value true_pred{ir.GetPred(IR::Pred::PT)};
    b.Return();
    Optimization::SsaRewritePass(b.Finish());

    EXPECT_EQ(Resolved(reg)->GetOpcode(), IR::Opcode::UndefU32);
    EXPECT_EQ(Resolved(indirect)->GetOpcode(), IR::Opcode::UndefU32);
    for (const IR::Inst* const read : {pred, zero, carry, goto_var}) {
        EXPECT_EQ(Resolved(read)->GetOpcode(), IR::Opcode::UndefU1);
    }
    EXPECT_EQ(zero_reg->GetOpcode(), IR::Opcode::GetRegister);
    EXPECT_TRUE(true_pred.IsImmediate());
    // Each undefined value goes in front of the first non-phi of the entry
    // block: the last read's (the indirect-branch variable) stands first.
    EXPECT_EQ(&b.program.blocks.front()->front(), Resolved(indirect));
}

TEST(SsaRewrite, WritesDefineInOrderAndZeroRegistersStay) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    ir.SetReg(R0, ir.Imm32(1U));
    ir.SetReg(R0, ir.Imm32(2U));
    ir.SetReg(IR::RZ, ir.Imm32(3U));
    ir.SetPred(IR::Pred::PT, ir.Imm1(false));
    const IR::Inst* const read{ir.GetReg(R0).Inst()};
    const IR::Inst* const zero_read{ir.GetReg(IR::RZ).Inst()};
    b.Return();
    Optimization::SsaRewritePass(b.Finish());
    EXPECT_EQ(read->GetOpcode(), IR::Opcode::Identity);
    EXPECT_EQ(IR::Value{const_cast<IR::Inst*>(read)}.Resolve(), IR::Value{2U});
    EXPECT_EQ(zero_read->GetOpcode(), IR::Opcode::GetRegister);
    // Writes stay in place.
    EXPECT_EQ(std::ranges::count(Opcodes(*b.program.blocks.front()), IR::Opcode::SetRegister), 3);
}

// R0 written before a loop and only read inside it: the header's phi keeps
// the value from before the loop and, from the back edge, a value that
// resolves to itself. R1 written in the body: two different operands.
TEST(SsaRewrite, LoopHeadersGetPhis) {
    StructuredBuilder b;
    {
        IR::IREmitter ir{b.Emit()};
        ir.SetReg(R0, ir.Imm32(7U));
        ir.SetReg(R1, ir.Imm32(0U));
    }
    const IR::Inst* read_r0{};
    b.Loop(
        [&] {
            IR::IREmitter ir{b.Emit()};
            read_r0 = ir.GetReg(R0).Inst();
            ir.SetReg(R1, ir.IAdd(ir.GetReg(R1), IR::U32{IR::Value{const_cast<IR::Inst*>(read_r0)}}));
        },
        [](IR::IREmitter& ir) { return ir.ILessThan(ir.GetReg(R1), ir.Imm32(30U), false); });
    b.Emit().SetReg(R2, b.Emit().GetReg(R1));
    b.Return();
    IR::Program& program{b.Finish()};
    Interpreter before{program};
    before.Run();
    Optimization::SsaRewritePass(program);

    IR::Block* const header{program.blocks[1]};
    std::vector<const IR::Inst*> phis;
    for (const IR::Inst& inst : *header) {
        if (inst.GetOpcode() == IR::Opcode::Phi) {
            phis.push_back(&inst);
        }
    }
    ASSERT_EQ(phis.size(), 2U);
    const IR::Inst* const r0_phi{Resolved(read_r0)};
    ASSERT_EQ(r0_phi->GetOpcode(), IR::Opcode::Phi);
    EXPECT_EQ(r0_phi->NumArgs(), 2U);
    EXPECT_EQ(r0_phi->Arg(0).Resolve(), IR::Value{7U});
    EXPECT_EQ(r0_phi->Arg(1).InstRecursive(), r0_phi);
    for (const IR::Inst* const phi : phis) {
        // Operands in block order: the entry before the continue block.
        EXPECT_LT(phi->PhiBlock(0)->GetOrder(), phi->PhiBlock(1)->GetOrder());
        EXPECT_EQ(phi->Type(), IR::Type::U32);
    }
    Interpreter after{program};
    after.Run();
    EXPECT_EQ(after.state.regs[2], 35U);
    EXPECT_EQ(after.state, before.state);
}

// Swapping two registers in a loop gives header phis that read each other:
// their values must be taken together on each entry.
TEST(SsaRewrite, SwapLoopKeepsItsResult) {
    StructuredBuilder b;
    {
        IR::IREmitter ir{b.Emit()};
        ir.SetReg(R0, ir.Imm32(10U));
        ir.SetReg(R1, ir.Imm32(20U));
        ir.SetReg(R2, ir.Imm32(3U));
    }
    b.Loop(
        [&] {
            IR::IREmitter ir{b.Emit()};
            const IR::U32 old_r0{ir.GetReg(R0)};
            ir.SetReg(R0, ir.GetReg(R1));
            ir.SetReg(R1, old_r0);
            ir.SetReg(R2, ir.ISub(ir.GetReg(R2), ir.Imm32(1U)));
        },
        [](IR::IREmitter& ir) { return ir.INotEqual(ir.GetReg(R2), ir.Imm32(0U)); });
    b.Return();
    IR::Program& program{b.Finish()};
    Optimization::SsaRewritePass(program);
    Interpreter after{program};
    after.Run();
    EXPECT_EQ(after.state.regs[0], 20U);
    EXPECT_EQ(after.state.regs[1], 10U);
}

// A read in a block being visited (not yet sealed) makes an incomplete phi
// even with a single predecessor; sealing finds it trivial, so a chain of
// single-predecessor blocks keeps no phi and reads the value written before.
TEST(SsaRewrite, SealedSinglePredecessorChainsMakeNoPhis) {
    StructuredBuilder b;
    b.Emit().SetReg(R0, b.Emit().Imm32(5U));
    const IR::Inst* first{};
    const IR::Inst* second{};
    b.If([](IR::IREmitter& ir) { return ir.GetPred(IR::Pred::P0); },
         [&] {
             first = b.Emit().GetReg(R0).Inst();
             second = b.Emit().GetReg(R0).Inst();
         });
    b.Return();
    IR::Program& program{b.Finish()};
    Optimization::SsaRewritePass(program);
    for (const IR::Block* const block : program.blocks) {
        EXPECT_EQ(std::ranges::count(Opcodes(*block), IR::Opcode::Phi), 0);
    }
    EXPECT_EQ(IR::Value{const_cast<IR::Inst*>(first)}.Resolve(), IR::Value{5U});
    EXPECT_EQ(IR::Value{const_cast<IR::Inst*>(second)}.Resolve(), IR::Value{5U});
}

// Reads in the continue block, which is not sealed while it is visited,
// make incomplete phis; sealing completes them in variable order (registers
// by number, predicates, the Z, S, C, O flags, goto variables by index, the
// indirect-branch variable). Each becomes trivial and is put back before the
// first non-phi, so they end in reverse completion order.
TEST(SsaRewrite, IncompletePhisCompleteInVariableOrder) {
    StructuredBuilder b;
    std::vector<const IR::Inst*> defs; // in variable order
    b.Loop(
        [&] {
            IR::IREmitter ir{b.Emit()};
            const auto word{[&](u32 index) {
                return ir.GetCbuf(ir.Imm32(0U), ir.Imm32(index * 4));
            }};
            const auto flag{[&](u32 index) { return ir.INotEqual(word(index), ir.Imm32(0U)); }};
            const IR::U32 r2{word(2)};
            const IR::U32 r7{word(7)};
            const IR::U1 p1{flag(11)};
            const IR::U1 p3{flag(13)};
            const IR::U1 z{flag(20)};
            const IR::U1 c{flag(22)};
            const IR::U1 goto1{flag(31)};
            const IR::U1 goto5{flag(35)};
            const IR::U32 indirect{word(40)};
            ir.SetIndirectBranchVariable(indirect);
            ir.SetGotoVariable(5, goto5);
            ir.SetGotoVariable(1, goto1);
            ir.SetCFlag(c);
            ir.SetZFlag(z);
            ir.SetPred(IR::Pred::P3, p3);
            ir.SetPred(IR::Pred::P1, p1);
            ir.SetReg(IR::Reg{7}, r7);
            ir.SetReg(R2, r2);
            for (const IR::Value& value :
                 {IR::Value{r2}, IR::Value{r7}, IR::Value{p1}, IR::Value{p3}, IR::Value{z},
                  IR::Value{c}, IR::Value{goto1}, IR::Value{goto5}, IR::Value{indirect}}) {
                defs.push_back(value.Inst());
            }
        },
        [](IR::IREmitter& ir) {
            // Read in a scrambled order.
            const IR::U1 a{ir.GetGotoVariable(5)};
            const IR::U1 c{ir.GetCFlag()};
            const IR::U32 r7{ir.GetReg(IR::Reg{7})};
            const IR::U1 p1{ir.GetPred(IR::Pred::P1)};
            const IR::U32 indirect{ir.GetIndirectBranchVariable()};
            const IR::U1 z{ir.GetZFlag()};
            const IR::U32 r2{ir.GetReg(R2)};
            const IR::U1 g1{ir.GetGotoVariable(1)};
            const IR::U1 p3{ir.GetPred(IR::Pred::P3)};
            const IR::U1 flags{ir.LogicalAnd(ir.LogicalAnd(a, c), ir.LogicalAnd(p1, z))};
            const IR::U1 more{ir.LogicalAnd(g1, p3)};
            const IR::U1 words{ir.IEqual(ir.IAdd(r7, r2), indirect)};
            return ir.LogicalAnd(ir.LogicalAnd(flags, more), words);
        });
    b.Return();
    IR::Program& program{b.Finish()};
    IR::Block* const continue_block{program.syntax_list[3].data.block};
    Optimization::SsaRewritePass(program);

    std::vector<const IR::Inst*> completed;
    auto it{continue_block->begin()};
    for (size_t i = 0; i < defs.size(); ++i, ++it) {
        ASSERT_EQ(it->GetOpcode(), IR::Opcode::Identity);
        completed.push_back(it->Arg(0).Inst());
    }
    std::reverse(completed.begin(), completed.end());
    EXPECT_EQ(completed, defs);
}

// Random structured programs over registers, predicates, flags and goto
// variables (every variable written at the entry, loops bounded by
// counters): the interpreter gives the same results before and after.
class RandomProgram {
public:
    explicit RandomProgram(u32 seed) : rng{seed} {
        IR::IREmitter ir{b.Emit()};
        for (u32 reg = 0; reg < NUM_REGS; ++reg) {
            ir.SetReg(IR::Reg{reg}, ir.Imm32(static_cast<u32>(rng())));
        }
        for (u32 pred = 0; pred < NUM_PREDS; ++pred) {
            ir.SetPred(static_cast<IR::Pred>(pred), ir.Imm1(rng() % 2 == 0));
        }
        ir.SetZFlag(ir.Imm1(rng() % 2 == 0));
        ir.SetCFlag(ir.Imm1(rng() % 2 == 0));
        for (u32 id = 0; id < NUM_GOTO_VARS; ++id) {
            ir.SetGotoVariable(id, ir.Imm1(rng() % 2 == 0));
        }
        ir.SetIndirectBranchVariable(ir.Imm32(static_cast<u32>(rng())));
        Statements(0);
        IR::IREmitter end{b.Emit()};
        for (u32 reg = 0; reg < NUM_REGS; ++reg) {
            end.WriteGlobal32(end.Imm64(u64{reg} * 4), end.GetReg(IR::Reg{reg}));
        }
        b.Return();
        b.Finish();
    }

    StructuredBuilder b;

private:
    static constexpr u32 NUM_REGS{6};
    static constexpr u32 NUM_PREDS{3};
    static constexpr u32 NUM_GOTO_VARS{3};

    IR::Reg AnyReg() {
        return IR::Reg{rng() % NUM_REGS};
    }
    IR::Pred AnyPred() {
        return static_cast<IR::Pred>(rng() % NUM_PREDS);
    }

    IR::U1 Condition(IR::IREmitter& ir) {
        switch (rng() % 4) {
        case 0:
            return ir.GetPred(AnyPred(), rng() % 2 == 0);
        case 1:
            return ir.GetGotoVariable(rng() % NUM_GOTO_VARS);
        case 2:
            return ir.LogicalXor(ir.GetZFlag(), ir.GetCFlag());
        default:
            return ir.ILessThan(ir.GetReg(AnyReg()), ir.GetReg(AnyReg()), rng() % 2 == 0);
        }
    }

    void Assignment() {
        IR::IREmitter ir{b.Emit()};
        const IR::U32 a{ir.GetReg(AnyReg())};
        const IR::U32 c{ir.GetReg(AnyReg())};
        switch (rng() % 6) {
        case 0: {
            const IR::U32 sum{ir.IAdd(a, c)};
            ir.SetCFlag(ir.GetCarryFromOp(sum));
            ir.SetReg(AnyReg(), sum);
            break;
        }
        case 1:
            ir.SetReg(AnyReg(), ir.BitwiseXor(a, ir.ShiftLeftLogical(c, ir.Imm32(3U))));
            break;
        case 2:
            ir.SetPred(AnyPred(), Condition(ir));
            break;
        case 3:
            ir.SetZFlag(ir.IEqual(a, c));
            break;
        case 4:
            ir.SetGotoVariable(rng() % NUM_GOTO_VARS, Condition(ir));
            break;
        default:
            ir.SetReg(AnyReg(), ir.Select(Condition(ir), a, ir.IMul(c, ir.Imm32(5U))));
            break;
        }
    }

    void Statements(u32 depth) {
        const u32 count{1 + static_cast<u32>(rng() % 4)};
        for (u32 i = 0; i < count; ++i) {
            const u32 choice{static_cast<u32>(rng() % 10)};
            if (choice < 2 && depth < 3) {
                b.If([&](IR::IREmitter& ir) { return Condition(ir); },
                     [&] { Statements(depth + 1); });
            } else if (choice < 4 && depth < 3) {
                Loop(depth);
            } else if (choice == 4 && in_loop > 0) {
                b.Break([&](IR::IREmitter& ir) { return Condition(ir); });
            } else {
                Assignment();
            }
        }
    }

    // Runs 1 to 3 times (breaks may leave earlier); the counter register is
    // the loop's own.
    void Loop(u32 depth) {
        const IR::Reg counter{IR::Reg{20 + depth}};
        b.Emit().SetReg(counter, b.Emit().Imm32(1 + static_cast<u32>(rng() % 3)));
        ++in_loop;
        b.Loop(
            [&] {
                IR::IREmitter ir{b.Emit()};
                ir.SetReg(counter, ir.ISub(ir.GetReg(counter), ir.Imm32(1U)));
                Statements(depth + 1);
            },
            [counter](IR::IREmitter& ir) { return ir.INotEqual(ir.GetReg(counter), ir.Imm32(0U)); });
        --in_loop;
    }

    std::mt19937 rng;
    u32 in_loop{};
};

TEST(SsaRewrite, RandomProgramsKeepTheirResults) {
    for (u32 seed = 1; seed <= 300; ++seed) {
        RandomProgram random{seed};
        IR::Program& program{random.b.program};
        Interpreter before{program};
        before.Run();
        Optimization::SsaRewritePass(program);
        Optimization::VerificationPass(program);
        Interpreter after{program};
        after.Run();
        EXPECT_EQ(after.events, before.events) << "seed " << seed;
        EXPECT_EQ(after.state, before.state) << "seed " << seed;
        if (HasFailure()) {
            break;
        }
    }
}

// Runs `function` on a thread with a 256 KiB stack.
void OnSmallStack(const std::function<void()>& function) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto entry{[](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    }};
    ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&function)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// 20,000 blocks, each the single predecessor of the next: a read at the end
// walks back to the write in the first block without growing the stack.
TEST(SsaRewrite, LongBlockChainsRunOnASmallStack) {
    constexpr size_t NUM_BLOCKS{20'000};
    ObjectPool<IR::Inst> inst_pool{4096};
    ObjectPool<IR::Block> block_pool{4096};
    IR::Program program;
    IR::Block* previous{nullptr};
    for (size_t i = 0; i < NUM_BLOCKS; ++i) {
        IR::Block* const block{block_pool.Create(inst_pool)};
        if (previous != nullptr) {
            previous->AddBranch(block);
        }
        IR::AbstractSyntaxNode& node{program.syntax_list.emplace_back()};
        node.type = IR::AbstractSyntaxNode::Type::Block;
        node.data.block = block;
        block->SetOrder(static_cast<u32>(i));
        program.blocks.push_back(block);
        previous = block;
    }
    program.syntax_list.emplace_back().type = IR::AbstractSyntaxNode::Type::Return;
    IR::IREmitter{*program.blocks.front()}.SetReg(R0, IR::IREmitter{*previous}.Imm32(42U));
    IR::IREmitter last{*previous};
    const IR::Inst* const read{last.GetReg(R0).Inst()};
    const IR::Inst* const undefined{last.GetPred(IR::Pred::P1).Inst()};
    last.WriteGlobal32(last.Imm64(u64{0}), IR::U32{IR::Value{const_cast<IR::Inst*>(read)}});
    last.Epilogue();
    program.post_order_blocks = IR::PostOrder(program.syntax_list.front());

    OnSmallStack([&] {
        Optimization::SsaRewritePass(program);
        Optimization::VerificationPass(program);
    });
    EXPECT_EQ(IR::Value{const_cast<IR::Inst*>(read)}.Resolve(), IR::Value{42U});
    EXPECT_EQ(Resolved(undefined)->GetOpcode(), IR::Opcode::UndefU1);
    Interpreter interpreter{program};
    EXPECT_EQ(interpreter.Run(), Shader::Test::Outcome::Returned);
    EXPECT_EQ(interpreter.events.front(), "WriteGlobal32 0 2a");
}

} // namespace
