// Instructions: use counting through SetArg, identities and copies, operand
// bounds, pseudo-operations, Phi pairs, replacement and side effects.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_of.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/value.h"
#include "shader_compiler/object_pool.h"

namespace {

using namespace Shader;
using namespace Shader::IR;

using ShaderTest::MessageOf;

// Builds short instruction sequences in one block and checks the use counts, operands and opcodes
// that Inst reports after each change. Append puts an instruction at the end of the fixture's
// block, and Sum appends an addition of two immediates that other instructions can then refer to.
// The tests change operands through SetArg, ReplaceUsesWith, Invalidate, ReplaceOpcode or the Phi
// calls and compare UseCount before and after. Expected errors go through MessageOf, which runs a
// lambda and returns the text of what it threw. gtest constructs a new fixture for each test, so
// the block starts empty each time.
class InstTest : public ::testing::Test {
protected:
    // A new instruction at the end of the block.
    Inst* Append(Opcode op, std::initializer_list<Value> args = {}, u32 flags = 0) {
        // The new instruction goes in front of the iterator given, so end() makes this an append.
        // The call returns an iterator, and &* turns it into the pointer the tests keep.
        return &*block.PrependNewInst(block.end(), op, args, flags);
    }
    // Both operands are immediates, so the result adds no use to another instruction and starts
    // with no uses of its own. Tests can therefore count up from zero.
    Inst* Sum() {
        return Append(Opcode::IAdd32, {Value{u32{2}}, Value{u32{3}}});
    }

    // Declared before the block because the block is constructed from it. Members are destroyed in
    // reverse order, so the block also goes first and the pool outlives it.
    ObjectPool<Inst> inst_pool{64};
    ObjectPool<Block> block_pool{8};
    Block block{inst_pool};
};

TEST_F(InstTest, SetArgCountsUsesOfTheDirectlyReferencedInstruction) {
    Inst* const a{Sum()};
    Inst* const identity{Append(Opcode::Identity, {Value{a}})};
    // The identity's own operand is the one use so far.
    EXPECT_EQ(a->UseCount(), 1);
    Inst* const user{Append(Opcode::INeg32, {Value{u32{1}}})};

    // Replacing the immediate 1 with a reference adds a use: 1 + 1 = 2. Overwriting that reference
    // with the immediate 7 below must give it back, or the count would drift upwards with each
    // rewrite.
    user->SetArg(0, Value{a});
    EXPECT_EQ(a->UseCount(), 2);
    user->SetArg(0, Value{u32{7}});
    EXPECT_EQ(a->UseCount(), 1);
    // The use lands on the identity, the instruction referred to directly. The count of a stays at
    // 1, which still comes from the identity's operand.
    user->SetArg(0, Value{identity});
    EXPECT_EQ(identity->UseCount(), 1);
    EXPECT_EQ(a->UseCount(), 1);
    EXPECT_TRUE(a->HasUses());
    // Lookup, unlike counting, follows the identity through to a.
    EXPECT_EQ(user->Arg(0).InstRecursive(), a);
    EXPECT_EQ(Value{identity}.Resolve(), Value{a});
}

TEST_F(InstTest, OutOfBoundsArgumentThrowsBeforeAnythingChanges) {
    Inst* const a{Sum()};
    // Starts at 1 to leave out Phi, which is opcode 0 and takes a growing list of block and value
    // pairs instead of a fixed number of operands.
    for (u32 value = 1; value < IR::Detail::NUM_OPCODES; ++value) {
        const auto op{static_cast<Opcode>(value)};
        Inst* const inst{inst_pool.Create(op, 0U)};
        // No opcode has more than five operands, so index 5 is out of range for them all. The next
        // check uses the tightest bound, the first index past this opcode's own operands.
        EXPECT_THROW(inst->SetArg(5, Value{a}), InvalidArgument) << NameOf(op);
        EXPECT_THROW(inst->SetArg(ArgCountOf(op), Value{a}), InvalidArgument) << NameOf(op);
    }
    // If SetArg counted the use before checking the index, the 531 opcodes with two failed calls
    // each would have left 1062 uses here.
    EXPECT_EQ(a->UseCount(), 0);
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { a->SetArg(2, Value{u32{1}}); }),
              "Out of bounds argument index 2 in opcode IAdd32");
}

TEST_F(InstTest, PseudoOperationsTakeOneSlotEach) {
    Inst* const a{Sum()};
    // With nothing attached the lookup answers null even for an opcode that is no
    // pseudo-operation. The same call throws further down, once a carry operation is attached.
    EXPECT_EQ(a->GetAssociatedPseudoOperation(Opcode::IAdd32), nullptr);

    // Creating the instruction with a as its operand is enough to register it with a; no separate
    // call links the two.
    Inst* const carry{Append(Opcode::GetCarryFromOp, {Value{a}})};
    EXPECT_TRUE(a->HasAssociatedPseudoOperation());
    EXPECT_EQ(a->GetAssociatedPseudoOperation(Opcode::GetCarryFromOp), carry);
    EXPECT_EQ(a->GetAssociatedPseudoOperation(Opcode::GetSignFromOp), nullptr);
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)a->GetAssociatedPseudoOperation(Opcode::IAdd32); }),
              "IAdd32 is not a pseudo-instruction");
    // The carry slot is taken by the first instruction, so a second one is refused while that one
    // still refers to a.
    EXPECT_EQ(
        MessageOf<LogicError>([&] { Append(Opcode::GetCarryFromOp, {Value{a}}); }),
        "Only one of each type of pseudo-op allowed");

    // Zero, sparse and in-bounds share one slot.
    Inst* const zero{Append(Opcode::GetZeroFromOp, {Value{a}})};
    EXPECT_EQ(MessageOf<LogicError>([&] { Append(Opcode::GetSparseFromOp, {Value{a}}); }),
              "Only one of each type of pseudo-op allowed");
    // The shared slot holds the zero operation, so asking it for the in-bounds one is an error and
    // not a null result.
    EXPECT_EQ(MessageOf<LogicError>(
                  [&] { (void)a->GetAssociatedPseudoOperation(Opcode::GetInBoundsFromOp); }),
              "Invalid pseudo-instruction");

    // Dropping the operand frees the slot for a new one.
    zero->SetArg(0, Value{u32{0}});
    // Null this time: the shared slot is empty, although the carry operation is still attached to
    // a.
    EXPECT_EQ(a->GetAssociatedPseudoOperation(Opcode::GetZeroFromOp), nullptr);
    Inst* const sparse{Append(Opcode::GetSparseFromOp, {Value{a}})};
    EXPECT_EQ(a->GetAssociatedPseudoOperation(Opcode::GetSparseFromOp), sparse);

    // A pseudo-instruction whose opcode changed no longer matches its slot.
    carry->ReplaceOpcode(Opcode::GetSignFromOp);
    // ReplaceOpcode raised no error itself; the mismatch shows when the operand is dropped,
    // because undoing the use goes by the current opcode.
    EXPECT_EQ(MessageOf<LogicError>([&] { carry->SetArg(0, Value{u32{0}}); }),
              "Undoing use of invalid pseudo-op");
}

TEST_F(InstTest, ReplaceUsesWithTurnsTheInstructionIntoAnIdentity) {
    Inst* const a{Sum()};
    // Both operands are a, and each counts as a use of its own.
    Inst* const b{Append(Opcode::IMul32, {Value{a}, Value{a}})};
    Inst* const user{Append(Opcode::INeg32, {Value{b}})};
    EXPECT_EQ(a->UseCount(), 2);

    // Drops b's two uses of a and makes b an identity holding 42. The user is not touched: it
    // still refers to b, so b keeps its use count of 1 and the new value is reached through it.
    b->ReplaceUsesWith(Value{u32{42}});
    EXPECT_EQ(b->GetOpcode(), Opcode::Identity);
    EXPECT_EQ(b->Arg(0), Value{u32{42}});
    EXPECT_EQ(a->UseCount(), 0);
    EXPECT_EQ(b->UseCount(), 1);
    EXPECT_EQ(user->Arg(0).Resolve(), Value{u32{42}});
    // The immediate queries and accessors follow the identity, so the user's operand behaves as
    // the constant 42, with no instruction behind it.
    EXPECT_TRUE(user->Arg(0).IsImmediate());
    EXPECT_EQ(user->Arg(0).TryInstRecursive(), nullptr);
    EXPECT_EQ(user->Arg(0).U32(), 42U);
    EXPECT_EQ(user->Arg(0).Type(), Type::U32);
    EXPECT_TRUE(user->AreAllArgsImmediates());

    // An identity of an instruction is no immediate.
    Inst* const c{Sum()};
    // Replacing works on an identity too: the operand 42 gives way to c, which gains one use.
    b->ReplaceUsesWith(Value{c});
    EXPECT_EQ(c->UseCount(), 1);
    EXPECT_FALSE(user->Arg(0).IsImmediate());
    EXPECT_FALSE(user->AreAllArgsImmediates());
    EXPECT_EQ(user->Arg(0).Resolve(), Value{c});
}

TEST_F(InstTest, InvalidateDropsEveryOperand) {
    Inst* const a{Sum()};
    Inst* const b{Sum()};
    // Four operands, of which three are references: a twice and b once. The immediate 4 counts
    // nowhere.
    Inst* const fma{Append(Opcode::BitFieldInsert, {Value{a}, Value{b}, Value{a}, Value{u32{4}}})};
    EXPECT_EQ(a->UseCount(), 2);
    fma->Invalidate();
    EXPECT_EQ(fma->GetOpcode(), Opcode::Void);
    EXPECT_EQ(a->UseCount(), 0);
    EXPECT_EQ(b->UseCount(), 0);
    // Void takes no operands, so the count falls from 4 to 0 with the opcode.
    EXPECT_EQ(fma->NumArgs(), 0U);
    EXPECT_EQ(block.size(), 3U); // it stays in its block
}

TEST_F(InstTest, PhiPairsAreCountedSortedAndChecked) {
    std::vector<Block*> predecessors;
    // The orders are deliberately unsorted, so that OrderPhiArgs has to move pairs: 7, 2, 5 must
    // become 2, 5, 7.
    for (const u32 order : {7U, 2U, 5U}) {
        Block* const predecessor{block_pool.Create(inst_pool)};
        predecessor->SetOrder(order);
        predecessors.push_back(predecessor);
    }
    Inst* const a{Sum()};
    Inst* const phi{Append(Opcode::Phi)};
    // The opcode table gives Phi the type Opaque, so a Phi's real type is kept in its flags. Both
    // Type() calls below read U32 from there.
    phi->SetFlags(Type::U32);
    phi->AddPhiOperand(predecessors[0], Value{a});
    phi->AddPhiOperand(predecessors[1], Value{u32{1}});
    phi->AddPhiOperand(predecessors[2], Value{a});
    // The same value arriving from two predecessors counts twice, once per pair.
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(phi->Type(), Type::U32);
    EXPECT_EQ(Value{phi}.Type(), Type::U32);

    phi->OrderPhiArgs();
    EXPECT_EQ(phi->PhiBlock(0)->GetOrder(), 2U);
    EXPECT_EQ(phi->PhiBlock(1)->GetOrder(), 5U);
    EXPECT_EQ(phi->PhiBlock(2)->GetOrder(), 7U);
    // The value moves with its block: the immediate 1 was added second, with the block of order 2,
    // and is now first.
    EXPECT_EQ(phi->Arg(0), Value{u32{1}});

    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)phi->PhiBlock(3); }),
              "Out of bounds argument index 3 in phi instruction");
    EXPECT_EQ(MessageOf<LogicError>([&] { (void)a->PhiBlock(0); }),
              "IAdd32 is not a Phi instruction");
    EXPECT_EQ(MessageOf<LogicError>([&] { a->OrderPhiArgs(); }),
              "IAdd32 is not a Phi instruction");
    EXPECT_EQ(MessageOf<LogicError>([&] { a->AddPhiOperand(&block, Value{u32{1}}); }),
              "IAdd32 is not a Phi instruction");
    EXPECT_EQ(MessageOf<LogicError>([&] { (void)phi->AreAllArgsImmediates(); }),
              "Testing for all arguments are immediates on phi instruction");
    EXPECT_EQ(MessageOf<NotImplementedException>([&] { (void)inst_pool.Create(*phi); }),
              "Copying phi node is not implemented");

    phi->SetArg(1, Value{u32{9}}); // the value of pair 1, now a's second use
    // After sorting, the pairs hold 1, a, a. Overwriting the middle one leaves the use from pair
    // 2, which ClearArgs then drops.
    EXPECT_EQ(a->UseCount(), 1);
    phi->ClearArgs();
    EXPECT_EQ(a->UseCount(), 0);
    EXPECT_EQ(phi->NumArgs(), 0U);
}

TEST_F(InstTest, ReplaceOpcodeKeepsOperandsAndRefusesPhi) {
    Inst* const a{Sum()};
    EXPECT_EQ(MessageOf<LogicError>([&] { a->ReplaceOpcode(Opcode::Phi); }),
              "Cannot transition into Phi");
    // Both opcodes take two operands, so 2 and 3 stay where they were.
    a->ReplaceOpcode(Opcode::ISub32);
    EXPECT_EQ(a->GetOpcode(), Opcode::ISub32);
    EXPECT_EQ(a->Arg(1), Value{u32{3}});

    Inst* const phi{Append(Opcode::Phi)};
    phi->AddPhiOperand(&block, Value{u32{1}});
    phi->ReplaceOpcode(Opcode::IAdd32);
    // Leaving Phi discards the pairs. The count now comes from IAdd32, which has two operands, and
    // both are empty until someone sets them, so the single old value is not carried over.
    EXPECT_EQ(phi->NumArgs(), 2U);
    EXPECT_TRUE(phi->Arg(0).IsEmpty());
    EXPECT_TRUE(phi->Arg(1).IsEmpty());
}

TEST_F(InstTest, CopiesCountTheirOperandsAgain) {
    Inst* const a{Sum()};
    Inst* const user{Append(Opcode::IMul32, {Value{a}, Value{a}}, 0x00010203)};
    user->SetDefinition<u32>(77);
    Inst* const copy{&*block.PrependNewInst(block.end(), *user)};
    // Two uses from the original and two from the copy.
    EXPECT_EQ(a->UseCount(), 4);
    EXPECT_EQ(copy->GetOpcode(), Opcode::IMul32);
    EXPECT_EQ(copy->Flags<u32>(), 0x00010203U);
    // The definition, 77 in the original, belongs to that instruction and is not copied, while
    // opcode and flags are. The copy also starts without uses.
    EXPECT_EQ(copy->Definition<u32>(), 0U);
    EXPECT_EQ(copy->UseCount(), 0);
}

TEST_F(InstTest, TypesSeeThroughIdentities) {
    Inst* const inner{Append(Opcode::Identity, {Value{1.5f}})};
    Inst* const outer{Append(Opcode::Identity, {Value{inner}})};
    // Asking a Value follows both identities to the float 1.5, while asking the instruction itself
    // below gives the opcode's declared type, Opaque.
    EXPECT_EQ(Value{outer}.Type(), Type::F32);
    EXPECT_EQ(Value{outer}.F32(), 1.5f);
    EXPECT_EQ(outer->Type(), Type::Opaque);
    EXPECT_EQ(Value{Sum()}.Type(), Type::U32);
    // Prologue has no operands, so the answer is true for want of a counterexample.
    EXPECT_TRUE(Append(Opcode::Prologue)->AreAllArgsImmediates());
    // References are equal only to the same instruction; identities are not followed.
    EXPECT_NE(Value{outer}, Value{inner});
}

TEST(InstSideEffects, ExactlyTheWritingOpcodes) {
    ObjectPool<Inst> pool{IR::Detail::NUM_OPCODES};
    size_t count{0};
    for (u32 value = 0; value < IR::Detail::NUM_OPCODES; ++value) {
        count += pool.Create(static_cast<Opcode>(value), 0U)->MayHaveSideEffects() ? 1 : 0;
    }
    // The total guards the opcodes that the two lists below do not name: moving one of them into
    // or out of the set changes this number.
    EXPECT_EQ(count, 159U);
    for (const Opcode op : {Opcode::ConditionRef, Opcode::Join, Opcode::SetFragDepth,
                            Opcode::WriteLocal, Opcode::WriteSharedU128,
                            Opcode::SharedAtomicExchange32x2, Opcode::GlobalAtomicMaxF32x2,
                            Opcode::ImageAtomicExchange32, Opcode::BoundImageWrite}) {
        EXPECT_TRUE(pool.Create(op, 0U)->MayHaveSideEffects()) << NameOf(op);
    }
    // Setting a register, predicate, flag or goto variable does not count as a side effect, nor
    // does reading memory or an image.
    for (const Opcode op : {Opcode::SetRegister, Opcode::SetPred, Opcode::SetGotoVariable,
                            Opcode::SetIndirectBranchVariable, Opcode::SetZFlag,
                            Opcode::SetOFlag, Opcode::LoadGlobal32, Opcode::Phi,
                            Opcode::Identity, Opcode::Void, Opcode::ImageRead}) {
        EXPECT_FALSE(pool.Create(op, 0U)->MayHaveSideEffects()) << NameOf(op);
    }
    EXPECT_TRUE(pool.Create(Opcode::GetInBoundsFromOp, 0U)->IsPseudoInstruction());
    EXPECT_FALSE(pool.Create(Opcode::LogicalNot, 0U)->IsPseudoInstruction());
}

} // namespace
