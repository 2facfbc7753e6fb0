// The translation driver: control-flow graph -> structured IR program, its
// block lists and stage state, the fixed pipeline of IR passes, fragment
// interpolation and the NVN storage buffers.
#pragma once

#include <functional>

#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/host_translate_info.h"
#include "shader_compiler/object_pool.h"
#include "shader_compiler/runtime_info.h"
#include "shader_compiler/translation_settings.h"

namespace Shader::Maxwell {

// The passes the driver runs, one slot each; the driver decides which run
// and in what order.
struct TranslationPasses {
    std::function<void(IR::Program&)> lower_fp64_to_fp32;
    std::function<void(IR::Program&)> lower_fp16_to_fp32;
    std::function<void(IR::Program&)> lower_int64_to_int32;
    std::function<void(IR::Program&)> conditional_barrier;
    std::function<void(IR::Program&)> ssa_rewrite;
    std::function<void(Environment&, IR::Program&)> constant_propagation;
    std::function<void(Environment&, IR::Program&)> position;
    std::function<void(IR::Program&, const HostTranslateInfo&)> global_memory_to_storage_buffer;
    std::function<void(Environment&, IR::Program&, const HostTranslateInfo&)> texture;
    std::function<void(IR::Program&, const TranslationSettings&)> rescaling;
    std::function<void(IR::Program&)> dead_code_elimination;
    std::function<void(const IR::Program&)> verification;
    std::function<void(Environment&, IR::Program&)> collect_shader_info;
    std::function<void(IR::Program&, const HostTranslateInfo&)> layer;
    std::function<void(IR::Program&)> vendor_workaround;
};

// The passes of Shader::Optimization.
[[nodiscard]] const TranslationPasses& DefaultTranslationPasses();

// Blocks and instructions come from the pools, which must outlive the
// program; the graph is only read. Settings are taken once, at the start.
[[nodiscard]] IR::Program TranslateProgram(ObjectPool<IR::Inst>& inst_pool,
                                           ObjectPool<IR::Block>& block_pool, Environment& env,
                                           Flow::CFG& cfg, const HostTranslateInfo& host_info);

// The same with given settings and passes.
[[nodiscard]] IR::Program TranslateProgram(ObjectPool<IR::Inst>& inst_pool,
                                           ObjectPool<IR::Block>& block_pool, Environment& env,
                                           Flow::CFG& cfg, const HostTranslateInfo& host_info,
                                           const TranslationSettings& settings,
                                           const TranslationPasses& passes);

// The Block nodes of a syntax list in order, numbered from 0.
[[nodiscard]] IR::BlockList GenerateBlocks(const IR::AbstractSyntaxList& syntax_list);

// Vertices of one primitive of a geometry program's output topology.
[[nodiscard]] u32 PrimitiveVertexCount(OutputTopology topology);

// Joins the two halves of a dual vertex program into one VertexB program:
// VertexA runs first and falls into VertexB. Both inputs are modified and
// the result refers to their blocks, which stay in the caller's pools.
[[nodiscard]] IR::Program MergeDualVertexPrograms(IR::Program& vertex_a, IR::Program& vertex_b,
                                                  Environment& env_vertex_b);

// A geometry program that copies every vertex of `source_program` and
// writes the layer from the attribute in which the source emulated it.
[[nodiscard]] IR::Program GenerateGeometryPassthrough(ObjectPool<IR::Inst>& inst_pool,
                                                      ObjectPool<IR::Block>& block_pool,
                                                      const HostTranslateInfo& host_info,
                                                      IR::Program& source_program,
                                                      OutputTopology output_topology);

// Moves reads and writes of the legacy varyings (colours, fog coordinate,
// fixed-function texture coordinates) to free generic attributes; inputs use
// the generics the previous stage wrote them to.
void ConvertLegacyToGeneric(IR::Program& program, const RuntimeInfo& runtime_info);

} // namespace Shader::Maxwell
