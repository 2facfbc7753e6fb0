// Operations the back end rejects: their emitters consist of the throw.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

void EmitJoin(EmitContext&) {
    throw NotImplementedException("Join shouldn't be emitted");
}

}  // namespace Shader::Backend::SPIRV
