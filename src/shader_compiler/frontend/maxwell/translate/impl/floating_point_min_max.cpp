// FMNMX: the minimum when the predicate holds, else the maximum.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Emits the maximum as well as the minimum and leaves the choice to a Select, because the
// predicate has no known value while the shader is being translated. The callers fetch B from
// their own encoding; the modifier bits sit in the same places for the three forms, so they are
// decoded here.
void FMNMX(TranslatorVisitor& v, u64 insn, const IR::F32& src_b) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("FMNMX CC");
    }
    const IR::U1 pred{v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)))};
    const IR::F32 op_a{v.ir.FPAbsNeg(v.F(Instruction{insn}.SrcReg()), Bits(insn, 46, 1) != 0,
                                     Bits(insn, 48, 1) != 0)};
    // B's abs and neg bits are 49 and 45, while A's are 46 and 48.
    const IR::F32 op_b{v.ir.FPAbsNeg(src_b, Bits(insn, 49, 1) != 0, Bits(insn, 45, 1) != 0)};
    const IR::FpControl control{false, IR::FpRounding::DontCare, FtzMode(Bits(insn, 44, 1) != 0)};
    const IR::F32 max{v.ir.FPMax(op_a, op_b, control)};
    const IR::F32 min{v.ir.FPMin(op_a, op_b, control)};
    // A negated predicate swaps the arms of the Select, so with bit 42 set a true predicate yields
    // the maximum.
    const bool neg_pred{Bits(insn, 42, 1) != 0};
    v.F(Instruction{insn}.DestReg(),
        neg_pred ? v.ir.Select(pred, max, min) : v.ir.Select(pred, min, max));
}
} // namespace

void TranslatorVisitor::FMNMX_reg(u64 insn) {
    FMNMX(*this, insn, GetFloatReg20(insn));
}

void TranslatorVisitor::FMNMX_cbuf(u64 insn) {
    FMNMX(*this, insn, GetFloatCbuf(insn));
}

void TranslatorVisitor::FMNMX_imm(u64 insn) {
    FMNMX(*this, insn, GetFloatImm20(insn));
}

} // namespace Shader::Maxwell
