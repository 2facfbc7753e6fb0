// Floating-point and integer arithmetic, comparisons and logic.
#include "emitter_fixture.h"

namespace EmitterTest {
namespace {

using Arith = EmitterTest;
using enum Opcode;

TEST_F(Arith, FloatOpcodesFollowTheWidth) {
    const Value f16{MakeF16()};
    const F32 f32{ir.Imm32(1.0f)};
    const F64 f64{ir.Imm64(1.0)};
    const FpControl control{true, FpRounding::RN, FmzMode::None};
    // The same letters F16, F32 and F64 share one emitter call; the operand's type alone selects
    // the opcode's width, and the result keeps that type.
    const Value sum16{ir.FPAdd(f16, f16, control)};
    EXPECT_EQ(InstOf(sum16).GetOpcode(), FPAdd16);
    // The control is packed a byte per field from the bottom: no-contraction 1, rounding RN 1,
    // then FmzMode::None 3. The flag values in the other tests decode the same way.
    EXPECT_EQ(InstOf(sum16).Flags<u32>(), 0x00030101U);
    EXPECT_EQ(sum16.Type(), Type::F16);

    // The calls run while the array is initialised, so the instructions already exist when the
    // loop looks at them. Between them the rows touch all three widths; FPSqrt and FSwizzleAdd are
    // opcodes without a width suffix.
    const struct {
        Value result;
        Opcode opcode;
    } cases[]{
        {ir.FPMul(f64, f64), FPMul64},
        {ir.FPFma(f32, f32, f32), FPFma32},
        {ir.FPMin(f64, f64), FPMin64},
        {ir.FPMax(f32, f32), FPMax32},
        {ir.FPClamp(f16, f16, f16), FPClamp16},
        {ir.FPNeg(f64), FPNeg64},
        {ir.FPSaturate(f16), FPSaturate16},
        {ir.FPRoundEven(f32), FPRoundEven32},
        {ir.FPFloor(f64), FPFloor64},
        {ir.FPCeil(f16), FPCeil16},
        {ir.FPTrunc(f32), FPTrunc32},
        {ir.FPRecip(f64), FPRecip64},
        {ir.FPRecipSqrt(f32), FPRecipSqrt32},
        {ir.FPSqrt(f32), FPSqrt},
        {ir.FPIsNan(f16), FPIsNan16},
        {ir.FSwizzleAdd(f32, f32, ir.Imm32(0xe4U)), FSwizzleAdd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstOf(c.result).GetOpcode(), c.opcode) << NameOf(c.opcode);
    }
}

TEST_F(Arith, FloatTypeFailuresAppendNothing) {
    // A binary operation reports both types in operand order, and the three-operand forms below
    // list all three.
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)ir.FPAdd(ir.Imm32(1.0f), ir.Imm64(1.0)); }),
              "Mismatching types F32 and F64");
    // A default-constructed operand has type Void. The two sides match here, so the message is
    // about the type itself and not about a mismatch.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.FPMin(F32F64{}, F32F64{}); }),
              "Invalid type Void");
    // Here the message gives the set of types the operand may have, then the type it was given.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.FPMin(F32F64{MakeF16()}, F32F64{}); }),
              "Incompatible types F32|F64 and F16");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] {
                  (void)ir.FPFma(ir.Imm32(1.0f), ir.Imm32(1.0f), ir.Imm64(1.0));
              }),
              "Mismatching types F32, F32, and F64");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] {
                  (void)ir.FPClamp(ir.Imm64(1.0), ir.Imm32(1.0f), ir.Imm32(1.0f));
              }),
              "Mismatching types F64, F32, and F32");
    // Holds only if the types are checked before an instruction is appended; an emitter that
    // appended first would leave a broken instruction in the block after the throw.
    EXPECT_TRUE(block.empty());
}

TEST_F(Arith, AbsNeg) {
    const F32 x{ir.Imm32(-2.0f)};
    // With neither flag set the operand itself comes back and no instruction is created.
    EXPECT_EQ(ir.FPAbsNeg(x, false, false), Value{x});
    EXPECT_TRUE(block.empty());
    // The absolute value has to come before the negation to give -|x|: -2 becomes 2 and then -2.
    // In the other order the result would be 2.
    const Value both{ir.FPAbsNeg(x, true, true)};
    ASSERT_EQ(Opcodes(), (std::vector<Opcode>{FPAbs32, FPNeg32}));
    // The returned value is the last instruction, and that one takes the first as its operand, so
    // the two are chained and not independent.
    EXPECT_EQ(both.Inst(), &block.back());
    EXPECT_EQ(block.back().Arg(0).Inst(), &block.front());
    EXPECT_EQ(InstOf(ir.FPAbsNeg(x, false, true)).GetOpcode(), FPNeg32);
}

// For floating-point comparisons the last argument picks the ordered form, false when an operand
// is NaN, or the unordered form, true in that case.
TEST_F(Arith, Comparisons) {
    const F64 a{ir.Imm64(1.0)};
    const FpControl control{false, FpRounding::RP, FmzMode::DontCare};
    const U1 unordered{ir.FPLessThan(a, a, control, false)};
    EXPECT_EQ(InstOf(unordered).GetOpcode(), FPUnordLessThan64);
    // Only the rounding byte is set: RP is 3, and both the contraction flag and FmzMode::DontCare
    // are 0.
    EXPECT_EQ(InstOf(unordered).Flags<u32>(), 0x00000300U);
    EXPECT_EQ(InstOf(ir.FPLessThan(a, a, control, true)).GetOpcode(), FPOrdLessThan64);

    const Value f16{MakeF16()};
    const F32 f32{ir.Imm32(1.0f)};
    // Rows that leave out the last argument show that ordered is the default. In the integer rows
    // the flag means signedness instead, giving SLessThan or ULessThanEqual; INotEqual takes no
    // flag, as equality does not depend on sign.
    const struct {
        Value result;
        Opcode opcode;
    } cases[]{
        {ir.FPEqual(f16, f16), FPOrdEqual16},
        {ir.FPNotEqual(f32, f32, {}, false), FPUnordNotEqual32},
        {ir.FPGreaterThan(a, a), FPOrdGreaterThan64},
        {ir.FPLessThanEqual(f16, f16, {}, false), FPUnordLessThanEqual16},
        {ir.FPGreaterThanEqual(f32, f32), FPOrdGreaterThanEqual32},
        {ir.INotEqual(ir.Imm32(1U), ir.Imm32(2U)), INotEqual},
        {ir.ILessThan(ir.Imm32(1U), ir.Imm32(2U), true), SLessThan},
        {ir.ILessThanEqual(ir.Imm32(1U), ir.Imm32(2U), false), ULessThanEqual},
        {ir.IGreaterThan(ir.Imm32(1U), ir.Imm32(2U), false), UGreaterThan},
        {ir.IGreaterThanEqual(ir.Imm32(1U), ir.Imm32(2U), true), SGreaterThanEqual},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstOf(c.result).GetOpcode(), c.opcode) << NameOf(c.opcode);
    }
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.FPEqual(f32, a); }),
              "Mismatching types F32 and F64");
}

TEST_F(Arith, OrderedAndUnorderedAppendInOrder) {
    const F32 lhs{ir.Imm32(1.0f)};
    const F32 rhs{ir.Imm32(2.0f)};
    const U1 unordered{ir.FPUnordered(lhs, rhs)};
    // The result is true if either operand is NaN, which takes a test per operand and an OR.
    ASSERT_EQ(Opcodes(), (std::vector<Opcode>{FPIsNan32, FPIsNan32, LogicalOr}));
    const auto first{block.begin()};
    const auto second{std::next(first)};
    // The test of rhs is appended first, yet the OR takes lhs as its first argument. C++ leaves
    // the evaluation order of function arguments open, so nested emitter calls could swap these
    // instructions between compilers; these lines fix the order.
    EXPECT_EQ(first->Arg(0), Value{rhs});
    EXPECT_EQ(second->Arg(0), Value{lhs});
    EXPECT_EQ(InstOf(unordered).Arg(0).Inst(), &*second);
    EXPECT_EQ(InstOf(unordered).Arg(1).Inst(), &*first);

    // A second block from the same pool, so the instructions of FPOrdered can be counted from
    // zero.
    Block fresh{inst_pool};
    IREmitter emitter{fresh};
    const U1 ordered{emitter.FPOrdered(lhs, rhs)};
    std::vector<const Inst*> insts;
    for (const Inst& inst : fresh) {
        insts.push_back(&inst);
    }
    ASSERT_EQ(insts.size(), 5U);
    // Ordered is built as not-NaN AND not-NaN, with each NOT directly after its own test.
    const std::vector<Opcode> expected{FPIsNan32, LogicalNot, FPIsNan32, LogicalNot, LogicalAnd};
    for (size_t i = 0; i < insts.size(); ++i) {
        EXPECT_EQ(insts[i]->GetOpcode(), expected[i]);
    }
    EXPECT_EQ(insts[0]->Arg(0), Value{rhs});
    EXPECT_EQ(insts[2]->Arg(0), Value{lhs});
    EXPECT_EQ(InstOf(ordered).Arg(0).Inst(), insts[3]); // not-NaN of lhs first
    EXPECT_EQ(InstOf(ordered).Arg(1).Inst(), insts[1]);
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)emitter.FPOrdered(ir.Imm32(1.0f), ir.Imm64(1.0)); }),
              "Mismatching types F32 and F64");
    // The mismatch above was thrown before anything was appended, so the count is still five.
    EXPECT_EQ(fresh.size(), 5U);
}

TEST_F(Arith, IntegerOpcodes) {
    const U32 a{ir.Imm32(6U)};
    const U64 w{ir.Imm64(u64{6})};
    // The type column shows that a result follows the value operand. The shifts take a U32 amount
    // even for a U64 value, so ShiftLeftLogical(w, a) is a 64-bit operation with mixed operand
    // types and no error. Division, minimum and maximum choose their signed or unsigned opcode by
    // the last argument.
    const struct {
        Value result;
        Opcode opcode;
        Type type;
    } cases[]{
        {ir.IAdd(a, a), IAdd32, Type::U32},
        {ir.IAdd(w, w), IAdd64, Type::U64},
        {ir.ISub(w, w), ISub64, Type::U64},
        {ir.INeg(w), INeg64, Type::U64},
        {ir.IAbs(a), IAbs32, Type::U32},
        {ir.ShiftLeftLogical(w, a), ShiftLeftLogical64, Type::U64},
        {ir.ShiftRightLogical(a, a), ShiftRightLogical32, Type::U32},
        {ir.ShiftRightArithmetic(w, a), ShiftRightArithmetic64, Type::U64},
        {ir.IMul(a, a), IMul32, Type::U32},
        {ir.IDiv(a, a, true), SDiv32, Type::U32},
        {ir.IDiv(a, a, false), UDiv32, Type::U32},
        {ir.IMin(a, a, false), UMin32, Type::U32},
        {ir.IMax(a, a, true), SMax32, Type::U32},
        {ir.BitFieldExtract(a, a, a, true), BitFieldSExtract, Type::U32},
        {ir.BitFieldInsert(a, a, a, a), BitFieldInsert, Type::U32},
        {ir.UClamp(a, a, a), UClamp32, Type::U32},
        {ir.FindSMsb(a), FindSMsb32, Type::U32},
        {ir.LogicalXor(ir.Imm1(true), ir.Imm1(false)), LogicalXor, Type::U1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstOf(c.result).GetOpcode(), c.opcode) << NameOf(c.opcode);
        EXPECT_EQ(c.result.Type(), c.type) << NameOf(c.opcode);
    }
    // Unlike the shifts, addition needs both operands in the same width.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.IAdd(a, w); }),
              "Mismatching types U32 and U64");
}

TEST_F(Arith, SixtyFourBitEqualityComparesBothWords) {
    const U64 lhs{MakeU64()};
    const U64 rhs{ir.Imm64(u64{5})};
    // A 64-bit comparison is lowered to 32-bit ones: both values are unpacked into two words, the
    // words are compared in pairs and the two results joined. 0x100000005 and 5 agree in the low
    // word but not in the high one, so the AND gives false.
    const U1 equal{ir.IEqual(lhs, rhs)};
    std::vector<const Inst*> insts;
    for (const Inst& inst : block) {
        insts.push_back(&inst);
    }
    const std::vector<Opcode> expected{UnpackUint2x32, UnpackUint2x32, CompositeExtractU32x2,
                                       CompositeExtractU32x2, IEqual, CompositeExtractU32x2,
                                       CompositeExtractU32x2, IEqual, LogicalAnd};
    ASSERT_EQ(insts.size(), expected.size());
    for (size_t i = 0; i < insts.size(); ++i) {
        EXPECT_EQ(insts[i]->GetOpcode(), expected[i]) << i;
    }
    // Gives the instruction that produced an argument, so it fits only arguments that are not
    // immediates; those are compared as Values.
    const auto operand = [](const Inst* inst, size_t index) { return inst->Arg(index).Inst(); };
    EXPECT_EQ(insts[0]->Arg(0), Value{lhs});
    EXPECT_EQ(insts[1]->Arg(0), Value{rhs});
    // High words: rhs then lhs extracted, compared lhs first.
    EXPECT_EQ(operand(insts[2], 0), insts[1]);
    // Index 1 selects the high word and index 0 the low one. The high words are handled first.
    EXPECT_EQ(insts[2]->Arg(1), Value{u32{1}});
    EXPECT_EQ(operand(insts[3], 0), insts[0]);
    EXPECT_EQ(operand(insts[4], 0), insts[3]);
    EXPECT_EQ(operand(insts[4], 1), insts[2]);
    // Low words the same way, then low-equal AND high-equal.
    EXPECT_EQ(operand(insts[5], 0), insts[1]);
    EXPECT_EQ(insts[5]->Arg(1), Value{u32{0}});
    EXPECT_EQ(operand(insts[6], 0), insts[0]);
    EXPECT_EQ(operand(insts[7], 0), insts[6]);
    EXPECT_EQ(operand(insts[7], 1), insts[5]);
    // The AND takes the low comparison first, although it was appended after the high one.
    EXPECT_EQ(operand(insts[8], 0), insts[7]);
    EXPECT_EQ(operand(insts[8], 1), insts[4]);
    EXPECT_EQ(equal.Inst(), insts[8]);

    // Two 32-bit operands need no lowering and give a single IEqual.
    Block fresh{inst_pool};
    IREmitter emitter{fresh};
    (void)emitter.IEqual(ir.Imm32(1U), ir.Imm32(2U));
    EXPECT_EQ(fresh.size(), 1U);
    EXPECT_EQ(fresh.front().GetOpcode(), IEqual);
}

} // namespace
} // namespace EmitterTest
