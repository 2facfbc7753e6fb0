// BFE: extracts the field at B's position (bits 0-7) and length (bits
// 8-15); a signed field that runs past bit 31 replicates the sign.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// `src` is the word that describes the field, while the data comes from the instruction's source
// register. With `src` 0x0804 the position is 4 and the length 8, so data 0x12345678 gives 0x67.
void BFE(TranslatorVisitor& v, u64 insn, const IR::U32& src) {
    IR::IREmitter& ir{v.ir};
    const IR::U32 offset{ir.BitFieldExtract(src, ir.Imm32(0U), ir.Imm32(8U), false)};
    const IR::U32 count{ir.BitFieldExtract(src, ir.Imm32(8U), ir.Imm32(8U), false)};
    const IR::U1 zero_count{ir.IEqual(count, ir.Imm32(0U))};
    const IR::U1 exceed_end{ir.IGreaterThanEqual(ir.IAdd(offset, count), ir.Imm32(32U), false)};
    const IR::U1 replicate{ir.IGreaterThanEqual(offset, ir.Imm32(32U), false)};
    IR::U32 base{v.X(Instruction{insn}.SrcReg())};
    // The reversal has to precede the sign tests below: they read bit 31 of the reversed word,
    // which was bit 0 of the register.
    if (Bits(insn, 40, 1) != 0) {
        base = ir.BitReverse(base);
    }
    const bool is_signed{Bits(insn, 48, 1) != 0};
    IR::U32 result{ir.BitFieldExtract(base, offset, count, is_signed)};
    if (is_signed) {
        const IR::U1 negative{ir.ILessThan(base, ir.Imm32(0U), true)};
        const IR::U32 sign_bits{ir.Select(negative, ir.Imm32(-1), ir.Imm32(0U))};
        const IR::U32 top_bit{ir.BitFieldExtract(base, ir.Imm32(31U), ir.Imm32(1U), false)};
        // A signed field that starts at bit 32 or beyond has no bits of its own and becomes all
        // sign: position 40 with data 0x80000000 gives 0xFFFFFFFF.
        result = ir.Select(replicate, sign_bits, result);
        const IR::U32 with_sign{ir.BitFieldInsert(result, top_bit, ir.Imm32(31U), ir.Imm32(1U))};
        result = ir.Select(exceed_end, with_sign, result);
    }
    // This selection comes last so that an empty field wins over the sign handling: position 40
    // with length 0 is 0 even for negative data.
    result = ir.Select(zero_count, ir.Imm32(0U), result);
    v.X(Instruction{insn}.DestReg(), result);
    if (Bits(insn, 47, 1) != 0) {
        SetComparedFlags(v, result);
    }
}
} // namespace

// The three forms differ only in where the position and length word comes from.
void TranslatorVisitor::BFE_reg(u64 insn) {
    BFE(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::BFE_cbuf(u64 insn) {
    BFE(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::BFE_imm(u64 insn) {
    BFE(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
