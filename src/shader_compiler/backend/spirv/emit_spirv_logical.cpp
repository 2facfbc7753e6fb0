// Boolean logic.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"

namespace Shader::Backend::SPIRV {

Id EmitLogicalOr(EmitContext& ctx, Id a, Id b) {
    return ctx.OpLogicalOr(ctx.U1, a, b);
}

Id EmitLogicalAnd(EmitContext& ctx, Id a, Id b) {
    return ctx.OpLogicalAnd(ctx.U1, a, b);
}

// SPIR-V has no exclusive-or for booleans; inequality gives the same truth table, true when
// exactly one operand is true. The bitwise instruction accepts only integers.
Id EmitLogicalXor(EmitContext& ctx, Id a, Id b) {
    return ctx.OpLogicalNotEqual(ctx.U1, a, b);
}

Id EmitLogicalNot(EmitContext& ctx, Id value) {
    return ctx.OpLogicalNot(ctx.U1, value);
}

}  // namespace Shader::Backend::SPIRV
