// F2F: conversion between half, single and double precision, or rounding to
// an integral value within one precision.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Converts a float between formats or rounds it within its own. An entry point picks the source by
// the format in bits 10-11 and fetches it as a typed value; F2F then applies absolute and negate,
// converts or rounds, saturates if asked, and writes in the destination format. Bits 39-40 have
// two meanings: a rounding mode when the formats differ, and part of an operation number when they
// match.
enum class FloatFormat : u64 {
    F16 = 1,
    F32 = 2,
    F64 = 3,
};

FloatFormat SourceFormat(u64 insn) {
    return static_cast<FloatFormat>(Bits(insn, 10, 2));
}

size_t WidthOf(FloatFormat format) {
    switch (format) {
    case FloatFormat::F16:
        return 16;
    case FloatFormat::F32:
        return 32;
    case FloatFormat::F64:
        return 64;
    }
    // A format field of 0 matches no case. A destination of 0 ends here, because the entry points
    // admit only sources 1 to 3, so the formats differ and F2F asks for this width.
    throw NotImplementedException("Invalid width {}", static_cast<u64>(format));
}

// Leaves the number itself unchanged but emits an operation that carries the control, so its
// denormal mode has something to act on. The zero must have the value's own type; the half one is
// made by converting a single.
IR::F16F32F64 AddZero(IR::IREmitter& ir, const IR::F16F32F64& value, IR::FpControl control) {
    switch (value.Type()) {
    case IR::Type::F16:
        return ir.FPAdd(value, ir.FPConvert(16, ir.Imm32(0.0f)), control);
    case IR::Type::F32:
        return ir.FPAdd(value, ir.Imm32(0.0f), control);
    default:
        return ir.FPAdd(value, ir.Imm64(0.0), control);
    }
}

// Rounding within one format: bits 39, 40 and 42 (bit 41 selects the half).
IR::F16F32F64 RoundSameFormat(IR::IREmitter& ir, u64 insn, const IR::F16F32F64& value,
                              IR::FpControl control) {
    // Each bit keeps its distance from bit 39, so bit 42 weighs 8. With bit 42 set and 2 in bits
    // 39-40, the number is 2 | 8 = 10, a ceiling. Without bit 42, 0 and 3 mean no rounding, and 1
    // and 2 throw.
    const u64 operation{Bits(insn, 39, 2) | (Bits(insn, 42, 1) << 3)};
    switch (operation) {
    case 0:
    case 3:
        return AddZero(ir, value, control);
    case 8:
        return ir.FPRoundEven(value, control);
    case 9:
        return ir.FPFloor(value, control);
    case 10:
        return ir.FPCeil(value, control);
    case 11:
        return ir.FPTrunc(value, control);
    default:
        throw NotImplementedException("Unimplemented rounding mode {}", Bits(insn, 39, 2));
    }
}

void F2F(TranslatorVisitor& v, u64 insn, const IR::F16F32F64& src, bool abs) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("F2F CC");
    }
    const FloatFormat dest_format{static_cast<FloatFormat>(Bits(insn, 8, 2))};
    const FloatFormat src_format{SourceFormat(insn)};
    IR::F16F32F64 input{v.ir.FPAbsNeg(src, abs, Bits(insn, 45, 1) != 0)};
    // A double on either side switches off both the flush of denormals (bit 44) and saturation
    // (bit 50).
    const bool any_fp64{src_format == FloatFormat::F64 || dest_format == FloatFormat::F64};
    IR::FpControl control{false, IR::FpRounding::DontCare,
                          Bits(insn, 44, 1) != 0 && !any_fp64 ? IR::FmzMode::FTZ
                                                              : IR::FmzMode::None};
    if (src_format != dest_format) {
        // Only a real conversion takes its rounding from the instruction; the same-format path
        // keeps DontCare, since there the operation itself says how to round.
        control.rounding = CastFpRounding(static_cast<FpRounding>(Bits(insn, 39, 2)));
        input = v.ir.FPConvert(WidthOf(dest_format), input, control);
    } else {
        input = RoundSameFormat(v.ir, insn, input, control);
    }
    if (Bits(insn, 50, 1) != 0 && !any_fp64) {
        input = v.ir.FPSaturate(input);
    }
    const IR::Reg dest{Instruction{insn}.DestReg()};
    switch (dest_format) {
    case FloatFormat::F16: {
        // A half result still fills a whole 32-bit register: the value goes in the low half and
        // zero in the high half, so 2.0 (0x4000) is written as 0x00004000.
        const IR::F16 zero{v.ir.FPConvert(16, v.ir.Imm32(0.0f))};
        v.X(dest, v.ir.PackFloat2x16(v.ir.CompositeConstruct(input, zero)));
        return;
    }
    case FloatFormat::F32:
        return v.F(dest, input);
    case FloatFormat::F64:
        return v.D(dest, input);
    }
    throw NotImplementedException("Invalid dest format {}", static_cast<u64>(dest_format));
}

// The half selected by bit 41 of a packed pair.
IR::F16 SelectedHalf(IR::IREmitter& ir, u64 insn, const IR::U32& value) {
    const auto [lane_0, lane_1]{Extract(ir, value, Swizzle::H0_H1)};
    return Bits(insn, 41, 1) != 0 ? lane_1 : lane_0;
}

[[noreturn]] void ThrowInvalidSource(u64 insn) {
    throw NotImplementedException("Invalid F2F source format {}", Bits(insn, 10, 2));
}
} // namespace

void TranslatorVisitor::F2F_reg(u64 insn) {
    // The absolute bit is decoded by the entry points and passed in, while F2F reads the negate
    // bit itself.
    const bool abs{Bits(insn, 49, 1) != 0};
    switch (SourceFormat(insn)) {
    case FloatFormat::F16:
        return F2F(*this, insn, SelectedHalf(ir, insn, GetReg20(insn)), abs);
    case FloatFormat::F32:
        return F2F(*this, insn, GetFloatReg20(insn), abs);
    case FloatFormat::F64:
        return F2F(*this, insn, GetDoubleReg20(insn), abs);
    }
    ThrowInvalidSource(insn);
}

void TranslatorVisitor::F2F_cbuf(u64 insn) {
    const bool abs{Bits(insn, 49, 1) != 0};
    switch (SourceFormat(insn)) {
    case FloatFormat::F16:
        return F2F(*this, insn, SelectedHalf(ir, insn, GetCbuf(insn)), abs);
    case FloatFormat::F32:
        return F2F(*this, insn, GetFloatCbuf(insn), abs);
    case FloatFormat::F64:
        return F2F(*this, insn, GetDoubleCbuf(insn), abs);
    }
    ThrowInvalidSource(insn);
}

void TranslatorVisitor::F2F_imm(u64 insn) {
    const bool abs{Bits(insn, 49, 1) != 0};
    switch (SourceFormat(insn)) {
    case FloatFormat::F16: {
        if (Bits(insn, 56, 1) != 0) {
            throw NotImplementedException("Neg bit on F16");
        }
        // The 16 bits 20-35 in both halves, one half taken.
        const u32 half{static_cast<u32>(Bits(insn, 20, 16))};
        // With both halves equal, element 0 is the immediate whatever bit 41 holds: 0x3C00 becomes
        // 0x3C003C00 and unpacks to 1.0.
        const IR::Value pair{ir.UnpackFloat2x16(ir.Imm32(half | (half << 16)))};
        return F2F(*this, insn, IR::F16{ir.CompositeExtract(pair, 0)}, abs);
    }
    case FloatFormat::F32:
        return F2F(*this, insn, GetFloatImm20(insn), abs);
    case FloatFormat::F64:
        return F2F(*this, insn, GetDoubleImm20(insn), abs);
    }
    ThrowInvalidSource(insn);
}

} // namespace Shader::Maxwell
