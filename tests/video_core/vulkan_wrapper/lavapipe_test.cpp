// The wrapper on Mesa's CPU driver, with the validation layers as the
// oracle, and through the interposer over the real loader.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bench_loader.h"
#include "interposer.h"
#include "lavapipe_checks.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace {

using namespace Vulkan;

// Exercises the wrapper on Mesa's CPU driver: one test compares the version it finds with the one
// vulkaninfo prints, one creates a device and a few objects under validation, and one places the
// interposer between wrapper and driver. RunCommand gives the first test the tool's text, or an
// empty string when popen fails. The second judges by captured log lines, so it clears them first
// and checks them once its objects are gone. The third installs a global provider before it opens
// the bench loader and takes it away at the end.
std::string RunCommand(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{popen(command.c_str(), "r"), &pclose};
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof(buffer), pipe.get())) {
        output += buffer;
    }
    return output;
}

TEST(Lavapipe, AvailableVersionMatchesVulkaninfo) {
    SKIP_WITHOUT_LAVAPIPE();
    const std::string summary = RunCommand("vulkaninfo --summary 2>/dev/null");
    const auto at = summary.find("Vulkan Instance Version: ");
    // When the tool is absent or prints another format, the test must stop here, because the next
    // step would offset the text pointer by npos.
    ASSERT_NE(at, std::string::npos) << summary;
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(summary.c_str() + at, "Vulkan Instance Version: %u.%u.%u", &major,
                          &minor, &patch),
              3);
    const auto library = OpenLibrary();
    vk::InstanceDispatch dld;
    // This one symbol is enough: the version query is looked up through it and needs no instance.
    ASSERT_TRUE(library->GetSymbol("vkGetInstanceProcAddr", &dld.vkGetInstanceProcAddr));
    const u32 version = vk::AvailableVersion(dld);
    EXPECT_EQ(VK_API_VERSION_MAJOR(version), major);
    EXPECT_EQ(VK_API_VERSION_MINOR(version), minor);
    EXPECT_EQ(VK_API_VERSION_PATCH(version), patch);
}

TEST(Lavapipe, InstanceDeviceAndQueueWithoutValidationMessages) {
    SKIP_WITHOUT_LAVAPIPE();
    VkBench::ClearCapturedLines();
    const auto library = OpenLibrary();
    {
        // The inner scope destroys the device before the final check, so messages raised during
        // teardown count as well.
        VkBench::LavapipeDevice lvp(*library, VK_API_VERSION_1_1, true);
        EXPECT_TRUE(lvp.messenger);
        EXPECT_NE(*lvp.queue, nullptr);
        const VkPhysicalDeviceProperties properties = lvp.physical.GetProperties();
        EXPECT_NE(std::string(properties.deviceName).find("llvmpipe"), std::string::npos);
        VkPhysicalDeviceDriverProperties driver{};
        driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
        VkPhysicalDeviceProperties2 properties2{};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        // Chaining the driver record through pNext makes the single GetProperties2 call fill it
        // along with the base properties.
        properties2.pNext = &driver;
        lvp.physical.GetProperties2(properties2);
        EXPECT_EQ(vk::GetDriverName(driver), "llvmpipe");
        EXPECT_FALSE(lvp.physical.GetQueueFamilyProperties().empty());
        EXPECT_FALSE(lvp.physical.EnumerateDeviceExtensionProperties().empty());
        EXPECT_GT(lvp.physical.GetMemoryProperties().memoryProperties.memoryTypeCount, 0u);
        EXPECT_NE(lvp.physical.GetFormatProperties3(VK_FORMAT_R8G8B8A8_UNORM).optimalTilingFeatures,
                  0u);
        // A few device objects made and destroyed through the table.
        const vk::Semaphore semaphore = lvp.device.CreateSemaphore();
        const vk::Event event = lvp.device.CreateEvent();
        const vk::Fence fence = lvp.device.CreateFence(
            {.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .pNext = nullptr, .flags = 0});
        EXPECT_TRUE(semaphore && event && fence);
        EXPECT_EQ(lvp.device_dld.vkWaitForFences != nullptr, true);
        EXPECT_NE(lvp.device_dld.vkQueueSubmit2, nullptr);
    }
    // The validation layers found nothing to report at warning or above.
    VkBench::ExpectNoWarnings();
}

// Through the interposer: another driver id, and counted allocations and
// commands.
TEST(Lavapipe, InterposerReportsDriverAndCountsCalls) {
    SKIP_WITHOUT_LAVAPIPE();
    // Declared before the device, so it is destroyed after it and still exists while the device is
    // torn down.
    VkBench::Interposer interposer;
    interposer.ReportDriver(VK_DRIVER_ID_MESA_TURNIP, "turnip");
    // Set before the device is made, so that the lookups that fill its tables can go through the
    // interposer.
    zunt_vk_bench_set_provider(&VkBench::Interposer::GetInstanceProcAddr);
    const Common::DynamicLibrary library(VkBench::BenchLoaderPath());
    ASSERT_TRUE(library.IsOpen());
    VkBench::LavapipeDevice lvp(library, VK_API_VERSION_1_1, false);

    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties2 properties2{};
    properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties2.pNext = &driver;
    lvp.physical.GetProperties2(properties2);
    EXPECT_EQ(driver.driverID, VK_DRIVER_ID_MESA_TURNIP);
    // The capital T shows that the name was chosen by driver id and is not the "turnip" text
    // handed to ReportDriver.
    EXPECT_EQ(vk::GetDriverName(driver), "Turnip");

    const auto memory_types = lvp.physical.GetMemoryProperties().memoryProperties;
    ASSERT_GT(memory_types.memoryTypeCount, 0u);
    const VkMemoryAllocateInfo allocate{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
        .pNext = nullptr,
        .allocationSize = 4096,
        .memoryTypeIndex = 0,
    };
    {
        // The throwing and the Try form both end in vkAllocateMemory, which gives the count of 2
        // below; frees go by another name and do not add to it.
        const vk::DeviceMemory a = lvp.device.AllocateMemory(allocate);
        const vk::DeviceMemory b = lvp.device.TryAllocateMemory(allocate);
        EXPECT_TRUE(a && b);
    }
    EXPECT_EQ(interposer.Count("vkAllocateMemory"), 2u);

    const VkCommandBuffer cmdbuf = lvp.BeginCommands();
    for (int i = 0; i < 3; ++i) {
        lvp.device_dld.vkCmdPipelineBarrier(cmdbuf, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                            VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                                            nullptr, 0, nullptr);
    }
    lvp.device_dld.vkCmdSetLineWidth(cmdbuf, 1.0f);
    ASSERT_EQ(lvp.device_dld.vkEndCommandBuffer(cmdbuf), VK_SUCCESS);
    EXPECT_EQ(interposer.Count("vkCmdPipelineBarrier"), 3u);
    // Three barriers and one line width make 4; vkEndCommandBuffer lacks the vkCmd prefix. Nothing
    // is submitted, so the counts come from recording alone.
    EXPECT_EQ(interposer.CountWithPrefix("vkCmd"), 4u);
    zunt_vk_bench_set_provider(nullptr);
}

} // namespace
