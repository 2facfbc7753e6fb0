// MOV and MOV32I: a copy when the write mask covers the whole register.
#include "common/logging/log.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Copies a register, constant buffer value or immediate to the destination, with each public
// method supplying the source and the mask from its own bit position. Masks 1 and 15 both copy all
// 32 bits; any other, including 0, logs a warning and leaves the destination unwritten without
// throwing.
void MOV(TranslatorVisitor& v, u64 insn, const IR::U32& src, u64 mask) {
    if (mask != 1 && mask != 15) {
        LOG_WARNING(Shader, "(STUBBED) Masked Mov");
        return;
    }
    v.X(Instruction{insn}.DestReg(), src);
}
} // namespace

void TranslatorVisitor::MOV_reg(u64 insn) {
    MOV(*this, insn, GetReg20(insn), Bits(insn, 39, 4));
}

void TranslatorVisitor::MOV_cbuf(u64 insn) {
    MOV(*this, insn, GetCbuf(insn), Bits(insn, 39, 4));
}

void TranslatorVisitor::MOV_imm(u64 insn) {
    MOV(*this, insn, GetImm20(insn), Bits(insn, 39, 4));
}

void TranslatorVisitor::MOV32I(u64 insn) {
    MOV(*this, insn, GetImm32(insn), Bits(insn, 12, 4));
}

} // namespace Shader::Maxwell
