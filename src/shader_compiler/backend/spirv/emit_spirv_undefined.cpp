// Undefined values; the narrow and 64-bit ones are rejected.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

// Boolean and 32-bit requests each become an OpUndef of the context's matching type, while the 8-,
// 16- and 64-bit emitters throw NotImplementedException as soon as they are called and so emit
// nothing.
Id EmitUndefU1(EmitContext& ctx) {
    return ctx.OpUndef(ctx.U1);
}

Id EmitUndefU32(EmitContext& ctx) {
    return ctx.OpUndef(ctx.U32[1]);
}

void EmitUndefU8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitUndefU16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitUndefU64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
