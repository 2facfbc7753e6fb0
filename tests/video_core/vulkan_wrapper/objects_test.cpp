// Physical-device order, driver names, handle ownership and the factories
// that accept a status code, through the scripted fake driver.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace {

using namespace Vulkan;
using VkBench::FakeDriver;
using VkBench::FakePhysicalDevice;

// Tests the wrapper's objects for ordering, naming, ownership and error handling. One fixture
// loads the table and creates an instance, and a second builds on it with a device and a destroy
// function that counts. Many handles are made-up integers, so effects are observed through the
// fake's call counts, a static counter or a list of recorded names. Device entry points that a
// test needs from the fake must be provided before Device::Create, which is when the table takes
// them.
constexpr uint32_t kNvidia = 0x10DE;
constexpr uint32_t kAmd = 0x1002;
constexpr uint32_t kIntel = 0x8086;
constexpr uint32_t kOther = 0x5143;
constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;

class WithFakeInstance : public ::testing::Test {
protected:
    void SetUp() override {
        dld.vkGetInstanceProcAddr = &FakeDriver::GetInstanceProcAddr;
        // The two loads enclose the creation: this one supplies vkCreateInstance, and the one
        // after it needs the finished instance handle to look up the rest.
        ASSERT_TRUE(vk::Load(dld));
        instance = vk::Instance::Create(VK_MAKE_VERSION(1, 3, 0), {}, {}, dld);
        ASSERT_TRUE(vk::Load(*instance, dld));
    }

    // Names of the enumerated devices in the wrapper's order.
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (VkPhysicalDevice device : instance.EnumeratePhysicalDevices()) {
            // Fake handles count from 1, so handle 1 stands for physical_devices[0].
            names.push_back(fake.physical_devices[VkBench::FakePhysicalDeviceIndex(device) - 1].name);
        }
        return names;
    }

    // Members are destroyed in reverse order, so the instance goes first, while the table and the
    // fake it may call still exist.
    FakeDriver fake;
    vk::DeviceDispatch dld;
    vk::Instance instance;
};

// One ordering case; "what" is printed on failure, since the loop runs them all from the same
// line.
struct SortCase {
    const char* what;
    std::vector<FakePhysicalDevice> devices; // in the driver's order
    std::vector<std::string> expected;
};

TEST_F(WithFakeInstance, PhysicalDeviceOrder) {
    // Together the cases fix the ranking: a Microsoft name goes last, then vendor decides, then
    // names in descending order, and ties keep the driver's order. The Microsoft entry carries the
    // Nvidia id and is discrete, so only its name can push it down. For the byte case, 0xC3 is 195
    // and beats 'A' at 65, whereas as a signed char it would be -61 and lose.
    const std::vector<SortCase> cases = {
        {"higher model number first",
         {{"GeForce GTX 1080", kNvidia, kDiscrete}, {"GeForce GTX 1660", kNvidia, kDiscrete}},
         {"GeForce GTX 1660", "GeForce GTX 1080"}},
        {"discrete AMD before integrated Intel",
         {{"Intel UHD 630", kIntel, kIntegrated}, {"Radeon RX 580", kAmd, kDiscrete}},
         {"Radeon RX 580", "Intel UHD 630"}},
        {"vendor outranks type",
         {{"Radeon RX 580", kAmd, kDiscrete}, {"GeForce MX 150", kNvidia, kIntegrated}},
         {"GeForce MX 150", "Radeon RX 580"}},
        {"Microsoft last, even before another vendor's integrated GPU",
         {{"Microsoft Basic Render on GeForce", kNvidia, kDiscrete},
          {"Adreno 690", kOther, kIntegrated}},
         {"Adreno 690", "Microsoft Basic Render on GeForce"}},
        {"equal keys keep the driver's order",
         {{"Same", kOther, kIntegrated, }, {"Same", kOther, kIntegrated}},
         {"Same", "Same"}},
        {"longer name with equal prefix is greater",
         {{"GPU", kOther, kIntegrated}, {"GPU 2", kOther, kIntegrated}},
         {"GPU 2", "GPU"}},
        {"names compare as unsigned bytes", {{"A", kOther, kIntegrated}, {"\xC3\x89", kOther, kIntegrated}},
         {"\xC3\x89", "A"}},
        {"no device", {}, {}},
    };
    for (const SortCase& c : cases) {
        // One instance serves all cases, because Order enumerates the devices again on each call.
        fake.physical_devices = c.devices;
        EXPECT_EQ(Order(), c.expected) << c.what;
    }
}

// Order only returns names, which cannot tell two identical devices apart, so the handles are
// compared here to show that the sort is stable.
TEST_F(WithFakeInstance, EqualKeysKeepEnumerationOrderByHandle) {
    fake.physical_devices = {{"Same", kOther, kIntegrated}, {"Same", kOther, kIntegrated}};
    const auto devices = instance.EnumeratePhysicalDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], VkBench::FakePhysicalDeviceHandle(1));
    EXPECT_EQ(devices[1], VkBench::FakePhysicalDeviceHandle(2));
}

TEST(DriverNames, TableAndOwnNames) {
    const std::vector<std::pair<uint32_t, std::string>> table = {
        {1, "AMD"},       {2, "AMDVLK"},      {3, "RADV"},       {4, "Nvidia"},
        {5, "Intel"},     {6, "ANV"},         {7, "PowerVR"},    {8, "Qualcomm"},
        {9, "Mali"},      {10, "SwiftShader"}, {12, "Broadcom"},  {13, "llvmpipe"},
        {14, "MoltenVK"}, {17, "Vivante"},    {18, "Turnip"},    {19, "V3DV"},
        {20, "PanVK"},    {21, "Xclipse"},    {22, "Venus"},     {23, "Dozen"},
        {24, "NVK"},      {25, "PVR"},        {26, "HoneyKrisp"}, {28, "KosmicKrisp"},
    };
    VkPhysicalDeviceDriverProperties driver{};
    // A text that matches no table entry, so a result taken from the driver's own field is easy to
    // recognise.
    std::strcpy(driver.driverName, "own driver text");
    for (const auto& [id, name] : table) {
        driver.driverID = static_cast<VkDriverId>(id);
        EXPECT_EQ(vk::GetDriverName(driver), name) << id;
    }
    // Gaps inside the table (11, 15, 16, 27), zero and ids beyond its end all fall back to the
    // driver's text.
    for (const uint32_t id : {0u, 11u, 15u, 16u, 27u, 29u, 1000u}) {
        driver.driverID = static_cast<VkDriverId>(id);
        EXPECT_EQ(vk::GetDriverName(driver), "own driver text") << id;
    }
    // A name that fills the whole field has no terminating zero.
    std::memset(driver.driverName, 'x', sizeof(driver.driverName));
    driver.driverID = static_cast<VkDriverId>(0);
    // Id 0 selects the driver's own field, now full to the last byte. The length must be bounded
    // by the field size, as a search for a terminator would run past its end.
    EXPECT_EQ(vk::GetDriverName(driver), std::string(VK_MAX_DRIVER_NAME_SIZE, 'x'));
}

// Adds a device to the instance fixture, for tests of objects that a device creates or destroys.
class WithFakeDevice : public WithFakeInstance {
protected:
    void SetUp() override {
        WithFakeInstance::SetUp();
        // Has to come before the device is created; a function provided later would not be in the
        // table.
        fake.Provide("vkDestroyShaderModule", &CountDestroyShaderModule);
        device = vk::Device::Create(VkBench::FakePhysicalDeviceHandle(1), {}, {}, nullptr, dld);
        // The counter is static and outlives each fixture object, so it has to be reset for every
        // test.
        destroyed_modules = 0;
    }

    // Static because Vulkan calls it through a plain function pointer with no object to pass,
    // which is also why the counter is static.
    static VKAPI_ATTR void VKAPI_CALL CountDestroyShaderModule(VkDevice, VkShaderModule,
                                                               const VkAllocationCallbacks*) {
        ++destroyed_modules;
    }

    static inline int destroyed_modules = 0;
    vk::Device device;
};

TEST_F(WithFakeDevice, GraphicsPipelineAcceptsIncomplete) {
    const VkGraphicsPipelineCreateInfo ci{};
    fake.graphics_pipeline_result = VK_INCOMPLETE;
    {
        const vk::Pipeline pipeline = device.CreateGraphicsPipeline(ci);
        EXPECT_TRUE(pipeline);
    }
    // The pipeline returned with VK_INCOMPLETE is owned like any other and destroyed when its
    // scope ends.
    EXPECT_EQ(fake.calls["vkDestroyPipeline"], 1);
    // Also a positive status code, but this one must throw. No pipeline object results, so the
    // destroy count stays at 1.
    fake.graphics_pipeline_result = VK_PIPELINE_COMPILE_REQUIRED;
    EXPECT_THROW(device.CreateGraphicsPipeline(ci), vk::Exception);
    EXPECT_EQ(fake.calls["vkDestroyPipeline"], 1);
}

TEST_F(WithFakeDevice, HandlesDestroyExactlyOnce) {
    // Numbers are enough as handles, since the counting destroy function ignores its arguments.
    const auto fake_module = [](std::uintptr_t n) { return reinterpret_cast<VkShaderModule>(n); };
    {
        vk::ShaderModule empty;
        vk::ShaderModule moved_over;
        moved_over = std::move(empty); // empty over empty: nothing to destroy
    }
    EXPECT_EQ(destroyed_modules, 0);
    {
        vk::ShaderModule a(fake_module(0x10), *device, dld);
        vk::ShaderModule b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(*b, fake_module(0x10));
        vk::ShaderModule c(fake_module(0x20), *device, dld);
        c = std::move(b); // destroys 0x20
        EXPECT_EQ(destroyed_modules, 1);
    }
    // The second destruction is 0x10, which went from a to b to c and was released by c at the end
    // of the scope. The moved-from a and b add nothing, so the total is 2 for two handles.
    EXPECT_EQ(destroyed_modules, 2);
}

TEST_F(WithFakeDevice, PoolAllocationsReleaseOnlyHostMemory) {
    auto sets = std::make_unique<VkDescriptorSet[]>(3);
    {
        // Takes over the array, and is given the length 3 separately because a unique_ptr to an
        // array does not know it.
        vk::DescriptorSets allocations(std::move(sets), 3, *device,
                                       reinterpret_cast<VkDescriptorPool>(std::uintptr_t{0x40}),
                                       dld);
        EXPECT_EQ(allocations.size(), 3u);
        EXPECT_FALSE(allocations.IsOutOfPoolMemory());
    }
    // The fake serves no free entry point: any call would have crashed.
    EXPECT_FALSE(fake.Serves("vkFreeDescriptorSets"));
    // A default-constructed object holds no array, and that is the state reported as out of pool
    // memory.
    EXPECT_TRUE(vk::DescriptorSets().IsOutOfPoolMemory());
}

TEST_F(WithFakeInstance, ToolPropertiesWithoutEntryCallNothing) {
    fake.physical_devices = {{"GPU", kOther, kIntegrated}};
    const vk::PhysicalDevice physical(VkBench::FakePhysicalDeviceHandle(1), dld);
    // Makes sure the optional entry really is null; otherwise the empty list below could be the
    // answer of an actual call.
    ASSERT_EQ(dld.vkGetPhysicalDeviceToolProperties, nullptr);
    EXPECT_TRUE(physical.GetPhysicalDeviceToolProperties().empty());
}

// Reports 2, which is non-zero but not VK_TRUE (1), so a plain conversion to bool would wrongly
// read it as supported.
VKAPI_ATTR VkResult VKAPI_CALL SurfaceSupportTwo(VkPhysicalDevice, uint32_t, VkSurfaceKHR,
                                                 VkBool32* supported) {
    *supported = 2;
    return VK_SUCCESS;
}

// Sets the flag to true and still fails, so the status code has to be checked before the flag is
// believed.
VKAPI_ATTR VkResult VKAPI_CALL SurfaceSupportLost(VkPhysicalDevice, uint32_t, VkSurfaceKHR,
                                                  VkBool32* supported) {
    *supported = VK_TRUE;
    return VK_ERROR_SURFACE_LOST_KHR;
}

TEST_F(WithFakeInstance, SurfaceSupportIsTrueOnlyForVkTrue) {
    const vk::PhysicalDevice physical(VkBench::FakePhysicalDeviceHandle(1), dld);
    // Written into the table after physical was built, so this works only because the wrapper
    // reads the shared table at the time of the call.
    dld.vkGetPhysicalDeviceSurfaceSupportKHR = &SurfaceSupportTwo;
    EXPECT_FALSE(physical.GetSurfaceSupportKHR(0, nullptr));
    dld.vkGetPhysicalDeviceSurfaceSupportKHR = &SurfaceSupportLost;
    EXPECT_THROW(physical.GetSurfaceSupportKHR(0, nullptr), vk::Exception);
}

} // namespace

namespace {

// What one naming call delivered. The name is a copy, because the caller's text need not outlive
// the call.
struct NamedObject {
    VkObjectType type;
    u64 handle;
    std::string name;
};
// Global because RecordName is a plain function pointer without a user-data argument; tests clear
// it before they rely on its contents.
std::vector<NamedObject> g_named;

// Stands in for the driver's naming entry and appends to g_named, so the latest call is at the
// back.
VKAPI_ATTR VkResult VKAPI_CALL RecordName(VkDevice, const VkDebugUtilsObjectNameInfoEXT* info) {
    g_named.push_back({info->objectType, info->objectHandle, info->pObjectName});
    return VK_SUCCESS;
}

template <typename Handle>
VKAPI_ATTR void VKAPI_CALL DestroyNothing(VkDevice, Handle, const VkAllocationCallbacks*) {}

// Wraps a made-up handle in the given wrapper type, names it and returns what the driver was told.
// The raw handle type is taken from address(), so one template covers all the types tested.
template <typename Object>
NamedObject NameOf(vk::DeviceDispatch& dld, VkDevice device, std::uintptr_t raw) {
    using Raw = decltype(std::declval<Object>().address());
    // Destroyed on return, through the destroy entry in dld, which is why each type used here
    // needs one provided. The returned record is a copy and does not depend on the object.
    const Object object(reinterpret_cast<Raw>(raw), device, dld);
    object.SetObjectNameEXT("named");
    return g_named.back();
}

TEST_F(WithFakeInstance, DebugNamesCarryTheirObjectTypes) {
    fake.physical_devices = {{"GPU", kOther, kIntegrated}};
    fake.Provide("vkSetDebugUtilsObjectNameEXT", &RecordName);
    // The objects below are destroyed at the end of each NameOf: each entry
    // has its own type, as a call through another function type is undefined.
    fake.Provide("vkDestroyBufferView", &DestroyNothing<VkBufferView>);
    fake.Provide("vkDestroyImageView", &DestroyNothing<VkImageView>);
    fake.Provide("vkFreeMemory", &DestroyNothing<VkDeviceMemory>);
    fake.Provide("vkDestroyFence", &DestroyNothing<VkFence>);
    fake.Provide("vkDestroyFramebuffer", &DestroyNothing<VkFramebuffer>);
    fake.Provide("vkDestroyDescriptorPool", &DestroyNothing<VkDescriptorPool>);
    fake.Provide("vkDestroyCommandPool", &DestroyNothing<VkCommandPool>);
    fake.Provide("vkDestroyEvent", &DestroyNothing<VkEvent>);
    fake.Provide("vkDestroyShaderModule", &DestroyNothing<VkShaderModule>);
    fake.Provide("vkDestroyPipelineCache", &DestroyNothing<VkPipelineCache>);
    fake.Provide("vkDestroySemaphore", &DestroyNothing<VkSemaphore>);
    static constexpr float priority = 1.0f;
    // Asks for one queue of family 0; it keeps a pointer to the priority, which therefore has to
    // stay alive until the device is created.
    const VkDeviceQueueCreateInfo queue_ci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0,
                                           0, 1, &priority};
    const vk::Device device =
        vk::Device::Create(VkBench::FakePhysicalDeviceHandle(1), queue_ci, {}, nullptr, dld);
    g_named.clear();
    const std::vector<std::pair<NamedObject, VkObjectType>> cases{
        {NameOf<vk::BufferView>(dld, *device, 0x13), VK_OBJECT_TYPE_BUFFER_VIEW},
        {NameOf<vk::ImageView>(dld, *device, 0x14), VK_OBJECT_TYPE_IMAGE_VIEW},
        {NameOf<vk::DeviceMemory>(dld, *device, 0x08), VK_OBJECT_TYPE_DEVICE_MEMORY},
        {NameOf<vk::Fence>(dld, *device, 0x07), VK_OBJECT_TYPE_FENCE},
        {NameOf<vk::Framebuffer>(dld, *device, 0x24), VK_OBJECT_TYPE_FRAMEBUFFER},
        {NameOf<vk::DescriptorPool>(dld, *device, 0x22), VK_OBJECT_TYPE_DESCRIPTOR_POOL},
        {NameOf<vk::CommandPool>(dld, *device, 0x25), VK_OBJECT_TYPE_COMMAND_POOL},
        {NameOf<vk::Event>(dld, *device, 0x11), VK_OBJECT_TYPE_EVENT},
        {NameOf<vk::ShaderModule>(dld, *device, 0x15), VK_OBJECT_TYPE_SHADER_MODULE},
        {NameOf<vk::PipelineCache>(dld, *device, 0x16), VK_OBJECT_TYPE_PIPELINE_CACHE},
        {NameOf<vk::Semaphore>(dld, *device, 0x05), VK_OBJECT_TYPE_SEMAPHORE},
    };
    for (const auto& [named, type] : cases) {
        EXPECT_EQ(named.type, type);
        EXPECT_EQ(named.name, "named");
    }
    // Entry 3 is the fence made from 0x07, so the raw handle reaches the driver unchanged as a
    // 64-bit value.
    EXPECT_EQ(cases[3].first.handle, 0x07u);

    // Without the debug-utils entry nothing is called and nothing throws.
    fake.Remove("vkSetDebugUtilsObjectNameEXT");
    vk::DeviceDispatch plain_dld;
    // Copies only the instance part of the table. The device fields start out null, so the naming
    // function loaded earlier is not carried over and Device::Create looks it up again, now
    // without success.
    static_cast<vk::InstanceDispatch&>(plain_dld) = dld;
    const vk::Device plain =
        vk::Device::Create(VkBench::FakePhysicalDeviceHandle(1), queue_ci, {}, nullptr, plain_dld);
    ASSERT_EQ(plain_dld.vkSetDebugUtilsObjectNameEXT, nullptr);
    // Empties the records of the cases above, so that the list being empty at the end proves that
    // no naming call was made.
    g_named.clear();
    const vk::Fence fence(reinterpret_cast<VkFence>(std::uintptr_t{0x70}), *plain, plain_dld);
    EXPECT_NO_THROW(fence.SetObjectNameEXT("unnamed"));
    EXPECT_TRUE(g_named.empty());
}

} // namespace
