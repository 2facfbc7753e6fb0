// IADD and IADD32I: two-input integer addition with negation, plus-one,
// carry-in and condition codes.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
struct IaddFields {
    bool neg_a;
    bool po; // plus one: both negation bits set
    bool sat;
    bool x;
    bool cc;
};

void IADD(TranslatorVisitor& v, u64 insn, IR::U32 op_b, const IaddFields& fields) {
    if (fields.sat) {
        throw NotImplementedException("IADD SAT");
    }
    if (fields.x && fields.po) {
        throw NotImplementedException("IADD X+PO");
    }
    IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    if (fields.neg_a && !fields.po) {
        op_a = v.ir.INeg(op_a);
    }
    IR::U32 result{v.ir.IAdd(op_a, op_b)};
    if (fields.x) {
        const IR::U32 carry{v.ir.Select(v.ir.GetCFlag(), v.ir.Imm32(1U), v.ir.Imm32(0U))};
        result = v.ir.IAdd(result, carry);
        if (fields.cc) {
            throw NotImplementedException("IADD X+CC");
        }
    } else if (fields.po) {
        result = v.ir.IAdd(result, v.ir.Imm32(1U));
        if (fields.cc) {
            throw NotImplementedException("IADD CC+PO");
        }
    } else if (fields.cc) {
        SetFlagsFromOp(v, result);
    }
    v.X(Instruction{insn}.DestReg(), result);
}

void IADDForm(TranslatorVisitor& v, u64 insn, IR::U32 op_b) {
    const bool neg_b{Bits(insn, 48, 1) != 0};
    const bool neg_a{Bits(insn, 49, 1) != 0};
    const bool po{neg_a && neg_b};
    if (neg_b && !po) {
        op_b = v.ir.INeg(op_b);
    }
    IADD(v, insn, op_b,
         {neg_a, po, Bits(insn, 50, 1) != 0, Bits(insn, 43, 1) != 0, Bits(insn, 47, 1) != 0});
}
} // namespace

void TranslatorVisitor::IADD_reg(u64 insn) {
    IADDForm(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::IADD_cbuf(u64 insn) {
    IADDForm(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::IADD_imm(u64 insn) {
    IADDForm(*this, insn, GetImm20(insn));
}

void TranslatorVisitor::IADD32I(u64 insn) {
    const u64 mode{Bits(insn, 55, 2)};
    IADD(*this, insn, GetImm32(insn),
         {mode == 2, mode == 3, Bits(insn, 54, 1) != 0, Bits(insn, 53, 1) != 0,
          Bits(insn, 52, 1) != 0});
}

} // namespace Shader::Maxwell
