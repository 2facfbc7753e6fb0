// DSETP: compares double A with B and writes the comparison and its
// negation, each combined with a predicate, to two predicates.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void DSETP(TranslatorVisitor& v, u64 insn, const IR::F64& src_b) {
    const IR::F64 op_a{v.ir.FPAbsNeg(v.D(Instruction{insn}.SrcReg()), Bits(insn, 7, 1) != 0,
                                     Bits(insn, 43, 1) != 0)};
    const IR::F64 op_b{v.ir.FPAbsNeg(src_b, Bits(insn, 44, 1) != 0, Bits(insn, 6, 1) != 0)};
    const IR::U1 cmp{
        FloatingPointCompare(v.ir, op_a, op_b, static_cast<FPCompareOp>(Bits(insn, 48, 4)))};
    SetPredicatePair(v, insn, cmp);
}
} // namespace

void TranslatorVisitor::DSETP_reg(u64 insn) {
    DSETP(*this, insn, GetDoubleReg20(insn));
}

void TranslatorVisitor::DSETP_cbuf(u64 insn) {
    DSETP(*this, insn, GetDoubleCbuf(insn));
}

void TranslatorVisitor::DSETP_imm(u64 insn) {
    DSETP(*this, insn, GetDoubleImm20(insn));
}

} // namespace Shader::Maxwell
