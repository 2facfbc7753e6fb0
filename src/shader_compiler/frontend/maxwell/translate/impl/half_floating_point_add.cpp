// HADD2: adds two pairs of half-precision values.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Carries the decoded modifiers from the four encodings to the one HADD2 body. Initialisers fill
// it by position, so the field order must agree with CommonFields and HADD2_32I.
struct Hadd2Fields {
    Merge merge;
    bool ftz;
    bool sat;
    bool abs_a;
    bool neg_a;
    Swizzle swizzle_a;
    bool abs_b;
    bool neg_b;
    Swizzle swizzle_b;
};

// Adds lane 0 to lane 0 and lane 1 to lane 1. The lanes may be half or single precision, depending
// on the swizzles; the promoted flag from PrepareHalfOperands must be handed on to
// StoreHalfResult, which narrows the results again.
void HADD2(TranslatorVisitor& v, u64 insn, const IR::U32& src_b, const Hadd2Fields& f) {
    const IR::U32 src_a{v.X(Instruction{insn}.SrcReg())};
    HalfLanes in{PrepareHalfOperands(v.ir, {{src_a, f.swizzle_a, f.abs_a, f.neg_a},
                                            {src_b, f.swizzle_b, f.abs_b, f.neg_b}})};
    const IR::FpControl control{true, IR::FpRounding::DontCare, FtzMode(f.ftz)};
    std::array<IR::F16F32F64, 2> results;
    for (size_t lane = 0; lane < 2; ++lane) {
        results[lane] = v.ir.FPAdd(in.lanes[0][lane], in.lanes[1][lane], control);
    }
    // The clamp comes before the store, so promoted lanes are clamped in single precision and
    // converted to half afterwards.
    if (f.sat) {
        for (IR::F16F32F64& result : results) {
            result = v.ir.FPSaturate(result);
        }
    }
    StoreHalfResult(v.ir, Instruction{insn}.DestReg(), results, in.promoted, f.merge);
}

// Reads what the register, constant buffer and immediate forms share. B starts without modifiers
// and with one half per lane, which is what the immediate form uses unchanged; the other two
// overwrite the fields they encode differently.
Hadd2Fields CommonFields(u64 insn) {
    return {static_cast<Merge>(Bits(insn, 49, 2)),
            Bits(insn, 39, 1) != 0,
            Bits(insn, 52, 1) != 0,
            Bits(insn, 44, 1) != 0,
            Bits(insn, 43, 1) != 0,
            static_cast<Swizzle>(Bits(insn, 47, 2)),
            false,
            false,
            Swizzle::H0_H1};
}
} // namespace

void TranslatorVisitor::HADD2_reg(u64 insn) {
    Hadd2Fields fields{CommonFields(insn)};
    // The register form has its saturation bit at 32, so the value CommonFields took from bit 52
    // is replaced.
    fields.sat = Bits(insn, 32, 1) != 0;
    fields.abs_b = Bits(insn, 30, 1) != 0;
    fields.neg_b = Bits(insn, 31, 1) != 0;
    fields.swizzle_b = static_cast<Swizzle>(Bits(insn, 28, 2));
    HADD2(*this, insn, GetReg20(insn), fields);
}

void TranslatorVisitor::HADD2_cbuf(u64 insn) {
    Hadd2Fields fields{CommonFields(insn)};
    fields.abs_b = Bits(insn, 54, 1) != 0;
    fields.neg_b = Bits(insn, 56, 1) != 0;
    // The constant is one single-precision value used for both lanes. If A is split into halves,
    // the lane types differ and the addition runs in single precision.
    fields.swizzle_b = Swizzle::F32;
    HADD2(*this, insn, GetCbuf(insn), fields);
}

void TranslatorVisitor::HADD2_imm(u64 insn) {
    HADD2(*this, insn, ir.Imm32(HalfPackedImmediate(insn)), CommonFields(insn));
}

void TranslatorVisitor::HADD2_32I(u64 insn) {
    // The merge is fixed to H0_H1, so both halves of the destination are replaced. B has no
    // modifiers here, and bit 56 negates A.
    const Hadd2Fields fields{Merge::H0_H1,
                             Bits(insn, 55, 1) != 0,
                             Bits(insn, 52, 1) != 0,
                             false,
                             Bits(insn, 56, 1) != 0,
                             static_cast<Swizzle>(Bits(insn, 53, 2)),
                             false,
                             false,
                             Swizzle::H0_H1};
    HADD2(*this, insn, GetImm32(insn), fields);
}

} // namespace Shader::Maxwell
