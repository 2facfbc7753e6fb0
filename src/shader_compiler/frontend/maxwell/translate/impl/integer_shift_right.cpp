// SHR: logical or arithmetic; a shift by 32 or more fills with the sign of
// the shifted value unless the wrap bit takes the amount modulo 32.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Emits the IR for a right shift, with one body behind three entry points that differ only in
// where the amount comes from. The order of steps matters: the optional bit reversal changes the
// base first, then comes the shift, then, without wrap, the range check on its result. The mode
// bits are read at translation time, so only the chosen operations are emitted.
void SHR(TranslatorVisitor& v, u64 insn, const IR::U32& shift) {
    if (Bits(insn, 43, 1) != 0) {
        throw NotImplementedException("SHR.XMODE");
    }
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("SHR.CC");
    }
    IR::U32 base{v.X(Instruction{insn}.SrcReg())};
    if (Bits(insn, 40, 1) != 0) {
        // Example: a base of 1 becomes 0x80000000, and a logical shift by 4 then gives 0x08000000.
        base = v.ir.BitReverse(base);
    }
    const bool wrap{Bits(insn, 39, 1) != 0};
    const IR::U32 amount{wrap ? v.ir.BitwiseAnd(shift, v.ir.Imm32(31U)) : shift};
    const bool is_signed{Bits(insn, 48, 1) != 0};
    IR::U32 result{is_signed ? v.ir.ShiftRightArithmetic(base, amount)
                             : v.ir.ShiftRightLogical(base, amount)};
    if (!wrap) {
        const IR::U1 negative{v.ir.ILessThan(result, v.ir.Imm32(0U), true)};
        // Compared as unsigned, so an amount with its top bit set also takes the fill.
        const IR::U1 is_safe{v.ir.ILessThan(shift, v.ir.Imm32(32U), false)};
        const IR::U32 fill{v.ir.Select(negative, v.ir.Imm32(-1), v.ir.Imm32(0U))};
        result = v.ir.Select(is_safe, result, fill);
    }
    v.X(Instruction{insn}.DestReg(), result);
}
} // namespace

void TranslatorVisitor::SHR_reg(u64 insn) {
    SHR(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::SHR_cbuf(u64 insn) {
    SHR(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::SHR_imm(u64 insn) {
    SHR(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
