// BFI: inserts A into the base at the field word's position (bits 0-7) and
// length (bits 8-15).
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// `src_a` is the field word, not the data; the data is the source register. With `src_a` 0x0804,
// data 0xAB and base 0x12345678, bits 4-11 are replaced and the result is 0x12345AB8.
void BFI(TranslatorVisitor& v, u64 insn, const IR::U32& src_a, const IR::U32& base) {
    IR::IREmitter& ir{v.ir};
    const IR::U32 zero{ir.Imm32(0U)};
    const IR::U32 offset{ir.BitFieldExtract(src_a, zero, ir.Imm32(8U), false)};
    IR::U32 count{ir.BitFieldExtract(src_a, ir.Imm32(8U), ir.Imm32(8U), false)};
    const IR::U1 offset_too_big{ir.IGreaterThanEqual(offset, ir.Imm32(32U), false)};
    const IR::U1 count_too_big{ir.IGreaterThan(count, ir.Imm32(32U), false)};
    // A length above 32 is cut to the bits left above the position: position 8 with length 40
    // becomes 24. For positions above 32 the subtraction wraps, but that result is dropped by the
    // selection below.
    count = ir.Select(count_too_big, ir.ISub(ir.Imm32(32U), offset), count);
    const IR::U32 inserted{ir.BitFieldInsert(base, v.X(Instruction{insn}.SrcReg()), offset, count)};
    // At position 32 or above there is nothing to replace, so the base passes through unchanged.
    const IR::U32 result{ir.Select(offset_too_big, base, inserted)};
    v.X(Instruction{insn}.DestReg(), result);
    if (Bits(insn, 47, 1) != 0) {
        SetComparedFlags(v, result);
    }
}
} // namespace

void TranslatorVisitor::BFI_reg(u64 insn) {
    const IR::U32 base{GetReg39(insn)};
    BFI(*this, insn, GetReg20(insn), base);
}

// The rc and cr forms swap roles: here the constant buffer supplies the base and the register the
// field word, in BFI_cr the reverse. Holding the base in a local fixes the order of the two reads,
// which C++ leaves open between call arguments.
void TranslatorVisitor::BFI_rc(u64 insn) {
    const IR::U32 base{GetCbuf(insn)};
    BFI(*this, insn, GetReg39(insn), base);
}

void TranslatorVisitor::BFI_cr(u64 insn) {
    const IR::U32 base{GetReg39(insn)};
    BFI(*this, insn, GetCbuf(insn), base);
}

void TranslatorVisitor::BFI_imm(u64 insn) {
    const IR::U32 base{GetReg39(insn)};
    BFI(*this, insn, GetImm20(insn), base);
}

} // namespace Shader::Maxwell
