// HSET2 and HSETP2: lane-wise comparisons of half-precision pairs, into the
// halves of a register or into two predicates.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The part of the decoding that varies between the six entry points. The modifiers of A, the
// source predicate and the boolean operation have fixed positions and are read in CompareLanes.
struct HalfCompareFields {
    bool neg_b;
    bool abs_b;
    Swizzle swizzle_b;
    FPCompareOp compare_op;
    bool flag; // HSET2: bf; HSETP2: h_and
    bool ftz;
};

// The combined lane results of both instructions.
std::array<IR::U1, 2> CompareLanes(TranslatorVisitor& v, u64 insn, const IR::U32& src_b,
                                   const HalfCompareFields& f) {
    const IR::U32 src_a{v.X(Instruction{insn}.SrcReg())};
    const HalfLanes in{PrepareHalfOperands(
        v.ir, {{src_a, static_cast<Swizzle>(Bits(insn, 47, 2)), Bits(insn, 44, 1) != 0,
                Bits(insn, 43, 1) != 0},
               {src_b, f.swizzle_b, f.abs_b, f.neg_b}})};
    const IR::FpControl control{false, IR::FpRounding::DontCare, FtzMode(f.ftz)};
    // One predicate serves both lanes. Its negation is applied before the boolean operation, so it
    // does not affect the comparison results themselves.
    IR::U1 pred{v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)))};
    if (Bits(insn, 42, 1) != 0) {
        pred = v.ir.LogicalNot(pred);
    }
    const IR::U1 cmp_0{
        FloatingPointCompare(v.ir, in.lanes[0][0], in.lanes[1][0], f.compare_op, control)};
    const IR::U1 cmp_1{
        FloatingPointCompare(v.ir, in.lanes[0][1], in.lanes[1][1], f.compare_op, control)};
    const BooleanOp bop{static_cast<BooleanOp>(Bits(insn, 45, 2))};
    const IR::U1 result_0{PredicateCombine(v.ir, cmp_0, pred, bop)};
    const IR::U1 result_1{PredicateCombine(v.ir, cmp_1, pred, bop)};
    return {result_0, result_1};
}

// Turns each lane's result into a 16-bit mask or, with bf, into the half-precision value 1.0. If
// just lane 0 passes, the register becomes 0x0000FFFF, or 0x00003C00 with bf.
void HSET2(TranslatorVisitor& v, u64 insn, const IR::U32& src_b, const HalfCompareFields& f) {
    const auto [result_0, result_1]{CompareLanes(v, insn, src_b, f)};
    const bool bf{f.flag};
    const IR::U32 low{
        v.ir.Select(result_0, v.ir.Imm32(bf ? 0x3c00U : 0xffffU), v.ir.Imm32(0U))};
    const IR::U32 high{
        v.ir.Select(result_1, v.ir.Imm32(bf ? 0x3c000000U : 0xffff0000U), v.ir.Imm32(0U))};
    // The two constants occupy separate halves, so the OR joins them without overlap. The whole
    // register is replaced; there is no merge mode.
    v.X(Instruction{insn}.DestReg(), v.ir.BitwiseOr(low, high));
}

// Writes the lane results to two predicates, or their conjunction and its negation when the flag
// is set. The source predicate is read in CompareLanes before these writes, so a destination may
// name the same one.
void HSETP2(TranslatorVisitor& v, u64 insn, const IR::U32& src_b, const HalfCompareFields& f) {
    const auto [result_0, result_1]{CompareLanes(v, insn, src_b, f)};
    const IR::Pred dest_a{static_cast<IR::Pred>(Bits(insn, 3, 3))};
    const IR::Pred dest_b{static_cast<IR::Pred>(Bits(insn, 0, 3))};
    // For lane results true and false, the flag gives dest_a false and dest_b true; without it
    // dest_a is true and dest_b false.
    if (f.flag) {
        const IR::U1 both{v.ir.LogicalAnd(result_0, result_1)};
        v.ir.SetPred(dest_a, both);
        v.ir.SetPred(dest_b, v.ir.LogicalNot(both));
    } else {
        v.ir.SetPred(dest_a, result_0);
        v.ir.SetPred(dest_b, result_1);
    }
}

// The position is a parameter because the register forms keep the operation at bit 35, where bit
// 49 is their flag; the other forms keep it at bit 49.
FPCompareOp CompareOpAt(u64 insn, u32 position) {
    return static_cast<FPCompareOp>(Bits(insn, position, 4));
}
} // namespace

void TranslatorVisitor::HSET2_reg(u64 insn) {
    HSET2(*this, insn, GetReg20(insn),
          {Bits(insn, 31, 1) != 0, Bits(insn, 30, 1) != 0, static_cast<Swizzle>(Bits(insn, 28, 2)),
           CompareOpAt(insn, 35), Bits(insn, 49, 1) != 0, Bits(insn, 50, 1) != 0});
}

// Bit 54 is the ftz flag here, so B has no abs modifier. HSETP2_cbuf has its ftz at bit 6 and can
// use bit 54 for abs.
void TranslatorVisitor::HSET2_cbuf(u64 insn) {
    HSET2(*this, insn, GetCbuf(insn),
          {Bits(insn, 56, 1) != 0, false, Swizzle::F32, CompareOpAt(insn, 49),
           Bits(insn, 53, 1) != 0, Bits(insn, 54, 1) != 0});
}

// Bit 56 is part of the immediate, as the sign of its high half, so neg_b stays false.
void TranslatorVisitor::HSET2_imm(u64 insn) {
    HSET2(*this, insn, ir.Imm32(HalfPackedImmediate(insn)),
          {false, false, Swizzle::H0_H1, CompareOpAt(insn, 49), Bits(insn, 53, 1) != 0,
           Bits(insn, 54, 1) != 0});
}

// Same layout as HSET2_reg except for ftz, which is at bit 6 in the three HSETP2 forms.
void TranslatorVisitor::HSETP2_reg(u64 insn) {
    HSETP2(*this, insn, GetReg20(insn),
           {Bits(insn, 31, 1) != 0, Bits(insn, 30, 1) != 0, static_cast<Swizzle>(Bits(insn, 28, 2)),
            CompareOpAt(insn, 35), Bits(insn, 49, 1) != 0, Bits(insn, 6, 1) != 0});
}

void TranslatorVisitor::HSETP2_cbuf(u64 insn) {
    HSETP2(*this, insn, GetCbuf(insn),
           {Bits(insn, 56, 1) != 0, Bits(insn, 54, 1) != 0, Swizzle::F32, CompareOpAt(insn, 49),
            Bits(insn, 53, 1) != 0, Bits(insn, 6, 1) != 0});
}

// The operand needs no modifiers, as its signs are packed in; the operation and flag sit where
// HSET2_imm has them.
void TranslatorVisitor::HSETP2_imm(u64 insn) {
    HSETP2(*this, insn, ir.Imm32(HalfPackedImmediate(insn)),
           {false, false, Swizzle::H0_H1, CompareOpAt(insn, 49), Bits(insn, 53, 1) != 0,
            Bits(insn, 6, 1) != 0});
}

} // namespace Shader::Maxwell
