// The two halves of a dual vertex program before they are joined: the first
// half loses its epilogue, the second half its prologue, so that execution
// runs from one into the other.
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
void InvalidateFirst(IR::Program& program, IR::Opcode opcode) {
    for (IR::Block* const block : program.blocks) {
        for (IR::Inst& inst : *block) {
            if (inst.GetOpcode() == opcode) {
                inst.Invalidate();
                return;
            }
        }
    }
}
} // namespace

void VertexATransformPass(IR::Program& program) {
    InvalidateFirst(program, IR::Opcode::Epilogue);
}

void VertexBTransformPass(IR::Program& program) {
    InvalidateFirst(program, IR::Opcode::Prologue);
}

} // namespace Shader::Optimization
