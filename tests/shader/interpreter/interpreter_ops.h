// The interpreter's pure operations: arithmetic, logic, comparisons,
// conversions, composites, selects, bit casts and packing.
#pragma once

#include <optional>
#include <span>

#include "ir_interpreter.h"
#include "shader_compiler/frontend/ir/opcodes.h"

namespace Shader::Test {

// Side results of an integer operation, read by the pseudo-operations.
struct OpFlags {
    bool zero{};
    bool sign{};
    bool carry{};
    bool overflow{};
};

// The result of `op` over `args`, with `flags_word` the instruction's flags
// (floating-point control); nothing when `op` is no pure operation.
[[nodiscard]] std::optional<InterpValue> EvaluatePure(IR::Opcode op,
                                                      std::span<const InterpValue> args,
                                                      u32 flags_word, OpFlags& flags);

} // namespace Shader::Test
