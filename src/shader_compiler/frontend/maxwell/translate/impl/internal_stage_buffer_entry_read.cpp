// ISBERD: reads an entry of the internal stage buffer: a move, a patch or
// attribute read, or a global-memory read.
#include "common/logging/log.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Translates one instruction that has several unrelated forms. An index is built first from a
// scaled register and an immediate; a separate bit then picks the global-memory form, and
// otherwise the mode picks a move or a patch or attribute read. The optional skew adds an amount
// based on the lane number, scaled differently in each form. Forms that need a constant index
// throw when it depends on a register or lane.
enum class Mode : u64 {
    Default,
    Patch,
    Prim,
    Attr,
};

IR::U32 ScaledIndex(IR::IREmitter& ir, const IR::U32& index, u64 shift) {
    switch (shift) {
    case 0:
        return index;
    case 1:
        return ir.ShiftLeftLogical(index, ir.Imm32(1U));
    case 2:
        return ir.ShiftLeftLogical(index, ir.Imm32(2U));
    default:
        throw NotImplementedException("ISBERD shift {}", shift);
    }
}

// The lane's byte skew of a buffer read: the lane number times the element
// size in bytes (a 32-bit element for sizes 2 and 3).
u32 SkewShift(u64 element_size) {
    switch (element_size) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
    case 3:
        return 2;
    default:
        throw NotImplementedException("ISBERD element size {}", element_size);
    }
}

// Patch and attribute reads need a number known at translation time.
u64 ConstantNumber(const IR::U32& index, const char* what) {
    // Patch and attribute numbers become enumerators in the IR, so a value known only at run time
    // can't be used.
    if (!index.IsImmediate()) {
        throw NotImplementedException(what);
    }
    return index.U32();
}
} // namespace

void TranslatorVisitor::ISBERD(u64 insn) {
    LOG_DEBUG(Shader, "called with insn={:#X}", insn);
    const IR::Reg src_reg{Instruction{insn}.SrcReg()};
    const IR::Reg dest{Instruction{insn}.DestReg()};
    const u32 immediate{static_cast<u32>(Bits(insn, 24, 8))};
    const bool skew{Bits(insn, 31, 1) != 0};
    IR::U32 index;
    // RZ leaves a plain immediate, which is what the patch and attribute number reads rely on.
    if (src_reg == IR::RZ) {
        index = ir.Imm32(immediate);
    } else {
        const IR::U32 scaled{ScaledIndex(ir, X(src_reg), Bits(insn, 47, 2))};
        index = ir.IAdd(scaled, ir.Imm32(immediate));
    }
    if (Bits(insn, 32, 1) != 0) {
        const u64 element_size{Bits(insn, 36, 4)};
        // Computed even without skew because it also rejects element sizes above 3, so the default
        // of the switch below stands for sizes 2 and 3 alone.
        const u32 skew_shift{SkewShift(element_size)};
        if (skew) {
            // With 16-bit elements, lane 3 adds 3 << 1 = 6 bytes.
            index = ir.IAdd(index, ir.ShiftLeftLogical(ir.LaneId(), ir.Imm32(skew_shift)));
        }
        const IR::U64 address{ir.UConvert(64, index)};
        switch (element_size) {
        case 0:
            return X(dest, ir.LoadGlobalU8(address));
        case 1:
            return X(dest, ir.LoadGlobalU16(address));
        default:
            return X(dest, ir.LoadGlobal32(address));
        }
    }
    const Mode mode{static_cast<Mode>(Bits(insn, 33, 2))};
    // The move uses the raw register: neither the scale nor the immediate applies, and the skew
    // adds the bare lane number.
    if (mode == Mode::Default) {
        const IR::U32 value{X(src_reg)};
        return X(dest, skew ? IR::U32{ir.IAdd(value, ir.LaneId())} : value);
    }
    if (skew) {
        // Lane 3 adds 12 here. The lane number is a run-time value, so a skewed patch or attribute
        // number read throws in ConstantNumber.
        index = ir.IAdd(index, ir.ShiftLeftLogical(ir.LaneId(), ir.Imm32(2U)));
    }
    IR::F32 value;
    switch (mode) {
    case Mode::Patch:
        value = ir.GetPatch(
            static_cast<IR::Patch>(ConstantNumber(index, "ISBERD patch number from a register")));
        break;
    case Mode::Prim:
        value = ir.GetAttribute(static_cast<IR::Attribute>(
            ConstantNumber(index, "ISBERD attribute number from a register")));
        break;
    default:
        // Only this mode accepts an index computed at run time.
        value = ir.GetAttributeIndexed(index);
        break;
    }
    // The reads yield floats; the bits go to the register unconverted.
    X(dest, ir.BitCast<IR::U32>(value));
}

} // namespace Shader::Maxwell
