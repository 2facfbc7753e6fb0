// DSET: compares double A with B, combines with a predicate and writes 1.0
// or all ones when the combination holds, else 0.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void DSET(TranslatorVisitor& v, u64 insn, const IR::F64& src_b) {
    const IR::F64 op_a{v.ir.FPAbsNeg(v.D(Instruction{insn}.SrcReg()), Bits(insn, 54, 1) != 0,
                                     Bits(insn, 43, 1) != 0)};
    const IR::F64 op_b{v.ir.FPAbsNeg(src_b, Bits(insn, 44, 1) != 0, Bits(insn, 53, 1) != 0)};
    FloatingPointSetRegister(v, insn, op_a, op_b, {});
}
} // namespace

void TranslatorVisitor::DSET_reg(u64 insn) {
    DSET(*this, insn, GetDoubleReg20(insn));
}

void TranslatorVisitor::DSET_cbuf(u64 insn) {
    DSET(*this, insn, GetDoubleCbuf(insn));
}

void TranslatorVisitor::DSET_imm(u64 insn) {
    DSET(*this, insn, GetDoubleImm20(insn));
}

} // namespace Shader::Maxwell
