// Filling the dispatch tables through the scripted fake driver.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "log_capture.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace {

using namespace Vulkan;
using VkBench::FakeDriver;

// Checks how the dispatch tables are filled, using a fake driver that logs lookups in order,
// marked "i:" for instance and "d:" for device ones. A test starts with a table holding just
// vkGetInstanceProcAddr; Load without an instance adds the first entries, Load with one adds the
// instance entries, and Device::Create adds the device entries to the same table. Remove, Provide
// and the scripted results must therefore be set before the step they are meant to affect.
// Captured log lines are cleared in SetUp because some tests count them.
class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        VkBench::ClearCapturedLines();
        dld.vkGetInstanceProcAddr = &FakeDriver::GetInstanceProcAddr;
    }

    FakeDriver fake;
    vk::DeviceDispatch dld;
};

// Named entry points the fake can serve, distinguishable by address.
VKAPI_ATTR void VKAPI_CALL CoreFunction() {}
VKAPI_ATTR void VKAPI_CALL KhrFunction() {}
VKAPI_ATTR void VKAPI_CALL KhrFunction2() {}

TEST_F(Loading, PreInstanceStopsAtFirstMissingName) {
    fake.Remove("vkCreateInstance");
    EXPECT_FALSE(vk::Load(dld));
    // Comparing the whole log, not just its end, proves that no other name was asked for after the
    // first one failed.
    EXPECT_EQ(fake.lookups, std::vector<std::string>{"i:vkCreateInstance"});
    EXPECT_EQ(dld.vkEnumerateInstanceExtensionProperties, nullptr);
}

TEST_F(Loading, PreInstanceLoadsAllThree) {
    EXPECT_TRUE(vk::Load(dld));
    EXPECT_NE(dld.vkCreateInstance, nullptr);
    EXPECT_NE(dld.vkEnumerateInstanceExtensionProperties, nullptr);
    EXPECT_NE(dld.vkEnumerateInstanceLayerProperties, nullptr);
}

TEST_F(Loading, InstanceLoadSucceedsWithoutOptionalEntries) {
    // An arbitrary non-null handle is enough, as it is only passed on to the fake.
    const VkInstance instance = reinterpret_cast<VkInstance>(std::uintptr_t{0x1000});
    ASSERT_TRUE(vk::Load(instance, dld));
    // A missing optional entry leaves its field null while Load still returns true, so code using
    // these fields has to test them first.
    EXPECT_EQ(dld.vkCreateDebugUtilsMessengerEXT, nullptr);
    EXPECT_EQ(dld.vkGetPhysicalDeviceToolProperties, nullptr);
    EXPECT_NE(dld.vkGetPhysicalDeviceQueueFamilyProperties, nullptr);
}

TEST_F(Loading, InstanceAsksOptionalThenRequiredInOrder) {
    const VkInstance instance = reinterpret_cast<VkInstance>(std::uintptr_t{0x1000});
    ASSERT_TRUE(vk::Load(instance, dld));
    std::vector<std::string> expected;
// Turns each name of the wrapper's own lists into its log form, so vkCreateDevice becomes
// "i:vkCreateDevice". The lists cannot drift from this expectation, but the fixed total of 25 has
// to be updated when an entry is added or removed.
#define ZUNT_TEST_NAME(name) expected.push_back("i:" #name);
    ZUNT_VK_INSTANCE_OPTIONAL_FUNCTIONS(ZUNT_TEST_NAME)
    ZUNT_VK_INSTANCE_REQUIRED_FUNCTIONS(ZUNT_TEST_NAME)
#undef ZUNT_TEST_NAME
    ASSERT_EQ(expected.size(), 25u);
    EXPECT_EQ(fake.lookups, expected);
}

TEST_F(Loading, InstanceLoadFailsOnLastRequiredAfterFillingTheRest) {
    // The last required name is taken away, so everything before it is already stored when Load
    // returns false. A failed load leaves a partly filled table and does not clear it.
    fake.Remove("vkGetPhysicalDeviceQueueFamilyProperties");
    const VkInstance instance = reinterpret_cast<VkInstance>(std::uintptr_t{0x1000});
    EXPECT_FALSE(vk::Load(instance, dld));
    EXPECT_NE(dld.vkCreateDevice, nullptr);
    EXPECT_NE(dld.vkGetPhysicalDeviceProperties, nullptr);
    EXPECT_NE(dld.vkGetDeviceProcAddr, nullptr);
    EXPECT_EQ(fake.lookups.back(), "i:vkGetPhysicalDeviceQueueFamilyProperties");
}

TEST_F(Loading, InstanceLoadFailsOnFirstMissingRequired) {
    fake.Remove("vkCreateDevice");
    const VkInstance instance = reinterpret_cast<VkInstance>(std::uintptr_t{0x1000});
    EXPECT_FALSE(vk::Load(instance, dld));
    EXPECT_EQ(fake.lookups.back(), "i:vkCreateDevice");
    // Loading stopped at the gap, so this field was never reached.
    EXPECT_EQ(dld.vkDestroyDevice, nullptr);
}

// The instance entries come first because Device::Create needs vkCreateDevice and
// vkGetDeviceProcAddr from the table. The device entries are written into the caller's dld, which
// is where the tests look for them.
vk::Device CreateFakeDevice(vk::DeviceDispatch& dld) {
    const VkInstance instance = reinterpret_cast<VkInstance>(std::uintptr_t{0x1000});
    EXPECT_TRUE(vk::Load(instance, dld));
    return vk::Device::Create(VkBench::FakePhysicalDeviceHandle(1), {}, {}, nullptr, dld);
}

TEST_F(Loading, DeviceAsksForEveryFieldInTableOrder) {
    const vk::Device device = CreateFakeDevice(dld);
    std::vector<std::string> device_lookups;
    // The log also holds the instance lookups made by CreateFakeDevice; filtering keeps the device
    // ones in their order.
    std::ranges::copy_if(fake.lookups, std::back_inserter(device_lookups),
                         [](const std::string& s) { return s.starts_with("d:"); });
    std::vector<std::string> expected;
#define ZUNT_TEST_NAME(name) expected.push_back("d:" #name);
    ZUNT_VK_DEVICE_FUNCTIONS(ZUNT_TEST_NAME)
#undef ZUNT_TEST_NAME
    ASSERT_EQ(expected.size(), 158u);
    // The table's names first, then the extension forms of the missing
    // core entry points.
    ASSERT_GE(device_lookups.size(), expected.size());
    // std::equal reads as many lookups as there are expected names, so the size check above has to
    // come first. Lookups 0 to 157 are the table, and the seven from index 158 on are fallbacks,
    // asked for because the fake serves none of those core names.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device_lookups.begin()));
    EXPECT_EQ(std::vector<std::string>(device_lookups.begin() + 158, device_lookups.end()),
              (std::vector<std::string>{
                  "d:vkGetSemaphoreCounterValueKHR", "d:vkWaitSemaphoresKHR",
                  "d:vkResetQueryPoolEXT", "d:vkCmdDrawIndirectCountKHR",
                  "d:vkCmdDrawIndexedIndirectCountKHR", "d:vkCmdPipelineBarrier2KHR",
                  "d:vkQueueSubmit2KHR"}));
}

TEST_F(Loading, DeviceFallbacksTakeExtensionForms) {
    const auto core = &CoreFunction;
    const auto khr = &KhrFunction;
    const auto khr2 = &KhrFunction2;
    // Neighbouring functions get different addresses, so a fallback stored in the wrong field of a
    // pair would show.
    fake.Provide("vkCmdDrawIndirectCountKHR", khr);
    fake.Provide("vkCmdDrawIndexedIndirectCountKHR", khr2);
    // The core wait is present, but the counter only as KHR: both fields
    // take the KHR forms together.
    fake.Provide("vkWaitSemaphores", core);
    fake.Provide("vkGetSemaphoreCounterValueKHR", khr);
    fake.Provide("vkWaitSemaphoresKHR", khr2);
    fake.Provide("vkResetQueryPoolEXT", khr);
    fake.Provide("vkCmdPipelineBarrier2KHR", khr);
    fake.Provide("vkQueueSubmit2KHR", khr2);
    const vk::Device device = CreateFakeDevice(dld);
    // The fields have different function pointer types; casting them to one type lets their
    // addresses be compared, and nothing is called through the result.
    const auto as_void = [](auto field) { return reinterpret_cast<void (*)()>(field); };
    EXPECT_EQ(as_void(dld.vkCmdDrawIndirectCount), khr);
    EXPECT_EQ(as_void(dld.vkCmdDrawIndexedIndirectCount), khr2);
    EXPECT_EQ(as_void(dld.vkGetSemaphoreCounterValue), khr);
    EXPECT_EQ(as_void(dld.vkWaitSemaphores), khr2);
    EXPECT_EQ(as_void(dld.vkResetQueryPool), khr);
    EXPECT_EQ(as_void(dld.vkCmdPipelineBarrier2), khr);
    EXPECT_EQ(as_void(dld.vkQueueSubmit2), khr2);
}

TEST_F(Loading, CoreEntryPointsWinOverExtensionForms) {
    fake.Provide("vkCmdDrawIndirectCount", &CoreFunction);
    fake.Provide("vkCmdDrawIndirectCountKHR", &KhrFunction);
    const vk::Device device = CreateFakeDevice(dld);
    // Both forms are on offer here, so this address shows that the KHR one did not replace the
    // core one.
    EXPECT_EQ(reinterpret_cast<void (*)()>(dld.vkCmdDrawIndirectCount), &CoreFunction);
    // The indexed form is not looked up again once the core one exists.
    EXPECT_EQ(dld.vkCmdDrawIndexedIndirectCount, nullptr);
}

TEST_F(Loading, AvailableVersionWithoutQueryIsOneZeroSilently) {
    // Vulkan 1.0 loaders do not have this entry point, so its absence is a normal answer and not
    // worth a log line.
    fake.Remove("vkEnumerateInstanceVersion");
    EXPECT_EQ(vk::AvailableVersion(dld), VK_MAKE_VERSION(1, 0, 0));
    EXPECT_TRUE(VkBench::CapturedLines().empty());
}

TEST_F(Loading, AvailableVersionOnFailureIsOneOneWithOneError) {
    // Here the entry exists but fails. Since it came with Vulkan 1.1, the loader is at least that
    // new, hence 1.1 and not 1.0 as the fallback.
    fake.instance_version_result = VK_ERROR_OUT_OF_HOST_MEMORY;
    EXPECT_EQ(vk::AvailableVersion(dld), VK_MAKE_VERSION(1, 1, 0));
    const auto lines = VkBench::CapturedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Common::Log::Level::Error);
    EXPECT_EQ(lines[0].message,
              "vkEnumerateInstanceVersion returned VK_ERROR_OUT_OF_HOST_MEMORY, assuming Vulkan 1.1");
}

TEST_F(Loading, InstanceListsAreEmptyOptionalsOnFailure) {
    ASSERT_TRUE(vk::Load(dld));
    fake.instance_extensions = {"VK_KHR_surface"};
    ASSERT_TRUE(vk::EnumerateInstanceExtensionProperties(dld));
    EXPECT_STREQ((*vk::EnumerateInstanceExtensionProperties(dld))[0].extensionName,
                 "VK_KHR_surface");
    fake.extension_query_result = VK_ERROR_OUT_OF_HOST_MEMORY;
    EXPECT_FALSE(vk::EnumerateInstanceExtensionProperties(dld));
    // VK_INCOMPLETE is a positive status code, yet the result is still an empty optional: a
    // partial list is not passed on as if it were complete.
    fake.layer_query_result = VK_INCOMPLETE;
    EXPECT_FALSE(vk::EnumerateInstanceLayerProperties(dld));
}

TEST_F(Loading, InstanceRequestsOneThreeWhateverTheVersion) {
    ASSERT_TRUE(vk::Load(dld));
    {
        const vk::Instance instance = vk::Instance::Create(VK_MAKE_VERSION(1, 1, 0), {}, {}, dld);
        // 0x403000 is version 1.3.0: 1 << 22 gives 0x400000 and 3 << 12 gives 0x3000. The 1.1.0
        // passed in does not lower the requested version.
        EXPECT_EQ(fake.requested_api_version, 0x403000u);
    }
    EXPECT_EQ(fake.calls["vkDestroyInstance"], 1);
}

TEST_F(Loading, InstanceWithoutDestroyEntryIsAbandoned) {
    ASSERT_TRUE(vk::Load(dld));
    // The driver still creates the instance, but without this entry the wrapper cannot own it. It
    // throws and makes no destroy call, as the zero count below confirms.
    fake.Remove("vkDestroyInstance");
    try {
        vk::Instance::Create(VK_MAKE_VERSION(1, 3, 0), {}, {}, dld);
        FAIL() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_INITIALIZATION_FAILED);
    }
    EXPECT_EQ(fake.calls["vkDestroyInstance"], 0);
}

TEST_F(Loading, FailedInstanceCreationThrowsItsResult) {
    ASSERT_TRUE(vk::Load(dld));
    fake.create_instance_result = VK_ERROR_LAYER_NOT_PRESENT;
    try {
        vk::Instance::Create(VK_MAKE_VERSION(1, 3, 0), {}, {}, dld);
        FAIL() << "no exception";
    } catch (const vk::Exception& e) {
        // The exception carries the driver's own status code, so a caller can tell a missing layer
        // from other failures.
        EXPECT_EQ(e.GetResult(), VK_ERROR_LAYER_NOT_PRESENT);
    }
}

} // namespace
