/*
 * Splits packed 32-bit sources into two lanes for the half-pair instructions and packs lane
 * results into a destination register. PrepareHalfOperands comes first and reports whether it
 * promoted the lanes to single precision; the caller then does its arithmetic per lane and may
 * pass the products through FmzSelect. StoreHalfResult needs the same promoted flag to narrow the
 * results before MergeResult forms the word. Comparisons use just the first step, as they have no
 * lanes to store.
 */
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"

namespace Shader::Maxwell {

IR::FmzMode HalfPrecision2FmzMode(HalfPrecision precision) {
    switch (precision) {
    case HalfPrecision::None:
        return IR::FmzMode::None;
    case HalfPrecision::FTZ:
        return IR::FmzMode::FTZ;
    case HalfPrecision::FMZ:
        return IR::FmzMode::FMZ;
    // The field is two bits wide, so the value 3 can arrive without an enumerator; it maps to
    // DontCare instead of throwing.
    default:
        return IR::FmzMode::DontCare;
    }
}

// For a register holding 0x3C004000, H0_H1 gives 2.0 and 1.0, H0_H0 gives 2.0 twice and H1_H1
// gives 1.0 twice. Lane 0 is the low half.
std::pair<IR::F16F32F64, IR::F16F32F64> Extract(IR::IREmitter& ir, IR::U32 value,
                                                Swizzle swizzle) {
    switch (swizzle) {
    case Swizzle::H0_H1: {
        const IR::Value vector{ir.UnpackFloat2x16(value)};
        const IR::F16 lane_0{ir.CompositeExtract(vector, 0)};
        const IR::F16 lane_1{ir.CompositeExtract(vector, 1)};
        return {lane_0, lane_1};
    }
    case Swizzle::F32: {
        // The 32 bits are reinterpreted, not converted, and the lanes have type F32. Next to a
        // source with F16 lanes this is what triggers promotion.
        const IR::F32 scalar{ir.BitCast<IR::F32>(value)};
        return {scalar, scalar};
    }
    case Swizzle::H0_H0: {
        const IR::F16 scalar{ir.CompositeExtract(ir.UnpackFloat2x16(value), 0)};
        return {scalar, scalar};
    }
    case Swizzle::H1_H1: {
        const IR::F16 scalar{ir.CompositeExtract(ir.UnpackFloat2x16(value), 1)};
        return {scalar, scalar};
    }
    }
    throw InvalidArgument("Invalid swizzle {}", static_cast<u64>(swizzle));
}

IR::U32 MergeResult(IR::IREmitter& ir, IR::Reg dest, const IR::F16& lhs, const IR::F16& rhs,
                    Merge merge) {
    switch (merge) {
    case Merge::H0_H1:
        return ir.PackFloat2x16(ir.CompositeConstruct(lhs, rhs));
    case Merge::F32:
        // Lane 0 is widened to fill the register, and lane 1 is dropped.
        return ir.BitCast<IR::U32, IR::F32>(ir.FPConvert(32, lhs));
    case Merge::MRG_H0:
    case Merge::MRG_H1: {
        // The old destination is read so that the half not written survives. With MRG_H1, an old
        // value of 0x3C004000 and 3.0 in lane 1, the result is 0x42004000.
        const IR::Value vector{ir.UnpackFloat2x16(ir.GetReg(dest))};
        const bool is_h0{merge == Merge::MRG_H0};
        const IR::F16 insert{ir.FPConvert(16, is_h0 ? lhs : rhs)};
        return ir.PackFloat2x16(ir.CompositeInsert(vector, insert, is_h0 ? 0 : 1));
    }
    }
    throw InvalidArgument("Invalid merge {}", static_cast<u64>(merge));
}

void StoreHalfResult(IR::IREmitter& ir, IR::Reg dest, std::array<IR::F16F32F64, 2> results,
                     bool promoted, Merge merge) {
    // MergeResult takes half-precision lanes, so promoted results have to be narrowed first.
    if (promoted) {
        results[0] = ir.FPConvert(16, results[0]);
        results[1] = ir.FPConvert(16, results[1]);
    }
    ir.SetReg(dest, MergeResult(ir, dest, results[0], results[1], merge));
}

HalfLanes PrepareHalfOperands(IR::IREmitter& ir, std::initializer_list<HalfOperand> operands) {
    HalfLanes result{};
    size_t count{};
    for (const HalfOperand& operand : operands) {
        auto [lane_0, lane_1]{Extract(ir, operand.value, operand.swizzle)};
        result.lanes[count++] = {lane_0, lane_1};
    }
    // The types of all operands must be known before the first conversion, hence the separate
    // pass. An H0_H1 source beside an F32 one makes the whole set single precision.
    bool uniform{true};
    for (size_t index = 0; index < count; ++index) {
        for (const IR::F16F32F64& lane : result.lanes[index]) {
            uniform = uniform && lane.Type() == result.lanes[0][0].Type();
        }
    }
    if (!uniform) {
        result.promoted = true;
        for (size_t index = 0; index < count; ++index) {
            for (IR::F16F32F64& lane : result.lanes[index]) {
                lane = ir.FPConvert(32, lane);
            }
        }
    }
    // The modifiers come last, so they are emitted in the precision the arithmetic will use.
    size_t index{};
    for (const HalfOperand& operand : operands) {
        for (IR::F16F32F64& lane : result.lanes[index]) {
            lane = ir.FPAbsNeg(lane, operand.abs, operand.neg);
        }
        ++index;
    }
    return result;
}

// A low field of 0xF0 gives 0x3C00, which is 1.0; a high field of 0x100 with bit 56 set gives
// 0xC000, which is -2.0. Together they form 0xC0003C00.
u32 HalfPackedImmediate(u64 insn) {
    const u32 low{static_cast<u32>((Bits(insn, 20, 9) << 6) | (Bits(insn, 29, 1) << 15))};
    const u32 high{static_cast<u32>((Bits(insn, 30, 9) << 22) | (Bits(insn, 56, 1) << 31))};
    return low | high;
}

IR::F16F32F64 LaneZero(IR::IREmitter& ir, IR::Type lane_type) {
    if (lane_type == IR::Type::F16) {
        return ir.FPConvert(16, ir.Imm32(0.0f));
    }
    return ir.Imm32(0.0f);
}

IR::F16F32F64 FmzSelect(IR::IREmitter& ir, const IR::F16F32F64& factor_a,
                        const IR::F16F32F64& factor_b, const IR::F16F32F64& on_zero,
                        const IR::F16F32F64& result) {
    // The zero takes the type of the factors so that the comparison has matching operands.
    // Negative zero compares equal to it and also selects on_zero.
    const IR::F16F32F64 zero{LaneZero(ir, factor_a.Type())};
    const IR::U1 a_zero{ir.FPEqual(factor_a, zero, {}, true)};
    const IR::U1 b_zero{ir.FPEqual(factor_b, zero, {}, true)};
    const IR::U1 any_zero{ir.LogicalOr(a_zero, b_zero)};
    // Only the type of the result is tested, so on_zero must have the same precision.
    if (result.Type() != IR::Type::F16) {
        return IR::F16F32F64{ir.Select(any_zero, on_zero, result)};
    }
    // The selection builder takes no half values: select the bit patterns.
    const IR::U16 on_zero_bits{ir.BitCast<IR::U16, IR::F16>(IR::F16{on_zero})};
    const IR::U16 result_bits{ir.BitCast<IR::U16, IR::F16>(IR::F16{result})};
    return ir.BitCast<IR::F16, IR::U16>(IR::U16{ir.Select(any_zero, on_zero_bits, result_bits)});
}

} // namespace Shader::Maxwell
