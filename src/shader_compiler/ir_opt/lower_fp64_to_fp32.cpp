// For hosts without 64-bit floats: every double-precision operation works on
// 32-bit floats instead, and the two words of a double are converted to and
// from one float bit by bit.
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

// Maps a double-precision opcode to the 32-bit one with the same operand list, and returns
// anything else unchanged. PackDouble2x32 and UnpackDouble2x32 are not in the table, because they
// need several instructions; LowerFp64ToFp32 handles them separately.
Opcode Replace(Opcode op) {
    switch (op) {
#define SAME_AS(from, to)                                                                          \
    case Opcode::from:                                                                             \
        return Opcode::to;
        SAME_AS(CompositeConstructF64x2, CompositeConstructF32x2)
        SAME_AS(CompositeConstructF64x3, CompositeConstructF32x3)
        SAME_AS(CompositeConstructF64x4, CompositeConstructF32x4)
        SAME_AS(CompositeExtractF64x2, CompositeExtractF32x2)
        SAME_AS(CompositeExtractF64x3, CompositeExtractF32x3)
        SAME_AS(CompositeExtractF64x4, CompositeExtractF32x4)
        SAME_AS(CompositeInsertF64x2, CompositeInsertF32x2)
        SAME_AS(CompositeInsertF64x3, CompositeInsertF32x3)
        SAME_AS(CompositeInsertF64x4, CompositeInsertF32x4)
        SAME_AS(FPAbs64, FPAbs32)
        SAME_AS(FPAdd64, FPAdd32)
        SAME_AS(FPFma64, FPFma32)
        SAME_AS(FPMul64, FPMul32)
        SAME_AS(FPNeg64, FPNeg32)
        SAME_AS(FPSaturate64, FPSaturate32)
        SAME_AS(FPClamp64, FPClamp32)
        SAME_AS(FPRoundEven64, FPRoundEven32)
        SAME_AS(FPFloor64, FPFloor32)
        SAME_AS(FPCeil64, FPCeil32)
        SAME_AS(FPTrunc64, FPTrunc32)
        SAME_AS(FPOrdEqual64, FPOrdEqual32)
        SAME_AS(FPUnordEqual64, FPUnordEqual32)
        SAME_AS(FPOrdNotEqual64, FPOrdNotEqual32)
        SAME_AS(FPUnordNotEqual64, FPUnordNotEqual32)
        SAME_AS(FPOrdLessThan64, FPOrdLessThan32)
        SAME_AS(FPUnordLessThan64, FPUnordLessThan32)
        SAME_AS(FPOrdGreaterThan64, FPOrdGreaterThan32)
        SAME_AS(FPUnordGreaterThan64, FPUnordGreaterThan32)
        SAME_AS(FPOrdLessThanEqual64, FPOrdLessThanEqual32)
        SAME_AS(FPUnordLessThanEqual64, FPUnordLessThanEqual32)
        SAME_AS(FPOrdGreaterThanEqual64, FPOrdGreaterThanEqual32)
        SAME_AS(FPUnordGreaterThanEqual64, FPUnordGreaterThanEqual32)
        SAME_AS(FPIsNan64, FPIsNan32)
        SAME_AS(ConvertS16F64, ConvertS16F32)
        SAME_AS(ConvertS32F64, ConvertS32F32)
        SAME_AS(ConvertS64F64, ConvertS64F32)
        SAME_AS(ConvertU16F64, ConvertU16F32)
        SAME_AS(ConvertU32F64, ConvertU32F32)
        SAME_AS(ConvertU64F64, ConvertU64F32)
        SAME_AS(ConvertF64S8, ConvertF32S8)
        SAME_AS(ConvertF64S16, ConvertF32S16)
        SAME_AS(ConvertF64S32, ConvertF32S32)
        SAME_AS(ConvertF64S64, ConvertF32S64)
        SAME_AS(ConvertF64U8, ConvertF32U8)
        SAME_AS(ConvertF64U16, ConvertF32U16)
        SAME_AS(ConvertF64U32, ConvertF32U32)
        SAME_AS(ConvertF64U64, ConvertF32U64)
        SAME_AS(ConvertF32F64, Identity)
        SAME_AS(ConvertF64F32, Identity)
#undef SAME_AS
    default:
        return op;
    }
}

IR::U32 Imm(IR::IREmitter& ir, u32 value) {
    return ir.Imm32(value);
}

// The extraction is unsigned, so a field arrives zero-extended and can be compared or ORed
// directly: bit 31 yields 0 or 1, not all ones.
IR::U32 Bits(IR::IREmitter& ir, const IR::U32& value, u32 offset, u32 count) {
    return ir.BitFieldExtract(value, Imm(ir, offset), Imm(ir, count), false);
}

IR::U32 Shl(IR::IREmitter& ir, const IR::U32& value, const IR::U32& count) {
    return IR::U32{ir.ShiftLeftLogical(value, count)};
}

IR::U32 Shr(IR::IREmitter& ir, const IR::U32& value, const IR::U32& count) {
    return IR::U32{ir.ShiftRightLogical(value, count)};
}

IR::U32 Pick(IR::IREmitter& ir, const IR::U1& condition, const IR::U32& a, const IR::U32& b) {
    return IR::U32{ir.Select(condition, a, b)};
}

// A double exponent below 897 is a float denormal (or zero): the 53-bit
// significand shifted right by 926 - exponent, truncated. Shift counts are
// kept below 32 so every operation stays defined.
IR::U32 DenormalBits(IR::IREmitter& ir, const IR::U32& exponent, const IR::U32& mantissa_high,
                     const IR::U32& low) {
    // Restores the implicit leading one above the 20 stored high bits. It is also set for exponent
    // 0, where it does no harm: the far shift is then 31 and clears the 21-bit value.
    const IR::U32 significand_high{ir.BitwiseOr(mantissa_high, Imm(ir, 1U << 20))};
    // With its significand M read as an integer, a double is M * 2^(exponent - 1075). One float
    // denormal step is 2^-149, so the denormal's bits are M * 2^(exponent - 926), a right shift by
    // 926 - exponent.
    const IR::U32 shift{IR::U32{ir.ISub(Imm(ir, 926), exponent)}};
    // From a shift of 32 on, the low word is gone and the high word moves by the remainder.
    // Exponent 874 gives 52 - 32 = 20, leaving 1, the smallest denormal; 873 gives 0. A shift
    // below 32 wraps to a huge number and is clamped, but then the near result is picked.
    const IR::U32 far_shift{ir.UMin(IR::U32{ir.ISub(shift, Imm(ir, 32))}, Imm(ir, 31))};
    const IR::U32 far{Shr(ir, significand_high, far_shift)};
    // Exponents 895 and 896 shift by 31 and 30: bits come from both words.
    const IR::U32 near_shift{ir.UMin(shift, Imm(ir, 31))};
    // For exponent 896 with an empty mantissa the shift is 30, so 0x100000 moves left by 2 to
    // 0x400000, which is 2^-127 as a float denormal.
    const IR::U32 near{
        ir.BitwiseOr(Shl(ir, significand_high, IR::U32{ir.ISub(Imm(ir, 32), near_shift)}),
                     Shr(ir, low, near_shift))};
    return Pick(ir, ir.IGreaterThanEqual(exponent, Imm(ir, 895), false), near, far);
}

// The float nearest to the double toward zero, as a truncating conversion
// gives it: too large becomes the largest finite float, too small a denormal
// or zero, and a NaN stays a (quiet) NaN.
IR::Value PackDouble(IR::IREmitter& ir, const IR::Value& pair) {
    // Component 0 is the low word and component 1 the high word; UnpackDouble builds its pair in
    // the same order.
    const IR::U32 low{ir.CompositeExtract(pair, 0)};
    const IR::U32 high{ir.CompositeExtract(pair, 1)};
    const IR::U32 sign{Bits(ir, high, 31, 1)};
    const IR::U32 exponent{Bits(ir, high, 20, 11)};
    const IR::U32 mantissa_high{Bits(ir, high, 0, 20)};
    // A float stores 23 mantissa bits: 20 from the high word and the top 3 of the low word.
    // Dropping the other 29 without rounding is what makes the conversion truncate.
    const IR::U32 mantissa_low{Bits(ir, low, 29, 3)};
    const IR::U32 mantissa{ir.BitwiseOr(Shl(ir, mantissa_high, Imm(ir, 3)), mantissa_low)};

    // 896 is the difference of the exponent biases, 1023 - 127. For 1.0 the exponent 1023 becomes
    // 127 and the bits 0x3f800000. Below 897 this value is meaningless and the later picks discard
    // it.
    const IR::U32 normal{
        ir.BitwiseOr(Shl(ir, IR::U32{ir.ISub(exponent, Imm(ir, 896))}, Imm(ir, 23)), mantissa)};
    // Tests the whole low word, not just the 3 bits kept. A NaN with words 0x7ff00000 and 1 has a
    // truncated mantissa of 0 and would turn into infinity without the quiet bit; with it the
    // result is 0x7fc00000.
    const IR::U1 is_nan{ir.INotEqual(ir.BitwiseOr(mantissa_high, low), Imm(ir, 0))};
    const IR::U32 quiet_bit{Pick(ir, is_nan, Imm(ir, 0x400000), Imm(ir, 0))};
    const IR::U32 special{ir.BitwiseOr(Imm(ir, 0x7f800000), ir.BitwiseOr(mantissa, quiet_bit))};
    const IR::U32 denormal{DenormalBits(ir, exponent, mantissa_high, low)};

    const IR::U32 finite{Pick(ir, ir.IGreaterThanEqual(exponent, Imm(ir, 897), false), normal,
                              denormal)};
    // 1150 - 896 is 254, the largest exponent of a finite float. Rounding toward zero stops at
    // 0x7f7fffff instead of going to infinity.
    const IR::U32 clamped{
        Pick(ir, ir.IGreaterThan(exponent, Imm(ir, 1150), false), Imm(ir, 0x7f7fffff), finite)};
    // This pick has to come after the clamp: 0x7ff is also above 1150, so infinities and NaNs
    // would otherwise end up as the largest finite float.
    const IR::U32 magnitude{Pick(ir, ir.IEqual(exponent, Imm(ir, 0x7ff)), special, clamped)};
    // The steps above work on the magnitude alone, so the sign is added last and negative zero
    // keeps its sign.
    const IR::U32 bits{ir.BitwiseOr(Shl(ir, sign, Imm(ir, 31)), magnitude)};
    return ir.BitCast<IR::F32, IR::U32>(bits);
}

// Widens a float to the two words of the equal double. Nothing is rounded, since a double holds
// any finite float exactly. For 1.0 the exponent 127 becomes 1023, giving high word 0x3ff00000 and
// low word 0.
IR::Value UnpackDouble(IR::IREmitter& ir, const IR::F32& value) {
    const IR::U32 bits{ir.BitCast<IR::U32, IR::F32>(value)};
    const IR::U32 sign{Bits(ir, bits, 31, 1)};
    const IR::U32 exponent{Bits(ir, bits, 23, 8)};
    const IR::U32 stored_mantissa{Bits(ir, bits, 0, 23)};
    // A float denormal is a normal double: its leading one becomes the
    // implicit bit (the shift is 1 to 23, never out of range).
    const IR::U1 is_denormal{ir.LogicalAnd(ir.IEqual(exponent, Imm(ir, 0)),
                                           ir.INotEqual(stored_mantissa, Imm(ir, 0)))};
    // A nonzero 23-bit mantissa has its top bit at 22 or lower, so the clamp affects just the zero
    // mantissa, for which the search returns all ones.
    const IR::U32 msb{ir.UMin(ir.FindUMsb(stored_mantissa), Imm(ir, 22))};
    // Moves the leading one to bit 23 and masks it off. Mantissa 3 has msb 1, shifts by 22 to
    // 0xc00000 and leaves 0x400000, the fraction of 1.5.
    const IR::U32 normalized{ir.BitwiseAnd(
        Shl(ir, stored_mantissa, IR::U32{ir.ISub(Imm(ir, 23), msb)}), Imm(ir, 0x7fffff))};
    const IR::U32 mantissa{Pick(ir, is_denormal, normalized, stored_mantissa)};
    const IR::U32 mantissa_high{Bits(ir, mantissa, 3, 20)};
    const IR::U32 mantissa_low{Bits(ir, mantissa, 0, 3)};
    // Exponent 0 stays 0, so a zero does not turn into 2^-127.
    const IR::U32 rebiased{Pick(ir, ir.IEqual(exponent, Imm(ir, 0)), Imm(ir, 0),
                                IR::U32{ir.IAdd(exponent, Imm(ir, 896))})};
    // 874 is 1023 - 149, as bit 0 of a float denormal is worth 2^-149. Mantissa 3 gets exponent
    // 875, that is 1.5 * 2^-148.
    const IR::U32 finite_exponent{
        Pick(ir, is_denormal, IR::U32{ir.IAdd(msb, Imm(ir, 874))}, rebiased)};
    // Infinity and NaN need the double's own all-ones exponent; plain rebiasing would give 255 +
    // 896 = 1151, an ordinary finite number.
    const IR::U32 double_exponent{
        Pick(ir, ir.IEqual(exponent, Imm(ir, 0xff)), Imm(ir, 0x7ff), finite_exponent)};
    const IR::U32 low{Shl(ir, mantissa_low, Imm(ir, 29))};
    const IR::U32 high{ir.BitwiseOr(Shl(ir, sign, Imm(ir, 31)),
                                    ir.BitwiseOr(Shl(ir, double_exponent, Imm(ir, 20)),
                                                 mantissa_high))};
    return ir.CompositeConstruct(low, high);
}

// Expects one of the two bit conversions: whatever is not PackDouble2x32 is treated as an unpack.
// The replacement is emitted at the position of inst, where its argument is already available.
void RewriteBitConversion(IR::Block& block, IR::Inst& inst) {
    IR::IREmitter ir{block, IR::Block::InstructionList::s_iterator_to(inst)};
    if (inst.GetOpcode() == Opcode::PackDouble2x32) {
        inst.ReplaceUsesWith(PackDouble(ir, inst.Arg(0)));
    } else {
        // The operand was a double before the pass. It is read as F32 because its producer yields
        // a 32-bit float once its own opcode is replaced.
        inst.ReplaceUsesWith(UnpackDouble(ir, IR::F32{inst.Arg(0)}));
    }
}
} // namespace

void LowerFp64ToFp32(IR::Program& program) {
    for (IR::Block* const block : program.blocks) {
        for (IR::Inst& inst : *block) {
            const Opcode op{inst.GetOpcode()};
            // These two must be caught before Replace, which would hand them back unchanged.
            if (op == Opcode::PackDouble2x32 || op == Opcode::UnpackDouble2x32) {
                RewriteBitConversion(*block, inst);
            } else {
                // Arithmetic from here on has float range and precision: 16777216 + 1 stays
                // 16777216, where a double would hold 16777217.
                inst.ReplaceOpcode(Replace(op));
            }
        }
    }
}

} // namespace Shader::Optimization
