// R2P: bits of one byte of A into predicates P0-P6 or the four condition
// flags; where the mask bit is clear the old value is written back.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

namespace {
// Unpacks bits of a register byte into predicates or condition flags. The mask may come from a
// register or constant buffer and so be unknown at translation time, which is why the loop emits
// IR for every index and lets a select choose between old and new value. The index order mirrors
// the shared ReadFlag, so a kept flag is written back to where it was read.
void WriteFlag(TranslatorVisitor& v, u32 index, const IR::U1& value) {
    switch (index) {
    case 0:
        return v.ir.SetZFlag(value);
    case 1:
        return v.ir.SetSFlag(value);
    case 2:
        return v.ir.SetCFlag(value);
    case 3:
        return v.ir.SetOFlag(value);
    }
    throw LogicError("Unreachable R2P index");
}

void R2P(TranslatorVisitor& v, u64 insn, const IR::U32& mask) {
    IR::IREmitter& ir{v.ir};
    const IR::U32 src{v.X(Instruction{insn}.SrcReg())};
    const bool flag_mode{Bits(insn, 40, 1) != 0};
    // The byte selector applies to the source only; the mask is read from bit 0 up. With byte 1
    // and index 2, source bit 10 is tested against mask bit 2.
    const u32 position{static_cast<u32>(Bits(insn, 41, 2)) * 8};
    const u32 count{flag_mode ? 4U : 7U};
    for (u32 index = 0; index < count; ++index) {
        const IR::U32 src_bit{
            ir.BitFieldExtract(src, ir.Imm32(position + index), ir.Imm32(1U), false)};
        const IR::U1 bit_set{ir.LogicalNot(ir.GetZeroFromOp(src_bit))};
        const IR::U32 mask_bit{ir.BitFieldExtract(mask, ir.Imm32(index), ir.Imm32(1U), false)};
        // True when the mask bit is 0, so the select below takes the old value first.
        const IR::U1 keep{ir.GetZeroFromOp(mask_bit)};
        const IR::U1 old_value{flag_mode ? ReadFlag(ir, index)
                                         : ir.GetPred(static_cast<IR::Pred>(index))};
        const IR::U1 new_value{ir.Select(keep, old_value, bit_set)};
        if (flag_mode) {
            WriteFlag(v, index, new_value);
        } else {
            ir.SetPred(static_cast<IR::Pred>(index), new_value);
        }
    }
}
} // namespace

void TranslatorVisitor::R2P_reg(u64 insn) {
    R2P(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::R2P_cbuf(u64 insn) {
    R2P(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::R2P_imm(u64 insn) {
    R2P(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
