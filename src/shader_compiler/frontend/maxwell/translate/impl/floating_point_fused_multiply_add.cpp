// FFMA and FFMA32I; in the FMZ mode a zero factor yields the addend.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Holds the decoded options of a single-precision A * B + C, so one helper can serve two bit
// layouts. FFMAForm decodes the layout shared by four encodings, and FFMA32I decodes its own. Both
// fill the struct by position, so reordering its fields would silently swap flags. The helper
// refuses condition codes, applies signs, multiplies and adds, then either corrects zero factors
// or saturates.
struct FfmaFields {
    bool neg_a;
    bool neg_b;
    bool neg_c;
    bool sat;
    bool cc;
    FmzMode fmz_mode;
    FpRounding rounding;
};

void FFMA(TranslatorVisitor& v, u64 insn, const IR::F32& src_b, const IR::F32& src_c,
          const FfmaFields& f) {
    if (f.cc) {
        throw NotImplementedException("FFMA CC");
    }
    const IR::F32 op_a{v.ir.FPAbsNeg(v.F(Instruction{insn}.SrcReg()), false, f.neg_a)};
    const IR::F32 op_b{v.ir.FPAbsNeg(src_b, false, f.neg_b)};
    const IR::F32 op_c{v.ir.FPAbsNeg(src_c, false, f.neg_c)};
    const IR::FpControl control{true, CastFpRounding(f.rounding), CastFmzMode(f.fmz_mode)};
    IR::F32 value{v.ir.FPFma(op_a, op_b, op_c, control)};
    // Under IEEE rules 0 * infinity is NaN, so FMZ needs a select after the operation: with A 0, B
    // infinity and C 2 it gives 2. Saturation takes precedence, and then no select is emitted.
    if (f.fmz_mode == FmzMode::FMZ && !f.sat) {
        value = FmzSelect(v.ir, op_a, op_b, op_c, value);
    } else if (f.sat) {
        value = v.ir.FPSaturate(value);
    }
    v.F(Instruction{insn}.DestReg(), value);
}

void FFMAForm(TranslatorVisitor& v, u64 insn, const IR::F32& src_b, const IR::F32& src_c) {
    FFMA(v, insn, src_b, src_c,
         {false, Bits(insn, 48, 1) != 0, Bits(insn, 49, 1) != 0, Bits(insn, 50, 1) != 0,
          Bits(insn, 47, 1) != 0, static_cast<FmzMode>(Bits(insn, 53, 2)),
          static_cast<FpRounding>(Bits(insn, 51, 2))});
}
} // namespace

void TranslatorVisitor::FFMA_reg(u64 insn) {
    const IR::F32 src_b{GetFloatReg20(insn)};
    FFMAForm(*this, insn, src_b, GetFloatReg39(insn));
}

void TranslatorVisitor::FFMA_rc(u64 insn) {
    const IR::F32 src_b{GetFloatReg39(insn)};
    FFMAForm(*this, insn, src_b, GetFloatCbuf(insn));
}

void TranslatorVisitor::FFMA_cr(u64 insn) {
    const IR::F32 src_b{GetFloatCbuf(insn)};
    FFMAForm(*this, insn, src_b, GetFloatReg39(insn));
}

void TranslatorVisitor::FFMA_imm(u64 insn) {
    const IR::F32 src_b{GetFloatImm20(insn)};
    FFMAForm(*this, insn, src_b, GetFloatReg39(insn));
}

void TranslatorVisitor::FFMA32I(u64 insn) {
    const IR::F32 src_b{GetFloatImm32(insn)};
    // The addend is the old value of the destination register, read before FFMA overwrites it.
    // With 1 in the destination, A 2 and an immediate of 3, the register ends as 7.
    const IR::F32 src_c{F(Instruction{insn}.DestReg())};
    FFMA(*this, insn, src_b, src_c,
         {Bits(insn, 56, 1) != 0, false, Bits(insn, 57, 1) != 0, Bits(insn, 55, 1) != 0,
          Bits(insn, 52, 1) != 0, static_cast<FmzMode>(Bits(insn, 53, 2)), FpRounding::RN});
}

} // namespace Shader::Maxwell
