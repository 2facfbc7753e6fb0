// ISETP: compares A with B and writes the comparison and its negation, each
// combined with a predicate, to two predicates.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void ISETP(TranslatorVisitor& v, u64 insn, const IR::U32& op_b) {
    const IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    const IR::U1 cmp{IntegerSetCompare(v, insn, op_a, op_b)};
    SetPredicatePair(v, insn, cmp);
}
} // namespace

void TranslatorVisitor::ISETP_reg(u64 insn) {
    ISETP(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::ISETP_cbuf(u64 insn) {
    ISETP(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::ISETP_imm(u64 insn) {
    ISETP(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
