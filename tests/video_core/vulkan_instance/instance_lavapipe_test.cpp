// Instance bring-up and the debug messenger on lavapipe, with and without
// the validation layer.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench_loader.h"
#include "data_home.h"
#include "interposer.h"
#include "lavapipe_checks.h"
#include "log_capture.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "common/settings.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_surface.h"

namespace {

using namespace Vulkan;
using Common::Log::Level;
using Core::Frontend::WindowSystemType;
using VkBench::Interposer;

// What the real vkCreateInstance was asked for.
std::vector<std::string> g_enabled_extensions;
// Globals, because a Vulkan entry point is a plain function with no user pointer to carry a
// recorder. Each recorded call overwrites both lists.
std::vector<std::string> g_enabled_layers;

// Takes the place of vkCreateInstance, notes what was asked for and passes the call on unchanged,
// so the caller gets a working instance. The names are copied into strings because the create info
// need only live for the call.
VKAPI_ATTR VkResult VKAPI_CALL RecordingCreateInstance(const VkInstanceCreateInfo* ci,
                                                       const VkAllocationCallbacks* allocator,
                                                       VkInstance* instance) {
    // With a count of 0 both ends of the range are equal, so even a null array simply empties the
    // list left by an earlier test.
    g_enabled_extensions.assign(ci->ppEnabledExtensionNames,
                                ci->ppEnabledExtensionNames + ci->enabledExtensionCount);
    g_enabled_layers.assign(ci->ppEnabledLayerNames,
                            ci->ppEnabledLayerNames + ci->enabledLayerCount);
    // vkCreateInstance is looked up with a null instance, since no instance exists yet.
    const auto real = reinterpret_cast<PFN_vkCreateInstance>(
        Interposer::Current().Real(nullptr, "vkCreateInstance"));
    return real(ci, allocator, instance);
}

// Lavapipe through the interposer, recording the instance's extensions.
struct RecordedLavapipe {
    RecordedLavapipe() {
        // The override is in place before the provider is installed, so the first lookup of
        // vkCreateInstance already finds the recorder.
        interposer.Override("vkCreateInstance", &RecordingCreateInstance);
        zunt_vk_bench_set_provider(&Interposer::GetInstanceProcAddr);
    }
    // Runs before the library and the interposer are destroyed, so the provider is withdrawn while
    // the interposer it leads to still exists.
    ~RecordedLavapipe() { zunt_vk_bench_set_provider(nullptr); }

    Interposer interposer;
    Common::DynamicLibrary library{VkBench::BenchLoaderPath()};
};

TEST(InstanceOnLavapipe, HeadlessHasNoExtensionsAndNoSurface) {
    SKIP_WITHOUT_LAVAPIPE();
    // Declared ahead of the dispatch table and the instance, so it outlives both and the library
    // is still open when the instance is destroyed.
    RecordedLavapipe lvp;
    vk::InstanceDispatch dld;
    const vk::Instance instance =
        CreateInstance(lvp.library, dld, VK_API_VERSION_1_1, WindowSystemType::Headless, false);
    EXPECT_TRUE(g_enabled_extensions.empty());
    EXPECT_TRUE(g_enabled_layers.empty());
    // Finding a device shows that the recorder handed the call through to a real driver.
    EXPECT_FALSE(instance.EnumeratePhysicalDevices().empty());
    EXPECT_FALSE(CreateSurface(instance, {}));
}

TEST(InstanceOnLavapipe, ValidationWithoutTheLayerRemovesItAndWorks) {
    SKIP_WITHOUT_LAVAPIPE();
    // The loader finds explicit layers only here: nowhere.
    setenv("VK_LAYER_PATH", "/nonexistent-zunt-layers", 1);
    // This variable adds directories to the layer search, so it has to go as well for the layer to
    // stay hidden.
    unsetenv("VK_ADD_LAYER_PATH");
    VkBench::ClearCapturedLines();
    RecordedLavapipe lvp;
    vk::InstanceDispatch dld;
    const vk::Instance instance =
        CreateInstance(lvp.library, dld, VK_API_VERSION_1_1, WindowSystemType::Headless, true);
    const auto removed = VkBench::LinesContaining("Layer VK_LAYER_KHRONOS_validation not available, removing it");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].level, Level::Error);
    // The layer is struck from the list before vkCreateInstance is called; the loader would
    // otherwise refuse the instance for a layer it cannot find.
    EXPECT_TRUE(g_enabled_layers.empty());
    // The loader itself offers debug utils.
    EXPECT_EQ(g_enabled_extensions, std::vector<std::string>{"VK_EXT_debug_utils"});
    EXPECT_FALSE(instance.EnumeratePhysicalDevices().empty());
    // The messenger depends on the debug utils extension and not on the layer, so it can still be
    // created.
    const vk::DebugUtilsMessenger messenger = CreateDebugUtilsCallback(instance);
    EXPECT_TRUE(messenger);
}

// A validated instance with the messenger, and the GPU log recording
// Vulkan calls at Verbose into a fresh data folder.
class Messenger : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_LAVAPIPE();
        // Both settings have to be in place before InitializeFromSettings, which takes its
        // configuration from them.
        Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Verbose);
        Settings::values.gpu_log_vulkan_calls.SetValue(true);
        GPU::Logging::GPULogger::GetInstance().InitializeFromSettings(
            GPU::Logging::DriverType::Unknown);
        ASSERT_TRUE(GPU::Logging::GPULogger::GetInstance().IsInitialized());
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_1, WindowSystemType::Headless,
                                  true);
        messenger = CreateDebugUtilsCallback(instance);
        // An extension function, so it is fetched by name for this instance; the ASSERT stops the
        // test before Send could call a null pointer.
        submit = reinterpret_cast<PFN_vkSubmitDebugUtilsMessageEXT>(
            dld.vkGetInstanceProcAddr(*instance, "vkSubmitDebugUtilsMessageEXT"));
        ASSERT_NE(submit, nullptr);
        // Creating the instance and messenger may itself log, so each test starts with an empty
        // capture.
        VkBench::ClearCapturedLines();
    }

    // gtest runs this even when SetUp skipped or failed, and one test shuts the logger down
    // itself, so Shutdown also gets called on a logger that is not running.
    void TearDown() override { GPU::Logging::GPULogger::GetInstance().Shutdown(); }

    // Sends one message through the loader to every messenger.
    void Send(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
              VkDebugUtilsMessageTypeFlagsEXT type, s32 id, const char* id_name,
              const char* text) {
        // Zeroing leaves the label and object counts at 0, so the message carries only its number,
        // name and text.
        VkDebugUtilsMessengerCallbackDataEXT data{};
        data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
        data.messageIdNumber = id;
        data.pMessageIdName = id_name;
        data.pMessage = text;
        submit(*instance, severity, type, &data);
    }

    // Returns its own copy of the recent calls, so callers can hold iterators into it while more
    // messages arrive.
    static std::vector<GPU::Logging::VulkanCallEntry> GpuCalls() {
        return GPU::Logging::GPULogger::GetInstance().GetCurrentSnapshot().recent_calls;
    }

    // Declared first and so destroyed last: the data folder outlasts everything that may log into
    // it.
    VkBench::ScopedDataHome data_home;
    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    // Must stay below instance and dld, since a messenger has to be destroyed before the instance
    // it belongs to.
    vk::DebugUtilsMessenger messenger;
    PFN_vkSubmitDebugUtilsMessageEXT submit = nullptr;
};

TEST_F(Messenger, SeverityTypeAndNameReachBothLogs) {
    constexpr auto kVerbose = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT;
    constexpr auto kInfo = VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT;
    constexpr auto kWarning = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    constexpr auto kError = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    constexpr auto kGeneral = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    constexpr auto kValidation = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    constexpr auto kPerformance = VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    struct Case {
        VkDebugUtilsMessageSeverityFlagBitsEXT severity;
        VkDebugUtilsMessageTypeFlagsEXT type;
        const char* id_name;
        Level level;
        std::string call_name;
        std::string params;
        s32 result;
    };
    // Errors are recorded in the GPU log with result -1, warnings with -2, and info and verbose
    // messages with 0. A null name becomes VulkanDebug, and a message that is both validation and
    // performance is labelled Validation.
    const std::vector<Case> cases = {
        {kError, kValidation, "VUID-test-1", Level::Critical, "VUID-test-1",
         "Validation: message", -1},
        {kWarning, kPerformance, "perf", Level::Warning, "perf", "Performance: message", -2},
        {kInfo, kGeneral, nullptr, Level::Info, "VulkanDebug", "General: message", 0},
        {kVerbose, kValidation | kPerformance, "both", Level::Debug, "both",
         "Validation: message", 0},
        // Several bits: the most severe decides.
        {static_cast<VkDebugUtilsMessageSeverityFlagBitsEXT>(kInfo | kError), kGeneral, "multi",
         Level::Critical, "multi", "General: message", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call_name);
        // Each case checks for exactly one line, so the previous case's identical text has to go
        // first.
        VkBench::ClearCapturedLines();
        Send(c.severity, c.type, 7, c.id_name, "message");
        // Only the sent line: a layer may add its own lines about the call.
        std::vector<VkBench::LogLine> lines;
        for (const auto& line : VkBench::CapturedLines()) {
            if (line.message == "message") {
                lines.push_back(line);
            }
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, c.level);
        EXPECT_EQ(lines[0].function, "DebugUtilCallback");
        const auto calls = GpuCalls();
        // Searches all recent calls instead of taking the last one, as a layer may have recorded
        // messages of its own.
        const auto sent = std::ranges::find_if(calls, [&c](const auto& call) {
            return call.call_name == c.call_name && call.params == c.params;
        });
        // Also guards the check below, which must not dereference the end iterator.
        ASSERT_NE(sent, calls.end()) << "no " << c.call_name << "(" << c.params << ") among "
                                     << calls.size() << " GPU log calls";
        EXPECT_EQ(sent->result, c.result);
    }
}

// An error from validation would normally be logged as Critical, so here only the identifier can
// explain the silence. The numbers are signed 32-bit values, hence the negative ones.
TEST_F(Messenger, DroppedIdentifiersLeaveNoTrace) {
    // Compared with the count beforehand rather than with zero, because SetUp may already have
    // left calls in the GPU log.
    const std::size_t calls_before = GpuCalls().size();
    for (const s32 id : {1747617674, 369680064, 1429612374, -1711571459, -396268558}) {
        Send(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
             VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, id, "dropped", "dropped message");
    }
    EXPECT_TRUE(VkBench::LinesContaining("dropped message").empty());
    EXPECT_EQ(GpuCalls().size(), calls_before);
}

TEST_F(Messenger, CallFilterAtStandardKeepsOnlyObjectCalls) {
    // SetUp started the logger at Verbose; from here on it filters by call name. The name
    // containing vkCreateBuffer passes and the one containing vkQueueSubmit does not.
    GPU::Logging::GPULogger::GetInstance().SetLogLevel(GPU::Logging::LogLevel::Standard);
    Send(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
         VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, 1, "VUID-vkCreateBuffer-x", "kept");
    Send(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
         VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, 2, "VUID-vkQueueSubmit-x", "filtered");
    const auto calls = GpuCalls();
    ASSERT_FALSE(calls.empty());
    // The filtered message was sent last, so it would be at the back had it been recorded.
    EXPECT_EQ(calls.back().call_name, "VUID-vkCreateBuffer-x");
    // Both still reach the common log.
    EXPECT_EQ(VkBench::LinesContaining("filtered").size(), 1u);
}

TEST_F(Messenger, RealMisuseIsCriticalAndInTheGpuLog) {
    const auto physical_devices = instance.EnumeratePhysicalDevices();
    ASSERT_FALSE(physical_devices.empty());
    vk::DeviceDispatch device_dld;
    // The device gets a dispatch table of its own; dld holds the instance's functions.
    const vk::Device device = VkBench::CreateFamilyZeroDevice(physical_devices[0], dld, device_dld);
    VkBench::ClearCapturedLines();
    // A buffer of size 0 is invalid usage.
    const VkBufferCreateInfo buffer_ci = VkBench::TransferSourceBuffer(0);
    // Starts as null, so a create call that fails without writing a handle is not followed by a
    // destroy.
    VkBuffer buffer = nullptr;
    device_dld.vkCreateBuffer(*device, &buffer_ci, nullptr, &buffer);
    // The layer reports the misuse but may still let the call through, in which case there is a
    // real buffer to release.
    if (buffer) {
        device_dld.vkDestroyBuffer(*device, buffer, nullptr);
    }
    const auto lines = VkBench::LinesContaining("VUID-VkBufferCreateInfo-size-00912");
    // At least one line is enough: the layer may report the same rule more than once.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].level, Level::Critical);
    EXPECT_EQ(lines[0].function, "DebugUtilCallback");
    bool in_gpu_log = false;
    for (const auto& call : GpuCalls()) {
        in_gpu_log |= call.call_name == "VUID-VkBufferCreateInfo-size-00912" &&
                      call.params.starts_with("Validation: ") && call.result == -1;
    }
    EXPECT_TRUE(in_gpu_log);
    // And in the file, once shut down.
    GPU::Logging::GPULogger::GetInstance().Shutdown();
    // Read only after Shutdown, when the log is complete on disk.
    std::ifstream file{data_home.LogDir() / "zunt_gpu.log"};
    std::stringstream text;
    text << file.rdbuf();
    // An entry is written as the name followed by its parameters in parentheses, so the search
    // stops short of the layer's own wording.
    EXPECT_NE(text.str().find("VUID-VkBufferCreateInfo-size-00912(Validation: "),
              std::string::npos);
}

} // namespace
