// ICMP: A when the compared value satisfies the comparison with 0, else the
// second choice.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void ICMP(TranslatorVisitor& v, u64 insn, const IR::U32& compared, const IR::U32& second) {
    const CompareOp op{static_cast<CompareOp>(Bits(insn, 49, 3))};
    const IR::U1 cmp{IntegerCompare(v.ir, compared, v.ir.Imm32(0U), op, Bits(insn, 48, 1) != 0)};
    const IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    v.X(Instruction{insn}.DestReg(), v.ir.Select(cmp, op_a, second));
}
} // namespace

void TranslatorVisitor::ICMP_reg(u64 insn) {
    const IR::U32 compared{GetReg39(insn)};
    ICMP(*this, insn, compared, GetReg20(insn));
}

void TranslatorVisitor::ICMP_rc(u64 insn) {
    const IR::U32 compared{GetCbuf(insn)};
    ICMP(*this, insn, compared, GetReg39(insn));
}

void TranslatorVisitor::ICMP_cr(u64 insn) {
    const IR::U32 compared{GetReg39(insn)};
    ICMP(*this, insn, compared, GetCbuf(insn));
}

void TranslatorVisitor::ICMP_imm(u64 insn) {
    const IR::U32 compared{GetReg39(insn)};
    ICMP(*this, insn, compared, GetImm20(insn));
}

} // namespace Shader::Maxwell
