// VMAD: the product of the lanes of A and B plus C.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "shader_compiler/frontend/maxwell/translate/impl/video_helper.h"

namespace Shader::Maxwell {

void TranslatorVisitor::VMAD(u64 insn) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("VMAD CC");
    }
    if (Bits(insn, 55, 1) != 0) {
        throw NotImplementedException("VMAD SAT");
    }
    if (Bits(insn, 51, 2) != 0) {
        throw NotImplementedException("VMAD SCALE");
    }
    // Any nonzero mode throws; 3 is tested first just to give it a message of its own.
    const u64 mode{Bits(insn, 53, 2)};
    if (mode == 3) {
        throw NotImplementedException("VMAD PO");
    }
    if (mode != 0) {
        throw NotImplementedException("VMAD NEG");
    }
    const IR::U32 src_a{GetReg8(insn)};
    const IR::U32 src_b{VideoOperandB(*this, insn)};
    const IR::U32 src_c{GetReg39(insn)};
    const auto [op_a, op_b]{PrepareVideoOperands(*this, insn, src_a, src_b)};
    // The product and the sum wrap modulo 2^32. Neither needs a sign flag, because the low 32 bits
    // are the same for signed and unsigned inputs; the signs took effect when the lanes were
    // extended. For example, a signed byte lane of 0xFF times 2 plus 5 gives 3.
    X(Instruction{insn}.DestReg(), ir.IAdd(ir.IMul(op_a, op_b), src_c));
}

} // namespace Shader::Maxwell
