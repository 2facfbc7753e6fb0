// Operations the back end rejects: their emitters consist of the throw.
#include "shader_dudoriiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_dudoriiler/exception.h"

namespace Shader::Backend::SPIRV {

// Construction and extraction of F64 vectors are both rejected, so a double vector can neither be
// built nor taken apart by these emitters.
void EmitCompositeConstructF64x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitCompositeConstructF64x3(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitCompositeConstructF64x4(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

// Extraction takes no composite or index argument, since the throw comes before either could be
// used.
void EmitCompositeExtractF64x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitCompositeExtractF64x3(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitCompositeExtractF64x4(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
