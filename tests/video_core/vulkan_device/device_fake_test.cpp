// The device over a scripted physical device: the capability probe and its
// pruning, the per-driver workarounds, queue families, format fallbacks and
// the memory figure.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "data_home.h"
#include "log_capture.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "scripted_gpu.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace {

using namespace Vulkan;
using Common::Log::Level;
using VkBench::ScriptedGpu;
using Strings = std::vector<std::string>;

// The shift is done in 64 bits because the memory cases reach 16 * GiB, which is 2^34 and would
// not fit a 32-bit product.
constexpr u64 GiB = u64{1} << 30;

// Messages at exactly `level`, in order.
Strings Messages(Level level) {
    Strings lines;
    for (const auto& line : VkBench::CapturedLines()) {
        if (line.level == level) {
            lines.push_back(line.message);
        }
    }
    return lines;
}

// Compares the whole text and the exact level, not a substring. A reworded message, or one moved
// to another level, therefore counts as not logged; that matters most where a case expects false.
bool Logged(Level level, const std::string& message) {
    const Strings lines = Messages(level);
    return std::find(lines.begin(), lines.end(), message) != lines.end();
}

bool Has(const Strings& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Settings back to their defaults around each case.
class ScriptedDevice : public ::testing::Test {
protected:
    // Settings::values is global, so it is reset before the case as well as after it, and lines
    // captured earlier are dropped so that log checks see just this case.
    void SetUp() override {
        ResetSettings();
        VkBench::ClearCapturedLines();
    }
    void TearDown() override { ResetSettings(); }

    // The listed values are the baseline the cases rely on. A case that needs another value, such
    // as EDS3 or shader feedback, has to set it before Build, because the device is judged while
    // it is constructed.
    static void ResetSettings() {
        Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS2);
        Settings::values.shader_feedback.SetValue(false);
        Settings::values.use_graphics_pipeline_library.SetValue(false);
        Settings::values.enable_compute_pipelines.SetValue(false);
        Settings::values.vram_usage_mode.SetValue(Settings::VramUsageMode::Conservative);
        Settings::values.vertex_input_dynamic_state.SetValue(true);
    }

    // The instance handle is just a non-null number, not a real instance, so calls have to go
    // through the scripted table gpu.dld. The two queue tests that check presentation pass a
    // surface; the other cases build without one.
    std::unique_ptr<Device> Build(VkSurfaceKHR surface = nullptr) {
        return std::make_unique<Device>(reinterpret_cast<VkInstance>(0x4400), gpu.Physical(),
                                        surface, gpu.dld);
    }

    // Builds and reports whether the probe judged the device suitable.
    bool Suitable() {
        // Keeps the device for the checks that follow. Build runs before the assignment destroys
        // an earlier device, so cases that build twice call device.reset() first to keep two
        // devices from overlapping on the same script.
        device = Build();
        // The verdict is read from the absence of a Warning, since construction goes on either
        // way. A Warning left from an earlier build would still count, so the log must be cleared
        // before Suitable is called again in one test.
        return !Logged(Level::Warning, "Unsuitable driver - continuing anyways");
    }

    // Declared before device and so destroyed after it: the device's destructor can still reach
    // the script and its dispatch table.
    ScriptedGpu gpu;
    std::unique_ptr<Device> device;
};

TEST_F(ScriptedDevice, BothRobustnessNamesEnableOnlyTheKhrOne) {
    gpu.extensions.push_back("VK_EXT_robustness2");
    gpu.extensions.push_back("VK_KHR_robustness2");
    ASSERT_TRUE(Suitable());
    EXPECT_TRUE(device->IsExtensionEnabled("VK_KHR_robustness2"));
    EXPECT_FALSE(device->IsExtensionEnabled("VK_EXT_robustness2"));
    EXPECT_TRUE(device->IsRobustness2Enabled());
    EXPECT_TRUE(Has(gpu.device_extensions, "VK_KHR_robustness2"));
    // The script does report the EXT name, yet it is logged as unsupported, because the KHR name
    // was taken in its place.
    EXPECT_TRUE(Logged(Level::Info, "Device doesn't support extension VK_EXT_robustness2"));
    EXPECT_TRUE(Has(Messages(Level::Info), "Device doesn't support extension VK_EXT_external_memory_host"));
}

TEST_F(ScriptedDevice, RobustnessWithoutNullDescriptorIsRemoved) {
    gpu.extensions.push_back("VK_KHR_robustness2");
    // The callback is handed records of different types through the common header, so it has to
    // check sType before the cast; writing nullDescriptor into another record would corrupt
    // unrelated fields.
    gpu.patch_features = [](VkBaseOutStructure* s) {
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT) {
            reinterpret_cast<VkPhysicalDeviceRobustness2FeaturesEXT*>(s)->nullDescriptor = false;
        }
    };
    device = Build();
    const auto& chain = gpu.feature_chain;
    // Vulkan allows a structure type just once in a pNext chain. Both robustness names share this
    // record, so the count guards against it being linked twice, and it also proves that the
    // record was queried before the extension was dropped.
    EXPECT_EQ(std::count(chain.begin(), chain.end(),
                         VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT),
              1)
        << ::testing::PrintToString(chain);
    EXPECT_FALSE(device->IsExtensionEnabled("VK_KHR_robustness2"));
    EXPECT_FALSE(device->IsRobustness2Enabled());
    EXPECT_TRUE(Logged(Level::Warning,
                       "Removing features for unsuitable extension VK_KHR_robustness2"));
}

TEST_F(ScriptedDevice, MissingWideLinesIsAnErrorExceptOnMoltenVk) {
    const auto no_wide_lines = [](VkBaseOutStructure* s) {
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2) {
            reinterpret_cast<VkPhysicalDeviceFeatures2*>(s)->features.wideLines = false;
        }
    };
    gpu.patch_features = no_wide_lines;
    // A missing required feature does not stop construction: Build still returns a device, and the
    // failure shows in the log alone.
    EXPECT_FALSE(Suitable());
    EXPECT_TRUE(Logged(Level::Error, "Missing required feature wideLines"));

    // The old device goes first, then the log is cleared. Without the clearing, the Warning and
    // the Error of the first build would make the second half fail.
    device.reset();
    VkBench::ClearCapturedLines();
    gpu.driver = VK_DRIVER_ID_MOLTENVK;
    EXPECT_TRUE(Suitable());
    EXPECT_TRUE(Logged(Level::Info, "MoltenVK missing feature wideLines - using fallback"));
    // The whole Error list must be empty, which also rules out an Error about something other than
    // wideLines.
    EXPECT_TRUE(Messages(Level::Error).empty());
}

TEST_F(ScriptedDevice, ClipDistanceLimit) {
    // 7 is one below the limit and 8 sits exactly on it, so the pair pins the comparison as "less
    // than 8 fails". Comparing the full Error list also shows that nothing else was reported.
    gpu.limits.maxClipDistances = 7;
    EXPECT_FALSE(Suitable());
    EXPECT_EQ(Messages(Level::Error), Strings{"maxClipDistances has to be 8 or greater but it is 7"});
    device.reset();
    VkBench::ClearCapturedLines();
    gpu.limits.maxClipDistances = 8;
    EXPECT_TRUE(Suitable());
}

TEST_F(ScriptedDevice, SubgroupSizeRangeMustInclude32) {
    // Subgroup size control became core in Vulkan 1.3. With a 1.2 device the extension still has
    // to be enabled by name, which is what the check below looks at.
    gpu.api_version = VK_API_VERSION_1_2;
    gpu.extensions.push_back("VK_EXT_subgroup_size_control");
    struct Case {
        u32 min, max;
        bool kept;
    };
    // The range 64 to 64 leaves out 32, so the extension is dropped. The range 4 to 32 contains it
    // as its upper end, so the bound is inclusive.
    for (const Case c : {Case{64, 64, false}, Case{4, 32, true}}) {
        device.reset();
        gpu.min_subgroup_size = c.min;
        gpu.max_subgroup_size = c.max;
        device = Build();
        EXPECT_EQ(device->IsExtensionEnabled("VK_EXT_subgroup_size_control"), c.kept) << c.min;
        // In these two rows the answer is the opposite of kept: a fixed size of 64 is above the 32
        // in question, while a maximum of 32 cannot exceed it.
        EXPECT_EQ(device->IsWarpSizePotentiallyBiggerThanGuest(), !c.kept) << c.min;
    }
}

TEST_F(ScriptedDevice, PipelineExecutablePropertiesFollowShaderFeedback) {
    gpu.extensions.push_back("VK_KHR_pipeline_executable_properties");
    device = Build();
    EXPECT_FALSE(device->IsExtensionEnabled("VK_KHR_pipeline_executable_properties"));
    // With shader feedback off the extension must not be mentioned at all. A "doesn't support"
    // line would be misleading, since the script does report it.
    for (const auto& line : VkBench::CapturedLines()) {
        EXPECT_EQ(line.message.find("pipeline_executable"), std::string::npos) << line.message;
    }
    device.reset();
    Settings::values.shader_feedback.SetValue(true);
    device = Build();
    EXPECT_TRUE(device->IsExtensionEnabled("VK_KHR_pipeline_executable_properties"));
}

TEST_F(ScriptedDevice, DynamicState3NeedsBlendingOrAnEnableState) {
    Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS3);
    gpu.extensions.push_back("VK_EXT_extended_dynamic_state3");
    gpu.patch_features = [](VkBaseOutStructure* s) {
        if (s->sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT) {
            return;
        }
        // Clears the record so that just the two bits set below remain. The type and the link are
        // saved first and put back, because assigning {} would also wipe pNext and cut off the
        // records behind this one.
        auto* eds3 = reinterpret_cast<VkPhysicalDeviceExtendedDynamicState3FeaturesEXT*>(s);
        const VkStructureType type = eds3->sType;
        void* const next = eds3->pNext;
        *eds3 = {};
        eds3->sType = type;
        eds3->pNext = next;
        // Blend enable and blend equation are on, but these two bits alone do not count as
        // blending support, and no other enable state is left to justify keeping the extension.
        eds3->extendedDynamicState3ColorBlendEnable = VK_TRUE;
        eds3->extendedDynamicState3ColorBlendEquation = VK_TRUE;
    };
    device = Build();
    EXPECT_FALSE(device->IsExtensionEnabled("VK_EXT_extended_dynamic_state3"));
    EXPECT_FALSE(device->IsExtExtendedDynamicState3BlendingSupported());
    EXPECT_TRUE(Logged(Level::Warning,
                       "Removing features for unsuitable extension VK_EXT_extended_dynamic_state3"));

    // With everything supported and EDS3 chosen, the summary holds.
    device.reset();
    // Dropping the patch brings back the script's own feature values. Line rasterization is added
    // and conservative rasterization is not, and the last two checks expect the matching dynamic
    // states to differ in the same way.
    gpu.patch_features = nullptr;
    gpu.extensions.push_back("VK_EXT_line_rasterization");
    device = Build();
    EXPECT_TRUE(device->IsExtensionEnabled("VK_EXT_extended_dynamic_state3"));
    EXPECT_TRUE(device->IsExtExtendedDynamicState3BlendingSupported());
    EXPECT_TRUE(device->SupportsDynamicState3LineStippleEnable());
    EXPECT_FALSE(device->SupportsDynamicState3ConservativeRasterizationMode());
}

TEST_F(ScriptedDevice, DynamicStateSettingRemovesExtensions) {
    gpu.extensions.insert(gpu.extensions.end(),
                          {"VK_EXT_extended_dynamic_state", "VK_EXT_extended_dynamic_state2",
                           "VK_EXT_extended_dynamic_state3"});
    struct Case {
        Settings::ExtendedDynamicState setting;
        bool eds1, eds2, eds3;
    };
    using E = Settings::ExtendedDynamicState;
    // The levels are cumulative: a setting keeps its own extension and the lower ones. EDS2, for
    // example, keeps the first two and removes the third, although the script reports all three in
    // each round.
    for (const Case c : {Case{E::Disabled, false, false, false}, Case{E::EDS1, true, false, false},
                         Case{E::EDS2, true, true, false}, Case{E::EDS3, true, true, true}}) {
        device.reset();
        VkBench::ClearCapturedLines();
        Settings::values.dyna_state.SetValue(c.setting);
        device = Build();
        const int n = static_cast<int>(c.setting);
        // Looks at the names passed when the logical device was created, not just at the device's
        // own bookkeeping. The feature check below then makes sure that the feature bit is cleared
        // together with the extension.
        EXPECT_EQ(Has(gpu.device_extensions, "VK_EXT_extended_dynamic_state"), c.eds1) << n;
        EXPECT_EQ(Has(gpu.device_extensions, "VK_EXT_extended_dynamic_state2"), c.eds2) << n;
        EXPECT_EQ(Has(gpu.device_extensions, "VK_EXT_extended_dynamic_state3"), c.eds3) << n;
        EXPECT_EQ(device->Features().extended_dynamic_state.extendedDynamicState, c.eds1) << n;
        EXPECT_EQ(Logged(Level::Info, "Extended Dynamic State disabled by user setting, clearing "
                                      "all EDS features"),
                  c.setting == E::Disabled)
            << n;
    }
}

TEST_F(ScriptedDevice, FeatureChainOrder) {
    // A 1.1 device: promoted records are chained only when reported.
    gpu.api_version = VK_API_VERSION_1_1;
    // Host query reset became core in 1.2 and synchronization2 in 1.3, so a 1.1 device offers them
    // just as extensions. The other two were never promoted, and their records come before the
    // promoted ones in the expected order.
    gpu.extensions.insert(gpu.extensions.end(),
                          {"VK_EXT_host_query_reset", "VK_KHR_synchronization2",
                           "VK_EXT_custom_border_color", "VK_EXT_robustness2"});
    device = Build();
    EXPECT_TRUE(device->IsExtensionEnabled("VK_EXT_host_query_reset"));
    const std::vector<VkStructureType> expected{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_INT64_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_UNIFORM_BUFFER_STANDARD_LAYOUT_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VARIABLE_POINTERS_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_QUERY_RESET_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES,
    };
    EXPECT_EQ(gpu.feature_chain, expected);

    // A 1.3 device chains every promoted record and enables none of them.
    device.reset();
    gpu.api_version = VK_API_VERSION_1_3;
    device = Build();
    EXPECT_FALSE(device->IsExtensionEnabled("VK_EXT_host_query_reset"));
    // The sum is 18. The first seven records (6 + 1) and the two extension records are the first
    // nine of the list above; the remaining nine (4 + 5) are promoted records, now chained without
    // being reported as extensions.
    EXPECT_EQ(gpu.feature_chain.size(), 6u + 1u + 2u + 4u + 5u);
    EXPECT_EQ(gpu.feature_chain.back(), VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES);
}

TEST_F(ScriptedDevice, QualcommSamplerBudget) {
    gpu.driver = VK_DRIVER_ID_QUALCOMM_PROPRIETARY;
    struct Case {
        u32 count;
        std::optional<u64> budget;
    };
    // A quarter of the reported count is held back: 4000 - 1000 = 3000. For 1000 the same rule
    // would give 750, but the budget is 1024, so that value acts as a lower bound, even above the
    // reported count. A count of 0 gives no budget and no log line.
    for (const Case c : {Case{4000, 3000}, Case{1000, 1024}, Case{0, std::nullopt}}) {
        device.reset();
        VkBench::ClearCapturedLines();
        gpu.limits.maxSamplerAllocationCount = c.count;
        device = Build();
        EXPECT_EQ(device->GetSamplerHeapBudget(), c.budget) << c.count;
        // This and the next two checks do not depend on the sampler count; they hold in each round
        // because they follow from the driver alone.
        EXPECT_EQ(device->GetMaxDescriptorSetsPerPool(), 64u);
        EXPECT_TRUE(device->MustEmulateScaledFormats());
        EXPECT_EQ(device->GetLimits().maxVertexInputBindings, 32u);
        const auto lines = VkBench::LinesContaining("Qualcomm driver reports max");
        EXPECT_EQ(lines.size(), c.count == 0 ? 0u : 1u) << c.count;
    }
    EXPECT_FALSE(device->IsExtensionEnabled("VK_KHR_shader_float_controls"));
    device.reset();
    VkBench::ClearCapturedLines();
    // The loop ended with a count of 0, which logs nothing, so a fresh build with 4000 is needed
    // to check the full text: 4000 * 25% = 1000 kept back and 3000 left.
    gpu.limits.maxSamplerAllocationCount = 4000;
    device = Build();
    EXPECT_TRUE(Logged(Level::Warning,
                       "Qualcomm driver reports max 4000 samplers; reserving 1000 (25%) and "
                       "allowing zunt to use 3000 (75%) to avoid heap exhaustion"));
}

TEST_F(ScriptedDevice, AmdFloat16AndMinmax) {
    gpu.extensions.push_back("VK_EXT_sampler_filter_minmax");
    struct Case {
        VkDriverId driver;
        bool float16;
        bool float16_after, minmax_kept, cube_broken;
    };
    // The first two rows both end with float16 off and differ just in what the driver reported.
    // That reported value decides whether minmax is kept and cube images count as broken, so it
    // has to be read before the workaround clears float16; otherwise the first row would come out
    // like the second. RADV keeps float16.
    for (const Case c : {Case{VK_DRIVER_ID_AMD_PROPRIETARY, true, false, true, false},
                         Case{VK_DRIVER_ID_AMD_PROPRIETARY, false, false, false, true},
                         Case{VK_DRIVER_ID_MESA_RADV, true, true, true, false}}) {
        device.reset();
        gpu.driver = c.driver;
        // Copied into a local and captured by value, because the callback is stored in gpu and
        // outlives this round's c.
        const bool float16 = c.float16;
        gpu.patch_features = [float16](VkBaseOutStructure* s) {
            if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES) {
                reinterpret_cast<VkPhysicalDeviceShaderFloat16Int8Features*>(s)->shaderFloat16 =
                    float16;
            }
        };
        device = Build();
        const auto label = std::to_string(c.driver) + (c.float16 ? " f16" : "");
        EXPECT_EQ(device->Features().shader_float16_int8.shaderFloat16 != 0, c.float16_after)
            << label;
        EXPECT_EQ(device->IsExtensionEnabled("VK_EXT_sampler_filter_minmax"), c.minmax_kept)
            << label;
        EXPECT_EQ(device->HasBrokenCubeImageCompatibility(), c.cube_broken) << label;
    }
}

TEST_F(ScriptedDevice, IntelBrokenComputeByDriverVersion) {
    gpu.driver = VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS;
    struct Case {
        u32 patch;
        bool broken;
    };
    // 285 is the last patch number that counts as broken and 286 the first that does not; 200 lies
    // well inside the broken range. The checks after HasBrokenCompute hold for each version tried.
    for (const Case c : {Case{200, true}, Case{285, true}, Case{286, false}}) {
        device.reset();
        gpu.driver_version = VK_MAKE_VERSION(0, 405, c.patch);
        device = Build();
        EXPECT_EQ(device->HasBrokenCompute(), c.broken) << c.patch;
        EXPECT_TRUE(device->CantBlitMSAA());
        EXPECT_FALSE(device->SupportsConditionalBarriers());
        EXPECT_EQ(device->Features().shader_float16_int8.shaderFloat16, VK_FALSE);
    }
}

TEST_F(ScriptedDevice, MoltenVkVertexInputLimits) {
    gpu.driver = VK_DRIVER_ID_MOLTENVK;
    // Both limits start above 16 so that the cap is visible: 31 becomes 16 for attributes and for
    // bindings.
    gpu.limits.maxVertexInputAttributes = 31;
    gpu.limits.maxVertexInputBindings = 31;
    device = Build();
    EXPECT_EQ(device->GetLimits().maxVertexInputAttributes, 16u);
    EXPECT_EQ(device->GetLimits().maxVertexInputBindings, 16u);
    EXPECT_TRUE(Logged(Level::Warning,
                       "MVK driver breaks when using more than 16 vertex attributes/bindings"));
}

TEST_F(ScriptedDevice, QueueFamilies) {
    const VkQueueFamilyProperties graphics{VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}};
    const VkQueueFamilyProperties compute{VK_QUEUE_COMPUTE_BIT, 1, 0, {1, 1, 1}};
    struct Case {
        std::vector<VkQueueFamilyProperties> families;
        std::vector<bool> present;
        u32 graphics, present_index;
        std::vector<u32> created;
    };
    // present[i] belongs to families[i]. In the first row graphics cannot present, so two families
    // are used. In the second one family does both and must be requested just once, since Vulkan
    // forbids repeating a family index at device creation. In the third the second graphics family
    // wins over the first because it can also present, which avoids a separate present queue.
    const std::vector<Case> cases{
        {{graphics, compute}, {false, true}, 0, 1, {0, 1}},
        {{graphics}, {true}, 0, 0, {0}},
        {{graphics, graphics}, {false, true}, 1, 1, {1}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        device.reset();
        gpu.families = cases[i].families;
        gpu.present_support = cases[i].present;
        device = Build(ScriptedGpu::Surface());
        EXPECT_EQ(device->GetGraphicsFamily(), cases[i].graphics) << i;
        EXPECT_EQ(device->GetPresentFamily(), cases[i].present_index) << i;
        EXPECT_EQ(gpu.queue_families, cases[i].created) << i;
    }
}

TEST_F(ScriptedDevice, MissingQueuesThrow) {
    gpu.families = {{VK_QUEUE_COMPUTE_BIT, 1, 0, {1, 1, 1}}};
    try {
        Build();
        // Reached just when Build returns normally; the expected path leaves through the catch
        // block.
        FAIL() << "built without a graphics queue";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_FEATURE_NOT_PRESENT);
    }
    EXPECT_TRUE(Logged(Level::Error, "Device lacks a graphics queue"));

    gpu.families = {{VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}}};
    // The one graphics family cannot present to the surface. Here the surface matters: it is what
    // makes the device look for a present queue.
    gpu.present_support = {false};
    EXPECT_THROW(Build(ScriptedGpu::Surface()), vk::Exception);
    EXPECT_TRUE(Logged(Level::Error, "Device lacks a present queue"));
    // Both failures come before a logical device exists, so there is nothing to destroy and the
    // counter stays at 0.
    EXPECT_EQ(gpu.destroyed_devices, 0);
}

TEST_F(ScriptedDevice, FormatAlternativesAndErrors) {
    // This flag is 0x80, or 128, the usage number in the messages below.
    constexpr VkFormatFeatureFlags kUsage = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    const VkFormatProperties none{0, 0, 0};
    gpu.formats[VK_FORMAT_B10G11R11_UFLOAT_PACK32] = none;
    // The fields are linear, optimal and buffer features, in that order. Just the optimal slot
    // gets the sampled bit, 0x1, so the optimal lookup finds the format partly usable.
    gpu.formats[VK_FORMAT_R8_UNORM] = {0, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0};
    device = Build();
    // Cleared after construction, because the checks below compare whole message lists and lines
    // logged by the constructor would break them.
    VkBench::ClearCapturedLines();

    EXPECT_EQ(device->GetSupportedFormat(VK_FORMAT_B10G11R11_UFLOAT_PACK32, kUsage,
                                         FormatType::Optimal),
              VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_EQ(Messages(Level::Debug),
              Strings{"Emulating format=122 with alternative format=97 with usage=128 and type=1"});

    VkBench::ClearCapturedLines();
    // The request is 0x80 | 0x1 = 129. The format has 0x1, so the message names 0x80 as missing.
    // With no alternative listed, the wanted format itself is returned, so a caller cannot tell
    // from the result alone that it is unsupported.
    EXPECT_EQ(device->GetSupportedFormat(VK_FORMAT_R8_UNORM, kUsage | 1, FormatType::Optimal),
              VK_FORMAT_R8_UNORM);
    EXPECT_EQ(Messages(Level::Error),
              Strings{"Format=9 with usage=129 and type=1 has no defined alternatives and host "
                      "hardware does not support it (have=0x1 missing=0x80)"});

    // Usage 0 is always there; an unknown type has no features.
    EXPECT_TRUE(device->IsFormatSupported(VK_FORMAT_R8_UNORM, 0, FormatType::Linear));
    // 3 is not a known format type. The usage test asks whether the wanted bits are a subset of
    // the available ones, and no bits are a subset of an empty set; the next check asks for bit 1
    // and so fails.
    EXPECT_TRUE(device->IsFormatSupported(VK_FORMAT_R8_UNORM, 0, static_cast<FormatType>(3)));
    EXPECT_FALSE(device->IsFormatSupported(VK_FORMAT_R8G8B8A8_UNORM, 1,
                                           static_cast<FormatType>(3)));
    EXPECT_TRUE(device->IsFormatSupported(VK_FORMAT_R8G8B8A8_UNORM, kUsage, FormatType::Buffer));
}

TEST_F(ScriptedDevice, FormatFallsToTheSecondAlternative) {
    constexpr VkFormatFeatureFlags kUsage = VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    gpu.formats[VK_FORMAT_B10G11R11_UFLOAT_PACK32] = {0, 0, 0};
    // The first alternative for B10G11R11 is taken away too, which forces the search on to the
    // next entry, the SRGB format. Alternatives are tried in order and the first that fits is
    // returned.
    gpu.formats[VK_FORMAT_R16G16B16A16_SFLOAT] = {0, 0, 0};
    gpu.formats[VK_FORMAT_R16G16B16_SFLOAT] = {0, 0, 0};
    device = Build();
    EXPECT_EQ(device->GetSupportedFormat(VK_FORMAT_B10G11R11_UFLOAT_PACK32, kUsage,
                                         FormatType::Optimal),
              VK_FORMAT_A8B8G8R8_SRGB_PACK32);
    // None fits: the wanted format comes back with an Error.
    VkBench::ClearCapturedLines();
    EXPECT_EQ(device->GetSupportedFormat(VK_FORMAT_R16G16B16_SFLOAT, kUsage, FormatType::Optimal),
              VK_FORMAT_R16G16B16_SFLOAT);
    // This text differs from the "no defined alternatives" one: R16G16B16 does have alternatives,
    // but none of them offers storage (usage 2) here.
    EXPECT_EQ(Messages(Level::Error),
              Strings{"Format=90 with usage=2 and type=1 is not supported by the host hardware "
                      "and doesn't support any of the alternatives"});
}

TEST_F(ScriptedDevice, UnknownFormatIsNotSupported) {
    device = Build();
    // A format outside the table: refused, so no image is made with it.
    EXPECT_FALSE(device->IsFormatSupported(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, 0,
                                           FormatType::Optimal));
    // Usage 0 passes for a known format, so the refusal above comes from the failed table lookup,
    // before usage is considered. The count is taken before the next call, which looks up the same
    // format again.
    EXPECT_EQ(VkBench::LinesContaining("Unimplemented format query=1000156003").size(), 1u);
    // With no alternative, the wanted format comes back after the Error.
    EXPECT_EQ(device->GetSupportedFormat(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, 0,
                                         FormatType::Optimal),
              VK_FORMAT_G8_B8R8_2PLANE_420_UNORM);
}

TEST_F(ScriptedDevice, MemoryFigure) {
    struct Case {
        const char* name;
        VkPhysicalDeviceType type;
        std::vector<VkMemoryHeap> heaps;
        bool budget;
        std::vector<VkDeviceSize> heap_budget, heap_usage;
        u64 expected;
    };
    constexpr VkMemoryHeapFlags local = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
    // Discrete: an eighth, at most 1 GiB, is kept back and the rest is capped at 7 GiB, so 8 gives
    // 7, and 16 gives 15 and then 7. Integrated: the budgets add up to 12 GiB; less 1 in use and 8
    // reserved for the host, 3 remain. In the short row 6 - 1 - 8 is below zero, so the 2 GiB
    // local heap is the result.
    const std::vector<Case> cases{
        {"discrete 8", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {{8 * GiB, local}}, false, {}, {},
         7 * GiB},
        {"discrete 16", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {{16 * GiB, local}}, false, {}, {},
         7 * GiB},
        {"integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU,
         {{2 * GiB, local}, {10 * GiB, 0}}, true, {2 * GiB, 10 * GiB}, {1 * GiB, 0}, 3 * GiB},
        // More in use than the budget minus the host reserve: nothing is
        // available, and the local heap decides instead of a wrapped value.
        {"integrated short", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU,
         {{2 * GiB, local}, {4 * GiB, 0}}, true, {2 * GiB, 4 * GiB}, {1 * GiB, 0}, 2 * GiB},
    };
    for (const Case& c : cases) {
        device.reset();
        gpu.type = c.type;
        gpu.heaps = c.heaps;
        gpu.heap_budget = c.heap_budget;
        gpu.heap_usage = c.heap_usage;
        // The extension list carries over between rounds. The budget extension is removed first,
        // so that it is neither kept for a row without a budget nor listed twice.
        gpu.extensions.erase(
            std::remove(gpu.extensions.begin(), gpu.extensions.end(), "VK_EXT_memory_budget"),
            gpu.extensions.end());
        if (c.budget) {
            gpu.extensions.push_back("VK_EXT_memory_budget");
        }
        device = Build();
        EXPECT_EQ(device->GetDeviceLocalMemory(), c.expected) << c.name;
        // On the integrated rows the heap without the device-local flag is tracked too, hence 2.
        EXPECT_EQ(device->GetTrackedHeaps().size(), c.heaps.size() == 1 ? 1u : 2u) << c.name;
    }
    // Uses the device left by the last row, whose usage is 1 GiB + 0. A row added at the end would
    // change this figure.
    EXPECT_EQ(device->GetDeviceMemoryUsage(), 1 * GiB);
}

TEST_F(ScriptedDevice, ClockBoosting) {
    struct Case {
        VkDriverId driver;
        u32 vendor, device_id;
        bool boost;
    };
    // The first two rows share driver and vendor and differ just in the device id, so that id
    // alone switches boosting off.
    for (const Case c : {Case{VK_DRIVER_ID_MESA_RADV, 0x1002, 0x1435, false},
                         Case{VK_DRIVER_ID_MESA_RADV, 0x1002, 0x73bf, true},
                         Case{VK_DRIVER_ID_MESA_LLVMPIPE, 0x10005, 0, false},
                         Case{VK_DRIVER_ID_MESA_TURNIP, 0x5143, 0, true}}) {
        device.reset();
        gpu.driver = c.driver;
        gpu.vendor_id = c.vendor;
        gpu.device_id = c.device_id;
        device = Build();
        EXPECT_EQ(device->ShouldBoostClocks(), c.boost) << c.driver << " " << c.device_id;
        // Of the drivers tried here, Turnip alone is denied timeline semaphores, whatever its
        // features say.
        EXPECT_EQ(device->HasTimelineSemaphore(), c.driver != VK_DRIVER_ID_MESA_TURNIP);
    }
}

} // namespace

namespace {

TEST_F(ScriptedDevice, NvidiaGenerationAndBlitReport) {
    gpu.driver = VK_DRIVER_ID_NVIDIA_PROPRIETARY;
    // Both depth/stencil formats lose their features, so neither can be blitted by the hardware;
    // this is one half of the condition for the warning checked below.
    gpu.formats[VK_FORMAT_D24_UNORM_S8_UINT] = {0, 0, 0};
    gpu.formats[VK_FORMAT_D32_SFLOAT_S8_UINT] = {0, 0, 0};
    // Shading rate without multi-viewport primitives: Turing, whose float16
    // is left on.
    gpu.extensions.push_back("VK_KHR_fragment_shading_rate");
    device = Build();
    EXPECT_EQ(device->GetNvidiaGeneration(), NvidiaGeneration::Turing);
    EXPECT_EQ(device->Features().shader_float16_int8.shaderFloat16, VK_TRUE);
    EXPECT_TRUE(Logged(Level::Info, "  D24S8 hardware blit support: false"));
    EXPECT_TRUE(Logged(Level::Warning,
                       "NVIDIA: Neither shader export nor hardware blits available for "
                       "depth/stencil. Performance may be degraded."));
    EXPECT_FALSE(device->IsBlitDepth24Stencil8Supported());
    EXPECT_FALSE(device->SupportsD24DepthBuffer());
}

TEST_F(ScriptedDevice, DriverTextSplitsQualcommExtensions) {
    VkBench::ScopedDataHome data_home;
    // Set before Build, because the GPU logger is started and given the driver text during
    // construction.
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Standard);
    Settings::values.gpu_log_driver_debug.SetValue(true);
    gpu.extensions.push_back("VK_QCOM_filter_cubic_weights");
    device = Build();
    const std::string text =
        GPU::Logging::GPULogger::GetInstance().GetCurrentSnapshot().driver_debug_info;
    // The case leaves gpu.driver alone, so the split goes by the extension's name and not by the
    // driver in use. The match also fixes the order: the Qualcomm section first, then the standard
    // one.
    EXPECT_NE(text.find("\nQualcomm Proprietary Extensions:\n  - VK_QCOM_filter_cubic_weights\n"
                        "\nStandard Extensions:\n  - VK_EXT_vertex_attribute_divisor\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Vendor ID: 0x1234\nDevice ID: 0x5678\n"), std::string::npos) << text;
    // data_home is a local and would be destroyed before the fixture's device, so the device is
    // released here by hand. Its destruction also shuts the logger down, as the next line checks.
    device.reset();
    EXPECT_FALSE(GPU::Logging::GPULogger::GetInstance().IsInitialized());
    // ResetSettings does not touch the log level, so the case turns it off itself to keep later
    // tests from starting the logger.
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
}

} // namespace
