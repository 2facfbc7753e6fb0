// FSWZADD: the quad-swizzled add of A and B.
#include "common/logging/log.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

void TranslatorVisitor::FSWZADD(u64 insn) {
    // The mode is only logged: translation goes on and emits the same swizzled add as without the
    // bit.
    if (Bits(insn, 38, 1) != 0) {
        LOG_WARNING(Shader, "(STUBBED) FSWZADD - NDV mode");
    }
    const IR::F32 op_a{GetFloatReg8(insn)};
    const IR::F32 op_b{GetFloatReg20(insn)};
    // The swizzle is part of the instruction word, so it reaches the IR as a constant.
    const IR::U32 swizzle{ir.Imm32(static_cast<u32>(Bits(insn, 28, 8)))};
    const IR::FpControl control{false, CastFpRounding(static_cast<FpRounding>(Bits(insn, 39, 2))),
                                FtzMode(Bits(insn, 44, 1) != 0)};
    F(Instruction{insn}.DestReg(), ir.FSwizzleAdd(op_a, op_b, swizzle, control));
    // This test follows the destination write, so the add has already been emitted when the
    // exception leaves the method.
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("FSWZADD CC");
    }
}

} // namespace Shader::Maxwell
