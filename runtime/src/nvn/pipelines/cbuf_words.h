// What translation reads of a queue's bound state: the word a constant
// buffer holds for a stage, the driver's buffer 0 of a compute dispatch and
// the texture type a handle selects.
#pragma once

#include <array>
#include <cstdint>

#include "nvn/objects/render_state.h"
#include "shader_compiler/shader_info.h"

namespace rt::nvn {

inline constexpr uint32_t kComputeC0Size = 0x500;
inline constexpr uint32_t kComputeC0Groups = 0x200;
inline constexpr uint32_t kComputeC0Uniforms = 0x210;
inline constexpr uint32_t kComputeC0Storage = 0x310;

// The word at byte `offset` of constant buffer `buffer` for NVN stage
// `stage` (0 past a buffer's end or for an unbound uniform buffer). Buffer
// 1 and buffers above 20 stop the run: they are not known at translation.
uint32_t CbufWord(const RenderState& state, uint32_t stage, uint32_t buffer, uint32_t offset);

// Constant buffer 0 of the compute dispatch being translated.
std::array<uint8_t, kComputeC0Size> ComputeC0(const RenderState& state);

// The compiler's texture type of an NVN texture target; a target above 10
// stops the run.
Shader::TextureType TextureTypeOfTarget(uint32_t target);

// The texture type of a handle through the bound texture pool (its low 20
// bits); two-dimensional when the pool holds nothing there. `found`, when
// given, tells whether it held a descriptor.
Shader::TextureType TextureTypeOf(const RenderState& state, uint32_t handle, bool* found);

} // namespace rt::nvn
