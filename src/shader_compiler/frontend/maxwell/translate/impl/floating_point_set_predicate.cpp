// FSETP: compares A with B and writes the comparison and its negation, each
// combined with a predicate, to two predicates.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void FSETP(TranslatorVisitor& v, u64 insn, const IR::F32& src_b) {
    const IR::F32 op_a{v.ir.FPAbsNeg(v.F(Instruction{insn}.SrcReg()), Bits(insn, 7, 1) != 0,
                                     Bits(insn, 43, 1) != 0)};
    const IR::F32 op_b{v.ir.FPAbsNeg(src_b, Bits(insn, 44, 1) != 0, Bits(insn, 6, 1) != 0)};
    const IR::FpControl control{false, IR::FpRounding::DontCare, FtzMode(Bits(insn, 47, 1) != 0)};
    const IR::U1 cmp{FloatingPointCompare(v.ir, op_a, op_b,
                                          static_cast<FPCompareOp>(Bits(insn, 48, 4)), control)};
    SetPredicatePair(v, insn, cmp);
}
} // namespace

void TranslatorVisitor::FSETP_reg(u64 insn) {
    FSETP(*this, insn, GetFloatReg20(insn));
}

void TranslatorVisitor::FSETP_cbuf(u64 insn) {
    FSETP(*this, insn, GetFloatCbuf(insn));
}

void TranslatorVisitor::FSETP_imm(u64 insn) {
    FSETP(*this, insn, GetFloatImm20(insn));
}

} // namespace Shader::Maxwell
