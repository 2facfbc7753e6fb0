// HFMA2: fused multiply-add of three pairs of half-precision values; in the
// FMZ mode a zero factor yields the addend.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/half_floating_point_helper.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Modifiers of B and C, the merge, saturation and precision, filled by position from three
// initialiser lists. A has a swizzle but no abs or neg, and none of the sources has an abs.
struct Hfma2Fields {
    Merge merge;
    Swizzle swizzle_a;
    bool neg_b;
    bool neg_c;
    Swizzle swizzle_b;
    Swizzle swizzle_c;
    bool sat;
    HalfPrecision precision;
};

// Computes A * B + C for each lane. The callers decide which encoding slot supplies B and C; A
// comes from the usual source register.
void HFMA2(TranslatorVisitor& v, u64 insn, const IR::U32& src_b, const IR::U32& src_c,
           const Hfma2Fields& f) {
    const IR::U32 src_a{v.X(Instruction{insn}.SrcReg())};
    HalfLanes in{PrepareHalfOperands(v.ir, {{src_a, f.swizzle_a, false, false},
                                            {src_b, f.swizzle_b, false, f.neg_b},
                                            {src_c, f.swizzle_c, false, f.neg_c}})};
    const IR::FpControl control{true, IR::FpRounding::DontCare,
                                HalfPrecision2FmzMode(f.precision)};
    std::array<IR::F16F32F64, 2> results;
    for (size_t lane = 0; lane < 2; ++lane) {
        results[lane] =
            v.ir.FPFma(in.lanes[0][lane], in.lanes[1][lane], in.lanes[2][lane], control);
    }
    // For A = 0, B = infinity and C = 3 the fused operation gives NaN, and the selection replaces
    // it with 3. The addend lane already carries its negation, so with neg_c set the outcome is
    // -3. When saturation is on, the clamp runs instead of the selection.
    if (f.precision == HalfPrecision::FMZ && !f.sat) {
        for (size_t lane = 0; lane < 2; ++lane) {
            results[lane] = FmzSelect(v.ir, in.lanes[0][lane], in.lanes[1][lane],
                                      in.lanes[2][lane], results[lane]);
        }
    } else if (f.sat) {
        for (IR::F16F32F64& result : results) {
            result = v.ir.FPSaturate(result);
        }
    }
    StoreHalfResult(v.ir, Instruction{insn}.DestReg(), results, in.promoted, f.merge);
}

// Serves the forms with one swizzle field for B and C together. The field at bit 53 goes to the
// operand that comes from a register, while the constant buffer operand is read as one
// single-precision value for both lanes.
Hfma2Fields RcFields(u64 insn, bool b_from_cbuf) {
    const Swizzle swizzle{static_cast<Swizzle>(Bits(insn, 53, 2))};
    return {static_cast<Merge>(Bits(insn, 49, 2)),
            static_cast<Swizzle>(Bits(insn, 47, 2)),
            Bits(insn, 56, 1) != 0,
            Bits(insn, 51, 1) != 0,
            b_from_cbuf ? Swizzle::F32 : swizzle,
            b_from_cbuf ? swizzle : Swizzle::F32,
            Bits(insn, 52, 1) != 0,
            static_cast<HalfPrecision>(Bits(insn, 57, 2))};
}
} // namespace

// Both B and C are registers here, so each has its own swizzle field, at bits 28 and 35.
// Saturation and precision move to bits 32 and 37.
void TranslatorVisitor::HFMA2_reg(u64 insn) {
    const IR::U32 src_b{GetReg20(insn)};
    const IR::U32 src_c{GetReg39(insn)};
    HFMA2(*this, insn, src_b, src_c,
          {static_cast<Merge>(Bits(insn, 49, 2)), static_cast<Swizzle>(Bits(insn, 47, 2)),
           Bits(insn, 31, 1) != 0, Bits(insn, 30, 1) != 0, static_cast<Swizzle>(Bits(insn, 28, 2)),
           static_cast<Swizzle>(Bits(insn, 35, 2)), Bits(insn, 32, 1) != 0,
           static_cast<HalfPrecision>(Bits(insn, 37, 2))});
}

void TranslatorVisitor::HFMA2_rc(u64 insn) {
    const IR::U32 src_b{GetReg39(insn)};
    const IR::U32 src_c{GetCbuf(insn)};
    HFMA2(*this, insn, src_b, src_c, RcFields(insn, false));
}

void TranslatorVisitor::HFMA2_cr(u64 insn) {
    const IR::U32 src_b{GetCbuf(insn)};
    const IR::U32 src_c{GetReg39(insn)};
    HFMA2(*this, insn, src_b, src_c, RcFields(insn, true));
}

void TranslatorVisitor::HFMA2_imm(u64 insn) {
    const IR::U32 src_b{ir.Imm32(HalfPackedImmediate(insn))};
    const IR::U32 src_c{GetReg39(insn)};
    Hfma2Fields fields{RcFields(insn, false)};
    // Bit 56 is the sign of the immediate's high half in this form, and HalfPackedImmediate has
    // already applied it. Keeping it as neg_b would flip the low half too and cancel the sign of
    // the high one.
    fields.neg_b = false;
    fields.swizzle_b = Swizzle::H0_H1;
    // RcFields chose F32 for C, as for a constant buffer; here C is a register, so it takes the
    // swizzle at bit 53, and the packed immediate takes H0_H1.
    fields.swizzle_c = static_cast<Swizzle>(Bits(insn, 53, 2));
    HFMA2(*this, insn, src_b, src_c, fields);
}

void TranslatorVisitor::HFMA2_32I(u64 insn) {
    const IR::U32 src_b{GetImm32(insn)};
    // The destination register doubles as the addend, so its old value is read here, before HFMA2
    // overwrites it.
    const IR::U32 src_c{X(Instruction{insn}.DestReg())};
    HFMA2(*this, insn, src_b, src_c,
          {Merge::H0_H1, static_cast<Swizzle>(Bits(insn, 53, 2)), false, Bits(insn, 52, 1) != 0,
           Swizzle::H0_H1, Swizzle::H0_H1, false, static_cast<HalfPrecision>(Bits(insn, 55, 2))});
}

} // namespace Shader::Maxwell
