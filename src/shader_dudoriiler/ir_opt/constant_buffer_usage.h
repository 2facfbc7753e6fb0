// Which constant buffers a program reads, by the rule the descriptor list
// follows: a constant index names its buffer, a computed one may reach any
// of buffers 0 to 13.
#pragma once

#include <bitset>

#include "shader_dudoriiler/frontend/ir/program.h"
#include "shader_dudoriiler/shader_info.h"

namespace Shader::Optimization {

// Buffers reachable through a computed index.
constexpr u32 NUM_INDEXABLE_CBUFS{14};

[[nodiscard]] bool IsConstantBufferRead(IR::Opcode opcode) noexcept;

// The buffers of every constant-buffer read; indices past the list's
// capacity are left to info collection, which rejects them.
[[nodiscard]] std::bitset<Info::MAX_CBUFS> ConstantBuffersRead(const IR::Program& program);

} // namespace Shader::Optimization
