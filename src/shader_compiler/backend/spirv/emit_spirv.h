// The SPIR-V back end's entry: one translated program becomes one module for
// the host described by the profile.
#pragma once

#include <vector>

#include "common/common_types.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/profile.h"
#include "shader_compiler/runtime_info.h"

namespace Shader::Backend::SPIRV {

// Returns the module's words. The program keeps the SPIR-V ids written into
// its blocks and instructions and loses its consumed flag pseudo-operations,
// so a program is emitted once: a second call throws Shader::LogicError
// (translate the program again for another module). The bindings stay
// advanced past the program's resources. Throws the shader compiler's
// exceptions; nothing is returned then.
[[nodiscard]] std::vector<u32> EmitSPIRV(const Profile& profile, const RuntimeInfo& runtime_info,
                                         IR::Program& program, Bindings& bindings);

}  // namespace Shader::Backend::SPIRV
