// HMUL2: multiplies two pairs of half-precision values; in the FMZ mode a
// zero factor gives zero.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Decoded modifiers for the common HMUL2 body, filled by position in CommonFields and HMUL2_32I.
// Several neighbours are bools, so a wrong order there would not be caught by the compiler.
struct Hmul2Fields {
    Merge merge;
    bool sat;
    bool abs_a;
    bool neg_a;
    Swizzle swizzle_a;
    bool abs_b;
    bool neg_b;
    Swizzle swizzle_b;
    HalfPrecision precision;
};

// Multiplies lane by lane after PrepareHalfOperands has brought both sources to one precision,
// then stores the pair through StoreHalfResult with the promoted flag it was given.
void HMUL2(TranslatorVisitor& v, u64 insn, const IR::U32& src_b, const Hmul2Fields& f) {
    const IR::U32 src_a{v.X(Instruction{insn}.SrcReg())};
    HalfLanes in{PrepareHalfOperands(v.ir, {{src_a, f.swizzle_a, f.abs_a, f.neg_a},
                                            {src_b, f.swizzle_b, f.abs_b, f.neg_b}})};
    const IR::FpControl control{true, IR::FpRounding::DontCare,
                                HalfPrecision2FmzMode(f.precision)};
    std::array<IR::F16F32F64, 2> results;
    for (size_t lane = 0; lane < 2; ++lane) {
        results[lane] = v.ir.FPMul(in.lanes[0][lane], in.lanes[1][lane], control);
    }
    // Zero times infinity would be NaN; the selection makes it +0, and it also turns a product of
    // -0 into +0. With saturation on, the clamp is emitted in place of the selection.
    if (f.precision == HalfPrecision::FMZ && !f.sat) {
        for (size_t lane = 0; lane < 2; ++lane) {
            // The zero is built in the lane's own type, because FmzSelect needs both alternatives
            // in one precision.
            const IR::F16F32F64 zero{LaneZero(v.ir, results[lane].Type())};
            results[lane] =
                FmzSelect(v.ir, in.lanes[0][lane], in.lanes[1][lane], zero, results[lane]);
        }
    } else if (f.sat) {
        for (IR::F16F32F64& result : results) {
            result = v.ir.FPSaturate(result);
        }
    }
    StoreHalfResult(v.ir, Instruction{insn}.DestReg(), results, in.promoted, f.merge);
}

// Holds the layout shared by three forms. B is left without modifiers and with H0_H1, as the
// packed immediate needs, since that carries its signs in its own bits.
Hmul2Fields CommonFields(u64 insn) {
    return {static_cast<Merge>(Bits(insn, 49, 2)),
            Bits(insn, 52, 1) != 0,
            Bits(insn, 44, 1) != 0,
            Bits(insn, 43, 1) != 0,
            static_cast<Swizzle>(Bits(insn, 47, 2)),
            false,
            false,
            Swizzle::H0_H1,
            static_cast<HalfPrecision>(Bits(insn, 39, 2))};
}
} // namespace

void TranslatorVisitor::HMUL2_reg(u64 insn) {
    Hmul2Fields fields{CommonFields(insn)};
    fields.sat = Bits(insn, 32, 1) != 0;
    // In the register form the negation comes from bit 31 through B, and bit 43 is disregarded.
    // One sign bit covers the whole product.
    fields.neg_a = false;
    fields.abs_b = Bits(insn, 30, 1) != 0;
    fields.neg_b = Bits(insn, 31, 1) != 0;
    fields.swizzle_b = static_cast<Swizzle>(Bits(insn, 28, 2));
    HMUL2(*this, insn, GetReg20(insn), fields);
}

void TranslatorVisitor::HMUL2_cbuf(u64 insn) {
    Hmul2Fields fields{CommonFields(insn)};
    // B gets an abs bit but no negation; a negative product is requested through neg_a at bit 43.
    fields.abs_b = Bits(insn, 54, 1) != 0;
    fields.swizzle_b = Swizzle::F32;
    HMUL2(*this, insn, GetCbuf(insn), fields);
}

void TranslatorVisitor::HMUL2_imm(u64 insn) {
    HMUL2(*this, insn, ir.Imm32(HalfPackedImmediate(insn)), CommonFields(insn));
}

// A has a swizzle but no abs or neg in this form, so the signs come from the register and the
// immediate themselves. Both destination halves are written.
void TranslatorVisitor::HMUL2_32I(u64 insn) {
    const Hmul2Fields fields{Merge::H0_H1,
                             Bits(insn, 52, 1) != 0,
                             false,
                             false,
                             static_cast<Swizzle>(Bits(insn, 53, 2)),
                             false,
                             false,
                             Swizzle::H0_H1,
                             static_cast<HalfPrecision>(Bits(insn, 55, 2))};
    HMUL2(*this, insn, GetImm32(insn), fields);
}

} // namespace Shader::Maxwell
