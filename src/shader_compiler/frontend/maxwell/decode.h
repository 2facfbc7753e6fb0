// Classifies a 64-bit instruction word by its top 16 bits.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/frontend/maxwell/opcodes.h"

namespace Shader::Maxwell {

// The first form, in enumeration order, whose fixed bits match. A word that
// matches none logs a soft assertion and decodes as NOP.
[[nodiscard]] Opcode Decode(u64 insn);

} // namespace Shader::Maxwell
