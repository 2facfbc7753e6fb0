// FMUL and FMUL32I, with the power-of-two scale of operand A and the
// multiply-by-zero rule of the FMZ mode.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Modifiers whose bit positions differ between the FMUL forms and FMUL32I, decoded by the callers.
// The initialisers are positional, so a new or moved field must be matched in both lists; swapping
// two of the bools would still compile.
struct FmulFields {
    FmzMode fmz_mode;
    FpRounding rounding;
    u32 scale;
    bool sat;
    bool cc;
    bool neg_b;
};

// Codes 1 to 3 divide by 2, 4 and 8, while codes 4 to 6 multiply by 8, 4 and 2, so the factor does
// not grow with the code. Code 0 means no scaling and is filtered out by FMUL; code 7 ends in the
// exception.
f32 ScaleFactor(u32 scale) {
    switch (scale) {
    case 1:
        return 0.5f;
    case 2:
        return 0.25f;
    case 3:
        return 0.125f;
    case 4:
        return 8.0f;
    case 5:
        return 4.0f;
    case 6:
        return 2.0f;
    }
    throw NotImplementedException("Invalid FMUL scale {}", scale);
}

void FMUL(TranslatorVisitor& v, u64 insn, const IR::F32& src_b, const FmulFields& f) {
    if (f.cc) {
        throw NotImplementedException("FMUL CC");
    }
    IR::F32 op_a{v.F(Instruction{insn}.SrcReg())};
    if (f.scale != 0) {
        if (f.fmz_mode != FmzMode::FTZ || f.rounding != FpRounding::RN) {
            throw NotImplementedException("FMUL scale with non-FMZ or non-RN modifiers");
        }
        // The scale is folded into A ahead of the main product, so the saturation further down
        // clamps the scaled result.
        op_a = v.ir.FPMul(op_a, v.ir.Imm32(ScaleFactor(f.scale)));
    }
    // One negate bit is enough for a product, since flipping the sign of either factor flips the
    // result. B carries it.
    const IR::F32 op_b{v.ir.FPAbsNeg(src_b, false, f.neg_b)};
    const IR::FpControl control{true, CastFpRounding(f.rounding), CastFmzMode(f.fmz_mode)};
    IR::F32 value{v.ir.FPMul(op_a, op_b, control)};
    // With saturation on, this selection is not emitted and the clamp below works on the plain
    // product.
    if (f.fmz_mode == FmzMode::FMZ && !f.sat) {
        // A zero factor gives +0, also against infinity or NaN.
        value = FmzSelect(v.ir, op_a, op_b, v.ir.Imm32(0.0f), value);
    }
    if (f.sat) {
        value = v.ir.FPSaturate(value);
    }
    v.F(Instruction{insn}.DestReg(), value);
}

// Decodes the modifier layout shared by the register, constant buffer and immediate forms.
void FMULForm(TranslatorVisitor& v, u64 insn, const IR::F32& src_b) {
    FMUL(v, insn, src_b,
         {static_cast<FmzMode>(Bits(insn, 44, 2)), static_cast<FpRounding>(Bits(insn, 39, 2)),
          static_cast<u32>(Bits(insn, 41, 3)), Bits(insn, 50, 1) != 0, Bits(insn, 47, 1) != 0,
          Bits(insn, 48, 1) != 0});
}
} // namespace

void TranslatorVisitor::FMUL_reg(u64 insn) {
    FMULForm(*this, insn, GetFloatReg20(insn));
}

void TranslatorVisitor::FMUL_cbuf(u64 insn) {
    FMULForm(*this, insn, GetFloatCbuf(insn));
}

void TranslatorVisitor::FMUL_imm(u64 insn) {
    FMULForm(*this, insn, GetFloatImm20(insn));
}

// This form passes fixed values for rounding (RN), scale (0) and negation (false), so the scaling
// branch of FMUL is not taken. Its other modifiers sit higher in the word: the FMZ mode at bit 53,
// CC at 52 and saturation at 55.
void TranslatorVisitor::FMUL32I(u64 insn) {
    FMUL(*this, insn, GetFloatImm32(insn),
         {static_cast<FmzMode>(Bits(insn, 53, 2)), FpRounding::RN, 0, Bits(insn, 55, 1) != 0,
          Bits(insn, 52, 1) != 0, false});
}

} // namespace Shader::Maxwell
