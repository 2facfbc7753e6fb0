// F2I: rounds a half, single or double value, clamps it to the integer range
// and converts; NaN gives the documented constants.
#include <limits>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/opcodes.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Turns a float of any of three widths into a 16-, 32- or 64-bit integer. The entry points fetch
// the source by its format, and TranslateF2I applies the signs, rounds, clamps, converts, replaces
// NaN where needed and writes one register or a 64-bit value. The order matters: rounding comes
// before clamping so that the limits apply to the integral value, and NaN is tested on the value
// from before both steps.
enum class SrcFormat : u64 {
    F16 = 1,
    F32 = 2,
    F64 = 3,
};

enum class DestFormat : u64 {
    I16 = 1,
    I32 = 2,
    I64 = 3,
};

enum class Rounding : u64 {
    Round,
    Floor,
    Ceil,
    Trunc,
};

SrcFormat SourceFormat(u64 insn) {
    return static_cast<SrcFormat>(Bits(insn, 10, 2));
}

// Limits for the value before conversion. They are stored as doubles and narrowed in Clamp to the
// type of the value being clamped.
struct ClampBounds {
    f64 min;
    f64 max_single; // the bound as the single-precision number
    f64 max_double;
};

ClampBounds BoundsOf(DestFormat format, bool is_signed) {
    switch (format) {
    case DestFormat::I16:
        return is_signed ? ClampBounds{-32768.0, 32767.0, 32767.0}
                         : ClampBounds{0.0, 65535.0, 65535.0};
    case DestFormat::I32:
        // The two maxima differ because 2147483647 has no exact single; the nearest one is
        // 2147483648. A double holds it exactly.
        return is_signed ? ClampBounds{-2147483648.0, 2147483648.0, 2147483647.0}
                         : ClampBounds{0.0, 4294967296.0, 4294967295.0};
    case DestFormat::I64:
        // Not even a double can hold 2^63 - 1, so both maxima are the power of two just above the
        // integer range.
        return is_signed ? ClampBounds{-9223372036854775808.0, 9223372036854775808.0,
                                       9223372036854775808.0}
                         : ClampBounds{0.0, 18446744073709551616.0, 18446744073709551616.0};
    }
    throw NotImplementedException("Invalid destination format {}", static_cast<u64>(format));
}

// The limits must have the same type as the value, so the type picks the immediates. Half limits
// are made as singles and then converted to 16 bits.
IR::F16F32F64 Clamp(IR::IREmitter& ir, const IR::F16F32F64& value, DestFormat format,
                    bool is_signed) {
    const ClampBounds bounds{BoundsOf(format, is_signed)};
    switch (value.Type()) {
    case IR::Type::F64:
        return ir.FPClamp(value, ir.Imm64(bounds.min), ir.Imm64(bounds.max_double));
    case IR::Type::F32:
        return ir.FPClamp(value, ir.Imm32(static_cast<f32>(bounds.min)),
                          ir.Imm32(static_cast<f32>(bounds.max_single)));
    default: {
        const IR::F16 max{ir.FPConvert(16, ir.Imm32(static_cast<f32>(bounds.max_single)))};
        const IR::F16 min{ir.FPConvert(16, ir.Imm32(static_cast<f32>(bounds.min)))};
        return ir.FPClamp(value, min, max);
    }
    }
}

IR::F16F32F64 Round(IR::IREmitter& ir, Rounding rounding, const IR::F16F32F64& value,
                    IR::FpControl control) {
    switch (rounding) {
    case Rounding::Round:
        return ir.FPRoundEven(value, control);
    case Rounding::Floor:
        return ir.FPFloor(value, control);
    case Rounding::Ceil:
        return ir.FPCeil(value, control);
    case Rounding::Trunc:
        return ir.FPTrunc(value, control);
    }
    throw NotImplementedException("Invalid F2I rounding {}", static_cast<u64>(rounding));
}

void TranslateF2I(TranslatorVisitor& v, u64 insn, const IR::F16F32F64& src) {
    const DestFormat dest_format{static_cast<DestFormat>(Bits(insn, 8, 2))};
    const bool is_signed{Bits(insn, 12, 1) != 0};
    const bool src_is_double{src.Type() == IR::Type::F64};
    const bool dest_is_64{dest_format == DestFormat::I64};
    // The flush bit 44 counts only for a single converted to 16 or 32 bits; the other pairings
    // leave the denormal mode as DontCare.
    const bool no_fmz{src.Type() == IR::Type::F16 || src_is_double || dest_is_64};
    const IR::FmzMode fmz{no_fmz ? IR::FmzMode::DontCare
                                 : (Bits(insn, 44, 1) != 0 ? IR::FmzMode::FTZ
                                                           : IR::FmzMode::None)};
    const IR::FpControl control{true, IR::FpRounding::DontCare, fmz};
    const IR::F16F32F64 op_a{v.ir.FPAbsNeg(src, Bits(insn, 45, 1) != 0, Bits(insn, 49, 1) != 0)};
    const IR::F16F32F64 rounded{
        Round(v.ir, static_cast<Rounding>(Bits(insn, 39, 2)), op_a, control)};
    // Example for unsigned I16 with Trunc: 70000.9 rounds to 70000 and clamps to 65535, while -3.5
    // rounds to -3 and clamps to 0.
    const IR::F16F32F64 clamped{Clamp(v.ir, rounded, dest_format, is_signed)};
    // I16 is converted at 32 bits, with the clamp alone keeping it in range. A signed -5 therefore
    // fills the register as 0xFFFFFFFB.
    const size_t bitsize{dest_is_64 ? 64U : 32U};
    IR::U32U64 result{v.ir.ConvertFToI(bitsize, is_signed, clamped)};
    if (src_is_double != dest_is_64) {
        // NaN between a double and a 32-bit or a single and a 64-bit integer
        // gives the least signed value, whatever the signedness.
        const IR::U32U64 nan_value{dest_is_64 ? IR::U32U64{v.ir.Imm64(u64{1} << 63)}
                                              : IR::U32U64{v.ir.Imm32(0x80000000U)}};
        // The test uses op_a because the clamp may already have replaced a NaN with one of its
        // limits.
        result = v.ir.Select(v.ir.FPIsNan(op_a), nan_value, result);
    } else if (is_signed) {
        // In the remaining pairings a signed conversion turns NaN into 0. An unsigned one gets no
        // select and keeps what the clamp and conversion gave.
        const IR::U32U64 zero{dest_is_64 ? IR::U32U64{v.ir.Imm64(u64{0})}
                                         : IR::U32U64{v.ir.Imm32(0U)}};
        result = v.ir.Select(v.ir.FPIsNan(op_a), zero, result);
    }
    const IR::Reg dest{Instruction{insn}.DestReg()};
    if (dest_is_64) {
        v.L(dest, IR::U64{result});
    } else {
        v.X(dest, IR::U32{result});
    }
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("F2I CC");
    }
}

[[noreturn]] void ThrowInvalidSource(u64 insn) {
    throw NotImplementedException("Invalid F2I source format {}", Bits(insn, 10, 2));
}

// A double from the constant buffer: only the high word is read, the low
// word is zero.
IR::F64 DoubleCbufHighWord(TranslatorVisitor& v, u64 insn) {
    const u32 binding{static_cast<u32>(Bits(insn, 34, 5))};
    if (binding > 17) {
        throw NotImplementedException("Out of bounds constant buffer binding {}", binding);
    }
    // The field counts 32-bit words and is signed, so it is scaled to bytes and negative offsets
    // are refused. A double must start on an even word: word 6 is byte 24 and passes, word 7 is
    // byte 28 and throws.
    const s64 word{SignedBits(insn, 20, 14)};
    const s64 offset{word * 4};
    if (offset < 0) {
        throw NotImplementedException("Out of bounds constant buffer offset {}", offset);
    }
    if ((word & 1) != 0) {
        throw NotImplementedException("Unaligned F64 constant buffer offset {}", offset);
    }
    // The high word is the second of the pair, 4 bytes on: for word 6 it is read at byte 28.
    const IR::U32 high{
        v.ir.GetCbuf(v.ir.Imm32(binding), v.ir.Imm32(static_cast<u32>(offset + 4)))};
    return v.ir.PackDouble2x32(v.ir.CompositeConstruct(v.ir.Imm32(0U), high));
}

// Bit 41 serves directly as the element index: 0 takes the low half of the register, 1 the high
// half.
IR::F16 SelectedHalf(IR::IREmitter& ir, u64 insn, const IR::U32& value) {
    return IR::F16{ir.CompositeExtract(ir.UnpackFloat2x16(value), Bits(insn, 41, 1))};
}
} // namespace

void TranslatorVisitor::F2I_reg(u64 insn) {
    const IR::Reg reg{IR::Reg{Bits(insn, 20, 8)}};
    switch (SourceFormat(insn)) {
    case SrcFormat::F16:
        return TranslateF2I(*this, insn, SelectedHalf(ir, insn, X(reg)));
    case SrcFormat::F32:
        return TranslateF2I(*this, insn, F(reg));
    case SrcFormat::F64: {
        // A double spans two consecutive registers with the low word first, so register 4 supplies
        // the low word and register 5 the high one.
        const IR::U32 low{X(reg)};
        const IR::U32 high{X(reg + 1)};
        return TranslateF2I(*this, insn, ir.PackDouble2x32(ir.CompositeConstruct(low, high)));
    }
    }
    ThrowInvalidSource(insn);
}

void TranslatorVisitor::F2I_cbuf(u64 insn) {
    switch (SourceFormat(insn)) {
    case SrcFormat::F16:
        return TranslateF2I(*this, insn, SelectedHalf(ir, insn, GetCbuf(insn)));
    case SrcFormat::F32:
        return TranslateF2I(*this, insn, GetFloatCbuf(insn));
    case SrcFormat::F64:
        // Uses the local helper, not GetDoubleCbuf as F2F does, so the low 32 bits of the stored
        // double do not take part.
        return TranslateF2I(*this, insn, DoubleCbufHighWord(*this, insn));
    }
    ThrowInvalidSource(insn);
}

void TranslatorVisitor::F2I_imm(u64) {
    throw NotImplementedException("{}", Opcode::F2I_imm);
}

} // namespace Shader::Maxwell
