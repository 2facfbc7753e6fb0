// I2F: converts a byte, half, word or 64-bit integer to half, single or
// double precision.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
enum class FloatFormat : u64 {
    F16 = 1,
    F32 = 2,
    F64 = 3,
};

enum class IntFormat : u64 {
    U8,
    U16,
    U32,
    U64,
};

IntFormat IntegerFormat(u64 insn) {
    return static_cast<IntFormat>(Bits(insn, 10, 2));
}

// |x| of an n-bit value extended to 32 bits; the least n-bit value stays.
IR::U32 SmallAbs(IR::IREmitter& ir, const IR::U32& value, u32 bit_size) {
    const IR::U32 least{ir.Imm32(static_cast<u32>(-(s64{1} << (bit_size - 1))))};
    const IR::U32 mask{ir.ShiftRightArithmetic(value, ir.Imm32(bit_size - 1))};
    const IR::U32 absolute{ir.BitwiseXor(ir.IAdd(value, mask), mask)};
    const IR::U1 is_least{ir.IEqual(value, least)};
    return ir.Select(is_least, value, absolute);
}

size_t FloatWidth(FloatFormat format) {
    switch (format) {
    case FloatFormat::F16:
        return 16;
    case FloatFormat::F32:
        return 32;
    case FloatFormat::F64:
        return 64;
    }
    throw NotImplementedException("Invalid float format {}", static_cast<u64>(format));
}

void I2F(TranslatorVisitor& v, u64 insn, IR::U32U64 src) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("I2F CC");
    }
    IR::IREmitter& ir{v.ir};
    const bool is_signed{Bits(insn, 13, 1) != 0};
    const bool abs{Bits(insn, 49, 1) != 0};
    const u64 selector{Bits(insn, 41, 2)};
    const IntFormat int_format{IntegerFormat(insn)};
    size_t src_bits{};
    switch (int_format) {
    case IntFormat::U8:
        src = ir.BitFieldExtract(src, ir.Imm32(static_cast<u32>(selector * 8)), ir.Imm32(8U),
                                 is_signed);
        // An unsigned lane is its own absolute value.
        if (abs && is_signed) {
            src = SmallAbs(ir, src, 8);
        }
        src_bits = 8;
        break;
    case IntFormat::U16:
        if (selector == 1 || selector == 3) {
            throw NotImplementedException("Invalid U16 selector {}", selector);
        }
        src = ir.BitFieldExtract(src, ir.Imm32(static_cast<u32>(selector * 8)), ir.Imm32(16U),
                                 is_signed);
        if (abs && is_signed) {
            src = SmallAbs(ir, src, 16);
        }
        src_bits = 16;
        break;
    case IntFormat::U32:
    case IntFormat::U64:
        if (selector != 0) {
            throw NotImplementedException("Unexpected selector {}", selector);
        }
        if (abs && is_signed) {
            src = ir.IAbs(src);
        }
        src_bits = int_format == IntFormat::U64 ? 64 : 32;
        break;
    }
    const FloatFormat float_format{static_cast<FloatFormat>(Bits(insn, 8, 2))};
    const size_t dest_bits{FloatWidth(float_format)};
    const IR::FpControl control{false,
                                CastFpRounding(static_cast<FpRounding>(Bits(insn, 39, 2))),
                                IR::FmzMode::DontCare};
    IR::F16F32F64 value{
        ir.ConvertIToF(dest_bits, src_bits == 64 ? 64 : 32, is_signed, src, control)};
    if (Bits(insn, 45, 1) != 0) {
        if (abs || !is_signed) {
            value = ir.FPNeg(value);
        } else {
            // The least value has no positive twin: it is not negated.
            const IR::U32U64 least{src_bits == 64 ? IR::U32U64{ir.Imm64(u64{1} << 63)}
                                                  : IR::U32U64{ir.Imm32(static_cast<u32>(
                                                        -(s64{1} << (src_bits - 1))))}};
            const IR::U1 is_least{ir.IEqual(src, least)};
            value = ir.Select(is_least, value, ir.FPNeg(value));
        }
    }
    const IR::Reg dest{Instruction{insn}.DestReg()};
    switch (float_format) {
    case FloatFormat::F16: {
        const IR::F16 zero{ir.FPConvert(16, ir.Imm32(0.0f))};
        v.X(dest, ir.PackFloat2x16(ir.CompositeConstruct(value, zero)));
        break;
    }
    case FloatFormat::F32:
        v.F(dest, value);
        break;
    case FloatFormat::F64: {
        if (!IR::IsAligned(dest, 2)) {
            throw NotImplementedException("Unaligned destination {}", dest);
        }
        const IR::Value words{ir.UnpackDouble2x32(value)};
        v.X(dest, IR::U32{ir.CompositeExtract(words, 0)});
        v.X(dest + 1, IR::U32{ir.CompositeExtract(words, 1)});
        break;
    }
    }
}
} // namespace

void TranslatorVisitor::I2F_reg(u64 insn) {
    if (IntegerFormat(insn) == IntFormat::U64) {
        const IR::Reg reg{IR::Reg{Bits(insn, 20, 8)}};
        const IR::U32 low{ir.GetReg(reg)};
        const IR::U32 high{ir.GetReg(reg + 1)};
        I2F(*this, insn, ir.PackUint2x32(ir.CompositeConstruct(low, high)));
    } else {
        I2F(*this, insn, GetReg20(insn));
    }
}

void TranslatorVisitor::I2F_cbuf(u64 insn) {
    if (IntegerFormat(insn) == IntFormat::U64) {
        I2F(*this, insn, GetPackedCbuf(insn));
    } else {
        I2F(*this, insn, GetCbuf(insn));
    }
}

void TranslatorVisitor::I2F_imm(u64 insn) {
    if (IntegerFormat(insn) == IntFormat::U64) {
        I2F(*this, insn, GetPackedImm20(insn));
    } else {
        I2F(*this, insn, GetImm20(insn));
    }
}

} // namespace Shader::Maxwell
