// VMNMX: the minimum or maximum of the lanes of A and B, then the minimum or
// maximum with C.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "shader_compiler/frontend/maxwell/translate/impl/video_helper.h"

namespace Shader::Maxwell {

void TranslatorVisitor::VMNMX(u64 insn) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("VMNMX CC");
    }
    if (Bits(insn, 55, 1) != 0) {
        throw NotImplementedException("VMNMX SAT");
    }
    const IR::U32 src_a{GetReg8(insn)};
    const IR::U32 src_b{VideoOperandB(*this, insn)};
    const IR::U32 src_c{GetReg39(insn)};
    const auto [op_a, op_b]{PrepareVideoOperands(*this, insn, src_a, src_b)};
    // The comparison's signedness is operand B's sign alone.
    const bool sign_b{Bits(insn, 49, 1) != 0};
    const IR::U32 lhs{Bits(insn, 56, 1) != 0 ? ir.IMax(op_a, op_b, sign_b)
                                             : ir.IMin(op_a, op_b, sign_b)};
    const bool dest_signed{Bits(insn, 54, 1) != 0};
    const u64 op{Bits(insn, 51, 3)};
    IR::U32 result;
    switch (op) {
    case 5:
        result = ir.IMin(lhs, src_c, dest_signed);
        break;
    case 6:
        result = ir.IMax(lhs, src_c, dest_signed);
        break;
    default:
        throw NotImplementedException("VMNMX op {}", op);
    }
    X(Instruction{insn}.DestReg(), result);
}

} // namespace Shader::Maxwell
