// FLO: the position of the most significant one (or, signed, of the first
// bit differing from the sign), or its distance from bit 31 with SH.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void FLO(TranslatorVisitor& v, u64 insn, IR::U32 op_b) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("CC");
    }
    if (Bits(insn, 40, 1) != 0) {
        op_b = v.ir.BitwiseNot(op_b);
    }
    const bool is_signed{Bits(insn, 48, 1) != 0};
    IR::U32 result{is_signed ? v.ir.FindSMsb(op_b) : v.ir.FindUMsb(op_b)};
    if (Bits(insn, 41, 1) != 0) {
        // Keeps the not-found value -1.
        const IR::U1 not_found{v.ir.IEqual(result, v.ir.Imm32(-1))};
        const IR::U32 distance{v.ir.BitwiseXor(result, v.ir.Imm32(31U))};
        result = v.ir.Select(not_found, result, distance);
    }
    v.X(Instruction{insn}.DestReg(), result);
}
} // namespace

void TranslatorVisitor::FLO_reg(u64 insn) {
    FLO(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::FLO_cbuf(u64 insn) {
    FLO(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::FLO_imm(u64 insn) {
    FLO(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
