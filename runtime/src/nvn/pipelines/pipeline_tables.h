// What every graphics pipeline path shares: the Vulkan stage bit and
// descriptor set of each NVN stage, the order stages are built in, the
// dynamic-state lists, the NVN-to-Vulkan value tables, and the reporter of
// NVN use the layer does not translate.
#pragma once

#include <array>
#include <cstdint>

#include "shader_compiler/runtime_info.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

// Present stages are built and listed in this order (vertex, tessellation
// control, tessellation evaluation, geometry, fragment): the fragment stage
// is always the last of a pipeline's stages.
inline constexpr std::array<uint32_t, 5> kPipelineOrder = {0, 3, 4, 2, 1};

// The Vulkan stage bit of an NVN graphics stage (0 to 4); above 4 stops the
// run ("nvn: graphics stage %u").
VkShaderStageFlagBits StageBit(uint32_t stage);
// The descriptor set a stage built alone owns: fragment 0, vertex 1, the
// others 2.
uint32_t StageSet(uint32_t stage);

inline constexpr std::array<VkDynamicState, 6> kPreRasterDynamicStates = {
    VK_DYNAMIC_STATE_VIEWPORT,  VK_DYNAMIC_STATE_SCISSOR,           VK_DYNAMIC_STATE_CULL_MODE,
    VK_DYNAMIC_STATE_FRONT_FACE, VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE, VK_DYNAMIC_STATE_DEPTH_BIAS,
};
inline constexpr std::array<VkDynamicState, 10> kFragmentDynamicStates = {
    VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,   VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
    VK_DYNAMIC_STATE_STENCIL_REFERENCE,      VK_DYNAMIC_STATE_DEPTH_BOUNDS,
    VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,      VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
    VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,       VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE,
    VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,    VK_DYNAMIC_STATE_STENCIL_OP,
};
inline constexpr std::array<VkDynamicState, 1> kOutputDynamicStates = {VK_DYNAMIC_STATE_BLEND_CONSTANTS};

// Ready dynamic-state records of the pre-rasterisation, fragment-shader and
// fragment-output library parts.
extern const VkPipelineDynamicStateCreateInfo kPreRasterDynamic;
extern const VkPipelineDynamicStateCreateInfo kFragmentDynamic;
extern const VkPipelineDynamicStateCreateInfo kOutputDynamic;

// The dynamic states of a whole pipeline; depth bounds only when that test
// is on. Returns the count written.
uint32_t WholePipelineDynamicStates(bool depth_bounds, std::array<VkDynamicState, 7>& states);

// The VkFormat of an NVN vertex format; VK_FORMAT_UNDEFINED when none.
VkFormat VertexFormat(uint32_t nvn_format);
// The four-component format read in place of a three-component one the
// device cannot fetch from vertex buffers; the format itself otherwise.
VkFormat VertexFormatFallback(VkFormat format);
// The attribute class of a format: unsigned, signed or float.
Shader::AttributeType FormatType(VkFormat format);

// NVN fixed-function values to Vulkan; values without a translation throw
// NotYet naming them.
VkBlendFactor BlendFactor(uint32_t nvn_factor);
VkBlendOp BlendEquation(uint32_t nvn_equation);
VkCompareOp CompareFunction(uint32_t nvn_function);
VkStencilOp StencilOperation(uint32_t nvn_operation);
VkCullModeFlags CullFace(uint32_t nvn_face);
VkPolygonMode PolygonMode(uint32_t nvn_mode);
VkFrontFace FrontFace(uint32_t nvn_face);
VkPrimitiveTopology Topology(uint32_t nvn_primitive);
// What a geometry stage is translated for under a primitive mode (every
// mode has one, rejected modes too).
Shader::InputTopology GeometryInputTopology(uint32_t nvn_primitive);

// Throws NotYet with the formatted reason (cut at 255 characters).
[[noreturn]] void Unsupported(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace rt::nvn
