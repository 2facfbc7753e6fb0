// Compute stages through the compiler's front end.
#include "nvn/compute_translate.h"

#include "shader_compiler/frontend/maxwell/translate_program.h"

namespace rt::nvn {

// Forwards straight to the Maxwell front end's TranslateProgram and returns the program it builds.
// The callee takes the environment before the flow graph, so the argument order here has to match.
Shader::IR::Program TranslateComputeProgram(Shader::ObjectPool<Shader::IR::Inst>& inst_pool,
                                            Shader::ObjectPool<Shader::IR::Block>& block_pool,
                                            Shader::Environment& env, Shader::Maxwell::Flow::CFG& cfg,
                                            const Shader::HostTranslateInfo& host_info) {
    return Shader::Maxwell::TranslateProgram(inst_pool, block_pool, env, cfg, host_info);
}

} // namespace rt::nvn
