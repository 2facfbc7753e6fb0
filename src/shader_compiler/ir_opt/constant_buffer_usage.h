// Constant-buffer layout shared by the passes and the translation driver:
// which buffers a program reads (a constant index names its buffer, a
// computed one may reach any of buffers 0 to 13) and where the NVN driver
// keeps a stage's storage-buffer addresses.
#pragma once

#include <bitset>

#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/shader_info.h"
#include "shader_compiler/stage.h"

namespace Shader::Optimization {

// Buffers reachable through a computed index.
constexpr u32 NUM_INDEXABLE_CBUFS{14};

[[nodiscard]] bool IsConstantBufferRead(IR::Opcode opcode) noexcept;

// The buffers of every constant-buffer read; indices past the list's
// capacity are left to info collection, which rejects them.
[[nodiscard]] std::bitset<Info::MAX_CBUFS> ConstantBuffersRead(const IR::Program& program);

// Byte offset in constant buffer 0 of the stage's 16 storage-buffer slots
// (16 bytes each); "Invalid stage {}" for a stage above 6.
[[nodiscard]] u32 NvnStorageBase(Stage stage);

} // namespace Shader::Optimization
