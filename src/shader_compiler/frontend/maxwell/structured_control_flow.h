// Structured control flow: turns the control-flow graph into a list of IR
// blocks, ifs and loops (goto elimination over a statement tree), filling
// every IR block with the IR of its instructions.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/ir/abstract_syntax_list.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/host_translate_info.h"
#include "shader_compiler/object_pool.h"

namespace Shader::Maxwell {

// Calls are inlined at every call site: a call chain deeper than this (a
// recursive CAL) or more inlined graph blocks than the second limit are
// refused instead of inlining without end.
inline constexpr u32 MAX_INLINED_CALL_DEPTH{32};
inline constexpr u32 MAX_INLINED_BLOCKS{1U << 16};

// New IR blocks come from `block_pool` and their instructions from
// `inst_pool`; both must outlive the list.
[[nodiscard]] IR::AbstractSyntaxList BuildASL(ObjectPool<IR::Inst>& inst_pool,
                                              ObjectPool<IR::Block>& block_pool, Environment& env,
                                              Flow::CFG& cfg, const HostTranslateInfo& host_info);

} // namespace Shader::Maxwell
