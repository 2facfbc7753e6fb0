// The device on the layer's Vulkan core (lavapipe, in child processes: the
// core is made once per process) and the device-selection rule through the
// Vulkan bench's interposer.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "lavapipe_checks.h"
#include "memory/memory.h"
#include "nvn/objects/device.h"
#include "nvn/layer.h"
#include "nvn/vk_core.h"
#include "video_core/vulkan_common/vulkan_instance.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::Read;

// Children print what they observe to standard error, and the parent tests then match those lines.
// This one names the LLVM version and the vector width, so a lavapipe built differently fails the
// checks on it even when the layer behaves the same.
const char kLavapipeLine[] = "[rt] nvn: Vulkan device llvmpipe (LLVM 15.0.6, 256 bits) (llvmpipe), headless";

class Device : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        SKIP_WITHOUT_LAVAPIPE();
        nvn_test::InstallLayer();
        // Values from the developer's shell must not pick another device or turn validation on. A
        // test that needs either variable sets it inside its own child.
        unsetenv("RT_VK_DEVICE");
        unsetenv("RT_VK_VALIDATION");
    }

    // A device initialised with builder flags 5; its address.
    static uint64_t NewDevice() {
        const uint64_t builder = Alloc(64);
        const uint64_t device = Alloc(256);
        Call("nvnDeviceBuilderSetDefaults", {builder});
        // The 5 comes back as "flags 0x5" in the line that the first test counts, once per device.
        Call("nvnDeviceBuilderSetFlags", {builder, 5});
        // A failed step here is only printed and the child goes on. The text reaches a reader
        // through run.Text() when a check in the parent fails.
        if (Call("nvnDeviceBuilderGetFlags", {builder}) != 5) std::fprintf(stderr, "builder flags lost\n");
        if (Call("nvnDeviceInitialize", {device, builder}) != 1) std::fprintf(stderr, "initialize failed\n");
        return device;
    }
};

// One child runs the whole sequence, and its last call is meant to be fatal. Whatever has to be
// observed must therefore be printed before that call.
TEST_F(Device, InitializesHeadlessOnLavapipeWithItsEntryPoints) {
    const auto run = InChild([] {
        const uint64_t device = NewDevice();
        // The setters below leave this second device alone, so its modes must stay 0 0, which
        // shows that modes are kept per device. It is also the one finalised at the end.
        const uint64_t other = NewDevice();
        Call("nvnDeviceSetDepthMode", {device, 1});
        Call("nvnDeviceSetWindowOriginMode", {device, 1});
        const rt::nvn::ClipModes modes = rt::nvn::DeviceClipModes(device);
        const rt::nvn::ClipModes other_modes = rt::nvn::DeviceClipModes(other);
        // The modes are read in two ways, through DeviceClipModes and through the getters, and
        // both must give the 1 that was set.
        std::fprintf(stderr, "modes %u %u / %u %u, get %llu %llu\n", modes.depth_mode, modes.window_origin_mode,
                     other_modes.depth_mode, other_modes.window_origin_mode,
                     static_cast<unsigned long long>(Call("nvnDeviceGetDepthMode", {device})),
                     static_cast<unsigned long long>(Call("nvnDeviceGetWindowOriginMode", {device})));
        // Both calls pass the same second argument, yet the ids must be 1 and 2: numbering runs on
        // across devices.
        const uint64_t first_domain = Call("nvnDeviceGenerateDebugDomainId", {device, 0});
        const uint64_t second_domain = Call("nvnDeviceGenerateDebugDomainId", {other, 0});
        std::fprintf(stderr, "domains %llu %llu\n", static_cast<unsigned long long>(first_domain),
                     static_cast<unsigned long long>(second_domain));
        Call("nvnDeviceInstallDebugCallback", {device, 0x8001000, 0xda7a, 1});
        // A last argument of 0 clears the callback but still stores the new data pointer, hence
        // the expected "callback 0x0 0xda7b".
        Call("nvnDeviceInstallDebugCallback", {device, 0x8001000, 0xda7b, 0});
        const auto* object = static_cast<const rt::nvn::Device*>(rt::nvn::ObjectOf(device, rt::nvn::Type::device));
        std::fprintf(stderr, "callback 0x%llx 0x%llx\n", static_cast<unsigned long long>(object->debug_callback),
                     static_cast<unsigned long long>(object->debug_callback_data));
        std::fprintf(stderr, "fast clears %llu %llu %llu %llu, debugger %llu\n",
                     static_cast<unsigned long long>(Call("nvnDeviceRegisterFastClearColor", {device, 0, 0})),
                     static_cast<unsigned long long>(Call("nvnDeviceRegisterFastClearColori", {device, 0, 0})),
                     static_cast<unsigned long long>(Call("nvnDeviceRegisterFastClearColorui", {device, 0, 0})),
                     static_cast<unsigned long long>(Call("nvnDeviceRegisterFastClearDepth", {device}, {0.5f})),
                     static_cast<unsigned long long>(Call("nvnDeviceIsExternalDebuggerAttached", {device})));
        const uint64_t label = Alloc(16);
        // Five bytes are the four letters and the terminating zero.
        rt::g_mem.Write(label, "main", 5);
        Call("nvnDeviceSetDebugLabel", {device, label});
        // A null label is accepted and logs nothing, so the count of label lines stays at one.
        Call("nvnDeviceSetDebugLabel", {device, 0});
        const uint64_t t0 = Call("nvnDeviceGetCurrentTimestampInNanoseconds", {device});
        const uint64_t t1 = Call("nvnDeviceGetCurrentTimestampInNanoseconds", {device});
        // Equal times are allowed, since both calls may fall within one tick of the clock. Zero is
        // not.
        std::fprintf(stderr, "time %s\n", t1 >= t0 && t0 != 0 ? "ok" : "wrong");
        Call("nvnDeviceFinalize", {other});
        std::fprintf(stderr, "finalised %s\n", rt::nvn::FindObject(other, rt::nvn::Type::device) ? "no" : "yes");
        // Using a finalised device is fatal and ends the child with code 70, so nothing placed
        // after this call would run.
        Call("nvnDeviceGetDepthMode", {other});
    });
    // The code alone does not tell which call was fatal. The lines "time ok" and "finalised yes"
    // below show that the child got as far as the last one.
    EXPECT_EQ(run.code, 70) << run.Text();
    // Two devices were initialised but the Vulkan core under them is made once per process, so its
    // line appears once.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: Vulkan device "), 1u) << run.Text();
    EXPECT_TRUE(run.Has(kLavapipeLine)) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: device initialized (flags 0x5)"), 2u);
    EXPECT_TRUE(run.Has("[rt] nvn: nvnDeviceSetDepthMode(1)"));
    EXPECT_TRUE(run.Has("[rt] nvn: nvnDeviceSetWindowOriginMode(1)"));
    EXPECT_TRUE(run.Has("modes 1 1 / 0 0, get 1 1"));
    EXPECT_TRUE(run.Has("domains 1 2")) << run.Text();
    EXPECT_TRUE(run.Has("callback 0x0 0xda7b"));
    EXPECT_TRUE(run.Has("fast clears 1 1 1 1, debugger 0"));
    EXPECT_TRUE(run.Has("[rt] nvn: device label \"main\""));
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: device label"), 1u);
    EXPECT_TRUE(run.Has("time ok"));
    EXPECT_TRUE(run.Has("finalised yes"));
    EXPECT_EQ(run.CountStartingWith("[rt] FATAL: nvn: 0x"), 1u);
}

TEST_F(Device, ValidationLayersReportNothing) {
    const auto run = InChild([] {
        // This has to come before NewDevice, which makes the core: a core that already exists
        // would not be made again with validation.
        setenv("RT_VK_VALIDATION", "1", 1);
        VkBench::ClearCapturedLines();
        NewDevice();
        // Captured messages live in the child's memory, where the parent cannot see them. Those of
        // level warning and above are printed again with a prefix that the parent can count.
        for (const auto& line : VkBench::CapturedLines()) {
            if (line.level >= Common::Log::Level::Warning) std::fprintf(stderr, "reported: %s\n", line.message.c_str());
        }
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // This proves that a device was really made, without which the zero count below would mean
    // nothing.
    EXPECT_TRUE(run.Has(kLavapipeLine)) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(Device, RtVkDeviceMustNameAnExistingDevice) {
    struct Case {
        const char* value;
        // Null means that the value is accepted and the device gets made.
        const char* fatal;
    };
    // Lavapipe offers one device, so 0 is the only number in range. "1" and "5" parse but lie past
    // the end, while "one" and "-1" are refused before any comparison with the count.
    const Case cases[] = {
        {"0", nullptr},
        {"1", "[rt] FATAL: nvn: no Vulkan device 1 (1 found)"},
        {"5", "[rt] FATAL: nvn: no Vulkan device 5 (1 found)"},
        {"one", "[rt] FATAL: nvn: RT_VK_DEVICE=one is not a device number"},
        {"", "[rt] FATAL: nvn: RT_VK_DEVICE= is not a device number"},
        {"-1", "[rt] FATAL: nvn: RT_VK_DEVICE=-1 is not a device number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A fresh child per value is needed because the core, and with it the choice of device, is
        // made once per process.
        const auto run = InChild([&] {
            setenv("RT_VK_DEVICE", c.value, 1);
            NewDevice();
        });
        EXPECT_EQ(run.code, c.fatal ? 70 : 0) << run.Text();
        EXPECT_TRUE(run.Has(c.fatal ? c.fatal : kLavapipeLine)) << run.Text();
    }
}

// These calls pass 0 as the device and run in the test process itself, as none of them needs a
// device of the layer's own.
TEST_F(Device, FixedIntegersNeedNoSdkCallAndHandlesComeFromTheSdk) {
    const uint64_t out = Alloc(8);
    nvn_test::ClearSdkCalls();
    Call("nvnDeviceGetInteger", {0, 24, out});
    EXPECT_EQ(Read<uint32_t>(out), 256u);
    Call("nvnDeviceGetInteger", {0, 62, out});
    EXPECT_EQ(Read<uint32_t>(out), 0x8000000u);
    // This check has to stay ahead of the handle calls below, which do reach the SDK and add to
    // the record.
    EXPECT_TRUE(nvn_test::SdkCalls().empty());
    // A texture id sits in the low 20 bits and a sampler id starts at bit 20: texture 7 with
    // sampler 3 gives 0x300007, and sampler 9 alone gives 0x900000.
    EXPECT_EQ(Call("nvnDeviceGetTextureHandle", {0, 7, 3}), (3ull << 20) | 7);
    EXPECT_EQ(Call("nvnDeviceGetSeparateSamplerHandle", {0, 9}), 9ull << 20);
    const auto calls = nvn_test::SdkCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().x0, 0xf1101000u) << "the scratch device goes in place of the game's";
    // A null name yields 0 and is not fatal.
    EXPECT_EQ(Call("nvnDeviceGetProcAddress", {0, 0}), 0u);
    const uint64_t name = Alloc(32);
    rt::g_mem.Write(name, "nvnBufferMap", 13);
    EXPECT_EQ(Call("nvnDeviceGetProcAddress", {0, name}), rt::nvn::Lookup("nvnBufferMap"));
}

// The rule by type through the interposer: lavapipe's one device stands in
// for each listed device, reporting the listed type.
std::vector<VkPhysicalDeviceType> g_types;

// Follows Vulkan's two-call pattern: a null array asks for the count, and the second call fills at
// most as many entries as the caller has room for. The handles are plain numbers, 0x1000 plus the
// index, and must reach no real Vulkan function.
VKAPI_ATTR VkResult VKAPI_CALL ListedDevices(VkInstance, uint32_t* count, VkPhysicalDevice* devices) {
    if (devices != nullptr) {
        for (uint32_t i = 0; i < *count && i < g_types.size(); ++i) {
            devices[i] = reinterpret_cast<VkPhysicalDevice>(static_cast<uintptr_t>(0x1000 + i));
        }
    }
    *count = static_cast<uint32_t>(g_types.size());
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL ListedProperties(VkPhysicalDevice device, VkPhysicalDeviceProperties* properties) {
    *properties = {};
    // Turns the handle back into its index, so 0x1001 reads g_types[1]. It works only for handles
    // given out by ListedDevices while the same list is in place.
    properties->deviceType = g_types[reinterpret_cast<uintptr_t>(device) - 0x1000];
}

class DeviceChoice : public VkBench::InterposedLavapipeTest {};

TEST_F(DeviceChoice, TheFirstDeviceOfTheBestTypeWins) {
    // A number in this variable would replace the rule by type that is tested here.
    unsetenv("RT_VK_DEVICE");
    // Both overrides are in place before CreateInstance fills dld.
    interposer->Override("vkEnumeratePhysicalDevices", &ListedDevices);
    interposer->Override("vkGetPhysicalDeviceProperties", &ListedProperties);
    Vulkan::vk::InstanceDispatch dld;
    const Vulkan::vk::Instance instance = Vulkan::CreateInstance(
        *library, dld, VK_API_VERSION_1_1, Core::Frontend::WindowSystemType::Headless, false);
    struct Case {
        std::vector<VkPhysicalDeviceType> types;
        size_t chosen;
    };
    // Type beats position in the first case, position breaks the tie in the second, and a CPU
    // device is accepted when it is alone. The last shows integrated ahead of both virtual and
    // CPU; the order of those two is not tested.
    const Case cases[] = {
        {{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}, 1},
        {{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}, 0},
        {{VK_PHYSICAL_DEVICE_TYPE_CPU}, 0},
        {{VK_PHYSICAL_DEVICE_TYPE_CPU, VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}, 2},
    };
    for (const Case& c : cases) {
        // The list is read anew at each enumeration, so one instance serves all the cases.
        g_types = c.types;
        EXPECT_EQ(rt::nvn::ChoosePhysicalDevice(instance, dld), c.chosen);
    }
}

} // namespace
