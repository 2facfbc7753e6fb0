// LOP and LOP32I: two-input AND, OR, XOR or pass-B with optional inversion
// of either operand and a predicate output.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Translates two-input logic instructions into IR. Each public method fetches operand B in its own
// way and packs the control bits, which sit at different positions in the long-immediate form,
// into one field struct. The shared routine then reads A, applies the inversions, picks the
// operation and derives the optional predicate and flags from the result before writing the
// destination. The enumerators' order matters: a raw two-bit field is cast straight to them, so 0
// means AND and 3 means PASS_B.
enum class LogicalOp : u64 {
    AND,
    OR,
    XOR,
    PASS_B,
};

struct LopFields {
    LogicalOp operation;
    bool invert_a;
    bool invert_b;
    bool x;
    bool cc;
    bool has_predicate; // LOP32I has no predicate output
};

IR::U32 LogicalOperation(IR::IREmitter& ir, const IR::U32& operand_1, const IR::U32& operand_2,
                         LogicalOp operation) {
    switch (operation) {
    case LogicalOp::AND:
        return ir.BitwiseAnd(operand_1, operand_2);
    case LogicalOp::OR:
        return ir.BitwiseOr(operand_1, operand_2);
    case LogicalOp::XOR:
        return ir.BitwiseXor(operand_1, operand_2);
    case LogicalOp::PASS_B:
        return operand_2;
    }
    // The callers here cast a two-bit field, so values 0 to 3 are all handled above and this is
    // reached only if another value is passed in.
    throw NotImplementedException("Invalid logical operation {}", static_cast<u64>(operation));
}

void LOP(TranslatorVisitor& v, u64 insn, IR::U32 op_b, const LopFields& fields) {
    // Rejected before A is read or the result is built, because the code below has no path for an
    // extra input.
    if (fields.x) {
        throw NotImplementedException("X");
    }
    IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    // Inversion comes before the operation, so AND with invert_b set computes A & ~B; with PASS_B
    // it yields ~B.
    if (fields.invert_a) {
        op_a = v.ir.BitwiseNot(op_a);
    }
    if (fields.invert_b) {
        op_b = v.ir.BitwiseNot(op_b);
    }
    const IR::U32 result{LogicalOperation(v.ir, op_a, op_b, fields.operation)};
    // The predicate tests the final 32-bit result, after any inversion, and not either operand.
    if (fields.has_predicate) {
        const PredicateOp pred_op{static_cast<PredicateOp>(Bits(insn, 44, 2))};
        v.ir.SetPred(static_cast<IR::Pred>(Bits(insn, 48, 3)),
                     PredicateOperation(v.ir, result, pred_op));
    }
    if (fields.cc) {
        if (fields.operation == LogicalOp::PASS_B) {
            // B itself was produced elsewhere: compare it instead.
            v.SetZFlag(v.ir.IEqual(result, v.ir.Imm32(0U)));
            v.SetSFlag(v.ir.ILessThan(result, v.ir.Imm32(0U), true));
        } else {
            v.SetZFlag(v.ir.GetZeroFromOp(result));
            v.SetSFlag(v.ir.GetSignFromOp(result));
        }
        // C and O are reset in both cases, so no value from an earlier instruction survives a
        // flag-writing LOP.
        v.ResetCFlag();
        v.ResetOFlag();
    }
    v.X(Instruction{insn}.DestReg(), result);
}

void LOPForm(TranslatorVisitor& v, u64 insn, const IR::U32& op_b) {
    LOP(v, insn, op_b,
        {static_cast<LogicalOp>(Bits(insn, 41, 2)), Bits(insn, 39, 1) != 0,
         Bits(insn, 40, 1) != 0, Bits(insn, 43, 1) != 0, Bits(insn, 47, 1) != 0, true});
}
} // namespace

void TranslatorVisitor::LOP_reg(u64 insn) {
    LOPForm(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::LOP_cbuf(u64 insn) {
    LOPForm(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::LOP_imm(u64 insn) {
    LOPForm(*this, insn, GetImm20(insn));
}

void TranslatorVisitor::LOP32I(u64 insn) {
    LOP(*this, insn, GetImm32(insn),
        {static_cast<LogicalOp>(Bits(insn, 53, 2)), Bits(insn, 55, 1) != 0,
         Bits(insn, 56, 1) != 0, Bits(insn, 57, 1) != 0, Bits(insn, 52, 1) != 0, false});
}

} // namespace Shader::Maxwell
