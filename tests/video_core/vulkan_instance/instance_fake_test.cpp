// Instance and surface creation through the stand-in loader library over
// the scripted fake driver: extension and layer choice, and every failure
// with its log line and result.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench_loader.h"
#include "fake_driver.h"
#include "log_capture.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_surface.h"

namespace {

using namespace Vulkan;
using Core::Frontend::WindowSystemType;
using Strings = std::vector<std::string>;
using VkBench::FakeDriver;

constexpr u32 kRequired = VK_MAKE_VERSION(1, 1, 0);

// Error lines with their reporting function, in order.
Strings Errors() {
    // The list keeps the captured order, so a test comparing it as a whole also checks which error
    // was logged first.
    Strings lines;
    for (const auto& line : VkBench::CapturedLines()) {
        // Lower levels are left out, so a warning or info line cannot upset a test that compares
        // the full list.
        if (line.level == Common::Log::Level::Error) {
            lines.push_back(line.function + ": " + line.message);
        }
    }
    return lines;
}

// A fake driver behind the stand-in loader library, offering the window
// extensions, debug utils and the validation layer.
struct FakeSession {
    FakeSession() {
        VkBench::ClearCapturedLines();
        zunt_vk_bench_set_provider(&FakeDriver::GetInstanceProcAddr);
        fake.instance_extensions = {"VK_KHR_surface", "VK_KHR_xlib_surface",
                                    "VK_KHR_wayland_surface", "VK_EXT_debug_utils"};
        fake.instance_layers = {"VK_LAYER_KHRONOS_validation"};
    }
    ~FakeSession() {
        // Destroys the instance while the provider is still installed; the members themselves are
        // torn down only after this body has run.
        instance.reset();
        zunt_vk_bench_set_provider(nullptr);
    }

    // The exception's result, or nothing when the instance was made.
    std::optional<VkResult> Attempt(WindowSystemType type, bool validation,
                                    u32 required = kRequired) {
        try {
            // The assignment happens only when CreateInstance returns, so after an exception
            // instance keeps whatever it held before.
            instance = CreateInstance(library, dld, required, type, validation);
            return std::nullopt;
        } catch (const vk::Exception& e) {
            return e.GetResult();
        }
    }

    // Members are destroyed in reverse order of declaration, so the instance, its dispatch table
    // and the library are gone before the fake driver behind them.
    FakeDriver fake;
    Common::DynamicLibrary library{VkBench::BenchLoaderPath()};
    vk::InstanceDispatch dld;
    vk::Instance instance;
};

// Inheriting the session puts fake, Attempt and instance in direct reach of the test bodies. gtest
// builds a new fixture for each test, so what one test scripts does not carry over.
class InstanceOnFake : public ::testing::Test, protected FakeSession {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with a library
    // that did not open.
    void SetUp() override { ASSERT_TRUE(library.IsOpen()); }
};

TEST_F(InstanceOnFake, ExtensionsAndLayersByWindowAndValidation) {
    struct Case {
        WindowSystemType type;
        bool validation;
        Strings extensions;
        Strings layers;
    };
    // The lists are compared in order: the window system's own extension, then VK_KHR_surface,
    // then debug utils. Headless without validation asks for nothing at all.
    const std::vector<Case> cases = {
        {WindowSystemType::Headless, false, {}, {}},
        {WindowSystemType::Headless, true, {"VK_EXT_debug_utils"}, {"VK_LAYER_KHRONOS_validation"}},
        {WindowSystemType::X11, false, {"VK_KHR_xlib_surface", "VK_KHR_surface"}, {}},
        {WindowSystemType::Wayland, false, {"VK_KHR_wayland_surface", "VK_KHR_surface"}, {}},
        {WindowSystemType::X11,
         true,
         {"VK_KHR_xlib_surface", "VK_KHR_surface", "VK_EXT_debug_utils"},
         {"VK_LAYER_KHRONOS_validation"}},
    };
    for (const Case& c : cases) {
        // The trace number is twice the window type plus the validation flag: an odd number marks
        // a validated case, and halving it gives the type.
        SCOPED_TRACE(static_cast<int>(c.type) * 2 + c.validation);
        ASSERT_EQ(Attempt(c.type, c.validation), std::nullopt);
        EXPECT_EQ(fake.enabled_extensions, c.extensions);
        EXPECT_EQ(fake.enabled_layers, c.layers);
        // The encoding is major << 22 | minor << 12, so 0x400000 | 0x3000 is Vulkan 1.3.0. The
        // driver is asked for that even though kRequired is only 1.1.0.
        EXPECT_EQ(fake.requested_api_version, 0x403000u);
        EXPECT_TRUE(Errors().empty());
        // The next pass hands the same dispatch table to CreateInstance, so the instance using it
        // is released first.
        instance.reset();
    }
}

// An unsupported window type does not stop instance creation: it logs an error and leaves out the
// platform extension. The exception comes only when a surface is requested.
TEST_F(InstanceOnFake, UnsupportedWindowGetsSurfaceExtensionAlone) {
    ASSERT_EQ(Attempt(WindowSystemType::Windows, false), std::nullopt);
    EXPECT_EQ(fake.enabled_extensions, Strings{"VK_KHR_surface"});
    EXPECT_EQ(Errors(), Strings{"RequiredExtensions: Presentation not supported on this platform"});
    const Core::Frontend::EmuWindow::WindowSystemInfo window{.type = WindowSystemType::Windows};
    // Drops the line logged during creation, so the last check sees only what CreateSurface
    // reports.
    VkBench::ClearCapturedLines();
    EXPECT_THROW(CreateSurface(instance, window), vk::Exception);
    EXPECT_EQ(Errors(), Strings{"CreateSurface: Presentation not supported on this platform"});
}

TEST_F(InstanceOnFake, HeadlessSurfaceIsEmpty) {
    ASSERT_EQ(Attempt(WindowSystemType::Headless, false), std::nullopt);
    const vk::SurfaceKHR surface = CreateSurface(instance, {});
    EXPECT_FALSE(surface);
    // Checks lines of every level, and covers both the instance and the surface, as nothing was
    // cleared in between.
    EXPECT_TRUE(VkBench::CapturedLines().empty());
}

// The fake lists the Xlib extension, so the instance is created without complaint and the failure
// shows only in CreateSurface.
TEST_F(InstanceOnFake, XlibSurfaceWithoutEntryPointFails) {
    ASSERT_EQ(Attempt(WindowSystemType::X11, false), std::nullopt);
    const Core::Frontend::EmuWindow::WindowSystemInfo window{.type = WindowSystemType::X11};
    try {
        CreateSurface(instance, window);
        // FAIL returns from the test, so the log check below is reached only after the exception
        // was caught.
        FAIL() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_INITIALIZATION_FAILED);
    }
    EXPECT_EQ(Errors(), Strings{"CreateSurface: Failed to initialize Xlib surface"});
}

// Validation is optional: a missing layer or debug utils is logged and dropped. A missing window
// extension is fatal instead, as InstanceFailures shows.
TEST_F(InstanceOnFake, ValidationWithoutLayerOrDebugUtilsStillCreates) {
    fake.instance_extensions = {};
    fake.instance_layers = {};
    ASSERT_EQ(Attempt(WindowSystemType::Headless, true), std::nullopt);
    EXPECT_TRUE(fake.enabled_extensions.empty());
    EXPECT_TRUE(fake.enabled_layers.empty());
    // The extension check reports before the layer check. The name operator() appears because the
    // second line is logged from inside a lambda.
    EXPECT_EQ(Errors(),
              (Strings{"AreExtensionsSupported: Required instance extension VK_EXT_debug_utils is "
                       "not available",
                       "operator(): Layer VK_LAYER_KHRONOS_validation not available, removing it"}));
}

// No layer is wanted here, yet the layer query still runs, and its failure costs one error line
// but not the instance.
TEST_F(InstanceOnFake, FailedLayerQueryDisablesLayersEvenWhenNoneAsked) {
    fake.layer_query_result = VK_ERROR_OUT_OF_HOST_MEMORY;
    ASSERT_EQ(Attempt(WindowSystemType::Headless, false), std::nullopt);
    EXPECT_EQ(Errors(),
              Strings{"RemoveUnavailableLayers: Failed to query layer properties, disabling layers"});
}

TEST_F(InstanceOnFake, VersionCheck) {
    // A 1.2 loader meets the 1.1 minimum, and the version requested stays 1.3.0 rather than
    // dropping to the loader's own.
    fake.instance_version = VK_MAKE_API_VERSION(0, 1, 2, 0);
    EXPECT_EQ(Attempt(WindowSystemType::Headless, false), std::nullopt);
    EXPECT_EQ(fake.requested_api_version, 0x403000u);
    instance.reset();
    // Vulkan 1.0 has no vkEnumerateInstanceVersion, so its absence is taken to mean a 1.0 loader.
    fake.Remove("vkEnumerateInstanceVersion");
    EXPECT_EQ(Attempt(WindowSystemType::Headless, false), VK_ERROR_INCOMPATIBLE_DRIVER);
    EXPECT_EQ(Errors(), Strings{"CreateInstance: Vulkan 1.0 is not supported, 1.1 is required"});
    // The single call belongs to the first attempt: the second was turned down before it reached
    // vkCreateInstance.
    EXPECT_EQ(fake.calls["vkCreateInstance"], 1);
}

TEST(InstanceFailures, LogLineAndResult) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*script)(FakeDriver&);
        WindowSystemType type;
        VkResult result;
        // Empty means that no error line is expected, only the result.
        std::string error;
    };
    // A failed extension query is fatal even for a headless instance that needs no extension,
    // unlike a failed layer query, which only disables layers. A refusal by the driver passes its
    // result on without an error line.
    const std::vector<Case> cases = {
        {"global entry point missing", [](FakeDriver& f) { f.Remove("vkCreateInstance"); },
         WindowSystemType::Headless, VK_ERROR_INITIALIZATION_FAILED,
         "CreateInstance: Failed to load Vulkan function pointers"},
        {"extension query fails, nothing needed",
         [](FakeDriver& f) { f.extension_query_result = VK_ERROR_OUT_OF_HOST_MEMORY; },
         WindowSystemType::Headless, VK_ERROR_EXTENSION_NOT_PRESENT,
         "CreateInstance: Failed to query instance extension properties"},
        {"window extension missing",
         [](FakeDriver& f) { f.instance_extensions = {"VK_KHR_surface"}; }, WindowSystemType::X11,
         VK_ERROR_EXTENSION_NOT_PRESENT,
         "AreExtensionsSupported: Required instance extension VK_KHR_xlib_surface is not "
         "available"},
        {"instance entry point missing",
         [](FakeDriver& f) { f.Remove("vkGetPhysicalDeviceQueueFamilyProperties"); },
         WindowSystemType::Headless, VK_ERROR_INITIALIZATION_FAILED,
         "CreateInstance: Failed to load Vulkan instance function pointers"},
        {"driver refuses the instance",
         [](FakeDriver& f) { f.create_instance_result = VK_ERROR_INCOMPATIBLE_DRIVER; },
         WindowSystemType::Headless, VK_ERROR_INCOMPATIBLE_DRIVER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A session per case clears the captured log and brings back entry points that an earlier
        // script removed.
        FakeSession session;
        c.script(session.fake);
        EXPECT_EQ(session.Attempt(c.type, false), c.result);
        // Without the choice, an empty error would become a list holding one empty string and
        // never match an empty log.
        EXPECT_EQ(Errors(), c.error.empty() ? Strings{} : Strings{c.error});
    }
}

// The driver has already made the instance when loading its functions fails, so it must be given
// back before the exception leaves CreateInstance. One create and one destroy show that it does
// not leak.
TEST_F(InstanceOnFake, InstanceBeforeFailedInstanceLoadIsDestroyed) {
    fake.Remove("vkGetPhysicalDeviceQueueFamilyProperties");
    EXPECT_EQ(Attempt(WindowSystemType::Headless, false), VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(fake.calls["vkCreateInstance"], 1);
    EXPECT_EQ(fake.calls["vkDestroyInstance"], 1);
}

TEST(InstanceWithoutLibrary, UnopenedLibraryFails) {
    VkBench::ClearCapturedLines();
    // Default construction opens nothing, so the failure needs neither a fake driver nor a
    // provider.
    const Common::DynamicLibrary library;
    vk::InstanceDispatch dld;
    try {
        CreateInstance(library, dld, kRequired, WindowSystemType::Headless, false);
        FAIL() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_INITIALIZATION_FAILED);
    }
    const auto lines = VkBench::LinesContaining("Vulkan library not available");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Common::Log::Level::Error);
}

} // namespace
