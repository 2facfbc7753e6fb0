/*
 * Turns a fixed-function state, a set of shader modules and what the device supports into a filled
 * VkGraphicsPipelineCreateInfo. The constructor runs one builder method per sub-state; each stores
 * its Vulkan struct, and the arrays that struct points to, in members, and the top-level struct is
 * assembled from them last. The tables and helpers ahead of it list the dynamic states and
 * translate packed guest values to Vulkan enums. State that is declared dynamic still gets a baked
 * value here, which Vulkan ignores, so the dynamic state list and the baked fields have to be read
 * together.
 */
#include <algorithm>
#include <bitset>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline_create_info.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace GraphicsCreateInfoTables {

using FPS = FixedPipelineState;

// Appended for each pipeline without a condition. This is why the builders can leave viewport and
// scissor pointers null, and stencil masks, depth bias factors, blend constants and line width at
// placeholder values: draws must set them on the command buffer instead.
constexpr std::array ALWAYS_DYNAMIC{
    VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,
    VK_DYNAMIC_STATE_DEPTH_BIAS,         VK_DYNAMIC_STATE_BLEND_CONSTANTS,
    VK_DYNAMIC_STATE_DEPTH_BOUNDS,       VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
    VK_DYNAMIC_STATE_STENCIL_WRITE_MASK, VK_DYNAMIC_STATE_STENCIL_REFERENCE,
    VK_DYNAMIC_STATE_LINE_WIDTH,
};
// Vertex stride is not in this list, because which state covers it depends on whether vertex input
// is dynamic too; MakeDynamicStates picks one.
constexpr std::array EXTENDED{
    VK_DYNAMIC_STATE_CULL_MODE_EXT,           VK_DYNAMIC_STATE_FRONT_FACE_EXT,
    VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE_EXT,   VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE_EXT,
    VK_DYNAMIC_STATE_DEPTH_COMPARE_OP_EXT,    VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE_EXT,
    VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE_EXT, VK_DYNAMIC_STATE_STENCIL_OP_EXT,
    VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY_EXT,
};
// Logic op is kept out of this list since Vulkan puts it behind a separate feature bit;
// MakeDynamicStates adds it under its own flag.
constexpr std::array EXTENDED2{
    VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE_EXT,
    VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE_EXT,
    VK_DYNAMIC_STATE_RASTERIZER_DISCARD_ENABLE_EXT,
};
// Just the blend part of the third extension. Its enable bits are added one at a time in
// MakeDynamicStates, by device support.
constexpr std::array EXTENDED3{
    VK_DYNAMIC_STATE_COLOR_BLEND_ENABLE_EXT,
    VK_DYNAMIC_STATE_COLOR_BLEND_EQUATION_EXT,
    VK_DYNAMIC_STATE_COLOR_WRITE_MASK_EXT,
};
// Topologies on which Vulkan allows primitive restart only with the list
// restart features.
constexpr std::array UNSUPPORTED_RESTART_TOPOLOGIES{
    VK_PRIMITIVE_TOPOLOGY_POINT_LIST,
    VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
    VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY,
    VK_PRIMITIVE_TOPOLOGY_PATCH_LIST,
};

// True for strips and fans, which are the topologies missing from the table: a triangle strip is
// not found, so the search reaches the end and restart is allowed, while a triangle list is found
// and gives false.
bool SupportsPrimitiveRestart(VkPrimitiveTopology topology) {
    return std::ranges::find(UNSUPPORTED_RESTART_TOPOLOGIES, topology) ==
           UNSUPPORTED_RESTART_TOPOLOGIES.end();
}

// Decides whether a line rasterization struct is chained. The variants with adjacency do not count
// as lines here.
bool IsLine(VkPrimitiveTopology topology) {
    return topology == VK_PRIMITIVE_TOPOLOGY_LINE_LIST ||
           topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
}

// Each component takes one nibble, x lowest, and only the low three bits of the nibble are used.
// For example 0x6420 gives x = 0, y = 2, z = 4 and w = 6, each then mapped to its Vulkan swizzle.
VkViewportSwizzleNV UnpackViewportSwizzle(u16 swizzle) {
    return VkViewportSwizzleNV{
        .x = MaxwellToVK::ViewportSwizzle(swizzle & 7),
        .y = MaxwellToVK::ViewportSwizzle((swizzle >> 4) & 7),
        .z = MaxwellToVK::ViewportSwizzle((swizzle >> 8) & 7),
        .w = MaxwellToVK::ViewportSwizzle((swizzle >> 12) & 7),
    };
}

// Factors and equations are stored packed in the state, so each is first unpacked to the guest
// enum and then translated. Colour and alpha have separate factors and equations.
VkPipelineColorBlendAttachmentState MakeAttachment(const FPS::BlendingAttachment& blend) {
    return VkPipelineColorBlendAttachmentState{
        .blendEnable = blend.enable.Value() != 0 ? VK_TRUE : VK_FALSE,
        .srcColorBlendFactor =
            MaxwellToVK::BlendFactor(FPS::UnpackBlendFactor(blend.factor_source_rgb)),
        .dstColorBlendFactor =
            MaxwellToVK::BlendFactor(FPS::UnpackBlendFactor(blend.factor_dest_rgb)),
        .colorBlendOp = MaxwellToVK::BlendEquation(FPS::UnpackBlendEquation(blend.equation_rgb)),
        .srcAlphaBlendFactor =
            MaxwellToVK::BlendFactor(FPS::UnpackBlendFactor(blend.factor_source_a)),
        .dstAlphaBlendFactor =
            MaxwellToVK::BlendFactor(FPS::UnpackBlendFactor(blend.factor_dest_a)),
        .alphaBlendOp = MaxwellToVK::BlendEquation(FPS::UnpackBlendEquation(blend.equation_a)),
        .colorWriteMask = blend.Mask(),
    };
}

// The four arguments share one type, so a swapped pair would compile unnoticed: the order is
// stencil fail, both tests pass, depth fail, compare function. Masks and reference stay 0 because
// they are dynamic in each pipeline.
VkStencilOpState MakeStencilFace(u32 fail, u32 depth_pass, u32 depth_fail, u32 test_func) {
    return VkStencilOpState{
        .failOp = MaxwellToVK::StencilOp(FPS::UnpackStencilOp(fail)),
        .passOp = MaxwellToVK::StencilOp(FPS::UnpackStencilOp(depth_pass)),
        .depthFailOp = MaxwellToVK::StencilOp(FPS::UnpackStencilOp(depth_fail)),
        .compareOp = MaxwellToVK::ComparisonOp(FPS::UnpackComparisonOp(test_func)),
        .compareMask = 0,
        .writeMask = 0,
        .reference = 0,
    };
}

// A null handle marks an absent stage. The index follows the order of the modules array, so 1 and
// 2 are the two tessellation stages.
bool HasModule(const GraphicsCreateInfoSources& sources, std::size_t stage) {
    return sources.modules[stage] != VK_NULL_HANDLE;
}

} // namespace GraphicsCreateInfoTables

// The finished create_info points into this object's own members and vectors. The object must
// therefore stay alive and at the same address until Vulkan has consumed the struct; a member-wise
// copy would still point at the source object.
GraphicsPipelineCreateInfo::GraphicsPipelineCreateInfo(const Device& device,
                                                       const GraphicsCreateInfoSources& sources) {
    const FixedPipelineState& state = sources.state;
    // A copy, so the caller's state is not changed when part of it is cleared. Rasterization,
    // depth-stencil and colour blend read this copy, while input assembly reads the state's own
    // dynamic_state.
    FixedPipelineState::DynamicState dynamic_state = state.dynamic_state;
    if (state.extended_dynamic_state) {
        // Left to dynamic state: the baked values do not matter.
        dynamic_state.raw2 = 0;
    }
    MakeVertexInput(device, sources);
    MakeInputAssembly(device, sources);
    // The count is stored minus one, so a stored 2 means patches of 3 control points and 0 cannot
    // be expressed. The struct is filled for pipelines without tessellation as well, where Vulkan
    // ignores it.
    tessellation = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .patchControlPoints = state.patch_control_points_minus_one.Value() + 1,
    };
    MakeViewport(device, state);
    // Has to come after MakeInputAssembly, because it reads the topology that method settled on to
    // decide about line state.
    MakeRasterization(device, state, dynamic_state);
    MakeMultisample(device, sources);
    MakeDepthStencil(device, state, dynamic_state);
    MakeColorBlend(state, dynamic_state);
    MakeDynamicStates(device, state);
    MakeStages(sources);

    // The capture flag is only valid when the device has the executable properties extension, so
    // the debug setting alone does not turn it on.
    const bool capture_statistics =
        device.Extensions().pipeline_executable_properties && Settings::values.debug.GetValue();
    // Filled last because stageCount and pStages are read from the vector at this moment; a stage
    // added afterwards would not be counted and could move the array.
    create_info = {
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = nullptr,
        .flags = capture_statistics
                     ? VkPipelineCreateFlags{VK_PIPELINE_CREATE_CAPTURE_STATISTICS_BIT_KHR}
                     : VkPipelineCreateFlags{0},
        .stageCount = static_cast<u32>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &input_assembly,
        .pTessellationState = &tessellation,
        .pViewportState = &viewport,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &multisample,
        .pDepthStencilState = &depth_stencil,
        .pColorBlendState = &color_blend,
        .pDynamicState = &dynamic,
        .layout = sources.layout,
        .renderPass = sources.render_pass,
        .subpass = 0,
        .basePipelineHandle = VK_NULL_HANDLE,
        .basePipelineIndex = 0,
    };
}

void GraphicsPipelineCreateInfo::MakeVertexInput(const Device& device,
                                                 const GraphicsCreateInfoSources& sources) {
    const FixedPipelineState& state = sources.state;
    vertex_input = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .vertexBindingDescriptionCount = 0,
        .pVertexBindingDescriptions = nullptr,
        .vertexAttributeDescriptionCount = 0,
        .pVertexAttributeDescriptions = nullptr,
    };
    // The description stays empty here since MakeDynamicStates then declares the whole vertex
    // input dynamic, with or without extended dynamic state, and formats, bindings and divisors
    // are supplied at draw time.
    if (state.dynamic_vertex_input) {
        return;
    }
    // The cap of 32 matches the bitsets and loops below. A device reporting 64 bindings still
    // gives 32, so a buffer index that passes the check fits in used_bindings; a device reporting
    // 16 drops attributes that read buffers 16 and up.
    const u32 max_bindings = std::min<u32>(32, device.GetLimits().maxVertexInputBindings);
    // Bindings are derived from the attributes that survive the filter. If attributes 0 and 3 both
    // read buffer 2, the result is two attributes and a single binding 2; a buffer that no kept
    // attribute reads gets no binding, as Vulkan forbids declaring one twice.
    std::bitset<32> used_bindings;
    std::bitset<32> used_attributes;
    for (u32 index = 0; index < 32; ++index) {
        const auto& attribute = state.attributes[index];
        // An attribute whose buffer has no binding the device can declare
        // is left out, as dynamic vertex input leaves it out.
        if (attribute.enabled == 0 || !sources.vertex_info.attribute_loads.Generic(index) ||
            attribute.buffer >= max_bindings) {
            continue;
        }
        used_attributes.set(index);
        used_bindings.set(attribute.buffer);
    }
    for (u32 index = 0; index < 32; ++index) {
        if (!used_bindings.test(index)) {
            continue;
        }
        // A divisor of 0 means the binding advances per vertex and is not listed in divisors. Any
        // other value makes it per instance: with 4, the same element is used for four instances
        // in a row.
        const u32 divisor = state.binding_divisors[index];
        bindings.push_back({
            .binding = index,
            .stride = state.vertex_strides[index],
            .inputRate = divisor != 0 ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX,
        });
        if (divisor != 0) {
            divisors.push_back({.binding = index, .divisor = divisor});
        }
    }
    for (u32 index = 0; index < 32; ++index) {
        if (!used_attributes.test(index)) {
            continue;
        }
        const auto& attribute = state.attributes[index];
        attributes.push_back({
            .location = index,
            .binding = attribute.buffer,
            .format = MaxwellToVK::VertexFormat(device, attribute.type, attribute.size),
            .offset = attribute.offset,
        });
    }
    // Up to 32 attributes can get here, while Vulkan guarantees only 16.
    ASSERT(attributes.size() <= device.GetLimits().maxVertexInputAttributes);
    // The data pointers are taken only once the vectors are complete, because a later push_back
    // could reallocate and leave them dangling.
    vertex_input.vertexBindingDescriptionCount = static_cast<u32>(bindings.size());
    vertex_input.pVertexBindingDescriptions = bindings.data();
    vertex_input.vertexAttributeDescriptionCount = static_cast<u32>(attributes.size());
    vertex_input.pVertexAttributeDescriptions = attributes.data();
    // Chained only when there is something to list: Vulkan requires a divisor count above zero in
    // this struct.
    if (!divisors.empty()) {
        divisor_state = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_DIVISOR_STATE_CREATE_INFO_EXT,
            .pNext = nullptr,
            .vertexBindingDivisorCount = static_cast<u32>(divisors.size()),
            .pVertexBindingDivisors = divisors.data(),
        };
        vertex_input.pNext = &divisor_state;
    }
}

void GraphicsPipelineCreateInfo::MakeInputAssembly(const Device& device,
                                                   const GraphicsCreateInfoSources& sources) {
    const FixedPipelineState& state = sources.state;
    VkPrimitiveTopology topology = MaxwellToVK::PrimitiveTopology(device, state.topology);
    // Either tessellation stage is enough to count as tessellation.
    const bool has_tessellation = GraphicsCreateInfoTables::HasModule(sources, 1) ||
                                  GraphicsCreateInfoTables::HasModule(sources, 2);
    // Vulkan requires the patch list topology exactly when tessellation stages are present, so a
    // mismatch is overridden in whichever direction is needed. The restart choice below and
    // MakeRasterization use the corrected topology, not the one in the state.
    if (topology == VK_PRIMITIVE_TOPOLOGY_PATCH_LIST && !has_tessellation) {
        LOG_WARNING(Render_Vulkan, "Patch topology used without tessellation, using points");
        topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    } else if (topology != VK_PRIMITIVE_TOPOLOGY_PATCH_LIST && has_tessellation) {
        LOG_WARNING(Render_Vulkan, "Patch topology not used with tessellation, using patch list");
        topology = VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
    }
    const auto& restart = device.Features().primitive_topology_list_restart;
    const bool is_patch_list = topology == VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
    bool restart_enable = false;
    // Metal cannot switch primitive restart off, so on MoltenVK it is reported as enabled whatever
    // the state and topology say.
    if (device.GetDriverID() == VK_DRIVER_ID_MOLTENVK) {
        restart_enable = true;
    } else if (state.dynamic_state.primitive_restart_enable != 0) {
        // Strips and fans need no feature. Other lists need the list restart feature and patch
        // lists need their own, so a triangle list on a device without the feature gets restart
        // disabled even though the state asks for it.
        restart_enable = (!is_patch_list && restart.primitiveTopologyListRestart) ||
                         GraphicsCreateInfoTables::SupportsPrimitiveRestart(topology) ||
                         (is_patch_list && restart.primitiveTopologyPatchListRestart);
    }
    input_assembly = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .topology = topology,
        .primitiveRestartEnable = restart_enable ? VK_TRUE : VK_FALSE,
    };
}

void GraphicsPipelineCreateInfo::MakeViewport(const Device& device,
                                              const FixedPipelineState& state) {
    // Capped at 16 and at the device limit: a device with a single viewport gets a count of 1. The
    // count is baked, as only the viewport and scissor values are dynamic.
    const u32 num_viewports = std::min<u32>(device.GetLimits().maxViewports, 16);
    viewport = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .viewportCount = num_viewports,
        .pViewports = nullptr,
        .scissorCount = num_viewports,
        .pScissors = nullptr,
    };
    if (device.Extensions().viewport_swizzle) {
        for (const u16 swizzle : state.viewport_swizzles) {
            swizzles.push_back(GraphicsCreateInfoTables::UnpackViewportSwizzle(swizzle));
        }
        swizzle_state = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_SWIZZLE_STATE_CREATE_INFO_NV,
            .pNext = nullptr,
            .flags = 0,
            .viewportCount = static_cast<u32>(swizzles.size()),
            .pViewportSwizzles = swizzles.data(),
        };
        viewport.pNext = &swizzle_state;
    }
    if (device.Extensions().depth_clip_control) {
        // Prepended to the chain: its pNext takes over whatever was there, the swizzle struct or
        // null. Assigning viewport.pNext without this link would drop the swizzles.
        depth_clip_control = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLIP_CONTROL_CREATE_INFO_EXT,
            .pNext = viewport.pNext,
            .negativeOneToOne = state.ndc_minus_one_to_one != 0 ? VK_TRUE : VK_FALSE,
        };
        viewport.pNext = &depth_clip_control;
    }
}

void GraphicsPipelineCreateInfo::MakeRasterization(
    const Device& device, const FixedPipelineState& state,
    const FixedPipelineState::DynamicState& dynamic_state) {
    // Two flags are stored with the opposite sense to Vulkan's: a depth_clamp_disabled of 0
    // enables clamping, and a rasterize_enable of 0 enables discard. The cull face is translated
    // only when culling is on.
    rasterization = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .depthClampEnable = dynamic_state.depth_clamp_disabled == 0 ? VK_TRUE : VK_FALSE,
        .rasterizerDiscardEnable = dynamic_state.rasterize_enable == 0 ? VK_TRUE : VK_FALSE,
        .polygonMode =
            MaxwellToVK::PolygonMode(FixedPipelineState::UnpackPolygonMode(state.polygon_mode)),
        .cullMode = static_cast<VkCullModeFlags>(
            dynamic_state.cull_enable != 0
                ? MaxwellToVK::CullFace(FixedPipelineState::UnpackCullFace(dynamic_state.cull_face))
                : VK_CULL_MODE_NONE),
        .frontFace =
            MaxwellToVK::FrontFace(FixedPipelineState::UnpackFrontFace(dynamic_state.front_face)),
        .depthBiasEnable = dynamic_state.depth_bias_enable != 0 ? VK_TRUE : VK_FALSE,
        .depthBiasConstantFactor = 0.0f,
        .depthBiasClamp = 0.0f,
        .depthBiasSlopeFactor = 0.0f,
        .lineWidth = 1.0f,
    };
    // Each block below puts its struct at the head of the chain and links to the previous head.
    // With all three extensions the order is provoking vertex, conservative, line; a skipped block
    // leaves the chain intact.
    const DeviceExtensions& extensions = device.Extensions();
    const DeviceFeatures& features = device.Features();
    if (GraphicsCreateInfoTables::IsLine(input_assembly.topology) &&
        extensions.line_rasterization) {
        // Smooth lines need both the device feature and the state; otherwise rectangular lines are
        // used. Stippling is gated in the same way, and the pattern is cut to the 16 bits Vulkan
        // takes.
        const bool smooth = features.line_rasterization.smoothLines && state.smooth_lines != 0;
        line_state = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_LINE_STATE_CREATE_INFO_EXT,
            .pNext = rasterization.pNext,
            .lineRasterizationMode = smooth ? VK_LINE_RASTERIZATION_MODE_RECTANGULAR_SMOOTH_EXT
                                            : VK_LINE_RASTERIZATION_MODE_RECTANGULAR_EXT,
            .stippledLineEnable = features.line_rasterization.stippledRectangularLines &&
                                          dynamic_state.line_stipple_enable != 0
                                      ? VK_TRUE
                                      : VK_FALSE,
            .lineStippleFactor = state.line_stipple_factor,
            .lineStipplePattern = static_cast<u16>(state.line_stipple_pattern & 0xFFFF),
        };
        rasterization.pNext = &line_state;
    }
    if (extensions.conservative_rasterization) {
        // Chained even when the state has conservative rasterization off, with the mode then set
        // to disabled.
        conservative_state = {
            .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_CONSERVATIVE_STATE_CREATE_INFO_EXT,
            .pNext = rasterization.pNext,
            .flags = 0,
            .conservativeRasterizationMode =
                state.conservative_raster_enable != 0
                    ? VK_CONSERVATIVE_RASTERIZATION_MODE_OVERESTIMATE_EXT
                    : VK_CONSERVATIVE_RASTERIZATION_MODE_DISABLED_EXT,
            .extraPrimitiveOverestimationSize = 0.0f,
        };
        rasterization.pNext = &conservative_state;
    }
    if (extensions.provoking_vertex) {
        // First vertex is Vulkan's default convention and serves as the fallback when the device
        // cannot use the last one.
        const bool last =
            features.provoking_vertex.provokingVertexLast && state.provoking_vertex_last != 0;
        provoking_vertex_state = {
            .sType =
                VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_PROVOKING_VERTEX_STATE_CREATE_INFO_EXT,
            .pNext = rasterization.pNext,
            .provokingVertexMode = last ? VK_PROVOKING_VERTEX_MODE_LAST_VERTEX_EXT
                                        : VK_PROVOKING_VERTEX_MODE_FIRST_VERTEX_EXT,
        };
        rasterization.pNext = &provoking_vertex_state;
    }
}

void GraphicsPipelineCreateInfo::MakeMultisample(const Device& device,
                                                 const GraphicsCreateInfoSources& sources) {
    const FixedPipelineState& state = sources.state;
    // The setting is a percentage: 50 becomes a minimum of 0.5, and 0 turns sample shading off. It
    // is read during construction, so a later change does not affect a create info already built.
    const u32 shading_fraction = Settings::values.sample_shading_fraction.GetValue();
    // Alpha to coverage and alpha to one are requested only if the shaders write colour 0, since
    // coverage is taken from that output's alpha. Alpha to one also needs the device feature. The
    // null sample mask leaves all samples enabled.
    multisample = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .rasterizationSamples =
            MaxwellToVK::MsaaMode(static_cast<Tegra::Texture::MsaaMode>(state.msaa_mode.Value())),
        .sampleShadingEnable = shading_fraction != 0 ? VK_TRUE : VK_FALSE,
        .minSampleShading = static_cast<float>(shading_fraction) / 100.0f,
        .pSampleMask = nullptr,
        .alphaToCoverageEnable =
            sources.writes_color0 && state.alpha_to_coverage_enabled != 0 ? VK_TRUE : VK_FALSE,
        .alphaToOneEnable = sources.writes_color0 && device.Features().features.alphaToOne &&
                                    state.alpha_to_one_enabled != 0
                                ? VK_TRUE
                                : VK_FALSE,
    };
}

void GraphicsPipelineCreateInfo::MakeDepthStencil(
    const Device& device, const FixedPipelineState& state,
    const FixedPipelineState::DynamicState& dynamic_state) {
    // An unsupported depth bounds test is logged and left off, because enabling it without the
    // device feature is invalid; the pipeline is still built.
    const bool bounds_requested = dynamic_state.depth_bounds_enable != 0;
    const bool bounds_supported = device.Features().features.depthBounds != VK_FALSE;
    if (bounds_requested && !bounds_supported) {
        LOG_WARNING(Render_Vulkan, "Depth bounds is enabled but not supported");
    }
    // With the test off the stored function is not unpacked and the compare op is a fixed ALWAYS.
    // Vulkan also performs no depth writes in that case, whatever depthWriteEnable says.
    const bool depth_test = dynamic_state.depth_test_enable != 0;
    depth_stencil = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .depthTestEnable = depth_test ? VK_TRUE : VK_FALSE,
        .depthWriteEnable = dynamic_state.depth_write_enable != 0 ? VK_TRUE : VK_FALSE,
        .depthCompareOp =
            depth_test ? MaxwellToVK::ComparisonOp(
                             FixedPipelineState::UnpackComparisonOp(dynamic_state.depth_test_func))
                       : VK_COMPARE_OP_ALWAYS,
        .depthBoundsTestEnable = bounds_requested && bounds_supported ? VK_TRUE : VK_FALSE,
        .stencilTestEnable = dynamic_state.stencil_enable != 0 ? VK_TRUE : VK_FALSE,
        .front = GraphicsCreateInfoTables::MakeStencilFace(
            dynamic_state.front_fail, dynamic_state.front_depth_pass,
            dynamic_state.front_depth_fail, dynamic_state.front_test_func),
        .back = GraphicsCreateInfoTables::MakeStencilFace(
            dynamic_state.back_fail, dynamic_state.back_depth_pass, dynamic_state.back_depth_fail,
            dynamic_state.back_test_func),
        .minDepthBounds = static_cast<float>(state.depth_bounds_min),
        .maxDepthBounds = static_cast<float>(state.depth_bounds_max),
    };
}

void GraphicsPipelineCreateInfo::MakeColorBlend(
    const FixedPipelineState& state, const FixedPipelineState::DynamicState& dynamic_state) {
    // One past the last bound format, not the number of bound formats. With formats in slots 0 and
    // 2 this gives 3, so slot 1 keeps an entry and slot 2 stays at index 2; Vulkan pairs blend
    // states with the subpass's colour attachments by index. No formats gives 0.
    std::size_t num_attachments = 0;
    for (std::size_t index = 0; index < state.color_formats.size(); ++index) {
        if (state.color_formats[index] != 0) {
            num_attachments = index + 1;
        }
    }
    for (std::size_t index = 0; index < num_attachments; ++index) {
        attachments.push_back(GraphicsCreateInfoTables::MakeAttachment(state.attachments[index]));
    }
    // The logic op is cast without a translation, unlike the blend values, so the state must
    // already hold it in Vulkan's numbering.
    color_blend = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .logicOpEnable = dynamic_state.logic_op_enable != 0 ? VK_TRUE : VK_FALSE,
        .logicOp = static_cast<VkLogicOp>(dynamic_state.logic_op.Value()),
        .attachmentCount = static_cast<u32>(attachments.size()),
        .pAttachments = attachments.data(),
        .blendConstants = {0.0f, 0.0f, 0.0f, 0.0f},
    };
}

void GraphicsPipelineCreateInfo::MakeDynamicStates(const Device& device,
                                                   const FixedPipelineState& state) {
    // Nothing here filters duplicates, and Vulkan forbids listing a dynamic state twice, so a
    // state must be in one table or one push only.
    const auto append = [this](std::span<const VkDynamicState> states) {
        for (const VkDynamicState value : states) {
            dynamic_states.push_back(value);
        }
    };
    append(GraphicsCreateInfoTables::ALWAYS_DYNAMIC);
    if (state.extended_dynamic_state) {
        append(GraphicsCreateInfoTables::EXTENDED);
        // Dynamic vertex input already carries the strides, so the separate stride state is used
        // only without it. The else branch below covers devices using dynamic vertex input without
        // the first extended set, and VERTEX_INPUT is thus added at most once.
        dynamic_states.push_back(state.dynamic_vertex_input
                                     ? VK_DYNAMIC_STATE_VERTEX_INPUT_EXT
                                     : VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE_EXT);
    } else if (state.dynamic_vertex_input) {
        dynamic_states.push_back(VK_DYNAMIC_STATE_VERTEX_INPUT_EXT);
    }
    if (state.extended_dynamic_state_2) {
        append(GraphicsCreateInfoTables::EXTENDED2);
    }
    if (state.extended_dynamic_state_2_extra) {
        dynamic_states.push_back(VK_DYNAMIC_STATE_LOGIC_OP_EXT);
    }
    if (state.extended_dynamic_state_3_blend) {
        append(GraphicsCreateInfoTables::EXTENDED3);
    }
    if (state.color_write_enable) {
        dynamic_states.push_back(VK_DYNAMIC_STATE_COLOR_WRITE_ENABLE_EXT);
    }
    if (state.extended_dynamic_state_3_enables) {
        // Each of these has its own feature bit in the third extension, so support is asked for
        // one by one. Where one is missing, the value baked by the other builders applies: without
        // dynamic depth clamp, for instance, depthClampEnable from MakeRasterization takes effect.
        const std::array<std::pair<bool, VkDynamicState>, 7> enables{{
            {device.SupportsDynamicState3DepthClampEnable(),
             VK_DYNAMIC_STATE_DEPTH_CLAMP_ENABLE_EXT},
            {device.SupportsDynamicState3LogicOpEnable(), VK_DYNAMIC_STATE_LOGIC_OP_ENABLE_EXT},
            {device.SupportsDynamicState3LineRasterizationMode(),
             VK_DYNAMIC_STATE_LINE_RASTERIZATION_MODE_EXT},
            {device.SupportsDynamicState3ConservativeRasterizationMode(),
             VK_DYNAMIC_STATE_CONSERVATIVE_RASTERIZATION_MODE_EXT},
            {device.SupportsDynamicState3LineStippleEnable(),
             VK_DYNAMIC_STATE_LINE_STIPPLE_ENABLE_EXT},
            {device.SupportsDynamicState3AlphaToCoverageEnable(),
             VK_DYNAMIC_STATE_ALPHA_TO_COVERAGE_ENABLE_EXT},
            {device.SupportsDynamicState3AlphaToOneEnable(),
             VK_DYNAMIC_STATE_ALPHA_TO_ONE_ENABLE_EXT},
        }};
        for (const auto& [supported, value] : enables) {
            if (supported) {
                dynamic_states.push_back(value);
            }
        }
    }
    // Built after the last append, so that the count and pointer describe the final vector.
    dynamic = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .dynamicStateCount = static_cast<u32>(dynamic_states.size()),
        .pDynamicStates = dynamic_states.data(),
    };
}

// The position in the modules array is cast straight to Shader::Stage, so the array order must
// match that enum. Absent stages are skipped and leave no gap: modules at 0 and 4 give two
// consecutive entries.
void GraphicsPipelineCreateInfo::MakeStages(const GraphicsCreateInfoSources& sources) {
    for (std::size_t stage = 0; stage < sources.modules.size(); ++stage) {
        if (!GraphicsCreateInfoTables::HasModule(sources, stage)) {
            continue;
        }
        stages.push_back({
            .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .stage = MaxwellToVK::ShaderStage(static_cast<Shader::Stage>(stage)),
            .module = sources.modules[stage],
            .pName = "main",
            .pSpecializationInfo = nullptr,
        });
    }
}

} // namespace Vulkan
