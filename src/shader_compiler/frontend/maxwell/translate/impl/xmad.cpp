// XMAD: a 16 x 16-bit multiply with a 32-bit addend chosen by the select
// mode, optional product shift and merge of B's low half.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The register and immediate forms read three bits, the two constant buffer forms two, so CBCC
// can't be chosen by the latter. The values 5 to 7 throw in Addend.
enum class SelectMode : u64 {
    Default,
    CLO,
    CHI,
    CSFU,
    CBCC,
};

enum class Half : u64 {
    H0,
    H1,
};

// Collects the fields whose bit positions differ between the four encodings, so that XMAD can
// handle them alike. Callers fill it by position, so reordering members would silently swap the
// flags.
struct XmadForm {
    SelectMode select_mode;
    Half half_b;
    bool psl;
    bool mrg;
    bool x;
};

// Here op_b is the whole B operand, not the half chosen for the multiply. CLO and CHI zero-extend
// their half of C whatever the sign bits say: with C = 0xABCD1234 they give 0x1234 and 0xABCD.
IR::U32 Addend(IR::IREmitter& ir, SelectMode mode, const IR::U32& op_b, const IR::U32& op_c) {
    switch (mode) {
    case SelectMode::Default:
        return op_c;
    case SelectMode::CLO:
        return ir.BitFieldExtract(op_c, ir.Imm32(0U), ir.Imm32(16U), false);
    case SelectMode::CHI:
        return ir.BitFieldExtract(op_c, ir.Imm32(16U), ir.Imm32(16U), false);
    case SelectMode::CSFU:
        throw NotImplementedException("XMAD CSFU");
    case SelectMode::CBCC: {
        // The shift drops B's upper half, so its low half is added to the upper half of C. B =
        // 0x00010002 and C = 5 give 0x00020005.
        const IR::U32 high_b{ir.ShiftLeftLogical(op_b, ir.Imm32(16U))};
        return ir.IAdd(high_b, op_c);
    }
    }
    throw NotImplementedException("Invalid XMAD select mode {}", static_cast<u64>(mode));
}

void XMAD(TranslatorVisitor& v, u64 insn, const IR::U32& src_b, const IR::U32& src_c,
          const XmadForm& form) {
    if (form.x) {
        throw NotImplementedException("XMAD X");
    }
    const bool signed_a{Bits(insn, 48, 1) != 0};
    const bool signed_b{Bits(insn, 49, 1) != 0};
    const u32 half_a{static_cast<u32>(Bits(insn, 53, 1))};
    const u32 half_b{static_cast<u32>(form.half_b)};
    // Bits 48 and 49 set the sign extension of A and B separately, so a signed half can be
    // multiplied by an unsigned one.
    const IR::U32 op_a{v.ir.BitFieldExtract(v.X(Instruction{insn}.SrcReg()), v.ir.Imm32(half_a * 16),
                                            v.ir.Imm32(16U), signed_a)};
    const IR::U32 op_b{
        v.ir.BitFieldExtract(src_b, v.ir.Imm32(half_b * 16), v.ir.Imm32(16U), signed_b)};
    IR::U32 product{v.ir.IMul(op_a, op_b)};
    // Must come before the addition, since the addend is not shifted. The upper 16 bits of the
    // product are lost.
    if (form.psl) {
        product = v.ir.ShiftLeftLogical(product, v.ir.Imm32(16U));
    }
    const IR::U32 addend{Addend(v.ir, form.select_mode, src_b, src_c)};
    IR::U32 result{v.ir.IAdd(product, addend)};
    // Applied after the sum, of which the low 16 bits survive. A sum of 0x12345678 with B =
    // 0xAAAABBBB becomes 0xBBBB5678.
    if (form.mrg) {
        // B's low half (of the whole operand) replaces the upper half.
        const IR::U32 low_b{v.ir.BitFieldExtract(src_b, v.ir.Imm32(0U), v.ir.Imm32(16U), false)};
        result = v.ir.BitFieldInsert(result, low_b, v.ir.Imm32(16U), v.ir.Imm32(16U));
    }
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("XMAD CC");
    }
    v.X(Instruction{insn}.DestReg(), result);
}
} // namespace

void TranslatorVisitor::XMAD_reg(u64 insn) {
    const IR::U32 op_c{GetReg39(insn)};
    const IR::U32 op_b{GetReg20(insn)};
    XMAD(*this, insn, op_b, op_c,
         {static_cast<SelectMode>(Bits(insn, 50, 3)), static_cast<Half>(Bits(insn, 35, 1)),
          Bits(insn, 36, 1) != 0, Bits(insn, 37, 1) != 0, Bits(insn, 38, 1) != 0});
}

void TranslatorVisitor::XMAD_rc(u64 insn) {
    // This form takes C from the constant buffer and B from the register field at bit 39; XMAD_cr
    // has them the other way round. Shift and merge are fixed to false.
    const IR::U32 op_c{GetCbuf(insn)};
    const IR::U32 op_b{GetReg39(insn)};
    XMAD(*this, insn, op_b, op_c,
         {static_cast<SelectMode>(Bits(insn, 50, 2)), static_cast<Half>(Bits(insn, 52, 1)), false,
          false, Bits(insn, 54, 1) != 0});
}

void TranslatorVisitor::XMAD_cr(u64 insn) {
    const IR::U32 op_c{GetReg39(insn)};
    const IR::U32 op_b{GetCbuf(insn)};
    XMAD(*this, insn, op_b, op_c,
         {static_cast<SelectMode>(Bits(insn, 50, 2)), static_cast<Half>(Bits(insn, 52, 1)),
          Bits(insn, 55, 1) != 0, Bits(insn, 56, 1) != 0, Bits(insn, 54, 1) != 0});
}

void TranslatorVisitor::XMAD_imm(u64 insn) {
    const IR::U32 op_c{GetReg39(insn)};
    // The immediate fills the low half, hence the fixed H0. It is stored zero-extended, but XMAD
    // still applies bit 49: 0xFFFF multiplies as -1 when that bit is set.
    const IR::U32 op_b{ir.Imm32(static_cast<u32>(Bits(insn, 20, 16)))};
    XMAD(*this, insn, op_b, op_c,
         {static_cast<SelectMode>(Bits(insn, 50, 3)), Half::H0, Bits(insn, 36, 1) != 0,
          Bits(insn, 37, 1) != 0, Bits(insn, 38, 1) != 0});
}

} // namespace Shader::Maxwell
