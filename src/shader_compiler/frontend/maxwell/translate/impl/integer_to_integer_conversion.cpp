// I2I: extracts a byte, half or word of B, optionally takes its absolute
// value and negates it, then saturates or truncates to the destination width.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Converts an integer between widths in one pass: extract the selected part of the source, apply
// absolute value and negation, fit the result to the destination, then optionally set the
// condition flags. The width codes come straight from two-bit instruction fields and give both the
// extraction sizes and the saturation limits. The three entry points at the end only fetch the
// source operand.
enum class IntegerWidth : u64 {
    Byte,
    Short,
    Word,
};

// Both width fields can hold 3, which has no enumerator; such a value falls out of the switch and
// throws.
u32 WidthBits(IntegerWidth width) {
    switch (width) {
    case IntegerWidth::Byte:
        return 8;
    case IntegerWidth::Short:
        return 16;
    case IntegerWidth::Word:
        return 32;
    }
    throw NotImplementedException("Invalid width {}", static_cast<u64>(width));
}

IR::U32 WidthSize(IR::IREmitter& ir, IntegerWidth width) {
    return ir.Imm32(WidthBits(width));
}

struct Bounds {
    u32 min;
    u32 max;
};

// The minimum is negative only when both sides are signed. For a byte, signed to signed gives
// 0xFFFFFF80 (-128) to 127, unsigned to signed 0 to 127, and an unsigned destination 0 to 255.
Bounds SaturationBounds(IntegerWidth dest, bool dest_signed, bool src_signed) {
    const u32 bits{WidthBits(dest)};
    const u32 signed_max{static_cast<u32>((u64{1} << (bits - 1)) - 1)};
    // The shift is done in 64 bits because a width of 32 would be undefined on a u32; here it
    // yields 0xFFFFFFFF.
    const u32 unsigned_max{static_cast<u32>((u64{1} << bits) - 1)};
    const u32 signed_min{~signed_max};
    return {dest_signed && src_signed ? signed_min : 0U, dest_signed ? signed_max : unsigned_max};
}

void I2I(TranslatorVisitor& v, u64 insn, const IR::U32& src) {
    const IntegerWidth dest_width{static_cast<IntegerWidth>(Bits(insn, 8, 2))};
    const IntegerWidth src_width{static_cast<IntegerWidth>(Bits(insn, 10, 2))};
    const bool dest_signed{Bits(insn, 12, 1) != 0};
    const bool src_signed{Bits(insn, 13, 1) != 0};
    const u64 selector{Bits(insn, 41, 3)};
    // The selector counts bytes, so a half starts at selector 0 or 2; selector 2 reads bits 16 to
    // 31.
    if (src_width == IntegerWidth::Short && (selector == 1 || selector == 3)) {
        throw NotImplementedException("16-bit source format incompatible with selector {}",
                                      selector);
    }
    if (src_width == IntegerWidth::Word && selector != 0) {
        throw NotImplementedException("32-bit source format incompatible with selector {}",
                                      selector);
    }
    IR::IREmitter& ir{v.ir};
    const IR::U32 offset{ir.Imm32(static_cast<u32>(selector * 8))};
    IR::U32 value{ir.BitFieldExtract(src, offset, WidthSize(ir, src_width), src_signed)};
    if (Bits(insn, 49, 1) != 0) {
        value = ir.IAbs(value);
    }
    // Negation follows the absolute value, so both bits together give -|x|: -5 becomes 5, then -5.
    if (Bits(insn, 45, 1) != 0) {
        value = ir.INeg(value);
    }
    IR::U32 result;
    if (Bits(insn, 50, 1) != 0) {
        const Bounds bounds{SaturationBounds(dest_width, dest_signed, src_signed)};
        if (!dest_signed && src_signed) {
            // Must come before the unsigned clamp, which would see -1 as 0xFFFFFFFF and return the
            // maximum instead of 0.
            value = ir.SMax(ir.Imm32(0U), value);
        }
        if (dest_signed && src_signed) {
            result = ir.SClamp(value, ir.Imm32(bounds.min), ir.Imm32(bounds.max));
        } else {
            result = ir.UClamp(value, ir.Imm32(bounds.min), ir.Imm32(bounds.max));
        }
    } else {
        // Truncation zero-extends whatever the destination's sign: -1 to a byte stores 0xFF.
        result = ir.BitFieldExtract(value, ir.Imm32(0U), WidthSize(ir, dest_width), false);
    }
    v.X(Instruction{insn}.DestReg(), result);
    // The flags describe the converted result, not the source; carry and overflow are cleared.
    if (Bits(insn, 47, 1) != 0) {
        v.SetZFlag(ir.GetZeroFromOp(result));
        v.SetSFlag(ir.GetSignFromOp(result));
        v.ResetCFlag();
        v.ResetOFlag();
    }
}
} // namespace

void TranslatorVisitor::I2I_reg(u64 insn) {
    I2I(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::I2I_cbuf(u64 insn) {
    I2I(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::I2I_imm(u64 insn) {
    I2I(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
