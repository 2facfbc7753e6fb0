// Word indices of the 3D engine's registers the rasterizer's dynamic state
// reads (method numbers divided by four).
#pragma once

#include <cstddef>

#include "common/common_types.h"

namespace Vulkan::DynamicRegs {

constexpr std::size_t RASTERIZE_ENABLE = 0x0DF;
constexpr std::size_t TRANSFORM_FEEDBACK_ENABLE = 0x1D1;
constexpr std::size_t RT_FORMAT_0 = 0x204; // + 0x10 per target
constexpr std::size_t VIEWPORT_TRANSFORM_0 = 0x280; // + 8 per viewport
constexpr std::size_t DEPTH_MODE = 0x35F;
constexpr std::size_t POLYGON_OFFSET_POINT_ENABLE = 0x370; // line, fill follow
constexpr std::size_t SCISSOR_0 = 0x380; // + 4 per scissor
constexpr std::size_t STENCIL_BACK_REF = 0x3D5;
constexpr std::size_t STENCIL_BACK_WRITE_MASK = 0x3D6;
constexpr std::size_t STENCIL_BACK_COMPARE_MASK = 0x3D7;
constexpr std::size_t COLOR_MASK_COMMON = 0x3E4;
constexpr std::size_t DEPTH_BOUNDS_MIN = 0x3E7;
constexpr std::size_t DEPTH_BOUNDS_MAX = 0x3E8;
constexpr std::size_t ZETA_FORMAT = 0x3FA;
constexpr std::size_t SURFACE_CLIP_X = 0x3FD;
constexpr std::size_t SURFACE_CLIP_Y = 0x3FE;
constexpr std::size_t CONSERVATIVE_RASTER_ENABLE = 0x452;
constexpr std::size_t VERTEX_ATTRIB_0 = 0x458; // 32 words
constexpr std::size_t DEPTH_TEST_ENABLE = 0x4B3;
constexpr std::size_t INDEPENDENT_BLEND = 0x4B9;
constexpr std::size_t DEPTH_WRITE_ENABLE = 0x4BA;
constexpr std::size_t DEPTH_TEST_FUNC = 0x4C3;
constexpr std::size_t BLEND_COLOR_R = 0x4C7; // g, b, a follow
constexpr std::size_t BLEND_COMMON = 0x4D0;  // equation, src, dst; alpha 0x4D3, 0x4D4, 0x4D6
constexpr std::size_t BLEND_ENABLE_0 = 0x4D8;
constexpr std::size_t STENCIL_ENABLE = 0x4E0;
constexpr std::size_t STENCIL_FRONT_OPS = 0x4E1; // fail, depth fail, pass, compare
constexpr std::size_t STENCIL_FRONT_REF = 0x4E5;
constexpr std::size_t STENCIL_FRONT_COMPARE_MASK = 0x4E6;
constexpr std::size_t STENCIL_FRONT_WRITE_MASK = 0x4E7;
constexpr std::size_t ORIGIN_CONTROL = 0x4EB;
constexpr std::size_t LINE_WIDTH_SMOOTH = 0x4EC;
constexpr std::size_t LINE_WIDTH_ALIASED = 0x4ED;
constexpr std::size_t ANTI_ALIAS_ALPHA_CONTROL = 0x54F;
constexpr std::size_t DEPTH_BIAS_SLOPE = 0x55B;
constexpr std::size_t LINE_SMOOTH_ENABLE = 0x55C;
constexpr std::size_t STENCIL_TWO_SIDE_ENABLE = 0x565;
constexpr std::size_t STENCIL_BACK_OPS = 0x566; // fail, depth fail, pass, compare
constexpr std::size_t DEPTH_BIAS_UNITS = 0x56F;
constexpr std::size_t PRIMITIVE_RESTART_ENABLE = 0x591;
constexpr std::size_t LINE_STIPPLE_ENABLE = 0x59B;
constexpr std::size_t DEPTH_BIAS_CLAMP = 0x61F;
constexpr std::size_t VERTEX_STREAM_INSTANCED_0 = 0x620;
constexpr std::size_t CULL_ENABLE = 0x646;
constexpr std::size_t FRONT_FACE = 0x647;
constexpr std::size_t CULL_FACE = 0x648;
constexpr std::size_t VIEWPORT_TRANSFORM_ENABLE = 0x64B;
constexpr std::size_t VIEW_VOLUME_CLIP_CONTROL = 0x64F;
constexpr std::size_t DEPTH_BOUNDS_ENABLE = 0x66F;
constexpr std::size_t LOGIC_OP_ENABLE = 0x671;
constexpr std::size_t LOGIC_OP = 0x672;
constexpr std::size_t COLOR_MASK_0 = 0x680;
constexpr std::size_t VERTEX_STREAM_0 = 0x700; // + 4 per stream: stride word, divisor at + 3
constexpr std::size_t BLEND_PER_TARGET_0 = 0x780; // + 8 per target

constexpr std::size_t NUM_VIEWPORTS = 16;
constexpr std::size_t NUM_RENDER_TARGETS = 8;
constexpr std::size_t NUM_VERTEX_ATTRIBUTES = 32;
constexpr std::size_t NUM_VERTEX_STREAMS = 32;

constexpr u32 Low16(u32 word) {
    return word & 0xFFFF;
}
constexpr u32 High16(u32 word) {
    return word >> 16;
}

// Shader program slot k's first word (bit 0: enabled), 16 words a slot:
// vertex A, vertex B, tessellation control, tessellation evaluation,
// geometry, fragment.
constexpr std::size_t SHADER_PROGRAM_0 = 0x800;
constexpr std::size_t SHADER_PROGRAM_STRIDE = 16;
constexpr std::size_t TESSELLATION_INIT_SLOT = 2;
constexpr std::size_t TESSELLATION_SLOT = 3;

} // namespace Vulkan::DynamicRegs
