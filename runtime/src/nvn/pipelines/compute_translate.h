// Translation of compute stages: the ordinary front end first, and when the
// texture pass cannot track a bindless handle, a retry that follows handles
// stored to local or shared memory back to their constant-buffer word.
#pragma once

#include <cstddef>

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

// The compute front end up to, not including, the texture pass.
Shader::IR::Program ComputeFrontEnd(Shader::ObjectPool<Shader::IR::Inst>& inst_pool,
                                    Shader::ObjectPool<Shader::IR::Block>& block_pool, Shader::Environment& env,
                                    Shader::Maxwell::Flow::CFG& cfg, const Shader::HostTranslateInfo& host_info);

// Reads each bindless handle that comes from a local or shared load
// straight from the constant-buffer word every path stored there; the
// number of handles so tracked.
size_t TrackStoredHandles(Shader::IR::Program& program);

// A storage descriptor of constant buffer 0 for every NVN storage slot the
// program reads (at most 32 descriptors; more throw the compiler's
// descriptor-list exception).
void AddComputeStorageBuffers(Shader::IR::Program& program);

} // namespace rt::nvn
