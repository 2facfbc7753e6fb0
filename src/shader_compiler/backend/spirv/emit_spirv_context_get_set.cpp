// Operations the back end rejects: their emitters consist of the throw.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

// Registers, predicates and branch variables are gone after the SSA rewrite.
void EmitGetRegister(EmitContext&) {
    // LogicError signals a broken promise of the earlier passes: the instruction should not have
    // survived to this stage. The flag emitters further down throw NotImplementedException
    // instead, for operations that this back end does not support.
    throw LogicError("Unreachable instruction");
}

void EmitSetRegister(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetPred(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitSetPred(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

// Reads and writes are refused alike, because a write left without its read would still show that
// the rewrite had missed a variable.
void EmitSetGotoVariable(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetGotoVariable(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitSetIndirectBranchVariable(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

void EmitGetIndirectBranchVariable(EmitContext&) {
    throw LogicError("Unreachable instruction");
}

// The condition-code flags have no SPIR-V form.
void EmitGetZFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGetSFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGetCFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGetOFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

// Throwing on a write, and not ignoring it, keeps a leftover flag store from vanishing silently
// from the emitted program.
void EmitSetZFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitSetSFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitSetCFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitSetOFlag(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
