// ISET: compares A with B, combines with a predicate and writes 1.0 or all
// ones when the combination holds, else 0.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

// The comparison of ISET and ISETP: extended with X (bit 43).
IR::U1 IntegerSetCompare(TranslatorVisitor& v, u64 insn, const IR::U32& op_a,
                         const IR::U32& op_b) {
    const CompareOp op{static_cast<CompareOp>(Bits(insn, 49, 3))};
    const bool is_signed{Bits(insn, 48, 1) != 0};
    if (Bits(insn, 43, 1) != 0) {
        return ExtendedIntegerCompare(v.ir, op_a, op_b, op, is_signed);
    }
    return IntegerCompare(v.ir, op_a, op_b, op, is_signed);
}

namespace {
void ISET(TranslatorVisitor& v, u64 insn, const IR::U32& op_b) {
    const IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    const IR::U1 cmp{IntegerSetCompare(v, insn, op_a, op_b)};
    IR::U1 pred{v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)))};
    if (Bits(insn, 42, 1) != 0) {
        pred = v.ir.LogicalNot(pred);
    }
    const IR::U1 bop{PredicateCombine(v.ir, cmp, pred, static_cast<BooleanOp>(Bits(insn, 45, 2)))};
    const bool bf{Bits(insn, 44, 1) != 0};
    const IR::U32 result{BooleanToRegister(v.ir, bop, bf)};
    v.X(Instruction{insn}.DestReg(), result);
    if (Bits(insn, 47, 1) != 0) {
        if (Bits(insn, 43, 1) != 0) {
            throw NotImplementedException("ISET.CC + X");
        }
        SetFlagsOfBoolean(v, result, bf);
    }
}
} // namespace

void TranslatorVisitor::ISET_reg(u64 insn) {
    ISET(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::ISET_cbuf(u64 insn) {
    ISET(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::ISET_imm(u64 insn) {
    ISET(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
