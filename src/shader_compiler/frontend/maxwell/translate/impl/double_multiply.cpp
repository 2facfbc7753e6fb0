// DMUL: double-precision multiplication; denormals are kept.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Emits a double multiplication for three encodings that differ only in how B is fetched. This
// shared helper refuses condition codes, applies the sign, and rounds by bits 39-40.
void DMUL(TranslatorVisitor& v, u64 insn, const IR::F64& src_b) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("DMUL CC");
    }
    // A single negate bit covers both operands, because the product's sign depends only on whether
    // the operand signs differ; B is therefore used as fetched.
    const IR::F64 op_a{
        v.ir.FPAbsNeg(v.D(Instruction{insn}.SrcReg()), false, Bits(insn, 48, 1) != 0)};
    const IR::FpControl control{true, CastFpRounding(static_cast<FpRounding>(Bits(insn, 39, 2))),
                                IR::FmzMode::None};
    v.D(Instruction{insn}.DestReg(), v.ir.FPMul(op_a, src_b, control));
}
} // namespace

void TranslatorVisitor::DMUL_reg(u64 insn) {
    DMUL(*this, insn, GetDoubleReg20(insn));
}

void TranslatorVisitor::DMUL_cbuf(u64 insn) {
    DMUL(*this, insn, GetDoubleCbuf(insn));
}

void TranslatorVisitor::DMUL_imm(u64 insn) {
    DMUL(*this, insn, GetDoubleImm20(insn));
}

} // namespace Shader::Maxwell
