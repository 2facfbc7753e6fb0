// SEL: A when the predicate holds, else B (swapped by the negation bit).
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void SEL(TranslatorVisitor& v, u64 insn, const IR::U32& src) {
    const IR::U1 pred{v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)))};
    const IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    const bool negated{Bits(insn, 42, 1) != 0};
    v.X(Instruction{insn}.DestReg(),
        negated ? v.ir.Select(pred, src, op_a) : v.ir.Select(pred, op_a, src));
}
} // namespace

void TranslatorVisitor::SEL_reg(u64 insn) {
    SEL(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::SEL_cbuf(u64 insn) {
    SEL(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::SEL_imm(u64 insn) {
    SEL(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
