// ISCADD: (A << scale) + B, with negation or plus-one.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
struct ScaledAddFields {
    bool neg_a;
    bool neg_b;
    bool cc;
    u32 scale;
};

void ISCADD(TranslatorVisitor& v, u64 insn, IR::U32 op_b, const ScaledAddFields& fields) {
    IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    const bool po{fields.neg_a && fields.neg_b};
    if (po) {
        op_b = v.ir.IAdd(op_b, v.ir.Imm32(1U));
    } else if (fields.neg_a) {
        op_a = v.ir.INeg(op_a);
    } else if (fields.neg_b) {
        op_b = v.ir.INeg(op_b);
    }
    const IR::U32 scaled{v.ir.ShiftLeftLogical(op_a, v.ir.Imm32(fields.scale))};
    const IR::U32 result{v.ir.IAdd(scaled, op_b)};
    v.X(Instruction{insn}.DestReg(), result);
    if (!fields.cc) {
        return;
    }
    v.SetZFlag(v.ir.GetZeroFromOp(result));
    v.SetSFlag(v.ir.GetSignFromOp(result));
    const IR::U1 carry{v.ir.GetCarryFromOp(result)};
    const IR::U1 overflow{v.ir.GetOverflowFromOp(result)};
    if (po) {
        // Either addition may carry or overflow.
        v.SetCFlag(v.ir.LogicalOr(carry, v.ir.GetCarryFromOp(op_b)));
        v.SetOFlag(v.ir.LogicalOr(overflow, v.ir.GetOverflowFromOp(op_b)));
    } else {
        v.SetCFlag(carry);
        v.SetOFlag(overflow);
    }
}

ScaledAddFields Fields20(u64 insn) {
    return {Bits(insn, 49, 1) != 0, Bits(insn, 48, 1) != 0, Bits(insn, 47, 1) != 0,
            static_cast<u32>(Bits(insn, 39, 5))};
}
} // namespace

void TranslatorVisitor::ISCADD_reg(u64 insn) {
    ISCADD(*this, insn, GetReg20(insn), Fields20(insn));
}

void TranslatorVisitor::ISCADD_cbuf(u64 insn) {
    ISCADD(*this, insn, GetCbuf(insn), Fields20(insn));
}

void TranslatorVisitor::ISCADD_imm(u64 insn) {
    ISCADD(*this, insn, GetImm20(insn), Fields20(insn));
}

void TranslatorVisitor::ISCADD32I(u64 insn) {
    ISCADD(*this, insn, GetImm32(insn),
           {false, false, Bits(insn, 52, 1) != 0, static_cast<u32>(Bits(insn, 53, 5))});
}

} // namespace Shader::Maxwell
