// FCMP: A when the float operand satisfies the comparison with 0, else the
// first choice of the form.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void FCMP(TranslatorVisitor& v, u64 insn, const IR::U32& src_a, const IR::F32& operand) {
    const IR::F32 zero{v.ir.Imm32(0.0f)};
    const IR::FpControl control{false, IR::FpRounding::DontCare, FtzMode(Bits(insn, 47, 1) != 0)};
    const IR::U1 cmp{FloatingPointCompare(v.ir, operand, zero,
                                          static_cast<FPCompareOp>(Bits(insn, 48, 4)), control)};
    const IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    v.X(Instruction{insn}.DestReg(), v.ir.Select(cmp, op_a, src_a));
}
} // namespace

void TranslatorVisitor::FCMP_reg(u64 insn) {
    const IR::U32 src_a{GetReg20(insn)};
    FCMP(*this, insn, src_a, GetFloatReg39(insn));
}

void TranslatorVisitor::FCMP_rc(u64 insn) {
    const IR::U32 src_a{GetReg39(insn)};
    FCMP(*this, insn, src_a, GetFloatCbuf(insn));
}

void TranslatorVisitor::FCMP_cr(u64 insn) {
    const IR::U32 src_a{GetCbuf(insn)};
    FCMP(*this, insn, src_a, GetFloatReg39(insn));
}

void TranslatorVisitor::FCMP_imm(u64 insn) {
    // The float immediate's raw bits, used as an integer value.
    const u32 bits{static_cast<u32>(Bits(insn, 20, 19) << 12) |
                   static_cast<u32>(Bits(insn, 56, 1) << 31)};
    FCMP(*this, insn, ir.Imm32(bits), GetFloatReg39(insn));
}

} // namespace Shader::Maxwell
