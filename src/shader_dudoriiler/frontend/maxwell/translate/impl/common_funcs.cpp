/*
 * Turns the small fields of Maxwell instructions, such as comparison, rounding and predicate
 * codes, into IR. The choice is made during translation: a switch on the field picks which IR to
 * emit, while the returned IR value stands for something computed when the shader runs. The
 * boolean from a compare helper can go to BooleanToRegister, whose word suits SetFlagsOfBoolean,
 * or to SetPredicatePair. The flag setters write through the visitor, so any helper that reads
 * flags has to run before them.
 */
#include "shader_dudoriiler/exception.h"
#include "shader_dudoriiler/frontend/maxwell/instruction.h"
#include "shader_dudoriiler/frontend/maxwell/translate/impl/common_funcs.h"

namespace Shader::Maxwell {

// The IR enumeration is numbered one higher than the instruction field, so an encoded 0 becomes 1
// and 3 becomes 4. There is no range check; reordering either enumeration breaks the mapping
// silently.
IR::FpRounding CastFpRounding(FpRounding rounding) {
    return static_cast<IR::FpRounding>(static_cast<u64>(rounding) + 1);
}

IR::FmzMode CastFmzMode(FmzMode fmz_mode) {
    switch (fmz_mode) {
    case FmzMode::None:
        return IR::FmzMode::None;
    // Both modes give FTZ, so a caller that must tell FMZ apart has to look at the original field.
    case FmzMode::FTZ:
    case FmzMode::FMZ:
        return IR::FmzMode::FTZ;
    }
    throw NotImplementedException("Invalid FMZ mode {}", static_cast<u64>(fmz_mode));
}

IR::FmzMode FtzMode(bool ftz) {
    return ftz ? IR::FmzMode::FTZ : IR::FmzMode::None;
}

// Signedness matters only to the four ordering comparisons; equality looks at the bits alone.
// False and True emit a constant and ignore the operands.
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
    // Rejecting a bad code here keeps the function from emitting any IR before it throws.
    if (static_cast<u64>(compare_op) > 7) {
        throw NotImplementedException("Invalid compare op {}", static_cast<u64>(compare_op));
    }
    const IR::U32 zero{ir.Imm32(0U)};
    // The C and Z flags must still hold the outcome of the operation on the lower word. A caller
    // that also writes flags has to do so after this call.
    const IR::U32 carry{ir.Select(ir.GetCFlag(), ir.Imm32(1U), zero)};
    const IR::U1 z_flag{ir.GetZFlag()};
    // Adding the complement and the carry subtracts with borrow. For 5 and 3, 5 + 0xfffffffc wraps
    // to 1; a set carry makes it 2, the plain difference, and a clear carry leaves 1, the
    // difference less a borrow.
    const IR::U32 intermediate{ir.IAdd(operand_1, ir.BitwiseNot(operand_2))};
    const IR::U32 result{ir.IAdd(intermediate, carry)};
    // Unsigned operands whose top bits differ flip the sign of the difference.
    IR::U1 flip_logic{ir.Imm1(false)};
    if (!is_signed) {
        const IR::U1 rhs_negative{ir.ILessThan(operand_2, zero, true)};
        const IR::U1 lhs_negative{ir.ILessThan(operand_1, zero, true)};
        flip_logic = ir.LogicalXor(lhs_negative, rhs_negative);
    }
    const auto less_than = [&] {
        const IR::U1 lt{ir.ILessThan(result, zero, true)};
        const IR::U1 ge{ir.IGreaterThanEqual(result, zero, true)};
        return IR::U1{ir.Select(flip_logic, ge, lt)};
    };
    // A zero result covers this word only; Z adds that the lower word was zero too. As a lambda,
    // it emits IR only in the cases that call it.
    const auto equal_with_z = [&] {
        const IR::U1 eq{ir.IEqual(result, zero)};
        return ir.LogicalAnd(eq, z_flag);
    };
    switch (compare_op) {
    case CompareOp::False:
        return ir.Imm1(false);
    case CompareOp::LessThan:
        return less_than();
    case CompareOp::Equal:
        return equal_with_z();
    case CompareOp::LessThanEqual: {
        // Naming this value first fixes the order of the emitted instructions, as C++ leaves the
        // evaluation order of call arguments open.
        const IR::U1 lt{less_than()};
        return ir.LogicalOr(lt, equal_with_z());
    }
    case CompareOp::GreaterThan: {
        const IR::U1 gt{ir.IGreaterThan(result, zero, true)};
        const IR::U1 le{ir.ILessThanEqual(result, zero, true)};
        const IR::U1 greater{ir.Select(flip_logic, le, gt)};
        const IR::U1 not_z{ir.LogicalNot(z_flag)};
        const IR::U1 eq{ir.IEqual(result, zero)};
        // Zero here with Z clear means the lower word was not zero, so the wide values still
        // differ.
        const IR::U1 eq_not_z{ir.LogicalAnd(eq, not_z)};
        return ir.LogicalOr(greater, eq_not_z);
    }
    case CompareOp::NotEqual: {
        const IR::U1 not_z{ir.LogicalNot(z_flag)};
        const IR::U1 eq{ir.IEqual(result, zero)};
        const IR::U1 eq_not_z{ir.LogicalAnd(eq, not_z)};
        const IR::U1 ne{ir.INotEqual(result, zero)};
        return ir.LogicalOr(ne, eq_not_z);
    }
    case CompareOp::GreaterThanEqual: {
        const IR::U1 ge{ir.IGreaterThanEqual(result, zero, true)};
        const IR::U1 lt{ir.ILessThan(result, zero, true)};
        const IR::U1 greater_equal{ir.Select(flip_logic, lt, ge)};
        return ir.LogicalOr(greater_equal, equal_with_z());
    }
    case CompareOp::True:
        return ir.Imm1(true);
    }
    throw NotImplementedException("Invalid compare op {}", static_cast<u64>(compare_op));
}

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

// Tests the whole 32-bit word against zero, so any set bit counts as NonZero.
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

bool IsCompareOpOrdered(FPCompareOp op) {
    switch (op) {
    case FPCompareOp::LessThanUnordered:
    case FPCompareOp::EqualUnordered:
    case FPCompareOp::LessThanEqualUnordered:
    case FPCompareOp::GreaterThanUnordered:
    case FPCompareOp::NotEqualUnordered:
    case FPCompareOp::GreaterThanEqualUnordered:
        return false;
    // False, True, Ordered and Unordered also land here, but FloatingPointCompare does not use the
    // answer for them.
    default:
        return true;
    }
}

IR::U1 FloatingPointCompare(IR::IREmitter& ir, const IR::F16F32F64& operand_1,
                            const IR::F16F32F64& operand_2, FPCompareOp compare_op,
                            IR::FpControl control) {
    // The flag decides what a NaN operand gives: an ordered comparison is then false, an unordered
    // one true. This lets each pair of codes below share one call.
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

IR::U32 BooleanToRegister(IR::IREmitter& ir, const IR::U1& condition, bool float_result) {
    // 0x3f800000 is the bit pattern of 1.0f; the integer form of true has all 32 bits set.
    const IR::U32 true_value{float_result ? ir.Imm32(0x3f800000U) : ir.Imm32(0xffffffffU)};
    return ir.Select(condition, true_value, ir.Imm32(0U));
}

// Expects a word made by BooleanToRegister with the same float_result. True as 1.0f has a clear
// sign bit, while 0xffffffff has it set, so in the integer form S is simply the opposite of Z.
void SetFlagsOfBoolean(TranslatorVisitor& v, const IR::U32& result, bool float_result,
                       bool overflow_first) {
    const IR::U1 is_zero{v.ir.IEqual(result, v.ir.Imm32(0U))};
    v.SetZFlag(is_zero);
    if (float_result) {
        v.ResetSFlag();
    } else {
        v.SetSFlag(v.ir.LogicalNot(is_zero));
    }
    // Both branches clear the same two flags; only the order of the writes differs.
    if (overflow_first) {
        v.ResetOFlag();
        v.ResetCFlag();
    } else {
        v.ResetCFlag();
        v.ResetOFlag();
    }
}

// The second predicate combines the inverted comparison with q, so it is not always the opposite
// of the first: with AND and a false q, both are false.
void SetPredicatePair(TranslatorVisitor& v, u64 insn, const IR::U1& cmp) {
    const IR::Pred pred{static_cast<IR::Pred>(Bits(insn, 39, 3))};
    const IR::U1 q{v.ir.GetPred(pred, Bits(insn, 42, 1) != 0)};
    const BooleanOp bop{static_cast<BooleanOp>(Bits(insn, 45, 2))};
    // Both results are built before either write, so a destination that is also the source
    // predicate does not disturb them. An unhandled bop throws here, with no predicate written.
    const IR::U1 result_a{PredicateCombine(v.ir, cmp, q, bop)};
    const IR::U1 result_b{PredicateCombine(v.ir, v.ir.LogicalNot(cmp), q, bop)};
    v.ir.SetPred(static_cast<IR::Pred>(Bits(insn, 3, 3)), result_a);
    // If both fields name the same predicate, this later write wins.
    v.ir.SetPred(static_cast<IR::Pred>(Bits(insn, 0, 3)), result_b);
}

// Derives Z and S from the value itself, reading it as signed: 0x80000000 sets S and clears Z.
void SetComparedFlags(TranslatorVisitor& v, const IR::U32& result) {
    v.SetZFlag(v.ir.IEqual(result, v.ir.Imm32(0U)));
    v.SetSFlag(v.ir.ILessThan(result, v.ir.Imm32(0U), true));
    v.ResetCFlag();
    v.ResetOFlag();
}

// Asks for the flags of the operation that produced `result`, since carry and overflow cannot be
// recovered from the value alone. Pass the arithmetic result itself, not a value derived from it.
void SetFlagsFromOp(TranslatorVisitor& v, const IR::U32& result) {
    v.SetZFlag(v.ir.GetZeroFromOp(result));
    v.SetSFlag(v.ir.GetSignFromOp(result));
    v.SetCFlag(v.ir.GetCarryFromOp(result));
    v.SetOFlag(v.ir.GetOverflowFromOp(result));
}

} // namespace Shader::Maxwell
