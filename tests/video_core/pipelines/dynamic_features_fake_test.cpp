/*
 * Checks the feature record that MakeDynamicFeatures derives from a device on a scripted GPU. A
 * test first sets the driver, extensions, feature patch and dynamic-state setting, then calls
 * Build, which makes a new device and reads the record from it. Later changes show only after
 * another Build.
 */
#include <memory>

#include <gtest/gtest.h>

#include "../vulkan_device/scripted_gpu.h"
#include "common/settings.h"
#include "log_capture.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache_keys.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace {

class DynamicFeaturesDevice : public ::testing::Test {
protected:
    // The setting and the captured lines outlive the test, so both are reset for the next one.
    void TearDown() override {
        Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS2);
        VkBench::ClearCapturedLines();
    }

    Vulkan::DynamicFeatures Build() {
        device = std::make_unique<Vulkan::Device>(reinterpret_cast<VkInstance>(0x4400),
                                                  gpu.Physical(), nullptr, gpu.dld);
        return Vulkan::MakeDynamicFeatures(*device);
    }

    VkBench::ScriptedGpu gpu;
    // Declared after gpu, so it is destroyed while the scripted GPU it was built on still exists.
    std::unique_ptr<Vulkan::Device> device;
};

TEST_F(DynamicFeaturesDevice, FromTheEnabledExtensionsAndFeatures) {
    gpu.driver = VK_DRIVER_ID_MESA_RADV;
    gpu.driver_version = 0x1234;
    for (const char* name : {"VK_EXT_extended_dynamic_state", "VK_EXT_extended_dynamic_state2",
                             "VK_EXT_provoking_vertex", "VK_EXT_color_write_enable"}) {
        gpu.extensions.push_back(name);
    }
    // The cast is valid only once sType has matched. Just the last-vertex feature is switched off,
    // so the checks below can tell the extension, the first-vertex mode and the last-vertex mode
    // apart.
    gpu.patch_features = [](VkBaseOutStructure* record) {
        if (record->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROVOKING_VERTEX_FEATURES_EXT) {
            reinterpret_cast<VkPhysicalDeviceProvokingVertexFeaturesEXT*>(record)
                ->provokingVertexLast = VK_FALSE;
        }
    };
    Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS2);
    auto features = Build();
    EXPECT_EQ(features.driver_id, static_cast<u32>(VK_DRIVER_ID_MESA_RADV));
    EXPECT_EQ(features.driver_version, 0x1234u);
    EXPECT_TRUE(features.has_extended_dynamic_state);
    EXPECT_TRUE(features.has_extended_dynamic_state_2);
    EXPECT_TRUE(features.has_extended_dynamic_state_2_extra);
    EXPECT_TRUE(features.has_color_write_enable);
    EXPECT_TRUE(features.has_provoking_vertex);
    EXPECT_TRUE(features.has_provoking_vertex_first);
    EXPECT_FALSE(features.has_provoking_vertex_last);
    EXPECT_TRUE(features.has_xfb_preserves_provoking_vertex);

    // Level 1 only: extended dynamic state 2 goes, and its logic op with it.
    Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS1);
    features = Build();
    EXPECT_TRUE(features.has_extended_dynamic_state);
    EXPECT_FALSE(features.has_extended_dynamic_state_2);
    EXPECT_FALSE(features.has_extended_dynamic_state_2_extra);
}

} // namespace
