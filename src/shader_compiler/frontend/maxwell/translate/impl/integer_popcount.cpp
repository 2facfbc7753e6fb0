// POPC: the number of set bits of B (or of its inverse).
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void POPC(TranslatorVisitor& v, u64 insn, IR::U32 op_b) {
    if (Bits(insn, 40, 1) != 0) {
        op_b = v.ir.BitwiseNot(op_b);
    }
    v.X(Instruction{insn}.DestReg(), v.ir.BitCount(op_b));
}
} // namespace

void TranslatorVisitor::POPC_reg(u64 insn) {
    POPC(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::POPC_cbuf(u64 insn) {
    POPC(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::POPC_imm(u64 insn) {
    POPC(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
