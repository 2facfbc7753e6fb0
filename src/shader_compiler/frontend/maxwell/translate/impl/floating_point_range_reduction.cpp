// RRO: the range reduction before MUFU's sine, cosine and exponent is an
// identity here (the IR's operations take the unreduced value), so the
// instruction copies its modified operand.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void RRO(TranslatorVisitor& v, u64 insn, const IR::F32& src) {
    v.F(Instruction{insn}.DestReg(),
        v.ir.FPAbsNeg(src, Bits(insn, 49, 1) != 0, Bits(insn, 45, 1) != 0));
}
} // namespace

void TranslatorVisitor::RRO_reg(u64 insn) {
    RRO(*this, insn, GetFloatReg20(insn));
}

void TranslatorVisitor::RRO_cbuf(u64 insn) {
    RRO(*this, insn, GetFloatCbuf(insn));
}

void TranslatorVisitor::RRO_imm(u64) {
    throw NotImplementedException("RRO (imm)");
}

} // namespace Shader::Maxwell
