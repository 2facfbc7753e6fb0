// FADD and FADD32I.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Holds the decoded modifiers, so that one addition helper can serve encodings that keep the same
// options at different bits. FADDForm decodes the layout shared by the register, constant-buffer
// and immediate forms, while FADD32I decodes its own. Both fill this struct by position, so the
// order of its fields must match both initializer lists.
struct FaddFields {
    bool sat;
    bool cc;
    bool ftz;
    FpRounding rounding;
    bool abs_a;
    bool neg_a;
    bool abs_b;
    bool neg_b;
};

void FADD(TranslatorVisitor& v, u64 insn, const IR::F32& src_b, const FaddFields& f) {
    if (f.cc) {
        throw NotImplementedException("FADD CC");
    }
    const IR::F32 op_a{v.ir.FPAbsNeg(v.F(Instruction{insn}.SrcReg()), f.abs_a, f.neg_a)};
    const IR::F32 op_b{v.ir.FPAbsNeg(src_b, f.abs_b, f.neg_b)};
    const IR::FpControl control{true, CastFpRounding(f.rounding), FtzMode(f.ftz)};
    IR::F32 value{v.ir.FPAdd(op_a, op_b, control)};
    // Saturation acts on the finished sum, not on the operands: 0.75 + 0.5 gives 1.25, which
    // becomes 1.0.
    if (f.sat) {
        value = v.ir.FPSaturate(value);
    }
    v.F(Instruction{insn}.DestReg(), value);
}

void FADDForm(TranslatorVisitor& v, u64 insn, const IR::F32& src_b) {
    FADD(v, insn, src_b,
         {Bits(insn, 50, 1) != 0, Bits(insn, 47, 1) != 0, Bits(insn, 44, 1) != 0,
          static_cast<FpRounding>(Bits(insn, 39, 2)), Bits(insn, 46, 1) != 0,
          Bits(insn, 48, 1) != 0, Bits(insn, 49, 1) != 0, Bits(insn, 45, 1) != 0});
}
} // namespace

void TranslatorVisitor::FADD_reg(u64 insn) {
    FADDForm(*this, insn, GetFloatReg20(insn));
}

void TranslatorVisitor::FADD_cbuf(u64 insn) {
    FADDForm(*this, insn, GetFloatCbuf(insn));
}

void TranslatorVisitor::FADD_imm(u64 insn) {
    FADDForm(*this, insn, GetFloatImm20(insn));
}

void TranslatorVisitor::FADD32I(u64 insn) {
    // This form has no saturate or rounding field here, so it passes false and RN; its other
    // modifiers are read from bits 52-57.
    FADD(*this, insn, GetFloatImm32(insn),
         {false, Bits(insn, 52, 1) != 0, Bits(insn, 55, 1) != 0, FpRounding::RN,
          Bits(insn, 54, 1) != 0, Bits(insn, 56, 1) != 0, Bits(insn, 57, 1) != 0,
          Bits(insn, 53, 1) != 0});
}

} // namespace Shader::Maxwell
