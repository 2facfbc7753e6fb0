// The renderer's device choice and its report lines, against what
// vulkaninfo says of the same device.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "common/settings.h"
#include "log_capture.h"
#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_device_factory.h"
#include "video_core/renderer_vulkan/vk_device_report.h"
#include "video_core/vulkan_common/vulkan_instance.h"

namespace device_report_test {

using namespace Vulkan;

// Returns what the command wrote to standard output. A command that cannot be started gives an
// empty string, not an error, and the exit status is ignored.
std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Lines longer than the buffer arrive in pieces, which the appending joins again.
        std::array<char, 512> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        pclose(pipe);
    }
    return output;
}

// "key = value" lines of the first device in vulkaninfo's summary.
std::map<std::string, std::string> SummaryFields() {
    std::map<std::string, std::string> fields;
    std::istringstream lines(RunCommand("vulkaninfo --summary 2>/dev/null"));
    std::string line;
    bool in_devices = false;
    while (std::getline(lines, line)) {
        if (line.rfind("GPU0:", 0) == 0) in_devices = true;
        if (line.rfind("GPU1:", 0) == 0) break;
        const auto equals = line.find(" = ");
        if (!in_devices || equals == std::string::npos) continue;
        const auto key_begin = line.find_first_not_of(" \t");
        // The key ends at its first blank, which drops the padding before the equals sign.
        std::string key = line.substr(key_begin, line.find_first_of(" \t", key_begin) - key_begin);
        fields.emplace(key, line.substr(equals + 3));
    }
    return fields;
}

// Sum of the DEVICE_LOCAL heap sizes vulkaninfo lists.
u64 DeviceLocalBytes() {
    std::istringstream lines(RunCommand("vulkaninfo 2>/dev/null"));
    std::string line;
    u64 total = 0;
    // A heap's size is listed before its flags, so it is held here until a DEVICE_LOCAL line
    // claims it; otherwise the next heap's size overwrites it.
    u64 pending = 0;
    while (std::getline(lines, line)) {
        if (const auto size = line.find("size   = "); size != std::string::npos && line.find("(0x") != std::string::npos) {
            pending = std::stoull(line.substr(size + 9));
        } else if (line.find("MEMORY_HEAP_DEVICE_LOCAL_BIT") != std::string::npos) {
            total += pending;
            pending = 0;
        } else if (line.find("memoryTypes") != std::string::npos) {
            break;
        }
    }
    return total;
}

class DeviceReport : public VkBench::RendererTest {
protected:
    // Settings are global, so the device index must go back to 0 or later tests would start with
    // the one set here.
    void TearDown() override {
        Settings::values.vulkan_device.SetValue(0);
        RendererTest::TearDown();
    }
};

TEST_F(DeviceReport, IndexPastTheDeviceListIsRefused) {
    MakeDevice();
    // Indices start at 0, so the count itself is the first invalid index and count - 1, tried
    // below, the last valid one.
    const u32 count = static_cast<u32>(instance.EnumeratePhysicalDevices().size());
    Settings::values.vulkan_device.SetValue(count);
    try {
        (void)CreateDevice(instance, dld, nullptr);
        FAIL() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_INITIALIZATION_FAILED);
    }
    EXPECT_EQ(VkBench::LinesContaining(fmt::format("Invalid device index {}!", count)).size(), 1u);
    VkBench::ClearCapturedLines();
    Settings::values.vulkan_device.SetValue(count - 1);
    EXPECT_NO_THROW((void)CreateDevice(instance, dld, nullptr));
}

TEST_F(DeviceReport, LinesMatchVulkaninfo) {
    const auto fields = SummaryFields();
    // Without vulkaninfo the command's output is empty, so no fields are found and there is
    // nothing to compare with.
    if (fields.empty()) GTEST_SKIP() << "vulkaninfo is not installed";
    MakeDevice();
    const auto lines = DeviceReportLines(*device);
    EXPECT_EQ(lines[0], "Driver: " + fields.at("driverName") + " " + fields.at("driverVersion"));
    EXPECT_EQ(lines[1], "Device: " + fields.at("deviceName"));
    EXPECT_EQ(lines[2], "Vulkan: " + fields.at("apiVersion"));
    // 1ULL << 30 is one GiB: 8589934592 bytes print as 8.00.
    EXPECT_EQ(lines[3], fmt::format("Available VRAM: {:.2f} GiB", static_cast<double>(DeviceLocalBytes()) / (1ULL << 30)));
    // Keeps a failed parse from passing as a match, since a sum of 0 would agree with a report of
    // 0.00.
    EXPECT_NE(DeviceLocalBytes(), 0u);
}

} // namespace device_report_test
