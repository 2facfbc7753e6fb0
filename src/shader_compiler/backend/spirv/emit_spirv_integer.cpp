// Integer arithmetic, bit manipulation and comparisons. 32-bit integers travel
// as unsigned words whatever their signedness; the signed operations read
// the bits as signed. Some emitters also define the zero, sign, carry and
// overflow flags their instruction's pseudo-operations ask for.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"

namespace Shader::Backend::SPIRV {

namespace {

// Defines the pseudo-operation of the given opcode, if the instruction has
// one, and invalidates it so the dispatch meets it as Void.
void SetPseudo(IR::Inst* inst, IR::Opcode opcode, Id flag) {
    // Flags reach other instructions only through these pseudo-operations, so when none of this
    // opcode is attached the call does nothing. The flag is already built by then, so a caller
    // that wants no stray instructions tests for the pseudo-operation first, as EmitIAdd32 does
    // for overflow.
    if (IR::Inst* const pseudo = inst->GetAssociatedPseudoOperation(opcode)) {
        pseudo->SetDefinition(flag);
        pseudo->Invalidate();
    }
}

void SetZeroFlag(EmitContext& ctx, IR::Inst* inst, Id result) {
    // The comparison is built inside the test, so an instruction whose zero flag nobody asks for
    // adds nothing to the module.
    if (IR::Inst* const zero = inst->GetAssociatedPseudoOperation(IR::Opcode::GetZeroFromOp)) {
        zero->SetDefinition(ctx.OpIEqual(ctx.U1, result, ctx.c_u32_zero));
        zero->Invalidate();
    }
}

void SetSignFlag(EmitContext& ctx, IR::Inst* inst, Id result) {
    if (IR::Inst* const sign = inst->GetAssociatedPseudoOperation(IR::Opcode::GetSignFromOp)) {
        // A signed comparison on an unsigned word: 0x80000000 counts as negative here, while an
        // unsigned "less than zero" could not hold for any word.
        sign->SetDefinition(ctx.OpSLessThan(ctx.U1, result, ctx.c_u32_zero));
        sign->Invalidate();
    }
}

// Hands the result back unchanged so an emitter can end with this call. It must get the final
// value, since both flags are computed from exactly the word passed in.
Id WithZeroAndSign(EmitContext& ctx, IR::Inst* inst, Id result) {
    SetZeroFlag(ctx, inst, result);
    SetSignFlag(ctx, inst, result);
    return result;
}

}  // namespace

Id EmitIAdd32(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    Id result{};
    // The carry form is used only on request. It yields a struct of two words, the wrapped sum
    // first and a carry of 0 or 1 second, and the second becomes a boolean by comparing it with
    // zero.
    if (IR::Inst* const carry = inst->GetAssociatedPseudoOperation(IR::Opcode::GetCarryFromOp)) {
        const Id carry_type = ctx.TypeStruct(ctx.U32[1], ctx.U32[1]);
        const Id sum_and_carry = ctx.OpIAddCarry(carry_type, a, b);
        result = ctx.OpCompositeExtract(ctx.U32[1], sum_and_carry, 0u);
        const Id carry_word = ctx.OpCompositeExtract(ctx.U32[1], sum_and_carry, 1u);
        carry->SetDefinition(ctx.OpINotEqual(ctx.U1, carry_word, ctx.c_u32_zero));
        carry->Invalidate();
    } else {
        result = ctx.OpIAdd(ctx.U32[1], a, b);
    }
    // Flags come from the wrapped sum: 0xFFFFFFFF + 1 gives result 0 with zero and carry set and
    // sign clear.
    WithZeroAndSign(ctx, inst, result);
    // With 0x7FFFFFFF + 1 the result is 0x80000000, the two XORs are 0xFFFFFFFF and 0x80000001,
    // and their AND has the top bit set: overflow. With 0xFFFFFFFF + 1 the XORs are 0xFFFFFFFF and
    // 1, the AND is 1, and there is none.
    if (inst->GetAssociatedPseudoOperation(IR::Opcode::GetOverflowFromOp)) {
        // Signed overflow happened exactly when both operands differ in sign
        // from the result: ((a ^ r) & (b ^ r)) has its sign bit set.
        const Id a_changed = ctx.OpBitwiseXor(ctx.U32[1], a, result);
        const Id b_changed = ctx.OpBitwiseXor(ctx.U32[1], b, result);
        const Id both = ctx.OpBitwiseAnd(ctx.U32[1], a_changed, b_changed);
        SetPseudo(inst, IR::Opcode::GetOverflowFromOp, ctx.OpSLessThan(ctx.U1, both, ctx.c_u32_zero));
    }
    return result;
}

Id EmitIAdd64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpIAdd(ctx.U64, a, b);
}

// Takes no instruction and so defines no flags; the result wraps modulo 2^32.
Id EmitISub32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpISub(ctx.U32[1], a, b);
}

Id EmitISub64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpISub(ctx.U64, a, b);
}

Id EmitIMul32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpIMul(ctx.U32[1], a, b);
}

// The divisor must not be zero, and 0x80000000 divided by -1 has no representable quotient; SPIR-V
// defines no result for either, and no guard is emitted.
Id EmitSDiv32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpSDiv(ctx.U32[1], a, b);
}

Id EmitUDiv32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpUDiv(ctx.U32[1], a, b);
}

Id EmitINeg32(EmitContext& ctx, Id value) {
    return ctx.OpSNegate(ctx.U32[1], value);
}

Id EmitINeg64(EmitContext& ctx, Id value) {
    return ctx.OpSNegate(ctx.U64, value);
}

// Reads the word as signed, so 0xFFFFFFFB gives 5. The most negative value has no positive
// counterpart in 32 bits.
Id EmitIAbs32(EmitContext& ctx, Id value) {
    return ctx.OpSAbs(ctx.U32[1], value);
}

Id EmitIAbs64(EmitContext& ctx, Id value) {
    return ctx.OpSAbs(ctx.U64, value);
}

// The shift must be below 32, or below 64 in the 64-bit form: SPIR-V leaves larger shifts
// undefined, and the count is passed on unmasked. The same holds for the right shifts.
Id EmitShiftLeftLogical32(EmitContext& ctx, Id base, Id shift) {
    return ctx.OpShiftLeftLogical(ctx.U32[1], base, shift);
}

Id EmitShiftLeftLogical64(EmitContext& ctx, Id base, Id shift) {
    return ctx.OpShiftLeftLogical(ctx.U64, base, shift);
}

Id EmitShiftRightLogical32(EmitContext& ctx, Id base, Id shift) {
    return ctx.OpShiftRightLogical(ctx.U32[1], base, shift);
}

Id EmitShiftRightLogical64(EmitContext& ctx, Id base, Id shift) {
    return ctx.OpShiftRightLogical(ctx.U64, base, shift);
}

// Copies of the sign bit fill the top: 0x80000000 shifted by 4 gives 0xF8000000, where the logical
// shift gives 0x08000000.
Id EmitShiftRightArithmetic32(EmitContext& ctx, Id base, Id shift) {
    return ctx.OpShiftRightArithmetic(ctx.U32[1], base, shift);
}

Id EmitShiftRightArithmetic64(EmitContext& ctx, Id base, Id shift) {
    return ctx.OpShiftRightArithmetic(ctx.U64, base, shift);
}

Id EmitBitwiseAnd32(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return WithZeroAndSign(ctx, inst, ctx.OpBitwiseAnd(ctx.U32[1], a, b));
}

Id EmitBitwiseOr32(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return WithZeroAndSign(ctx, inst, ctx.OpBitwiseOr(ctx.U32[1], a, b));
}

Id EmitBitwiseXor32(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return WithZeroAndSign(ctx, inst, ctx.OpBitwiseXor(ctx.U32[1], a, b));
}

// Replaces count bits of base, starting at offset, with the low bits of insert. Offset plus count
// must not exceed 32.
Id EmitBitFieldInsert(EmitContext& ctx, Id base, Id insert, Id offset, Id count) {
    return ctx.OpBitFieldInsert(ctx.U32[1], base, insert, offset, count);
}

// The top bit of the field is spread upwards before the flags are taken, so the 8-bit field 0x80
// becomes 0xFFFFFF80 and sets sign; the unsigned form gives 0x80 and leaves it clear.
Id EmitBitFieldSExtract(EmitContext& ctx, IR::Inst* inst, Id base, Id offset, Id count) {
    return WithZeroAndSign(ctx, inst, ctx.OpBitFieldSExtract(ctx.U32[1], base, offset, count));
}

Id EmitBitFieldUExtract(EmitContext& ctx, IR::Inst* inst, Id base, Id offset, Id count) {
    return WithZeroAndSign(ctx, inst, ctx.OpBitFieldUExtract(ctx.U32[1], base, offset, count));
}

Id EmitBitReverse32(EmitContext& ctx, Id value) {
    return ctx.OpBitReverse(ctx.U32[1], value);
}

Id EmitBitCount32(EmitContext& ctx, Id value) {
    return ctx.OpBitCount(ctx.U32[1], value);
}

Id EmitBitwiseNot32(EmitContext& ctx, Id value) {
    return ctx.OpNot(ctx.U32[1], value);
}

// For a negative input this finds the highest zero bit, so both 0 and 0xFFFFFFFF give -1, returned
// as the word 0xFFFFFFFF.
Id EmitFindSMsb32(EmitContext& ctx, Id value) {
    return ctx.OpFindSMsb(ctx.U32[1], value);
}

// Counts positions from the least significant bit: 0x10 gives 4, and 0 gives 0xFFFFFFFF.
Id EmitFindUMsb32(EmitContext& ctx, Id value) {
    return ctx.OpFindUMsb(ctx.U32[1], value);
}

// Signedness decides the answer: of 0xFFFFFFFF and 1 this picks 0xFFFFFFFF (-1), while the
// unsigned minimum picks 1.
Id EmitSMin32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpSMin(ctx.U32[1], a, b);
}

Id EmitUMin32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpUMin(ctx.U32[1], a, b);
}

Id EmitSMax32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpSMax(ctx.U32[1], a, b);
}

Id EmitUMax32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpUMax(ctx.U32[1], a, b);
}

Id EmitSClamp32(EmitContext& ctx, IR::Inst* inst, Id value, Id min, Id max) {
    Id result{};
    if (ctx.profile.clamp_as_min_max) {
        // Hosts that clamp wrongly get min then max in signed 32-bit.
        const Id value_s = ctx.OpBitcast(ctx.S32[1], value);
        const Id min_s = ctx.OpBitcast(ctx.S32[1], min);
        const Id max_s = ctx.OpBitcast(ctx.S32[1], max);
        // The upper bound is applied first, so the lower one wins if the bounds cross: value 5
        // with min 10 and max 3 becomes 3, then 10. The native clamp has no defined result for
        // crossed bounds.
        const Id clamped = ctx.OpSMax(ctx.S32[1], ctx.OpSMin(ctx.S32[1], value_s, max_s), min_s);
        result = ctx.OpBitcast(ctx.U32[1], clamped);
    } else {
        result = ctx.OpSClamp(ctx.U32[1], value, min, max);
    }
    return WithZeroAndSign(ctx, inst, result);
}

Id EmitUClamp32(EmitContext& ctx, IR::Inst* inst, Id value, Id min, Id max) {
    Id result{};
    if (ctx.profile.clamp_as_min_max) {
        // Same order as the signed form, but the operands are already unsigned words and need no
        // casts.
        result = ctx.OpUMax(ctx.U32[1], ctx.OpUMin(ctx.U32[1], value, max), min);
    } else {
        result = ctx.OpUClamp(ctx.U32[1], value, min, max);
    }
    return WithZeroAndSign(ctx, inst, result);
}

// Comparisons yield a boolean, not a word. For 0xFFFFFFFF and 1 this is true, the unsigned form
// false.
Id EmitSLessThan(EmitContext& ctx, Id a, Id b) {
    return ctx.OpSLessThan(ctx.U1, a, b);
}

Id EmitULessThan(EmitContext& ctx, Id a, Id b) {
    return ctx.OpULessThan(ctx.U1, a, b);
}

// Equality depends on the bits alone, so one emitter serves signed and unsigned operands.
Id EmitIEqual(EmitContext& ctx, Id a, Id b) {
    return ctx.OpIEqual(ctx.U1, a, b);
}

Id EmitSLessThanEqual(EmitContext& ctx, Id a, Id b) {
    return ctx.OpSLessThanEqual(ctx.U1, a, b);
}

Id EmitULessThanEqual(EmitContext& ctx, Id a, Id b) {
    return ctx.OpULessThanEqual(ctx.U1, a, b);
}

Id EmitSGreaterThan(EmitContext& ctx, Id a, Id b) {
    return ctx.OpSGreaterThan(ctx.U1, a, b);
}

Id EmitUGreaterThan(EmitContext& ctx, Id a, Id b) {
    return ctx.OpUGreaterThan(ctx.U1, a, b);
}

Id EmitINotEqual(EmitContext& ctx, Id a, Id b) {
    return ctx.OpINotEqual(ctx.U1, a, b);
}

Id EmitSGreaterThanEqual(EmitContext& ctx, Id a, Id b) {
    return ctx.OpSGreaterThanEqual(ctx.U1, a, b);
}

Id EmitUGreaterThanEqual(EmitContext& ctx, Id a, Id b) {
    return ctx.OpUGreaterThanEqual(ctx.U1, a, b);
}

}  // namespace Shader::Backend::SPIRV
