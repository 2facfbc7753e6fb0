// The device on lavapipe: the probe's verdict and its "doesn't support"
// lines against what vulkaninfo reports of the same driver, the logical
// device under the validation layer, the device queries and the driver
// text in the GPU log.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "data_home.h"
#include "interposer.h"
#include "lavapipe_checks.h"
#include "log_capture.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace {

using namespace Vulkan;
using Common::Log::Level;
using Strings = std::vector<std::string>;

// The extensions and features the probe recommends, as it names them.
const Strings kRecommendedExtensions{
    "VK_EXT_conditional_rendering",  "VK_EXT_conservative_rasterization",
    "VK_EXT_depth_bias_control",     "VK_EXT_depth_range_unrestricted",
    "VK_EXT_extended_dynamic_state", "VK_EXT_extended_dynamic_state2",
    "VK_EXT_extended_dynamic_state3", "VK_EXT_external_memory_host",
    "VK_EXT_4444_formats",           "VK_EXT_line_rasterization",
    "VK_EXT_robustness2",            "VK_EXT_vertex_input_dynamic_state",
    "VK_NV_geometry_shader_passthrough", "VK_NV_viewport_array2",
    "VK_NV_viewport_swizzle",
};
const Strings kRecommendedFeatures{
    "storageBuffer16BitAccess", "storageBuffer8BitAccess", "customBorderColors",
    "depthBiasControl", "leastRepresentableValueForceUnormRepresentation", "depthBiasExact",
    "extendedDynamicState", "formatA4B4G4R4", "robustImageAccess", "indexTypeUint8",
    "primitiveTopologyListRestart", "provokingVertexLast", "nullDescriptor", "shaderFloat16",
    "shaderInt8", "synchronization2", "timelineSemaphore", "transformFeedback",
    "uniformBufferStandardLayout", "vertexInputDynamicState",
};

// vulkaninfo's text report of lavapipe (the environment already points
// the loader at lavapipe alone).
std::string VulkanInfo() {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{popen("vulkaninfo 2>/dev/null", "r"), pclose};
    std::string text;
    if (!pipe) {
        return text;
    }
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        text.append(buffer.data(), n);
    }
    return text;
}

// What the report says about extensions, features and the memory heap.
struct Report {
    std::set<std::string> extensions;
    std::set<std::string> true_features;
    std::set<std::string> false_features;
    std::vector<u64> heap_sizes;
    bool cpu = false;
    bool astc_ldr = false;
};

// Trims spaces and tabs at both ends.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

// Reads lines "VK_x : extension revision n", "name = true|false" and a
// heap's "size = n (...)".
Report Parse(const std::string& text) {
    Report report;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (const auto at = line.find(": extension revision"); at != std::string::npos) {
            const std::string name = Trim(line.substr(0, at));
            if (name.starts_with("VK_")) {
                report.extensions.insert(name);
            }
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        if (value == "true") {
            report.true_features.insert(key);
        } else if (value == "false") {
            report.false_features.insert(key);
        } else if (key == "size") {
            report.heap_sizes.push_back(std::stoull(value));
        } else if (key == "deviceType" && value == "PHYSICAL_DEVICE_TYPE_CPU") {
            report.cpu = true;
        }
    }
    report.astc_ldr = report.true_features.contains("textureCompressionASTC_LDR");
    return report;
}

// Names in lines "<prefix><name>" at Info, in order.
Strings InfoNames(const std::string& prefix) {
    Strings names;
    for (const auto& line : VkBench::CapturedLines()) {
        if (line.level == Level::Info && line.message.starts_with(prefix)) {
            names.push_back(line.message.substr(prefix.size()));
        }
    }
    return names;
}

class LavapipeDevice : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_LAVAPIPE();
        library = OpenLibrary();
        Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Standard);
        Settings::values.gpu_log_driver_debug.SetValue(true);
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_1,
                                  Core::Frontend::WindowSystemType::Headless, true);
        const auto physicals = instance.EnumeratePhysicalDevices();
        ASSERT_FALSE(physicals.empty());
        physical = vk::PhysicalDevice(physicals.front(), dld);
        // Validation messages reach the common log, so an invalid use
        // shows as an Error line.
        messenger = CreateDebugUtilsCallback(instance);
        VkBench::ClearCapturedLines();
    }
    void TearDown() override {
        Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
    }

    VkBench::ScopedDataHome data_home;
    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    vk::PhysicalDevice physical;
    vk::DebugUtilsMessenger messenger;
};

TEST_F(LavapipeDevice, ProbeMatchesVulkanInfo) {
    const Report report = Parse(VulkanInfo());
    ASSERT_FALSE(report.extensions.empty()) << "vulkaninfo gave no report";

    Device device(*instance, physical, nullptr, dld);
    EXPECT_TRUE(VkBench::LinesContaining("Unsuitable driver").empty());
    for (const auto& line : VkBench::CapturedLines()) {
        EXPECT_LT(line.level, Level::Error) << line.message;
    }

    // An extension is missing when lavapipe does not report it; the EXT
    // robustness name counts as missing when the KHR one is taken instead,
    // and host-memory import is never enabled on any device.
    Strings missing_extensions;
    for (const std::string& name : kRecommendedExtensions) {
        const bool khr_robustness = name == "VK_EXT_robustness2" &&
                                    report.extensions.contains("VK_KHR_robustness2");
        const bool never_enabled = name == "VK_EXT_external_memory_host";
        if (!report.extensions.contains(name) || khr_robustness || never_enabled) {
            missing_extensions.push_back(name);
        }
    }
    EXPECT_EQ(InfoNames("Device doesn't support extension "), missing_extensions);

    // A feature is missing when no structure of the report has it true.
    Strings missing_features;
    for (const std::string& name : kRecommendedFeatures) {
        if (!report.true_features.contains(name)) {
            missing_features.push_back(name);
        }
    }
    EXPECT_EQ(InfoNames("Device doesn't support feature "), missing_features);

    EXPECT_TRUE(VkBench::LinesContaining("Graphics pipeline libraries: unavailable or disabled")
                    .size() == 1);
    EXPECT_EQ(device.IsNotAGpu(), report.cpu);
    EXPECT_EQ(device.HasTimelineSemaphore(), report.true_features.contains("timelineSemaphore"));
    // lavapipe's driver id is none of the validated ones.
    EXPECT_FALSE(device.ShouldBoostClocks());
    // Without the ASTC feature no ASTC format counts as usable.
    if (!report.astc_ldr) {
        EXPECT_FALSE(device.IsOptimalAstcSupported());
    }

    // A device-local heap of a GPU that is not integrated: an eighth (at
    // most 1 GiB) is kept back, and the rest capped at 6 GiB + 1 GiB.
    ASSERT_EQ(report.heap_sizes.size(), 1u);
    constexpr u64 GiB = u64{1} << 30;
    const u64 heap = report.heap_sizes.front();
    const u64 expected = std::min(heap - std::min(heap / 8, GiB), 7 * GiB);
    EXPECT_EQ(device.GetDeviceLocalMemory(), expected);

    EXPECT_TRUE(device.GetLogical());
    EXPECT_TRUE(*device.GetGraphicsQueue());
    EXPECT_EQ(device.GetDriverName(), vk::GetDriverName(device.Properties().driver));
}

TEST_F(LavapipeDevice, DestroysCleanlyUnderValidation) {
    {
        Device device(*instance, physical, nullptr, dld);
        // A child made and released before the device goes.
        const vk::Semaphore semaphore = device.GetLogical().CreateSemaphore();
        EXPECT_TRUE(semaphore);
    }
    for (const auto& line : VkBench::CapturedLines()) {
        EXPECT_LT(line.level, Level::Error) << line.message;
    }
}

TEST_F(LavapipeDevice, DriverTextInTheGpuLog) {
    {
        Device device(*instance, physical, nullptr, dld);
        const auto& logger = GPU::Logging::GPULogger::GetInstance();
        ASSERT_TRUE(logger.IsInitialized());
        const std::string text = logger.GetCurrentSnapshot().driver_debug_info;
        const auto& props = device.Properties();
        EXPECT_NE(text.find(std::string("Device: ") + props.properties.deviceName + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("Driver Name: ") + props.driver.driverName + "\n"),
                  std::string::npos);
        EXPECT_NE(text.find("\nStandard Extensions:\n  - VK_"), std::string::npos);
        EXPECT_EQ(text.find("Qualcomm Proprietary Extensions"), std::string::npos);
        EXPECT_NE(text.find(fmt::format("\nTotal Extensions Loaded: {}\n",
                                        device.GetEnabledExtensions().size())),
                  std::string::npos);
    }
    EXPECT_FALSE(GPU::Logging::GPULogger::GetInstance().IsInitialized());
}

} // namespace
