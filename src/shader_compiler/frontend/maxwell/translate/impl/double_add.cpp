// DADD: double-precision addition; denormals are kept.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Emits a double addition for three encodings that differ only in operand B. Each entry point
// fetches B, and this shared helper refuses the condition-code bit, applies the absolute and
// negate modifiers and adds with the rounding mode from bits 39-40.
void DADD(TranslatorVisitor& v, u64 insn, const IR::F64& src_b) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("DADD CC");
    }
    const IR::F64 op_a{v.ir.FPAbsNeg(v.D(Instruction{insn}.SrcReg()), Bits(insn, 46, 1) != 0,
                                     Bits(insn, 48, 1) != 0)};
    // B's modifier bits are not laid out like A's: absolute is bit 49 and negate bit 45, against
    // 46 and 48 for A.
    const IR::F64 op_b{v.ir.FPAbsNeg(src_b, Bits(insn, 49, 1) != 0, Bits(insn, 45, 1) != 0)};
    const IR::FpControl control{true, CastFpRounding(static_cast<FpRounding>(Bits(insn, 39, 2))),
                                IR::FmzMode::None};
    v.D(Instruction{insn}.DestReg(), v.ir.FPAdd(op_a, op_b, control));
}
} // namespace

void TranslatorVisitor::DADD_reg(u64 insn) {
    DADD(*this, insn, GetDoubleReg20(insn));
}

void TranslatorVisitor::DADD_cbuf(u64 insn) {
    DADD(*this, insn, GetDoubleCbuf(insn));
}

void TranslatorVisitor::DADD_imm(u64 insn) {
    DADD(*this, insn, GetDoubleImm20(insn));
}

} // namespace Shader::Maxwell
