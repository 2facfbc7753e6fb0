// SHL: a shift by 32 or more gives 0 unless the wrap bit takes the amount
// modulo 32.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Emits the IR for a left shift. The register, constant-buffer and immediate entry points at the
// end differ only in how they fetch the shift amount, and share this one body. The wrap bit is
// read at translation time, so either the masked shift or the range-checked shift is emitted, not
// both.
void SHL(TranslatorVisitor& v, u64 insn, const IR::U32& shift) {
    if (Bits(insn, 43, 1) != 0) {
        throw NotImplementedException("SHL.X");
    }
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("SHL.CC");
    }
    const IR::U32 base{v.X(Instruction{insn}.SrcReg())};
    IR::U32 result;
    if (Bits(insn, 39, 1) != 0) {
        result = v.ir.ShiftLeftLogical(base, v.ir.BitwiseAnd(shift, v.ir.Imm32(31U)));
    } else {
        // The compare is unsigned, so an amount of 0xFFFFFFFF counts as too large, not as -1. An
        // amount of 33 selects 0 here, while the wrap form shifts by 33 & 31 = 1.
        const IR::U1 is_safe{v.ir.ILessThan(shift, v.ir.Imm32(32U), false)};
        const IR::U32 unsafe_result{v.ir.ShiftLeftLogical(base, shift)};
        result = v.ir.Select(is_safe, unsafe_result, v.ir.Imm32(0U));
    }
    v.X(Instruction{insn}.DestReg(), result);
}
} // namespace

void TranslatorVisitor::SHL_reg(u64 insn) {
    SHL(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::SHL_cbuf(u64 insn) {
    SHL(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::SHL_imm(u64 insn) {
    SHL(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
