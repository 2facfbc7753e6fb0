// P2R: copies predicates P0-P6, or the four condition flags, into one byte
// of a register under a mask.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

// Packs predicates or condition flags into a chosen byte of a register. The immediate mask is
// known at translation time, so unselected entries emit no IR at all; selected ones are gathered
// into one word and merged with the source register. The flag reader has external linkage because
// the reverse instruction, R2P, uses it too, and both rely on the same index order.
IR::U1 ReadFlag(IR::IREmitter& ir, u32 index) {
    switch (index) {
    case 0:
        return ir.GetZFlag();
    case 1:
        return ir.GetSFlag();
    case 2:
        return ir.GetCFlag();
    case 3:
        return ir.GetOFlag();
    }
    throw LogicError("Unreachable P2R index");
}

void TranslatorVisitor::P2R_imm(u64 insn) {
    const u32 mask{GetImm20(insn).U32()};
    const bool flag_mode{Bits(insn, 40, 1) != 0};
    const u32 position{static_cast<u32>(Bits(insn, 41, 2)) * 8};
    const u32 count{flag_mode ? 4U : 7U};
    IR::U32 insert{ir.Imm32(0U)};
    for (u32 index = 0; index < count; ++index) {
        if (((mask >> index) & 1) == 0) {
            continue;
        }
        const IR::U1 value{flag_mode ? ReadFlag(ir, index)
                                     : ir.GetPred(static_cast<IR::Pred>(index))};
        // The bit lands at index plus byte offset: byte 2 gives position 16, so index 3 sets bit
        // 19.
        const IR::U32 bit{ir.Select(value, ir.Imm32(1U << (index + position)), ir.Imm32(0U))};
        insert = ir.BitwiseOr(insert, bit);
    }
    const IR::U32 src{X(Instruction{insn}.SrcReg())};
    // Masked positions are cleared first, so a false predicate replaces a 1 in the source with 0;
    // the OR alone could only set bits.
    const IR::U32 kept{ir.BitwiseAnd(src, ir.Imm32(~(mask << position)))};
    X(Instruction{insn}.DestReg(), ir.BitwiseOr(kept, insert));
}

void TranslatorVisitor::P2R_reg(u64) {
    throw NotImplementedException("P2R (reg)");
}

void TranslatorVisitor::P2R_cbuf(u64) {
    throw NotImplementedException("P2R (cbuf)");
}

} // namespace Shader::Maxwell
