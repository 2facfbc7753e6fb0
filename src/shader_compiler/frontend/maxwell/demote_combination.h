// Moves the conditional demotes of a structured program into one if, on the
// or of their conditions, before the return block (for drivers that mishandle
// a demote inside an if).
#pragma once

#include "shader_compiler/frontend/ir/abstract_syntax_list.h"

namespace Shader::Maxwell {

void CombineDemotes(IR::AbstractSyntaxList& syntax_list);

} // namespace Shader::Maxwell
