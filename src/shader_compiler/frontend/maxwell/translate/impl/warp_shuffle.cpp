// SHFL: reads A from another lane by index, up, down or butterfly, with the
// lane-in-bounds result in a predicate.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The enumerators follow the 2-bit field at bit 30, so their order must not change.
enum class ShuffleMode : u64 {
    IDX,
    UP,
    DOWN,
    BFLY,
};

IR::U32 Shuffle(IR::IREmitter& ir, ShuffleMode mode, const IR::U32& value, const IR::U32& index,
                const IR::U32& clamp, const IR::U32& seg_mask) {
    switch (mode) {
    case ShuffleMode::IDX:
        return ir.ShuffleIndex(value, index, clamp, seg_mask);
    case ShuffleMode::UP:
        return ir.ShuffleUp(value, index, clamp, seg_mask);
    case ShuffleMode::DOWN:
        return ir.ShuffleDown(value, index, clamp, seg_mask);
    // Sharing the default label gives every path a return; a 2-bit field can't hold a value
    // outside the four modes.
    case ShuffleMode::BFLY:
    default:
        return ir.ShuffleButterfly(value, index, clamp, seg_mask);
    }
}
} // namespace

void TranslatorVisitor::SHFL(u64 insn) {
    const IR::U32 index{Bits(insn, 28, 1) != 0 ? ir.Imm32(static_cast<u32>(Bits(insn, 20, 5)))
                                               : GetReg20(insn)};
    // The immediate is 13 bits long, just enough to reach the top of the second field extracted
    // below.
    const IR::U32 mask{Bits(insn, 29, 1) != 0 ? ir.Imm32(static_cast<u32>(Bits(insn, 34, 13)))
                                              : GetReg39(insn)};
    const IR::U32 value{GetReg8(insn)};
    // One operand packs two 5-bit values, the clamp at bit 0 and the segment mask at bit 8. A mask
    // of 0x1F03 gives a clamp of 3 and a segment mask of 0x1F.
    const IR::U32 clamp{ir.BitFieldExtract(mask, ir.Imm32(0U), ir.Imm32(5U))};
    const IR::U32 seg_mask{ir.BitFieldExtract(mask, ir.Imm32(8U), ir.Imm32(5U))};
    const IR::U32 result{Shuffle(ir, static_cast<ShuffleMode>(Bits(insn, 30, 2)), value, index,
                                 clamp, seg_mask)};
    // The in-bounds flag is requested from the shuffle's own result value, so the shuffle has to
    // be emitted first.
    ir.SetPred(static_cast<IR::Pred>(Bits(insn, 48, 3)), ir.GetInBoundsFromOp(result));
    X(Instruction{insn}.DestReg(), result);
}

} // namespace Shader::Maxwell
