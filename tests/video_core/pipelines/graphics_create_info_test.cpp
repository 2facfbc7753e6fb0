// The graphics pipeline create info against the device it is made for:
// attachments, multisample, vertex input, topology corrections and the
// dynamic-state list.
#include <algorithm>

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "shader_compiler/frontend/ir/attribute.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline_create_info.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace PipelineTests {
namespace {

using Vulkan::GraphicsPipelineCreateInfo;

// Each test changes a few fields of the base key's state, builds a GraphicsPipelineCreateInfo for
// the device and reads the Vulkan structures it points to. No test here creates a pipeline from
// them, which is why invented handles are enough.
class CreateInfoTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        // A skip raised in the base SetUp returns only from the base, so it has to be checked
        // again before a device is made.
        if (IsSkipped()) {
            return;
        }
        MakeRenderer();
    }

    // Stand-in handles: the create info only stores them.
    std::array<VkShaderModule, 5> Modules(bool tessellation = false) const {
        // The index is the shader stage: slot 0 holds the vertex module and slot 4 the fragment
        // module. Filling slot 2 is what makes the stage set count as tessellated; the other slots
        // stay null.
        std::array<VkShaderModule, 5> modules{};
        modules[0] = reinterpret_cast<VkShaderModule>(std::uintptr_t{0x10});
        modules[4] = reinterpret_cast<VkShaderModule>(std::uintptr_t{0x20});
        if (tessellation) {
            modules[2] = reinterpret_cast<VkShaderModule>(std::uintptr_t{0x30});
        }
        return modules;
    }

    Vulkan::GraphicsCreateInfoSources Sources(const Vulkan::FixedPipelineState& state,
                                              const Shader::Info& vertex_info,
                                              bool writes_color0 = true,
                                              bool tessellation = false) const {
        // Layout and render pass can stay null because the result is only inspected and never
        // handed to the driver.
        return {
            .state = state,
            .modules = Modules(tessellation),
            .vertex_info = vertex_info,
            .writes_color0 = writes_color0,
            .layout = VK_NULL_HANDLE,
            .render_pass = VK_NULL_HANDLE,
        };
    }
};

TEST_F(CreateInfoTest, AttachmentsFollowTheHighestColourFormat) {
    auto state = BaseKey().state;
    const Shader::Info vertex = VertexInfo(false);
    // With no colour format at all the count is 0, not 1.
    state.color_formats = {};
    {
        const GraphicsPipelineCreateInfo info(*device, Sources(state, vertex));
        EXPECT_EQ(info.NumAttachments(), 0u);
    }
    // Attachments are counted up to the last used slot, not by the number of used slots: slot 5
    // alone gives 5 + 1 = 6, and the empty slots 0 to 4 keep their places so that slot 5 keeps its
    // index.
    state.color_formats[5] = RT_A8B8G8R8_UNORM;
    const GraphicsPipelineCreateInfo info(*device, Sources(state, vertex));
    EXPECT_EQ(info.NumAttachments(), 6u);
    EXPECT_EQ(info.Get().pColorBlendState->attachmentCount, 6u);
}

TEST_F(CreateInfoTest, AlphaToCoverageNeedsColourZero) {
    auto state = BaseKey().state;
    // Vulkan takes the coverage from the alpha of fragment output 0. The state asks for it in both
    // rounds, and only the writes_color0 flag decides whether it is passed on.
    state.alpha_to_coverage_enabled = 1;
    const Shader::Info vertex = VertexInfo(false);
    for (const bool writes_color0 : {false, true}) {
        const GraphicsPipelineCreateInfo info(*device, Sources(state, vertex, writes_color0));
        EXPECT_EQ(info.Get().pMultisampleState->alphaToCoverageEnable,
                  writes_color0 ? VK_TRUE : VK_FALSE);
    }
}

TEST_F(CreateInfoTest, VertexInputDeclaresOnlyLoadedAttributes) {
    auto state = BaseKey().state;
    // Both flags are off so that strides, bindings and attributes are written into the create info
    // instead of being left to dynamic state.
    state.extended_dynamic_state = 0;
    state.dynamic_vertex_input = 0;
    // Attribute 0 reads buffer 2 and attribute 1 reads buffer 3, so a location mistaken for a
    // binding would show. Type 7 with size 18 is the pair expected to come out as
    // VK_FORMAT_R32_SFLOAT.
    for (const u32 index : {0u, 1u}) {
        state.attributes[index].enabled = 1;
        state.attributes[index].buffer = index + 2;
        state.attributes[index].type = 7;
        state.attributes[index].size = 18;
    }
    state.vertex_strides[2] = 4;
    state.binding_divisors[2] = 0;
    // Both attributes are enabled in the state but the shader loads generic 0 alone, so attribute
    // 1 and its binding 3 must both drop out.
    const Shader::Info loads_generic0 = VertexInfo(true);
    {
        const GraphicsPipelineCreateInfo info(*device, Sources(state, loads_generic0));
        const VkPipelineVertexInputStateCreateInfo& input = *info.Get().pVertexInputState;
        ASSERT_EQ(input.vertexAttributeDescriptionCount, 1u);
        EXPECT_EQ(input.pVertexAttributeDescriptions[0].location, 0u);
        EXPECT_EQ(input.pVertexAttributeDescriptions[0].format, VK_FORMAT_R32_SFLOAT);
        ASSERT_EQ(input.vertexBindingDescriptionCount, 1u);
        EXPECT_EQ(input.pVertexBindingDescriptions[0].binding, 2u);
        EXPECT_EQ(input.pVertexBindingDescriptions[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
        EXPECT_EQ(input.pNext, nullptr) << "no divisor state without a divisor";
    }
    // A divisor of 0 meant per-vertex stepping above; any other value makes the binding
    // per-instance and has to travel in the chained divisor structure.
    state.binding_divisors[2] = 3;
    {
        const GraphicsPipelineCreateInfo info(*device, Sources(state, loads_generic0));
        const VkPipelineVertexInputStateCreateInfo& input = *info.Get().pVertexInputState;
        EXPECT_EQ(input.pVertexBindingDescriptions[0].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
        ASSERT_NE(input.pNext, nullptr);
        // The cast relies on the divisor structure being the first one in the pNext chain.
        const auto& divisors =
            *static_cast<const VkPipelineVertexInputDivisorStateCreateInfoEXT*>(input.pNext);
        ASSERT_EQ(divisors.vertexBindingDivisorCount, 1u);
        EXPECT_EQ(divisors.pVertexBindingDivisors[0].divisor, 3u);
    }
    // With dynamic vertex input the same state must leave both lists empty, since the draw
    // supplies them, and the dynamic state has to be listed instead.
    state.dynamic_vertex_input = 1;
    const GraphicsPipelineCreateInfo info(*device, Sources(state, loads_generic0));
    EXPECT_EQ(info.Get().pVertexInputState->vertexAttributeDescriptionCount, 0u);
    EXPECT_EQ(info.Get().pVertexInputState->vertexBindingDescriptionCount, 0u);
    const auto states = info.DynamicStates();
    EXPECT_NE(std::ranges::find(states, VK_DYNAMIC_STATE_VERTEX_INPUT_EXT), states.end());
}

TEST_F(CreateInfoTest, PatchTopologyFollowsTheTessellationStages) {
    auto state = BaseKey().state;
    const Shader::Info vertex = VertexInfo(false);
    // Patches without a tessellation module fall back to points, because Vulkan accepts a patch
    // list only together with tessellation stages.
    state.topology = TOPOLOGY_PATCHES;
    {
        const GraphicsPipelineCreateInfo info(*device, Sources(state, vertex));
        EXPECT_EQ(info.Get().pInputAssemblyState->topology, VK_PRIMITIVE_TOPOLOGY_POINT_LIST);
    }
    EXPECT_EQ(
        VkBench::LinesContaining("Patch topology used without tessellation, using points").size(),
        1u);
    // The opposite mismatch: slot 2 is filled, so the triangle topology of the state is replaced
    // by a patch list.
    state.topology = TOPOLOGY_TRIANGLES;
    {
        const GraphicsPipelineCreateInfo info(*device, Sources(state, vertex, true, true));
        EXPECT_EQ(info.Get().pInputAssemblyState->topology, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST);
    }
    EXPECT_EQ(
        VkBench::LinesContaining("Patch topology not used with tessellation, using patch list")
            .size(),
        1u);
    // Both warnings were provoked on purpose, so they are removed from the capture.
    VkBench::ClearCapturedLines();
}

TEST_F(CreateInfoTest, DynamicStatesFollowTheKeyFlags) {
    auto state = BaseKey().state;
    const Shader::Info vertex = VertexInfo(false);
    state.raw1 &= ~0x3Fu; // every dynamic-state flag off
    // The colour write enable lies outside the six bits cleared above and needs its own reset to
    // reach the minimum of 9 states.
    state.color_write_enable = 0;
    {
        const GraphicsPipelineCreateInfo info(*device, Sources(state, vertex));
        EXPECT_EQ(info.DynamicStates().size(), 9u);
    }
    state.extended_dynamic_state = 1;
    state.extended_dynamic_state_2 = 1;
    state.extended_dynamic_state_2_extra = 1;
    state.extended_dynamic_state_3_blend = 1;
    state.extended_dynamic_state_3_enables = 1;
    state.dynamic_vertex_input = 1;
    state.color_write_enable = 1;
    // These level-3 enables are listed one by one according to the device, so the expected total
    // is computed from its capabilities and not fixed.
    const std::array capabilities{
        device->SupportsDynamicState3DepthClampEnable(),
        device->SupportsDynamicState3LogicOpEnable(),
        device->SupportsDynamicState3LineRasterizationMode(),
        device->SupportsDynamicState3ConservativeRasterizationMode(),
        device->SupportsDynamicState3LineStippleEnable(),
        device->SupportsDynamicState3AlphaToCoverageEnable(),
        device->SupportsDynamicState3AlphaToOneEnable(),
    };
    const auto present = static_cast<std::size_t>(std::ranges::count(capabilities, true));
    const GraphicsPipelineCreateInfo info(*device, Sources(state, vertex));
    // 9 always, 10 extended, 3 + 1 of level 2, 3 blend, colour write
    // enable and one per level-3 enable the device has: 34 with all.
    EXPECT_EQ(info.DynamicStates().size(), 27u + present);
    const auto states = info.DynamicStates();
    // Vulkan forbids naming a dynamic state twice. Sorting a copy puts equal entries side by side,
    // where adjacent_find can see them.
    std::vector<VkDynamicState> sorted(states.begin(), states.end());
    std::ranges::sort(sorted);
    EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end()) << "a state listed twice";
}

// A device that declares 16 bindings (the driver limit the device applies
// to MoltenVK): an attribute from buffer 16 or above is left out with its
// binding, as dynamic vertex input leaves it out; buffer 15 is kept.
class SixteenBindingsTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The driver has to be reported before MakeRenderer, because the device applies its
        // driver-specific limits while it is made.
        interposer->ReportDriver(VK_DRIVER_ID_MOLTENVK, "MoltenVK");
        MakeRenderer();
        VkBench::ClearCapturedLines();
    }
};

TEST_F(SixteenBindingsTest, AttributesBeyondTheBindingLimitAreLeftOut) {
    // The rest of the test means nothing unless the reduced limit is in force, hence the ASSERT.
    ASSERT_EQ(device->GetLimits().maxVertexInputBindings, 16u);
    auto state = BaseKey().state;
    state.extended_dynamic_state = 0;
    state.dynamic_vertex_input = 0;
    Shader::Info vertex{};
    for (const u32 index : {0u, 1u}) {
        state.attributes[index].enabled = 1;
        // Buffer 15 is the last one that fits a limit of 16 and buffer 16 the first that does not.
        state.attributes[index].buffer = index == 0 ? 15 : 16;
        state.attributes[index].type = 7;
        state.attributes[index].size = 18;
        // A generic attribute has four components, so a step of 4 goes from Generic0X to
        // Generic1X. Both are marked as loaded, which leaves the binding limit as the only reason
        // to drop attribute 1.
        vertex.attribute_loads.Set(static_cast<Shader::IR::Attribute>(
            static_cast<u32>(Shader::IR::Attribute::Generic0X) + index * 4));
    }
    const Vulkan::GraphicsCreateInfoSources sources{
        .state = state,
        .modules = {},
        .vertex_info = vertex,
        .writes_color0 = true,
        .layout = VK_NULL_HANDLE,
        .render_pass = VK_NULL_HANDLE,
    };
    const GraphicsPipelineCreateInfo info(*device, sources);
    const VkPipelineVertexInputStateCreateInfo& input = *info.Get().pVertexInputState;
    // Attribute and binding have to go together: an attribute that names an undeclared binding
    // would be invalid.
    ASSERT_EQ(input.vertexAttributeDescriptionCount, 1u);
    EXPECT_EQ(input.pVertexAttributeDescriptions[0].location, 0u);
    ASSERT_EQ(input.vertexBindingDescriptionCount, 1u);
    EXPECT_EQ(input.pVertexBindingDescriptions[0].binding, 15u);
}

} // namespace
} // namespace PipelineTests
