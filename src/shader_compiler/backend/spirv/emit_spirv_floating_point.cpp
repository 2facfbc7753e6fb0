// Floating-point arithmetic, clamps, rounding and comparisons, and the
// fragment demote. Add, multiply and fused multiply-add carry NoContraction
// when their instruction asks for it.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/frontend/ir/modifiers.h"

namespace Shader::Backend::SPIRV {

namespace {

// Adds the decoration to an id that has already been emitted and returns the same id, so the
// arithmetic emitters can wrap their op in one return expression. The flag lives on the IR
// instruction, which is why adds, multiplies and fused multiply-adds take inst while negation or
// absolute value do not. Without the decoration a driver may fuse a multiply with a following add,
// which rounds once instead of twice and can change the last bits of the result.
Id Decorate(EmitContext& ctx, IR::Inst* inst, Id op) {
    if (inst->Flags<IR::FpControl>().no_contraction) {
        // A SPIR-V decoration names its target by id and belongs to the module's annotation
        // section, so it can be requested after the instruction that defines op.
        ctx.Decorate(op, spv::Decoration::NoContraction);
    }
    return op;
}

// Common path of the saturate and clamp emitters at every width. The parameters zero and one are
// simply the lower and upper bound: saturation passes constants 0 and 1, while EmitFPClamp32 and
// its siblings pass their own min and max. The bounds must have the same type as value.
Id Clamp(EmitContext& ctx, Id type, Id value, Id zero, Id one) {
    // The two forms agree while the lower bound does not exceed the upper one. With crossed bounds
    // FClamp is undefined, whereas the min/max pair still has a definite result.
    if (ctx.profile.clamp_as_min_max) {
        // The maximum is taken first, so the upper bound has the last word. With bounds 0 and 1,
        // an input of 1.5 stays 1.5 after FMax and becomes 1 after FMin; with crossed bounds 3 and
        // 2, an input of 5 ends at 2.
        return ctx.OpFMin(type, ctx.OpFMax(type, value, zero), one);
    }
    return ctx.OpFClamp(type, value, zero, one);
}

}  // namespace

Id EmitFPAbs16(EmitContext& ctx, Id value) {
    return ctx.OpFAbs(ctx.F16[1], value);
}

Id EmitFPAdd16(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    // The add is emitted as the argument, before Decorate runs, so the decoration has an id to
    // refer to.
    return Decorate(ctx, inst, ctx.OpFAdd(ctx.F16[1], a, b));
}

// Emits a single extended instruction computing a * b + c, rather than a separate multiply and
// add.
Id EmitFPFma16(EmitContext& ctx, IR::Inst* inst, Id a, Id b, Id c) {
    return Decorate(ctx, inst, ctx.OpFma(ctx.F16[1], a, b, c));
}

Id EmitFPMul16(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return Decorate(ctx, inst, ctx.OpFMul(ctx.F16[1], a, b));
}

Id EmitFPNeg16(EmitContext& ctx, Id value) {
    return ctx.OpFNegate(ctx.F16[1], value);
}

// Saturation is a clamp to 0 and 1. C++ has no built-in half literal here, so the bounds are given
// as raw bits: 0x3C00 has exponent field 15, equal to the half-precision bias, and a zero
// mantissa, which makes it 1.0.
Id EmitFPSaturate16(EmitContext& ctx, Id value) {
    return Clamp(ctx, ctx.F16[1], value, ctx.Constant(ctx.F16[1], 0u), ctx.Constant(ctx.F16[1], 0x3C00u));
}

// The bounds are ids, so their order is not checked at emission time; crossed bounds fall under
// the rule in Clamp.
Id EmitFPClamp16(EmitContext& ctx, Id value, Id min, Id max) {
    return Clamp(ctx, ctx.F16[1], value, min, max);
}

// Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
Id EmitFPRoundEven16(EmitContext& ctx, Id value) {
    return ctx.OpRoundEven(ctx.F16[1], value);
}

// Rounds toward negative infinity, so -1.5 becomes -2, where truncation would give -1.
Id EmitFPFloor16(EmitContext& ctx, Id value) {
    return ctx.OpFloor(ctx.F16[1], value);
}

Id EmitFPCeil16(EmitContext& ctx, Id value) {
    return ctx.OpCeil(ctx.F16[1], value);
}

// Drops the fraction, rounding toward zero: 1.5 becomes 1 and -1.5 becomes -1.
Id EmitFPTrunc16(EmitContext& ctx, Id value) {
    return ctx.OpTrunc(ctx.F16[1], value);
}

Id EmitFPAbs32(EmitContext& ctx, Id value) {
    return ctx.OpFAbs(ctx.F32[1], value);
}

Id EmitFPAdd32(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return Decorate(ctx, inst, ctx.OpFAdd(ctx.F32[1], a, b));
}

Id EmitFPFma32(EmitContext& ctx, IR::Inst* inst, Id a, Id b, Id c) {
    return Decorate(ctx, inst, ctx.OpFma(ctx.F32[1], a, b, c));
}

Id EmitFPMul32(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return Decorate(ctx, inst, ctx.OpFMul(ctx.F32[1], a, b));
}

Id EmitFPNeg32(EmitContext& ctx, Id value) {
    return ctx.OpFNegate(ctx.F32[1], value);
}

// If one operand is NaN, FMax does not define which operand is returned; the same holds for FMin.
Id EmitFPMax32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFMax(ctx.F32[1], a, b);
}

Id EmitFPMin32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFMin(ctx.F32[1], a, b);
}

// SPIR-V has no reciprocal instruction, so this divides a constant 1.0 by the value: 4 gives 0.25.
// Zero gets no special case, and the division carries no NoContraction because inst is not passed
// in.
Id EmitFPRecip32(EmitContext& ctx, Id value) {
    return ctx.OpFDiv(ctx.F32[1], ctx.Constant(ctx.F32[1], 1.0f), value);
}

// Computes 1 / sqrt(value) in one instruction, so 4 gives 0.5. The result is undefined for zero
// and negative inputs.
Id EmitFPRecipSqrt32(EmitContext& ctx, Id value) {
    return ctx.OpInverseSqrt(ctx.F32[1], value);
}

Id EmitFPSaturate32(EmitContext& ctx, Id value) {
    return Clamp(ctx, ctx.F32[1], value, ctx.Constant(ctx.F32[1], 0.0f), ctx.Constant(ctx.F32[1], 1.0f));
}

Id EmitFPClamp32(EmitContext& ctx, Id value, Id min, Id max) {
    return Clamp(ctx, ctx.F32[1], value, min, max);
}

Id EmitFPRoundEven32(EmitContext& ctx, Id value) {
    return ctx.OpRoundEven(ctx.F32[1], value);
}

Id EmitFPFloor32(EmitContext& ctx, Id value) {
    return ctx.OpFloor(ctx.F32[1], value);
}

Id EmitFPCeil32(EmitContext& ctx, Id value) {
    return ctx.OpCeil(ctx.F32[1], value);
}

Id EmitFPTrunc32(EmitContext& ctx, Id value) {
    return ctx.OpTrunc(ctx.F32[1], value);
}

Id EmitFPAbs64(EmitContext& ctx, Id value) {
    return ctx.OpFAbs(ctx.F64[1], value);
}

Id EmitFPAdd64(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return Decorate(ctx, inst, ctx.OpFAdd(ctx.F64[1], a, b));
}

Id EmitFPFma64(EmitContext& ctx, IR::Inst* inst, Id a, Id b, Id c) {
    return Decorate(ctx, inst, ctx.OpFma(ctx.F64[1], a, b, c));
}

Id EmitFPMul64(EmitContext& ctx, IR::Inst* inst, Id a, Id b) {
    return Decorate(ctx, inst, ctx.OpFMul(ctx.F64[1], a, b));
}

Id EmitFPNeg64(EmitContext& ctx, Id value) {
    return ctx.OpFNegate(ctx.F64[1], value);
}

Id EmitFPMax64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFMax(ctx.F64[1], a, b);
}

Id EmitFPMin64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFMin(ctx.F64[1], a, b);
}

Id EmitFPRecip64(EmitContext& ctx, Id value) {
    return ctx.OpFDiv(ctx.F64[1], ctx.Constant(ctx.F64[1], 1.0), value);
}

Id EmitFPRecipSqrt64(EmitContext& ctx, Id value) {
    return ctx.OpInverseSqrt(ctx.F64[1], value);
}

// The literals are doubles, not floats, because a 64-bit constant takes a 64-bit literal.
Id EmitFPSaturate64(EmitContext& ctx, Id value) {
    return Clamp(ctx, ctx.F64[1], value, ctx.Constant(ctx.F64[1], 0.0), ctx.Constant(ctx.F64[1], 1.0));
}

Id EmitFPClamp64(EmitContext& ctx, Id value, Id min, Id max) {
    return Clamp(ctx, ctx.F64[1], value, min, max);
}

Id EmitFPRoundEven64(EmitContext& ctx, Id value) {
    return ctx.OpRoundEven(ctx.F64[1], value);
}

Id EmitFPFloor64(EmitContext& ctx, Id value) {
    return ctx.OpFloor(ctx.F64[1], value);
}

Id EmitFPCeil64(EmitContext& ctx, Id value) {
    return ctx.OpCeil(ctx.F64[1], value);
}

Id EmitFPTrunc64(EmitContext& ctx, Id value) {
    return ctx.OpTrunc(ctx.F64[1], value);
}

// The trigonometric, exponential and logarithm instructions do not accept 64-bit operands; these
// emitters fix the result type to 32 bits, so the operand must be 32-bit too. Angles are in
// radians.
Id EmitFPSin(EmitContext& ctx, Id value) {
    return ctx.OpSin(ctx.F32[1], value);
}

Id EmitFPCos(EmitContext& ctx, Id value) {
    return ctx.OpCos(ctx.F32[1], value);
}

Id EmitFPExp2(EmitContext& ctx, Id value) {
    return ctx.OpExp2(ctx.F32[1], value);
}

// Inverse of Exp2: 8 gives 3. Undefined for zero and negative inputs.
Id EmitFPLog2(EmitContext& ctx, Id value) {
    return ctx.OpLog2(ctx.F32[1], value);
}

Id EmitFPSqrt(EmitContext& ctx, Id value) {
    return ctx.OpSqrt(ctx.F32[1], value);
}

// Ordered comparisons are false as soon as either operand is NaN. The result type is the boolean
// U1 at every width, and the operands alone carry the width, so the 16, 32 and 64-bit variants
// emit the same instruction.
Id EmitFPOrdEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdEqual(ctx.U1, a, b);
}

Id EmitFPOrdEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdEqual(ctx.U1, a, b);
}

Id EmitFPOrdEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdEqual(ctx.U1, a, b);
}

// Unordered comparisons are true as soon as either operand is NaN; for ordinary numbers they agree
// with the ordered form.
Id EmitFPUnordEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordEqual(ctx.U1, a, b);
}

Id EmitFPUnordEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordEqual(ctx.U1, a, b);
}

Id EmitFPUnordEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordEqual(ctx.U1, a, b);
}

// False when an operand is NaN, so this is not the negation of ordered equality; that negation is
// the unordered form below.
Id EmitFPOrdNotEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdNotEqual(ctx.U1, a, b);
}

Id EmitFPOrdNotEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdNotEqual(ctx.U1, a, b);
}

Id EmitFPOrdNotEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdNotEqual(ctx.U1, a, b);
}

Id EmitFPUnordNotEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordNotEqual(ctx.U1, a, b);
}

Id EmitFPUnordNotEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordNotEqual(ctx.U1, a, b);
}

Id EmitFPUnordNotEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordNotEqual(ctx.U1, a, b);
}

Id EmitFPOrdLessThan16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdLessThan(ctx.U1, a, b);
}

Id EmitFPOrdLessThan32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdLessThan(ctx.U1, a, b);
}

Id EmitFPOrdLessThan64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdLessThan(ctx.U1, a, b);
}

// Equivalent to negating an ordered a >= b: 1 and 2 give true, 2 and 2 give false, and a NaN on
// either side gives true.
Id EmitFPUnordLessThan16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordLessThan(ctx.U1, a, b);
}

Id EmitFPUnordLessThan32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordLessThan(ctx.U1, a, b);
}

Id EmitFPUnordLessThan64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordLessThan(ctx.U1, a, b);
}

Id EmitFPOrdGreaterThan16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdGreaterThan(ctx.U1, a, b);
}

Id EmitFPOrdGreaterThan32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdGreaterThan(ctx.U1, a, b);
}

Id EmitFPOrdGreaterThan64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdGreaterThan(ctx.U1, a, b);
}

Id EmitFPUnordGreaterThan16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordGreaterThan(ctx.U1, a, b);
}

Id EmitFPUnordGreaterThan32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordGreaterThan(ctx.U1, a, b);
}

Id EmitFPUnordGreaterThan64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordGreaterThan(ctx.U1, a, b);
}

Id EmitFPOrdLessThanEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdLessThanEqual(ctx.U1, a, b);
}

Id EmitFPOrdLessThanEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdLessThanEqual(ctx.U1, a, b);
}

Id EmitFPOrdLessThanEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdLessThanEqual(ctx.U1, a, b);
}

Id EmitFPUnordLessThanEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordLessThanEqual(ctx.U1, a, b);
}

Id EmitFPUnordLessThanEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordLessThanEqual(ctx.U1, a, b);
}

Id EmitFPUnordLessThanEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordLessThanEqual(ctx.U1, a, b);
}

Id EmitFPOrdGreaterThanEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdGreaterThanEqual(ctx.U1, a, b);
}

Id EmitFPOrdGreaterThanEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdGreaterThanEqual(ctx.U1, a, b);
}

Id EmitFPOrdGreaterThanEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFOrdGreaterThanEqual(ctx.U1, a, b);
}

Id EmitFPUnordGreaterThanEqual16(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordGreaterThanEqual(ctx.U1, a, b);
}

Id EmitFPUnordGreaterThanEqual32(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordGreaterThanEqual(ctx.U1, a, b);
}

Id EmitFPUnordGreaterThanEqual64(EmitContext& ctx, Id a, Id b) {
    return ctx.OpFUnordGreaterThanEqual(ctx.U1, a, b);
}

Id EmitFPIsNan16(EmitContext& ctx, Id value) {
    return ctx.OpIsNan(ctx.U1, value);
}

Id EmitFPIsNan32(EmitContext& ctx, Id value) {
    return ctx.OpIsNan(ctx.U1, value);
}

Id EmitFPIsNan64(EmitContext& ctx, Id value) {
    return ctx.OpIsNan(ctx.U1, value);
}

// Demotion lets the invocation carry on as a helper, so derivatives in neighbouring pixels keep
// working; the OpKill fallback ends it. Only the fallback splits the current block.
void EmitDemoteToHelperInvocation(EmitContext& ctx) {
    if (ctx.profile.has_demote_to_helper) {
        ctx.OpDemoteToHelperInvocationEXT();
        return;
    }
    // OpKill ends its block; an always-taken branch around it keeps the
    // instructions that follow in a well-formed merge block.
    const Id kill_label = ctx.OpLabel();
    // Both labels are created before either block starts, because the merge and branch
    // instructions refer to them in advance.
    const Id merge_label = ctx.OpLabel();
    // The merge declaration must come directly before the conditional branch, with nothing emitted
    // between them.
    ctx.OpSelectionMerge(merge_label, spv::SelectionControlMask::MaskNone);
    ctx.OpBranchConditional(ctx.c_true, kill_label, merge_label);
    ctx.AddLabel(kill_label);
    ctx.OpKill();
    // This block is left open: whatever is emitted after the call lands here.
    ctx.AddLabel(merge_label);
}

}  // namespace Shader::Backend::SPIRV
