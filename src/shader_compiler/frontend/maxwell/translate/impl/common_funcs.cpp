/*
 * Emits the IR for comparisons, predicate logic and condition flags that the instruction
 * translators share. Mostly, a raw instruction field is cast to an enum and a switch picks the IR
 * operation; encodings without a meaning throw. The set-to-register path runs from
 * FloatingPointCompare through PredicateCombine and BooleanToRegister to SetFlagsOfBoolean, while
 * SetPredicatePair writes two predicates instead. Flags live in the visitor's state, so
 * ExtendedIntegerCompare depends on the lower-word instruction having set C and Z before it.
 */
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"

namespace Shader::Maxwell {

// Relies on the IR enum listing the same modes in the same order, one place later: RN goes from 0
// to 1 and RZ from 3 to 4. Reordering either enum breaks this without a compile error.
IR::FpRounding CastFpRounding(FpRounding rounding) {
    return static_cast<IR::FpRounding>(static_cast<u64>(rounding) + 1);
}

IR::FmzMode CastFmzMode(FmzMode fmz_mode) {
    switch (fmz_mode) {
    case FmzMode::None:
        return IR::FmzMode::None;
    case FmzMode::FTZ:
    case FmzMode::FMZ:
        return IR::FmzMode::FTZ;
    }
    // Reached by values outside the enum, such as an encoded 3.
    throw NotImplementedException("Invalid FMZ mode {}", static_cast<u64>(fmz_mode));
}

IR::FmzMode FtzMode(bool ftz) {
    return ftz ? IR::FmzMode::FTZ : IR::FmzMode::None;
}

// `is_signed` affects only the four ordering tests: 0xFFFFFFFF is less than 0 when signed and
// greater when unsigned. False and True ignore the operands.
IR::U1 IntegerCompare(IR::IREmitter& ir, const IR::U32& operand_1, const IR::U32& operand_2,
                      CompareOp compare_op, bool is_signed) {
    switch (compare_op) {
    case CompareOp::False:
        return ir.Imm1(false);
    case CompareOp::LessThan:
        return ir.ILessThan(operand_1, operand_2, is_signed);
    case CompareOp::Equal:
        return ir.IEqual(operand_1, operand_2);
    case CompareOp::LessThanEqual:
        return ir.ILessThanEqual(operand_1, operand_2, is_signed);
    case CompareOp::GreaterThan:
        return ir.IGreaterThan(operand_1, operand_2, is_signed);
    case CompareOp::NotEqual:
        return ir.INotEqual(operand_1, operand_2);
    case CompareOp::GreaterThanEqual:
        return ir.IGreaterThanEqual(operand_1, operand_2, is_signed);
    case CompareOp::True:
        return ir.Imm1(true);
    }
    throw NotImplementedException("Invalid compare op {}", static_cast<u64>(compare_op));
}

IR::U1 ExtendedIntegerCompare(IR::IREmitter& ir, const IR::U32& operand_1,
                              const IR::U32& operand_2, CompareOp compare_op, bool is_signed) {
    // Checked up front so that an invalid operation throws before any flag read is emitted.
    if (static_cast<u64>(compare_op) > 7) {
        throw NotImplementedException("Invalid compare op {}", static_cast<u64>(compare_op));
    }
    // The upper words decide unless they are equal; then C (no borrow from
    // the lower words) and Z (lower words equal) do. Comparing the words
    // themselves, not the sign of their difference, stays right when the
    // difference overflows.
    const IR::U1 carry{ir.GetCFlag()};
    const IR::U1 z_flag{ir.GetZFlag()};
    const IR::U1 upper_equal{ir.IEqual(operand_1, operand_2)};
    // Example: 0x100000000 against 0x100000001. The upper words are equal and the lower
    // subtraction 0 - 1 borrows, so C is clear and the result is true.
    const auto less_than = [&] {
        const IR::U1 upper_less{ir.ILessThan(operand_1, operand_2, is_signed)};
        const IR::U1 lower_less{ir.LogicalAnd(upper_equal, ir.LogicalNot(carry))};
        return ir.LogicalOr(upper_less, lower_less);
    };
    const auto equal = [&] { return ir.LogicalAnd(upper_equal, z_flag); };
    // C alone also covers equal lower words, so Z has to be clear as well. Lower words 5 and 3
    // leave C set and Z clear, which means greater.
    const auto greater_than = [&] {
        const IR::U1 upper_greater{ir.IGreaterThan(operand_1, operand_2, is_signed)};
        const IR::U1 lower_greater{ir.LogicalAnd(carry, ir.LogicalNot(z_flag))};
        return ir.LogicalOr(upper_greater, ir.LogicalAnd(upper_equal, lower_greater));
    };
    switch (compare_op) {
    case CompareOp::False:
        return ir.Imm1(false);
    case CompareOp::LessThan:
        return less_than();
    case CompareOp::Equal:
        return equal();
    // Negating the opposite test is exact because two integers are always less, equal or greater;
    // the floating-point version cannot do this, since NaN is none of the three.
    case CompareOp::LessThanEqual:
        return ir.LogicalNot(greater_than());
    case CompareOp::GreaterThan:
        return greater_than();
    case CompareOp::NotEqual:
        return ir.LogicalNot(equal());
    case CompareOp::GreaterThanEqual:
        return ir.LogicalNot(less_than());
    case CompareOp::True:
        return ir.Imm1(true);
    }
    throw NotImplementedException("Invalid compare op {}", static_cast<u64>(compare_op));
}

// The operation field has two bits and the value 3 has no meaning, so it ends in the exception.
// AND with a constant true predicate leaves the other one unchanged.
IR::U1 PredicateCombine(IR::IREmitter& ir, const IR::U1& predicate_1, const IR::U1& predicate_2,
                        BooleanOp bop) {
    switch (bop) {
    case BooleanOp::AND:
        return ir.LogicalAnd(predicate_1, predicate_2);
    case BooleanOp::OR:
        return ir.LogicalOr(predicate_1, predicate_2);
    case BooleanOp::XOR:
        return ir.LogicalXor(predicate_1, predicate_2);
    }
    throw NotImplementedException("Invalid bop {}", static_cast<u64>(bop));
}

IR::U1 PredicateOperation(IR::IREmitter& ir, const IR::U32& result, PredicateOp op) {
    switch (op) {
    case PredicateOp::False:
        return ir.Imm1(false);
    case PredicateOp::True:
        return ir.Imm1(true);
    case PredicateOp::Zero:
        return ir.IEqual(result, ir.Imm32(0U));
    case PredicateOp::NonZero:
        return ir.INotEqual(result, ir.Imm32(0U));
    }
    throw NotImplementedException("Invalid Predicate operation {}", static_cast<u64>(op));
}

// The answer matters only for the six relations that have an ordered and an unordered variant.
// False, True, Ordered and even Unordered also return true here, but FloatingPointCompare does not
// use the flag for them.
bool IsCompareOpOrdered(FPCompareOp op) {
    switch (op) {
    case FPCompareOp::LessThanUnordered:
    case FPCompareOp::EqualUnordered:
    case FPCompareOp::LessThanEqualUnordered:
    case FPCompareOp::GreaterThanUnordered:
    case FPCompareOp::NotEqualUnordered:
    case FPCompareOp::GreaterThanEqualUnordered:
        return false;
    default:
        return true;
    }
}

// Each relation shares a case with its unordered variant, and `ordered` tells them apart: with a
// NaN operand LessThan is false and LessThanUnordered true. The Ordered and Unordered tests do not
// use `control`.
IR::U1 FloatingPointCompare(IR::IREmitter& ir, const IR::F16F32F64& operand_1,
                            const IR::F16F32F64& operand_2, FPCompareOp compare_op,
                            IR::FpControl control) {
    const bool ordered{IsCompareOpOrdered(compare_op)};
    switch (compare_op) {
    case FPCompareOp::False:
        return ir.Imm1(false);
    case FPCompareOp::LessThan:
    case FPCompareOp::LessThanUnordered:
        return ir.FPLessThan(operand_1, operand_2, control, ordered);
    case FPCompareOp::Equal:
    case FPCompareOp::EqualUnordered:
        return ir.FPEqual(operand_1, operand_2, control, ordered);
    case FPCompareOp::LessThanEqual:
    case FPCompareOp::LessThanEqualUnordered:
        return ir.FPLessThanEqual(operand_1, operand_2, control, ordered);
    case FPCompareOp::GreaterThan:
    case FPCompareOp::GreaterThanUnordered:
        return ir.FPGreaterThan(operand_1, operand_2, control, ordered);
    case FPCompareOp::NotEqual:
    case FPCompareOp::NotEqualUnordered:
        return ir.FPNotEqual(operand_1, operand_2, control, ordered);
    case FPCompareOp::GreaterThanEqual:
    case FPCompareOp::GreaterThanEqualUnordered:
        return ir.FPGreaterThanEqual(operand_1, operand_2, control, ordered);
    case FPCompareOp::Ordered:
        return ir.FPOrdered(operand_1, operand_2);
    case FPCompareOp::Unordered:
        return ir.FPUnordered(operand_1, operand_2);
    case FPCompareOp::True:
        return ir.Imm1(true);
    }
    throw NotImplementedException("Invalid FP compare op {}", static_cast<u64>(compare_op));
}

// The result is a 32-bit pattern in both forms; 0x3f800000 is how 1.0f is stored.
IR::U32 BooleanToRegister(IR::IREmitter& ir, const IR::U1& condition, bool float_result) {
    const IR::U32 true_value{float_result ? ir.Imm32(0x3f800000U) : ir.Imm32(0xffffffffU)};
    return ir.Select(condition, true_value, ir.Imm32(0U));
}

// One test against 0 serves both forms, because false is 0 in each. S follows the top bit of the
// written value: set in 0xffffffff, clear in 0x3f800000.
void SetFlagsOfBoolean(TranslatorVisitor& v, const IR::U32& result, bool float_result,
                       bool overflow_first) {
    const IR::U1 is_zero{v.ir.IEqual(result, v.ir.Imm32(0U))};
    v.SetZFlag(is_zero);
    if (float_result) {
        v.ResetSFlag();
    } else {
        v.SetSFlag(v.ir.LogicalNot(is_zero));
    }
    // Both branches clear the same two flags; only the order of the calls differs.
    if (overflow_first) {
        v.ResetOFlag();
        v.ResetCFlag();
    } else {
        v.ResetCFlag();
        v.ResetOFlag();
    }
}

// Predicate B is not simply the opposite of A: with AND and q false, both become false. q is read
// and both results are computed before either write, so a destination may be the same predicate as
// q.
void SetPredicatePair(TranslatorVisitor& v, u64 insn, const IR::U1& cmp) {
    const IR::Pred pred{static_cast<IR::Pred>(Bits(insn, 39, 3))};
    const IR::U1 q{v.ir.GetPred(pred, Bits(insn, 42, 1) != 0)};
    const BooleanOp bop{static_cast<BooleanOp>(Bits(insn, 45, 2))};
    const IR::U1 result_a{PredicateCombine(v.ir, cmp, q, bop)};
    const IR::U1 result_b{PredicateCombine(v.ir, v.ir.LogicalNot(cmp), q, bop)};
    v.ir.SetPred(static_cast<IR::Pred>(Bits(insn, 3, 3)), result_a);
    v.ir.SetPred(static_cast<IR::Pred>(Bits(insn, 0, 3)), result_b);
}

void FloatingPointSetRegister(TranslatorVisitor& v, u64 insn, const IR::F16F32F64& op_a,
                              const IR::F16F32F64& op_b, IR::FpControl control) {
    IR::U1 pred{v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)))};
    if (Bits(insn, 42, 1) != 0) {
        pred = v.ir.LogicalNot(pred);
    }
    const FPCompareOp compare_op{static_cast<FPCompareOp>(Bits(insn, 48, 4))};
    const IR::U1 cmp{FloatingPointCompare(v.ir, op_a, op_b, compare_op, control)};
    // The comparison is combined with the predicate before conversion, so the register and the
    // flags both reflect the combined condition rather than the bare comparison.
    const IR::U1 bop{PredicateCombine(v.ir, cmp, pred, static_cast<BooleanOp>(Bits(insn, 45, 2)))};
    const bool bf{Bits(insn, 52, 1) != 0};
    const IR::U32 result{BooleanToRegister(v.ir, bop, bf)};
    v.X(IR::Reg{Bits(insn, 0, 8)}, result);
    if (Bits(insn, 47, 1) != 0) {
        SetFlagsOfBoolean(v, result, bf);
    }
}

// Tests the value itself, so `result` may come from any operation, including the selections that
// end BFE and BFI.
void SetComparedFlags(TranslatorVisitor& v, const IR::U32& result) {
    v.SetZFlag(v.ir.IEqual(result, v.ir.Imm32(0U)));
    v.SetSFlag(v.ir.ILessThan(result, v.ir.Imm32(0U), true));
    v.ResetCFlag();
    v.ResetOFlag();
}

// Asks the instruction that produced `result`, so pass the arithmetic result directly: after a
// selection, the question would go to the selection and not to the addition behind it. Use this
// when carry and overflow matter, as SetComparedFlags clears both.
void SetFlagsFromOp(TranslatorVisitor& v, const IR::U32& result) {
    v.SetZFlag(v.ir.GetZeroFromOp(result));
    v.SetSFlag(v.ir.GetSignFromOp(result));
    v.SetCFlag(v.ir.GetCarryFromOp(result));
    v.SetOFlag(v.ir.GetOverflowFromOp(result));
}

} // namespace Shader::Maxwell
