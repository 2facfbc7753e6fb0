// The dynamic-state list on a scripted device that offers every capability:
// with every flag of the key set, exactly 34 states, none twice.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../vulkan_device/scripted_gpu.h"
#include "common/settings.h"
#include "log_capture.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline_create_info.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace CreateInfoFakeTests {

// The extensions and the setting are put in place first, then the device is built, and only then
// is the create info made from it.
TEST(CreateInfoFakeDevice, EveryCapabilityGivesThirtyFourDynamicStates) {
    VkBench::ScriptedGpu gpu;
    for (const char* name : {"VK_EXT_extended_dynamic_state", "VK_EXT_extended_dynamic_state2",
                             "VK_EXT_extended_dynamic_state3", "VK_EXT_vertex_input_dynamic_state",
                             "VK_EXT_color_write_enable", "VK_EXT_line_rasterization",
                             "VK_EXT_conservative_rasterization"}) {
        gpu.extensions.push_back(name);
    }
    Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS3);
    // The instance handle is a made-up number, so it must never reach a real Vulkan loader. The
    // scripted physical device and dispatch table come from gpu.
    const Vulkan::Device device(reinterpret_cast<VkInstance>(0x4400), gpu.Physical(), nullptr,
                                gpu.dld);
    // These are preconditions of the count below: if one capability were absent, the test stops
    // here rather than failing on a number that says little about the cause.
    ASSERT_TRUE(device.SupportsDynamicState3DepthClampEnable());
    ASSERT_TRUE(device.SupportsDynamicState3LineRasterizationMode());
    ASSERT_TRUE(device.SupportsDynamicState3ConservativeRasterizationMode());
    ASSERT_TRUE(device.SupportsDynamicState3AlphaToOneEnable());

    Vulkan::FixedPipelineState state{};
    state.raw1 = 0x3F; // every extended-dynamic-state flag and dynamic vertex input
    state.color_write_enable = 1;
    state.topology = 4;
    const Shader::Info vertex{};
    const Vulkan::GraphicsPipelineCreateInfo info(device, {
                                                              .state = state,
                                                              .modules = {},
                                                              .vertex_info = vertex,
                                                              .writes_color0 = true,
                                                              .layout = VK_NULL_HANDLE,
                                                              .render_pass = VK_NULL_HANDLE,
                                                          });
    const auto states = info.DynamicStates();
    EXPECT_EQ(states.size(), 34u);
    // A sorted copy puts equal states side by side, which is what adjacent_find needs to see a
    // duplicate. Reaching the end means there is none.
    std::vector<VkDynamicState> sorted(states.begin(), states.end());
    std::ranges::sort(sorted);
    EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end());
    // The setting is global to the process, so it goes back to EDS2 for the tests that follow. The
    // captured log lines are dropped for the same reason.
    Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS2);
    VkBench::ClearCapturedLines();
}

} // namespace CreateInfoFakeTests
