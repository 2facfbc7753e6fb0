// IADD3: three-input addition with half selection and a 16-bit shift of the
// first sum in the register form.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
enum class Shift : u64 {
    NoShift,
    Right,
    Left,
};

enum class Half : u64 {
    All,
    Lower,
    Upper,
};

IR::U32 IntegerHalf(IR::IREmitter& ir, const IR::U32& value, Half half) {
    switch (half) {
    case Half::All:
        return value;
    case Half::Lower:
        return ir.BitFieldExtract(value, ir.Imm32(0U), ir.Imm32(16U), false);
    case Half::Upper:
        return ir.BitFieldExtract(value, ir.Imm32(16U), ir.Imm32(16U), false);
    }
    throw NotImplementedException("Invalid half");
}

void IADD3(TranslatorVisitor& v, u64 insn, IR::U32 op_a, IR::U32 op_b, IR::U32 op_c,
           Shift shift = Shift::NoShift) {
    if (Bits(insn, 51, 1) != 0) {
        op_a = v.ir.INeg(op_a);
    }
    if (Bits(insn, 50, 1) != 0) {
        op_b = v.ir.INeg(op_b);
    }
    if (Bits(insn, 49, 1) != 0) {
        op_c = v.ir.INeg(op_c);
    }
    const bool x{Bits(insn, 48, 1) != 0};
    const bool cc{Bits(insn, 47, 1) != 0};
    IR::U32 lhs_1{v.ir.IAdd(op_a, op_b)};
    if (x) {
        if (shift == Shift::Right) {
            throw NotImplementedException("IADD3 X+RS");
        }
        const IR::U32 carry{v.ir.Select(v.ir.GetCFlag(), v.ir.Imm32(1U), v.ir.Imm32(0U))};
        lhs_1 = v.ir.IAdd(lhs_1, carry);
    }
    IR::U32 lhs_2{lhs_1};
    switch (shift) {
    case Shift::NoShift:
        break;
    case Shift::Right: {
        // The carry out of the first sum becomes bit 16 of the shifted sum.
        const IR::U1 carry{v.ir.GetCarryFromOp(lhs_1)};
        const IR::U32 shifted{v.ir.ShiftRightLogical(lhs_1, v.ir.Imm32(16U))};
        const IR::U32 with_carry{v.ir.IAdd(shifted, v.ir.Imm32(0x10000U))};
        lhs_2 = v.ir.Select(carry, with_carry, shifted);
        break;
    }
    case Shift::Left:
        lhs_2 = v.ir.ShiftLeftLogical(lhs_1, v.ir.Imm32(16U));
        break;
    default:
        throw NotImplementedException("Invalid shift");
    }
    const IR::U32 result{v.ir.IAdd(lhs_2, op_c)};
    v.X(Instruction{insn}.DestReg(), result);
    if (cc) {
        if (x) {
            throw NotImplementedException("IADD3 X+CC");
        }
        v.SetZFlag(v.ir.GetZeroFromOp(result));
        v.SetSFlag(v.ir.GetSignFromOp(result));
        v.SetCFlag(v.ir.GetCarryFromOp(result));
        // The carry out of A + B also counts as overflow of the whole sum.
        const IR::U1 first_carry{v.ir.ILessThan(lhs_1, op_a, false)};
        v.SetOFlag(v.ir.LogicalOr(v.ir.GetOverflowFromOp(result), first_carry));
    }
}
} // namespace

void TranslatorVisitor::IADD3_reg(u64 insn) {
    const IR::U32 op_a{IntegerHalf(ir, GetReg8(insn), static_cast<Half>(Bits(insn, 35, 2)))};
    const IR::U32 op_b{IntegerHalf(ir, GetReg20(insn), static_cast<Half>(Bits(insn, 33, 2)))};
    const IR::U32 op_c{IntegerHalf(ir, GetReg39(insn), static_cast<Half>(Bits(insn, 31, 2)))};
    IADD3(*this, insn, op_a, op_b, op_c, static_cast<Shift>(Bits(insn, 37, 2)));
}

void TranslatorVisitor::IADD3_cbuf(u64 insn) {
    const IR::U32 op_c{GetReg39(insn)};
    const IR::U32 op_b{GetCbuf(insn)};
    const IR::U32 op_a{GetReg8(insn)};
    IADD3(*this, insn, op_a, op_b, op_c);
}

void TranslatorVisitor::IADD3_imm(u64 insn) {
    const IR::U32 op_c{GetReg39(insn)};
    const IR::U32 op_b{GetImm20(insn)};
    const IR::U32 op_a{GetReg8(insn)};
    IADD3(*this, insn, op_a, op_b, op_c);
}

} // namespace Shader::Maxwell
