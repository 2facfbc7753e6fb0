// Operations the back end rejects: their emitters consist of the throw.
#include "shader_dudoriiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_dudoriiler/exception.h"

namespace Shader::Backend::SPIRV {

void EmitBitCastU16F16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitBitCastU64F64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitBitCastF16U16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitBitCastF64U64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
