// DMNMX: the double-precision minimum when the predicate holds, else the
// maximum.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Emits both the minimum and the maximum of two doubles, then a select on a predicate that keeps
// one of them. The three entry points differ only in how they fetch B, and condition codes are
// refused.
void DMNMX(TranslatorVisitor& v, u64 insn, const IR::F64& src_b) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("DMNMX CC");
    }
    const IR::U1 pred{v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)))};
    const IR::F64 op_a{v.ir.FPAbsNeg(v.D(Instruction{insn}.SrcReg()), Bits(insn, 46, 1) != 0,
                                     Bits(insn, 48, 1) != 0)};
    const IR::F64 op_b{v.ir.FPAbsNeg(src_b, Bits(insn, 49, 1) != 0, Bits(insn, 45, 1) != 0)};
    const IR::F64 max{v.ir.FPMax(op_a, op_b)};
    const IR::F64 min{v.ir.FPMin(op_a, op_b)};
    const bool neg_pred{Bits(insn, 42, 1) != 0};
    // Bit 42 negates the predicate by swapping the select's arms instead of emitting a NOT. For A
    // 1 and B 2 with a true predicate, the result is 1 with the bit clear and 2 with it set.
    v.D(Instruction{insn}.DestReg(),
        neg_pred ? v.ir.Select(pred, max, min) : v.ir.Select(pred, min, max));
}
} // namespace

void TranslatorVisitor::DMNMX_reg(u64 insn) {
    DMNMX(*this, insn, GetDoubleReg20(insn));
}

void TranslatorVisitor::DMNMX_cbuf(u64 insn) {
    DMNMX(*this, insn, GetDoubleCbuf(insn));
}

void TranslatorVisitor::DMNMX_imm(u64 insn) {
    DMNMX(*this, insn, GetDoubleImm20(insn));
}

} // namespace Shader::Maxwell
