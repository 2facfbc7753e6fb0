// Translation of compute stages: the ordinary front end first, and when the
// texture pass cannot track a bindless handle, a retry that follows handles
// stored to local or shared memory back to their constant-buffer word.
#pragma once

#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/host_translate_info.h"
#include "shader_compiler/object_pool.h"

namespace rt::nvn {

Shader::IR::Program TranslateComputeProgram(Shader::ObjectPool<Shader::IR::Inst>& inst_pool,
                                            Shader::ObjectPool<Shader::IR::Block>& block_pool,
                                            Shader::Environment& env, Shader::Maxwell::Flow::CFG& cfg,
                                            const Shader::HostTranslateInfo& host_info);

} // namespace rt::nvn
