// IMNMX: the minimum when the predicate holds, else the maximum.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void IMNMX(TranslatorVisitor& v, u64 insn, const IR::U32& op_b) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("IMNMX CC");
    }
    if (Bits(insn, 43, 2) != 0) {
        throw NotImplementedException("IMNMX.MODE");
    }
    const IR::U1 pred{v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)))};
    const IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    const bool is_signed{Bits(insn, 48, 1) != 0};
    const IR::U32 min{is_signed ? v.ir.SMin(op_a, op_b) : v.ir.UMin(op_a, op_b)};
    const IR::U32 max{is_signed ? v.ir.SMax(op_a, op_b) : v.ir.UMax(op_a, op_b)};
    const bool neg_pred{Bits(insn, 42, 1) != 0};
    const IR::U32 result{neg_pred ? v.ir.Select(pred, max, min) : v.ir.Select(pred, min, max)};
    v.X(Instruction{insn}.DestReg(), result);
}
} // namespace

void TranslatorVisitor::IMNMX_reg(u64 insn) {
    IMNMX(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::IMNMX_cbuf(u64 insn) {
    IMNMX(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::IMNMX_imm(u64 insn) {
    IMNMX(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
