// Fills one IR block with the IR of the instructions in [begin, end).
#pragma once

#include "common/common_types.h"
#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/ir/basic_block.h"

namespace Shader::Maxwell {

// Offsets become locations (a multiple of 32 moves past its scheduling word);
// an empty range is never validated.
void Translate(Environment& env, IR::Block* block, u32 location_begin, u32 location_end);

} // namespace Shader::Maxwell
