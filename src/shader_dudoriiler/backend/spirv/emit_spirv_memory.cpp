// Operations the back end rejects: their emitters consist of the throw.
#include "shader_dudoriiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_dudoriiler/exception.h"

namespace Shader::Backend::SPIRV {

// These loads cover the 8-bit and 16-bit widths, with signed and unsigned forms as separate
// opcodes. The throw means no loaded value is ever returned.
void EmitLoadGlobalU8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitLoadGlobalS8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitLoadGlobalU16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitLoadGlobalS16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

// A rejected store throws instead of returning, so translation cannot carry on with the write left
// out.
void EmitWriteGlobalU8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitWriteGlobalS8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitWriteGlobalU16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitWriteGlobalS16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
