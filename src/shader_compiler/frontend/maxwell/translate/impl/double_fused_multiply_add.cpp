// DFMA: double-precision fused multiply-add; denormals are kept.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Emits A * B + C for four encodings that differ in where B and C come from. The entry points
// fetch those two, and this shared helper reads A, applies the signs and writes the result.
void DFMA(TranslatorVisitor& v, u64 insn, const IR::F64& src_b, const IR::F64& src_c) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("DFMA CC");
    }
    const IR::F64 op_a{v.D(Instruction{insn}.SrcReg())};
    // One sign bit serves the whole product, since negating B negates A * B. With A 2, B 3, C 1
    // and bits 48 and 49 set, the result is -6 - 1 = -7.
    const IR::F64 op_b{v.ir.FPAbsNeg(src_b, false, Bits(insn, 48, 1) != 0)};
    const IR::F64 op_c{v.ir.FPAbsNeg(src_c, false, Bits(insn, 49, 1) != 0)};
    const IR::FpControl control{true, CastFpRounding(static_cast<FpRounding>(Bits(insn, 50, 2))),
                                IR::FmzMode::None};
    v.D(Instruction{insn}.DestReg(), v.ir.FPFma(op_a, op_b, op_c, control));
}
} // namespace

void TranslatorVisitor::DFMA_reg(u64 insn) {
    // Fetched in its own statement because C++ leaves the evaluation order of call arguments
    // unspecified; this fixes the emitted reads as B, then C.
    const IR::F64 src_b{GetDoubleReg20(insn)};
    DFMA(*this, insn, src_b, GetDoubleReg39(insn));
}

void TranslatorVisitor::DFMA_rc(u64 insn) {
    const IR::F64 src_b{GetDoubleReg39(insn)};
    DFMA(*this, insn, src_b, GetDoubleCbuf(insn));
}

void TranslatorVisitor::DFMA_cr(u64 insn) {
    const IR::F64 src_b{GetDoubleCbuf(insn)};
    DFMA(*this, insn, src_b, GetDoubleReg39(insn));
}

void TranslatorVisitor::DFMA_imm(u64 insn) {
    const IR::F64 src_b{GetDoubleImm20(insn)};
    DFMA(*this, insn, src_b, GetDoubleReg39(insn));
}

} // namespace Shader::Maxwell
