// FSET: compares A with B, combines with a predicate and writes 1.0 or all
// ones when the combination holds, else 0.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void FSET(TranslatorVisitor& v, u64 insn, const IR::F32& src_b) {
    const IR::F32 op_a{v.ir.FPAbsNeg(v.F(Instruction{insn}.SrcReg()), Bits(insn, 54, 1) != 0,
                                     Bits(insn, 43, 1) != 0)};
    const IR::F32 op_b{v.ir.FPAbsNeg(src_b, Bits(insn, 44, 1) != 0, Bits(insn, 53, 1) != 0)};
    const IR::FpControl control{false, IR::FpRounding::DontCare, FtzMode(Bits(insn, 55, 1) != 0)};
    FloatingPointSetRegister(v, insn, op_a, op_b, control);
}
} // namespace

void TranslatorVisitor::FSET_reg(u64 insn) {
    FSET(*this, insn, GetFloatReg20(insn));
}

void TranslatorVisitor::FSET_cbuf(u64 insn) {
    FSET(*this, insn, GetFloatCbuf(insn));
}

void TranslatorVisitor::FSET_imm(u64 insn) {
    FSET(*this, insn, GetFloatImm20(insn));
}

} // namespace Shader::Maxwell
