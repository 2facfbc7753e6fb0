/*
 * Wraps instance creation and destruction so that validation messages reach the running test.
 * Creation extends the caller's layers, extensions and structure chain, makes a messenger and
 * records it by instance; destruction looks that record up again. The messenger's callback hands
 * each message to CollectValidationMessage, which stores it and then either gives it to a live
 * ExpectedValidation or fails the test. One mutex guards the shared lists, and it is not held
 * across the Vulkan calls, since those may report a message that needs the same mutex.
 */
#define VK_NO_PROTOTYPES
#include "validation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

namespace VkBench {

// Declared outside the anonymous namespace because ExpectedValidation befriends the function of
// this name in VkBench; one inside would be a different function without access to its private
// members.
void CollectValidationMessage(ValidationMessage message);

namespace {

constexpr const char* kLayer = "VK_LAYER_KHRONOS_validation";
constexpr const char* kDebugUtils = "VK_EXT_debug_utils";

constexpr VkValidationFeatureEnableEXT kSynchronization =
    VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;

// The bench's messenger of a live instance and the loader it came from.
struct BenchInstance {
    PFN_vkGetInstanceProcAddr get_proc = nullptr;
    // Stays null for an instance made while a WithoutValidation lives.
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
};

// Guards the three containers below; g_without is atomic and needs no lock.
std::mutex g_mutex;
std::map<VkInstance, BenchInstance> g_instances;
std::vector<ValidationMessage> g_taken;
// Not owned: each object adds itself when constructed and removes itself when destroyed, so the
// newest is last.
std::vector<ExpectedValidation*> g_expected;
// A count and not a flag, so that scopes may nest: validation returns when the last one ends.
std::atomic<int> g_without{0};

template <typename PFN>
PFN Proc(PFN_vkGetInstanceProcAddr get_proc, VkInstance instance, const char* name) {
    return reinterpret_cast<PFN>(get_proc(instance, name));
}

// `names` with `name` appended unless it is there already.
std::vector<const char*> With(const char* const* names, uint32_t count, const char* name) {
    // Only the pointers are copied, so the caller's strings must outlive the result. A count of
    // zero gives an empty list, even with null `names`.
    std::vector<const char*> list(names, names + count);
    const bool present = std::ranges::any_of(
        list, [name](const char* entry) { return std::strcmp(entry, name) == 0; });
    if (!present) {
        list.push_back(name);
    }
    return list;
}

bool ChainHasValidationFeatures(const void* next) {
    for (auto* entry = static_cast<const VkBaseInStructure*>(next); entry; entry = entry->pNext) {
        if (entry->sType == VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT) {
            return true;
        }
    }
    return false;
}

VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                         VkDebugUtilsMessageTypeFlagsEXT,
                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // Vulkan allows a null id name, and a std::string must not be built from null.
    CollectValidationMessage({data->pMessageIdName ? data->pMessageIdName : "",
                              data->pMessage ? data->pMessage : ""});
    // VK_FALSE lets the Vulkan call that caused the message carry on.
    return VK_FALSE;
}

VkDebugUtilsMessengerCreateInfoEXT MessengerInfo() {
    return {
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
        .pNext = nullptr,
        .flags = 0,
        .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
        .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
        .pfnUserCallback = &OnMessage,
        .pUserData = nullptr,
    };
}

// Keeps the loaded layer and drivers in the process until it ends. The
// loader unloads them with the last instance; what they still hold through
// their globals would then look leaked, from an unknown module.
void PinLayerAndDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            // The underscore matters: "libvulkan_lvp.so" matches, while the loader itself,
            // "libvulkan.so.1", does not.
            if (name.find("libvulkan_") != std::string_view::npos ||
                name.find("libVkLayer_") != std::string_view::npos) {
                // RTLD_NOLOAD loads nothing new and only finds the module already present;
                // RTLD_NODELETE then keeps it mapped. The returned handle is not needed.
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // Zero continues the walk; any other value would end it at this module.
            return 0;
        },
        nullptr);
}

} // Anonymous namespace

// Allocations the leak checker of the sanitizer builds skips: lavapipe's
// shader compiler state, kept until the process ends, and the validation
// layer's synchronization state of command buffers, which Debian 12's
// layer (1.3.239) never frees (a reference cycle; without synchronization
// validation nothing is left). The modules stay loaded (above), so their
// frames carry their names.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\nleak:libLLVM\nleak:libVkLayer_khronos_validation.so\n";
}

// Expected messages go to the newest matching expectation; any other one
// fails the running test (whichever thread the layer reports it on).
void CollectValidationMessage(ValidationMessage message) {
    {
        // The inner block releases the lock before the failure is reported below.
        std::scoped_lock lock{g_mutex};
        // Stored before the search, so TakeValidationMessages returns expected messages too. It is
        // a copy because the message is still needed below.
        g_taken.push_back(message);
        for (auto it = g_expected.rbegin(); it != g_expected.rend(); ++it) {
            if (std::ranges::find((*it)->id_names, message.id_name) != (*it)->id_names.end()) {
                (*it)->messages.push_back(std::move(message));
                return;
            }
        }
    }
    ADD_FAILURE() << "validation [" << message.id_name << "]: " << message.text;
}

VkResult CreateValidatedInstance(PFN_vkGetInstanceProcAddr get_proc,
                                 const VkInstanceCreateInfo* info,
                                 const VkAllocationCallbacks* allocator, VkInstance* instance) {
    // vkCreateInstance is a global command, so it is looked up with a null instance.
    const auto create = Proc<PFN_vkCreateInstance>(get_proc, nullptr, "vkCreateInstance");
    if (g_without.load() > 0) {
        const VkResult result = create(info, allocator, instance);
        if (result == VK_SUCCESS) {
            std::scoped_lock lock{g_mutex};
            // Recorded even without a messenger, because DestroyValidatedInstance fails the test
            // on an instance it does not know.
            g_instances[*instance] = BenchInstance{.get_proc = get_proc};
        }
        return result;
    }
    const std::vector<const char*> layers =
        With(info->ppEnabledLayerNames, info->enabledLayerCount, kLayer);
    const std::vector<const char*> extensions =
        With(info->ppEnabledExtensionNames, info->enabledExtensionCount, kDebugUtils);
    // The messenger in the chain reports what instance creation itself finds.
    VkDebugUtilsMessengerCreateInfoEXT messenger_info = MessengerInfo();
    // The chain becomes features, messenger, then the caller's structures, which are linked behind
    // and left unmodified.
    messenger_info.pNext = info->pNext;
    const VkValidationFeaturesEXT features{
        .sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT,
        .pNext = &messenger_info,
        .enabledValidationFeatureCount = 1,
        .pEnabledValidationFeatures = &kSynchronization,
        .disabledValidationFeatureCount = 0,
        .pDisabledValidationFeatures = nullptr,
    };
    VkInstanceCreateInfo validated = *info;
    // A chain may hold only one validation-features structure, so if the caller brought one, the
    // chain starts at the messenger and the bench's own is left out.
    validated.pNext = ChainHasValidationFeatures(info->pNext)
                          ? static_cast<const void*>(&messenger_info)
                          : static_cast<const void*>(&features);
    validated.enabledLayerCount = static_cast<uint32_t>(layers.size());
    validated.ppEnabledLayerNames = layers.data();
    validated.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    validated.ppEnabledExtensionNames = extensions.data();
    if (const VkResult result = create(&validated, allocator, instance); result != VK_SUCCESS) {
        if (result == VK_ERROR_LAYER_NOT_PRESENT) {
            ADD_FAILURE() << "the Khronos validation layer is not installed "
                             "(vulkan-validationlayers): the Vulkan tests need it";
        }
        return result;
    }
    BenchInstance bench{.get_proc = get_proc};
    const auto create_messenger = Proc<PFN_vkCreateDebugUtilsMessengerEXT>(
        get_proc, *instance, "vkCreateDebugUtilsMessengerEXT");
    // The caller's structures were meant for instance creation and do not belong in the chain of a
    // messenger.
    messenger_info.pNext = nullptr;
    // An instance without its messenger would go unwatched, so it is destroyed again and creation
    // counts as failed.
    if (create_messenger(*instance, &messenger_info, nullptr, &bench.messenger) != VK_SUCCESS) {
        Proc<PFN_vkDestroyInstance>(get_proc, *instance, "vkDestroyInstance")(*instance,
                                                                             allocator);
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    // Must run while the instance lives, since the layer and drivers are loaded now.
    PinLayerAndDrivers();
    std::scoped_lock lock{g_mutex};
    g_instances[*instance] = bench;
    return VK_SUCCESS;
}

void DestroyValidatedInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
    if (!instance) {
        return;
    }
    BenchInstance bench;
    {
        std::scoped_lock lock{g_mutex};
        const auto it = g_instances.find(instance);
        if (it == g_instances.end()) {
            ADD_FAILURE() << "an instance the bench did not create";
            return;
        }
        bench = it->second;
        // Erased before the destruction, because a later instance may get the same handle value.
        g_instances.erase(it);
    }
    // The messenger is a child of the instance and has to go first.
    if (bench.messenger) {
        Proc<PFN_vkDestroyDebugUtilsMessengerEXT>(bench.get_proc, instance,
                                                  "vkDestroyDebugUtilsMessengerEXT")(
            instance, bench.messenger, nullptr);
    }
    Proc<PFN_vkDestroyInstance>(bench.get_proc, instance, "vkDestroyInstance")(instance,
                                                                               allocator);
}

std::vector<ValidationMessage> TakeValidationMessages() {
    std::scoped_lock lock{g_mutex};
    return std::exchange(g_taken, {});
}

ExpectedValidation::ExpectedValidation(std::vector<std::string> id_names_)
    : id_names{std::move(id_names_)} {
    std::scoped_lock lock{g_mutex};
    g_expected.push_back(this);
}

ExpectedValidation::~ExpectedValidation() {
    // Collection holds the same lock, so once this returns no message can be written to the dying
    // object.
    std::scoped_lock lock{g_mutex};
    std::erase(g_expected, this);
}

std::vector<ValidationMessage> ExpectedValidation::Messages() const {
    std::scoped_lock lock{g_mutex};
    return messages;
}

WithoutValidation::WithoutValidation(const char* reason) {
    // Affects only instances created from now on; those already made keep their messenger.
    ++g_without;
    std::printf("[ bench    ] instances without the validation layer: %s\n", reason);
}

WithoutValidation::~WithoutValidation() {
    --g_without;
}

} // namespace VkBench
