// Operations the back end rejects: their emitters consist of the throw.
#include "shader_dudoriiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_dudoriiler/exception.h"

namespace Shader::Backend::SPIRV {

void EmitSelectU8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
