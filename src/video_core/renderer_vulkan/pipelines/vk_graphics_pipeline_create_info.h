// The complete create info of a monolithic graphics pipeline, built from the
// pipeline's fixed state, its stage modules and the device's capabilities.
// Every list lives in a fixed-capacity array inside the object, so building
// it allocates nothing; a list that would overflow throws.
#pragma once

#include <array>
#include <span>

#include <boost/container/static_vector.hpp>

#include "common/common_types.h"
#include "video_core/renderer_vulkan/pipelines/fixed_pipeline_state.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Shader {
struct Info;
}

namespace Vulkan {

class Device;

struct GraphicsCreateInfoSources {
    const FixedPipelineState& state;
    // Vertex, tessellation control, tessellation evaluation, geometry,
    // fragment; null for an absent stage.
    std::array<VkShaderModule, 5> modules;
    const Shader::Info& vertex_info;
    bool writes_color0;
    VkPipelineLayout layout;
    VkRenderPass render_pass;
};

class GraphicsPipelineCreateInfo {
public:
    static constexpr std::size_t MAX_DYNAMIC_STATES = 34;

    // Logs "Patch topology ..." and "Depth bounds is enabled but not
    // supported" warnings as it corrects the state.
    GraphicsPipelineCreateInfo(const Device& device, const GraphicsCreateInfoSources& sources);

    // Points into this object: it is neither copied nor moved.
    GraphicsPipelineCreateInfo(const GraphicsPipelineCreateInfo&) = delete;
    GraphicsPipelineCreateInfo& operator=(const GraphicsPipelineCreateInfo&) = delete;

    const VkGraphicsPipelineCreateInfo& Get() const noexcept { return create_info; }
    std::span<const VkDynamicState> DynamicStates() const noexcept { return {dynamic_states.data(), dynamic_states.size()}; }
    u32 NumAttachments() const noexcept { return static_cast<u32>(attachments.size()); }
    u32 NumStages() const noexcept { return static_cast<u32>(stages.size()); }

private:
    void MakeVertexInput(const Device& device, const GraphicsCreateInfoSources& sources);
    void MakeInputAssembly(const Device& device, const GraphicsCreateInfoSources& sources);
    void MakeViewport(const Device& device, const FixedPipelineState& state);
    void MakeRasterization(const Device& device, const FixedPipelineState& state,
                           const FixedPipelineState::DynamicState& dynamic);
    void MakeMultisample(const Device& device, const GraphicsCreateInfoSources& sources);
    void MakeDepthStencil(const Device& device, const FixedPipelineState& state,
                          const FixedPipelineState::DynamicState& dynamic);
    void MakeColorBlend(const FixedPipelineState& state,
                        const FixedPipelineState::DynamicState& dynamic);
    void MakeDynamicStates(const Device& device, const FixedPipelineState& state);
    void MakeStages(const GraphicsCreateInfoSources& sources);

    boost::container::static_vector<VkVertexInputBindingDescription, 32> bindings;
    boost::container::static_vector<VkVertexInputBindingDivisorDescriptionEXT, 32> divisors;
    boost::container::static_vector<VkVertexInputAttributeDescription, 32> attributes;
    boost::container::static_vector<VkViewportSwizzleNV, 16> swizzles;
    boost::container::static_vector<VkPipelineColorBlendAttachmentState, 8> attachments;
    boost::container::static_vector<VkPipelineShaderStageCreateInfo, 5> stages;
    boost::container::static_vector<VkDynamicState, MAX_DYNAMIC_STATES> dynamic_states;

    VkPipelineVertexInputDivisorStateCreateInfoEXT divisor_state{};
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    VkPipelineInputAssemblyStateCreateInfo input_assembly{};
    VkPipelineTessellationStateCreateInfo tessellation{};
    VkPipelineViewportSwizzleStateCreateInfoNV swizzle_state{};
    VkPipelineViewportDepthClipControlCreateInfoEXT depth_clip_control{};
    VkPipelineViewportStateCreateInfo viewport{};
    VkPipelineRasterizationLineStateCreateInfoEXT line_state{};
    VkPipelineRasterizationConservativeStateCreateInfoEXT conservative_state{};
    VkPipelineRasterizationProvokingVertexStateCreateInfoEXT provoking_vertex_state{};
    VkPipelineRasterizationStateCreateInfo rasterization{};
    VkPipelineMultisampleStateCreateInfo multisample{};
    VkPipelineDepthStencilStateCreateInfo depth_stencil{};
    VkPipelineColorBlendStateCreateInfo color_blend{};
    VkPipelineDynamicStateCreateInfo dynamic{};
    VkGraphicsPipelineCreateInfo create_info{};
};

} // namespace Vulkan
