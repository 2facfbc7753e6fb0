// Fixed Vulkan states of the blit image helper's pipelines.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Vulkan::BlitImageStates {

// The binding number is the template argument, so one definition serves both layouts. Visibility
// is limited to the fragment stage, which is where the source textures are sampled.
template <u32 binding>
inline constexpr VkDescriptorSetLayoutBinding TEXTURE_DESCRIPTOR_SET_LAYOUT_BINDING{
    .binding = binding,
    .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
    .descriptorCount = 1,
    .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT,
    .pImmutableSamplers = nullptr,
};

// The array position equals the binding number, matching the loop in
// UpdateTwoTexturesDescriptorSet.
inline constexpr std::array TWO_TEXTURES_DESCRIPTOR_SET_LAYOUT_BINDINGS{
    TEXTURE_DESCRIPTOR_SET_LAYOUT_BINDING<0>,
    TEXTURE_DESCRIPTOR_SET_LAYOUT_BINDING<1>,
};

// `pBindings` points at a constant with static storage, so this structure can be used at any time
// without a lifetime concern.
inline constexpr VkDescriptorSetLayoutCreateInfo ONE_TEXTURE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .bindingCount = 1,
    .pBindings = &TEXTURE_DESCRIPTOR_SET_LAYOUT_BINDING<0>,
};

// Count and pointer come from the same array, so adding a binding there updates the layout; the
// descriptor bank and the update function would have to follow.
inline constexpr VkDescriptorSetLayoutCreateInfo TWO_TEXTURES_DESCRIPTOR_SET_LAYOUT_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .bindingCount = static_cast<u32>(TWO_TEXTURES_DESCRIPTOR_SET_LAYOUT_BINDINGS.size()),
    .pBindings = TWO_TEXTURES_DESCRIPTOR_SET_LAYOUT_BINDINGS.data(),
};

// Tells the descriptor pool what one set consumes. Only textures are counted, because the layouts
// above hold nothing but combined image samplers; `num_textures` has to equal the number of
// bindings in the matching layout.
template <u32 num_textures>
inline constexpr DescriptorBankInfo TEXTURE_DESCRIPTOR_BANK_INFO{
    .uniform_buffers = 0,
    .storage_buffers = 0,
    .texture_buffers = 0,
    .image_buffers = 0,
    .textures = num_textures,
    .images = 0,
    .score = 2,
};

// 16 bytes hold four f32 values, the scale and offset pairs from TexelPushConstants.
// RecordConvertDraw pushes exactly this range to the vertex stage, and a larger block would need a
// larger size here.
inline constexpr VkPushConstantRange PUSH_CONSTANT_RANGE_VERTEX{
    .stageFlags = VK_SHADER_STAGE_VERTEX_BIT,
    .offset = 0,
    .size = 16,
};

// Starts at offset 0 like the vertex range. They don't clash, as PipelineLayoutCreateInfo puts a
// single range in each layout.
inline constexpr VkPushConstantRange PUSH_CONSTANT_RANGE_FRAGMENT{
    .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT,
    .offset = 0,
    .size = 16,
};

// `set_layout` may be null: a layout with no sets.
inline VkPipelineLayoutCreateInfo PipelineLayoutCreateInfo(const VkDescriptorSetLayout* set_layout,
                                                           const VkPushConstantRange& range) {
    // The result stores the addresses of both arguments. They must live until the layout has been
    // created, so a temporary range is valid only within the full expression that makes the call.
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = set_layout != nullptr ? 1u : 0u,
        .pSetLayouts = set_layout,
        .pushConstantRangeCount = 1,
        .pPushConstantRanges = &range,
    };
}

// No bindings or attributes: vertex shaders used with this state work from the vertex index, which
// is why the draws bind no vertex buffer.
inline constexpr VkPipelineVertexInputStateCreateInfo PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .vertexBindingDescriptionCount = 0,
    .pVertexBindingDescriptions = nullptr,
    .vertexAttributeDescriptionCount = 0,
    .pVertexAttributeDescriptions = nullptr,
};

// Primitive restart concerns indexed draws, so for a plain Draw such as the one in
// RecordConvertDraw the flag has no effect on the triangles.
inline VkPipelineInputAssemblyStateCreateInfo InputAssemblyState(bool primitive_restart) {
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
        .primitiveRestartEnable = primitive_restart ? VK_TRUE : VK_FALSE,
    };
}

// The counts are fixed at one, but the rectangles may stay null because viewport and scissor are
// listed in DYNAMIC_STATES.
inline constexpr VkPipelineViewportStateCreateInfo PIPELINE_VIEWPORT_STATE_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .viewportCount = 1,
    .pViewports = nullptr,
    .scissorCount = 1,
    .pScissors = nullptr,
};

// Back faces are culled and clockwise counts as front, so a vertex shader has to emit its triangle
// clockwise in framebuffer space or nothing is drawn. A line width other than 1.0 would need the
// wideLines feature.
inline constexpr VkPipelineRasterizationStateCreateInfo PIPELINE_RASTERIZATION_STATE_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .depthClampEnable = VK_FALSE,
    .rasterizerDiscardEnable = VK_FALSE,
    .polygonMode = VK_POLYGON_MODE_FILL,
    .cullMode = VK_CULL_MODE_BACK_BIT,
    .frontFace = VK_FRONT_FACE_CLOCKWISE,
    .depthBiasEnable = VK_FALSE,
    .depthBiasConstantFactor = 0.0f,
    .depthBiasClamp = 0.0f,
    .depthBiasSlopeFactor = 0.0f,
    .lineWidth = 1.0f,
};

// One sample per pixel, so these pipelines fit render passes whose attachments are single-sampled.
inline constexpr VkPipelineMultisampleStateCreateInfo PIPELINE_MULTISAMPLE_STATE_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT,
    .sampleShadingEnable = VK_FALSE,
    .minSampleShading = 0.0f,
    .pSampleMask = nullptr,
    .alphaToCoverageEnable = VK_FALSE,
    .alphaToOneEnable = VK_FALSE,
};

// What is listed here has to be set in the command buffer before a draw that depends on it. Blend
// constants matter for CLEAR_COLOR_BLEND_ATTACHMENT_STATE alone; pipelines with blending disabled
// can leave them unset.
inline constexpr std::array DYNAMIC_STATES{
    VK_DYNAMIC_STATE_VIEWPORT,
    VK_DYNAMIC_STATE_SCISSOR,
    VK_DYNAMIC_STATE_BLEND_CONSTANTS,
};

inline constexpr VkPipelineDynamicStateCreateInfo PIPELINE_DYNAMIC_STATE_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .dynamicStateCount = static_cast<u32>(DYNAMIC_STATES.size()),
    .pDynamicStates = DYNAMIC_STATES.data(),
};

// The comparison passes for every fragment, so the pass operation decides and the zero compare
// mask is irrelevant. A shader that exports a stencil reference overrides the static 0; without an
// export the stencil is overwritten with 0.
inline constexpr VkStencilOpState REPLACE_ALWAYS_STENCIL{
    .failOp = VK_STENCIL_OP_REPLACE,
    .passOp = VK_STENCIL_OP_REPLACE,
    .depthFailOp = VK_STENCIL_OP_KEEP,
    .compareOp = VK_COMPARE_OP_ALWAYS,
    .compareMask = 0,
    .writeMask = 0xFFFFFFFF,
    .reference = 0,
};

// Depth and stencil written from the shader (the depth/stencil blit and
// the conversions into depth images).
inline constexpr VkPipelineDepthStencilStateCreateInfo PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .depthTestEnable = VK_TRUE,
    .depthWriteEnable = VK_TRUE,
    .depthCompareOp = VK_COMPARE_OP_ALWAYS,
    .depthBoundsTestEnable = VK_FALSE,
    .stencilTestEnable = VK_TRUE,
    .front = REPLACE_ALWAYS_STENCIL,
    .back = REPLACE_ALWAYS_STENCIL,
    .minDepthBounds = 0.0f,
    .maxDepthBounds = 0.0f,
};

// Colour clears leave depth and stencil alone.
inline constexpr VkPipelineDepthStencilStateCreateInfo PIPELINE_DEPTH_STENCIL_DISABLED_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .depthTestEnable = VK_FALSE,
    .depthWriteEnable = VK_FALSE,
    .depthCompareOp = VK_COMPARE_OP_ALWAYS,
    .depthBoundsTestEnable = VK_FALSE,
    .stencilTestEnable = VK_FALSE,
    .front = {},
    .back = {},
    .minDepthBounds = 0.0f,
    .maxDepthBounds = 0.0f,
};

// Mask, reference and depth choice are baked into the pipeline, as none of them is dynamic state.
// Each distinct key therefore needs a pipeline of its own.
inline VkPipelineDepthStencilStateCreateInfo ClearStencilState(
    const BlitDepthStencilPipelineKey& key) {
    // The write mask limits which bits change. With mask 0x0F and reference 0xA5, an old value of
    // 0x3C becomes 0x30 | 0x05 = 0x35.
    const VkStencilOpState stencil{
        .failOp = VK_STENCIL_OP_KEEP,
        .passOp = VK_STENCIL_OP_REPLACE,
        .depthFailOp = VK_STENCIL_OP_KEEP,
        .compareOp = VK_COMPARE_OP_ALWAYS,
        .compareMask = key.stencil_compare_mask,
        .writeMask = key.stencil_mask,
        .reference = key.stencil_ref,
    };
    // Without a depth clear both depth flags are off, so stored depth stays as it is and the
    // stencil pass operation still applies. With one, the ALWAYS comparison lets the new depth
    // replace any old value.
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .depthTestEnable = key.depth_clear ? VK_TRUE : VK_FALSE,
        .depthWriteEnable = key.depth_clear ? VK_TRUE : VK_FALSE,
        .depthCompareOp = VK_COMPARE_OP_ALWAYS,
        .depthBoundsTestEnable = VK_FALSE,
        .stencilTestEnable = VK_TRUE,
        .front = stencil,
        .back = stencil,
        .minDepthBounds = 0.0f,
        .maxDepthBounds = 0.0f,
    };
}

inline constexpr VkColorComponentFlags RGBA =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
    VK_COLOR_COMPONENT_A_BIT;

// With blending disabled the factors are ignored and the shader output is stored unchanged.
inline constexpr VkPipelineColorBlendAttachmentState COLOR_BLEND_ATTACHMENT_STATE{
    .blendEnable = VK_FALSE,
    .srcColorBlendFactor = VK_BLEND_FACTOR_ZERO,
    .dstColorBlendFactor = VK_BLEND_FACTOR_ZERO,
    .colorBlendOp = VK_BLEND_OP_ADD,
    .srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
    .dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
    .alphaBlendOp = VK_BLEND_OP_ADD,
    .colorWriteMask = RGBA,
};

// The zero write mask is what protects the attachment; the blend fields don't matter here.
inline constexpr VkPipelineColorBlendAttachmentState NO_WRITE_BLEND_ATTACHMENT_STATE{
    .blendEnable = VK_FALSE,
    .srcColorBlendFactor = VK_BLEND_FACTOR_ZERO,
    .dstColorBlendFactor = VK_BLEND_FACTOR_ZERO,
    .colorBlendOp = VK_BLEND_OP_ADD,
    .srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
    .dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
    .alphaBlendOp = VK_BLEND_OP_ADD,
    .colorWriteMask = 0,
};

// A masked-off channel keeps its value (constant 0), an enabled one takes
// the clear value (constant 1).
inline constexpr VkPipelineColorBlendAttachmentState CLEAR_COLOR_BLEND_ATTACHMENT_STATE{
    .blendEnable = VK_TRUE,
    .srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_COLOR,
    .dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
    .colorBlendOp = VK_BLEND_OP_ADD,
    .srcAlphaBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA,
    .dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA,
    .alphaBlendOp = VK_BLEND_OP_ADD,
    .colorWriteMask = RGBA,
};

// One blend state per colour attachment of the subpass: attachment 0 (the
// only location the blit shaders write) with `first`, the others unwritten.
inline std::vector<VkPipelineColorBlendAttachmentState> FirstAttachmentBlend(
    u32 num_color_attachments, const VkPipelineColorBlendAttachmentState& first) {
    // Vulkan wants exactly one entry per colour attachment: 3 attachments give {first, no write,
    // no write}. Entries that differ from each other rely on the independentBlend feature.
    std::vector<VkPipelineColorBlendAttachmentState> states(num_color_attachments,
                                                            NO_WRITE_BLEND_ATTACHMENT_STATE);
    // A depth-only subpass has no colour attachments; the vector then stays empty and there is no
    // entry 0 to set.
    if (!states.empty()) {
        states[0] = first;
    }
    return states;
}

// Unnormalized coordinates let shaders address texels directly, but Vulkan ties them to conditions
// kept here: equal min and mag filters, nearest mip mode, both LOD bounds zero, clamped
// addressing, no anisotropy and no comparison. Changing one of these makes the sampler invalid.
// Reads beyond the source return the opaque white border.
template <VkFilter filter>
inline constexpr VkSamplerCreateInfo SAMPLER_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
    .magFilter = filter,
    .minFilter = filter,
    .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
    .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
    .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
    .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
    .mipLodBias = 0.0f,
    .anisotropyEnable = VK_FALSE,
    .maxAnisotropy = 0.0f,
    .compareEnable = VK_FALSE,
    .compareOp = VK_COMPARE_OP_NEVER,
    .minLod = 0.0f,
    .maxLod = 0.0f,
    .borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE,
    .unnormalizedCoordinates = VK_TRUE,
};

// The entry point is fixed as "main". The module has to stay alive until the pipeline has been
// created.
inline VkPipelineShaderStageCreateInfo ShaderStage(VkShaderStageFlagBits stage,
                                                   VkShaderModule module) {
    return {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .stage = stage,
        .module = module,
        .pName = "main",
        .pSpecializationInfo = nullptr,
    };
}

} // namespace Vulkan::BlitImageStates
