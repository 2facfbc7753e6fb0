// Dispatch-table loading, result names, object destruction and the
// instance, physical-device and device operations of the wrapper.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "common/logging/log.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan::vk {

namespace {

// Looks up one function and stores the result even when it is null, so a missing entry overwrites
// the field. The bool lets callers chain lookups with &&. The default null instance is for the
// global functions that can be fetched before an instance exists.
template <typename Func>
bool Proc(Func& field, const InstanceDispatch& dld, const char* name,
          VkInstance instance = nullptr) noexcept {
    field = reinterpret_cast<Func>(dld.vkGetInstanceProcAddr(instance, name));
    return field != nullptr;
}

// The device form asks vkGetDeviceProcAddr and reports nothing: a function that is not found is
// left as null in the table, for later code to test.
template <typename Func>
void Proc(Func& field, const DeviceDispatch& dld, const char* name, VkDevice device) noexcept {
    field = reinterpret_cast<Func>(dld.vkGetDeviceProcAddr(device, name));
}

// Core entry points a driver may offer only through their extension names.
void LoadDeviceFallbacks(VkDevice device, DeviceDispatch& dld) noexcept {
    // A null core pointer selects the suffixed name. Functions that arrived together are tested
    // through one of them, so vkWaitSemaphores follows vkGetSemaphoreCounterValue. The core names
    // must have been looked up first, or these tests would read fields that were not yet set.
    if (!dld.vkGetSemaphoreCounterValue) {
        Proc(dld.vkGetSemaphoreCounterValue, dld, "vkGetSemaphoreCounterValueKHR", device);
        Proc(dld.vkWaitSemaphores, dld, "vkWaitSemaphoresKHR", device);
    }
    if (!dld.vkResetQueryPool) {
        Proc(dld.vkResetQueryPool, dld, "vkResetQueryPoolEXT", device);
    }
    if (!dld.vkCmdDrawIndirectCount) {
        Proc(dld.vkCmdDrawIndirectCount, dld, "vkCmdDrawIndirectCountKHR", device);
        Proc(dld.vkCmdDrawIndexedIndirectCount, dld, "vkCmdDrawIndexedIndirectCountKHR", device);
    }
    // Barrier and submit are tested apart, so each can fall back by itself. A field stays null
    // when neither of its names exists.
    if (!dld.vkCmdPipelineBarrier2) {
        Proc(dld.vkCmdPipelineBarrier2, dld, "vkCmdPipelineBarrier2KHR", device);
    }
    if (!dld.vkQueueSubmit2) {
        Proc(dld.vkQueueSubmit2, dld, "vkQueueSubmit2KHR", device);
    }
}

// Fills the device part of the table in two passes: the core names first, then suffixed names for
// some of those that stayed null. The order matters, as the second pass decides by what the first
// one left.
void LoadDevice(VkDevice device, DeviceDispatch& dld) noexcept {
// Expands to one lookup per function in the list. The string is made from the field's own name, so
// field and function cannot drift apart.
#define ZUNT_VK_LOAD_DEVICE(name) Proc(dld.name, dld, #name, device);
    ZUNT_VK_DEVICE_FUNCTIONS(ZUNT_VK_LOAD_DEVICE)
#undef ZUNT_VK_LOAD_DEVICE
    LoadDeviceFallbacks(device, dld);
}

// Initialises every element with its structure type and a null chain.
template <typename T>
void InitStructureType(std::vector<T>& elements, VkStructureType type) {
    // Vulkan reads sType and follows pNext even in arrays that it is about to fill, so both have
    // to be set before the filling call. An empty vector passes through unchanged.
    for (T& element : elements) {
        element.sType = type;
        element.pNext = nullptr;
    }
}

// Returns a view into the caller's structure, so it is valid only as long as that structure lives.
// The strnlen bound keeps the read inside the array even when no terminator is found.
std::string_view DeviceName(const VkPhysicalDeviceProperties& properties) {
    return {properties.deviceName, strnlen(properties.deviceName, sizeof(properties.deviceName))};
}

} // Anonymous namespace

// Returns string literals, so the pointer stays valid, nothing is allocated and the result is not
// null. A code without a case gets the general text after the switch. To add a code, its constant
// must exist first; vulkan_supplement.h holds some that older headers lack.
const char* ToString(VkResult result) noexcept {
    // Switch on the value: some recognised codes are not enumerators of
    // VkResult in the headers in use.
    switch (static_cast<s32>(result)) {
    case VK_SUCCESS:
        return "VK_SUCCESS";
    case VK_NOT_READY:
        return "VK_NOT_READY";
    case VK_TIMEOUT:
        return "VK_TIMEOUT";
    case VK_EVENT_SET:
        return "VK_EVENT_SET";
    case VK_EVENT_RESET:
        return "VK_EVENT_RESET";
    case VK_INCOMPLETE:
        return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
        return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
        return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED:
        return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
        return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
        return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
        return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS:
        return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
        return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_FRAGMENTED_POOL:
        return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_UNKNOWN:
        return "VK_ERROR_UNKNOWN";
    case VK_ERROR_OUT_OF_POOL_MEMORY:
        return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_INVALID_EXTERNAL_HANDLE:
        return "VK_ERROR_INVALID_EXTERNAL_HANDLE";
    case VK_ERROR_FRAGMENTATION:
        return "VK_ERROR_FRAGMENTATION";
    case VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS:
        return "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS";
    case VK_PIPELINE_COMPILE_REQUIRED:
        return "VK_PIPELINE_COMPILE_REQUIRED";
    // The constant carries the KHR suffix and the text does not, so a log search has to use the
    // short form.
    case VK_ERROR_NOT_PERMITTED_KHR:
        return "VK_ERROR_NOT_PERMITTED";
    case VK_ERROR_SURFACE_LOST_KHR:
        return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
        return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_SUBOPTIMAL_KHR:
        return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
        return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_INCOMPATIBLE_DISPLAY_KHR:
        return "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR";
    // The text drops the suffix here too.
    case VK_ERROR_VALIDATION_FAILED_EXT:
        return "VK_ERROR_VALIDATION_FAILED";
    case VK_ERROR_INVALID_SHADER_NV:
        return "VK_ERROR_INVALID_SHADER_NV";
    case VK_ERROR_IMAGE_USAGE_NOT_SUPPORTED_KHR:
        return "VK_ERROR_IMAGE_USAGE_NOT_SUPPORTED_KHR";
    case VK_ERROR_VIDEO_PICTURE_LAYOUT_NOT_SUPPORTED_KHR:
        return "VK_ERROR_VIDEO_PICTURE_LAYOUT_NOT_SUPPORTED_KHR";
    case VK_ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR:
        return "VK_ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR";
    case VK_ERROR_VIDEO_PROFILE_FORMAT_NOT_SUPPORTED_KHR:
        return "VK_ERROR_VIDEO_PROFILE_FORMAT_NOT_SUPPORTED_KHR";
    case VK_ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR:
        return "VK_ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR";
    case VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR:
        return "VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR";
    case VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT:
        return "VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT";
    // Some labels, like this one, may be typed constants and not enumerators. They still work as
    // labels because they are constexpr and convert to s32.
    case VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT:
        return "VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT";
    case VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT:
        return "VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT";
    case VK_THREAD_IDLE_KHR:
        return "VK_THREAD_IDLE_KHR";
    case VK_THREAD_DONE_KHR:
        return "VK_THREAD_DONE_KHR";
    case VK_OPERATION_DEFERRED_KHR:
        return "VK_OPERATION_DEFERRED_KHR";
    case VK_OPERATION_NOT_DEFERRED_KHR:
        return "VK_OPERATION_NOT_DEFERRED_KHR";
    case VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR:
        return "VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR";
    case VK_ERROR_COMPRESSION_EXHAUSTED_EXT:
        return "VK_ERROR_COMPRESSION_EXHAUSTED_EXT";
    case VK_INCOMPATIBLE_SHADER_BINARY_EXT:
        return "VK_INCOMPATIBLE_SHADER_BINARY_EXT";
    case VK_PIPELINE_BINARY_MISSING_KHR:
        return "VK_PIPELINE_BINARY_MISSING_KHR";
    case VK_ERROR_NOT_ENOUGH_SPACE_KHR:
        return "VK_ERROR_NOT_ENOUGH_SPACE_KHR";
    }
    return "Unhandled VkResult";
}

// Builds the text from the stored code on demand. ToString allocates nothing, which lets this stay
// noexcept.
const char* Exception::what() const noexcept {
    return ToString(result);
}

// First of two loads, made before an instance exists. It needs vkGetInstanceProcAddr to be in the
// table already. The && chain stops at the first function not found and leaves the later fields
// untouched, so after a false result the table is incomplete.
bool Load(InstanceDispatch& dld) noexcept {
    return Proc(dld.vkCreateInstance, dld, "vkCreateInstance") &&
           Proc(dld.vkEnumerateInstanceExtensionProperties, dld,
                "vkEnumerateInstanceExtensionProperties") &&
           Proc(dld.vkEnumerateInstanceLayerProperties, dld, "vkEnumerateInstanceLayerProperties");
}

// Second load, for which the instance must exist. It returns false if a required function is
// missing; a missing optional one only leaves a null field, which users must test before a call.
bool Load(VkInstance instance, InstanceDispatch& dld) noexcept {
// Optional functions come first, with their results dropped, so they are fetched even if a
// required one fails later. The required list then expands to true && Proc(...) && Proc(...),
// where the leading true gives the first && its left side.
#define ZUNT_VK_LOAD_OPTIONAL(name) Proc(dld.name, dld, #name, instance);
    ZUNT_VK_INSTANCE_OPTIONAL_FUNCTIONS(ZUNT_VK_LOAD_OPTIONAL)
#undef ZUNT_VK_LOAD_OPTIONAL
#define ZUNT_VK_LOAD_REQUIRED(name) &&Proc(dld.name, dld, #name, instance)
    return true ZUNT_VK_INSTANCE_REQUIRED_FUNCTIONS(ZUNT_VK_LOAD_REQUIRED);
#undef ZUNT_VK_LOAD_REQUIRED
}

u32 AvailableVersion(const InstanceDispatch& dld) noexcept {
    PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion;
    // Fetched into a local and not into the table, as this one question is its only use here.
    if (!Proc(vkEnumerateInstanceVersion, dld, "vkEnumerateInstanceVersion")) {
        // The loader predates Vulkan 1.1.
        return VK_MAKE_VERSION(1, 0, 0);
    }
    u32 version;
    // That the function exists shows a loader of 1.1 or later, so a failed call falls back to 1.1
    // and not to 1.0.
    if (const VkResult result = vkEnumerateInstanceVersion(&version); result != VK_SUCCESS) {
        LOG_ERROR(Render_Vulkan, "vkEnumerateInstanceVersion returned {}, assuming Vulkan 1.1",
                  ToString(result));
        return VK_MAKE_VERSION(1, 1, 0);
    }
    return version;
}

std::optional<std::vector<VkExtensionProperties>> EnumerateInstanceExtensionProperties(
    const InstanceDispatch& dld) {
    u32 num;
    // With a null array the first call only writes the count; the second fills that many elements.
    // If the list grows in between, the second call returns VK_INCOMPLETE, which counts as a
    // failure here. So nullopt means that a query failed, while an empty vector means that there
    // are no extensions.
    if (dld.vkEnumerateInstanceExtensionProperties(nullptr, &num, nullptr) != VK_SUCCESS) {
        return std::nullopt;
    }
    std::vector<VkExtensionProperties> properties(num);
    if (dld.vkEnumerateInstanceExtensionProperties(nullptr, &num, properties.data()) !=
        VK_SUCCESS) {
        return std::nullopt;
    }
    return properties;
}

std::optional<std::vector<VkLayerProperties>> EnumerateInstanceLayerProperties(
    const InstanceDispatch& dld) {
    u32 num;
    // Same two calls as for the extensions, with the same difference between nullopt and an empty
    // vector.
    if (dld.vkEnumerateInstanceLayerProperties(&num, nullptr) != VK_SUCCESS) {
        return std::nullopt;
    }
    std::vector<VkLayerProperties> properties(num);
    if (dld.vkEnumerateInstanceLayerProperties(&num, properties.data()) != VK_SUCCESS) {
        return std::nullopt;
    }
    return properties;
}

// Devices, surfaces and messengers made from the instance have to be destroyed before it.
void Destroy(VkInstance instance, const InstanceDispatch& dld) noexcept {
    dld.vkDestroyInstance(instance, nullptr);
}

// Takes the instance table, while the objects that belong to a device get a DeviceDispatch in the
// overloads below.
void Destroy(VkDevice device, const InstanceDispatch& dld) noexcept {
    dld.vkDestroyDevice(device, nullptr);
}

// One overload per handle type lets calling code write Destroy and have the compiler pick the
// entry point. That needs each handle to be a distinct C++ type, as in 64-bit builds, where Vulkan
// declares them as separate pointer types.
#define ZUNT_VK_DEFINE_DESTROY(Type, entry)                                                      \
    void Destroy(VkDevice device, Type handle, const DeviceDispatch& dld) noexcept {             \
        dld.entry(device, handle, nullptr);                                                      \
    }
// Entry points follow the handle names except for the last one: VkDeviceMemory is released by
// vkFreeMemory. The null allocator has to agree with the one used at creation, and the factories
// in Device pass null as well.
ZUNT_VK_DEFINE_DESTROY(VkBuffer, vkDestroyBuffer)
ZUNT_VK_DEFINE_DESTROY(VkBufferView, vkDestroyBufferView)
ZUNT_VK_DEFINE_DESTROY(VkCommandPool, vkDestroyCommandPool)
ZUNT_VK_DEFINE_DESTROY(VkDescriptorPool, vkDestroyDescriptorPool)
ZUNT_VK_DEFINE_DESTROY(VkDescriptorSetLayout, vkDestroyDescriptorSetLayout)
ZUNT_VK_DEFINE_DESTROY(VkDescriptorUpdateTemplate, vkDestroyDescriptorUpdateTemplate)
ZUNT_VK_DEFINE_DESTROY(VkEvent, vkDestroyEvent)
ZUNT_VK_DEFINE_DESTROY(VkFence, vkDestroyFence)
ZUNT_VK_DEFINE_DESTROY(VkFramebuffer, vkDestroyFramebuffer)
ZUNT_VK_DEFINE_DESTROY(VkImage, vkDestroyImage)
ZUNT_VK_DEFINE_DESTROY(VkImageView, vkDestroyImageView)
ZUNT_VK_DEFINE_DESTROY(VkPipeline, vkDestroyPipeline)
ZUNT_VK_DEFINE_DESTROY(VkPipelineCache, vkDestroyPipelineCache)
ZUNT_VK_DEFINE_DESTROY(VkPipelineLayout, vkDestroyPipelineLayout)
ZUNT_VK_DEFINE_DESTROY(VkQueryPool, vkDestroyQueryPool)
ZUNT_VK_DEFINE_DESTROY(VkRenderPass, vkDestroyRenderPass)
ZUNT_VK_DEFINE_DESTROY(VkSampler, vkDestroySampler)
ZUNT_VK_DEFINE_DESTROY(VkSemaphore, vkDestroySemaphore)
ZUNT_VK_DEFINE_DESTROY(VkShaderModule, vkDestroyShaderModule)
ZUNT_VK_DEFINE_DESTROY(VkSwapchainKHR, vkDestroySwapchainKHR)
ZUNT_VK_DEFINE_DESTROY(VkDeviceMemory, vkFreeMemory)
#undef ZUNT_VK_DEFINE_DESTROY

void Destroy(VkInstance instance, VkDebugUtilsMessengerEXT handle,
             const InstanceDispatch& dld) noexcept {
    // This overload and the next two are for objects owned by the instance, so they take a
    // VkInstance and the instance table. The pointer is called without a test, so the handle must
    // come from an instance that has the extension enabled.
    dld.vkDestroyDebugUtilsMessengerEXT(instance, handle, nullptr);
}

void Destroy(VkInstance instance, VkDebugReportCallbackEXT handle,
             const InstanceDispatch& dld) noexcept {
    dld.vkDestroyDebugReportCallbackEXT(instance, handle, nullptr);
}

void Destroy(VkInstance instance, VkSurfaceKHR handle, const InstanceDispatch& dld) noexcept {
    dld.vkDestroySurfaceKHR(instance, handle, nullptr);
}

VkResult Free(VkDevice device, VkDescriptorPool pool, Span<VkDescriptorSet> sets,
              const DeviceDispatch& dld) noexcept {
    // The driver's result goes back to the caller unexamined.
    return dld.vkFreeDescriptorSets(device, pool, sets.size32(), sets.data());
}

VkResult Free(VkDevice device, VkCommandPool pool, Span<VkCommandBuffer> buffers,
              const DeviceDispatch& dld) noexcept {
    // vkFreeCommandBuffers returns nothing, so a fixed VK_SUCCESS gives this overload the same
    // form as the one for descriptor sets.
    dld.vkFreeCommandBuffers(device, pool, buffers.size32(), buffers.data());
    return VK_SUCCESS;
}

// Needs a table that has been through the first Load. It adds only vkDestroyInstance, so that the
// new object can be released; the other instance functions wait for the second Load, which needs
// the handle made here.
Instance Instance::Create(u32 /*version*/, Span<const char*> layers,
                          Span<const char*> extensions, InstanceDispatch& dispatch,
                          const void* next) {
    // The request is always 1.3.0; what the caller found available only
    // gated the start.
    constexpr u32 request = VK_MAKE_API_VERSION(0, 1, 3, 0);
    const VkApplicationInfo application_info{
        .sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
        .pNext = nullptr,
        .pApplicationName = "pelk Emulator",
        .applicationVersion = VK_MAKE_VERSION(1, 3, 0),
        .pEngineName = "pelk Emulator",
        .engineVersion = VK_MAKE_VERSION(1, 3, 0),
        .apiVersion = request,
    };
    // next is passed on as it is, so it must be null or a valid chain that lives until the call
    // returns. An empty span gives a count of 0, and Vulkan then ignores the pointer beside it.
    const VkInstanceCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .pNext = next,
        .flags = 0,
        .pApplicationInfo = &application_info,
        .enabledLayerCount = layers.size32(),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = extensions.size32(),
        .ppEnabledExtensionNames = extensions.data(),
    };
    VkInstance instance;
    // The check must come before instance is used, because a failed call leaves the handle unset.
    Check(dispatch.vkCreateInstance(&ci, nullptr, &instance));
    if (!Proc(dispatch.vkDestroyInstance, dispatch, "vkDestroyInstance", instance)) {
        // Without the destroy entry the instance cannot be released.
        throw Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    return Instance(instance, dispatch);
}

std::vector<VkPhysicalDevice> Instance::EnumeratePhysicalDevices() const {
    u32 num;
    Check(dld->vkEnumeratePhysicalDevices(handle, &num, nullptr));
    std::vector<VkPhysicalDevice> physical_devices(num);
    Check(dld->vkEnumeratePhysicalDevices(handle, &num, physical_devices.data()));
    // Callers get the preferred device at index 0, so an index here need not match the driver's
    // own order.
    SortPhysicalDevices(physical_devices, *dld);
    return physical_devices;
}

DebugUtilsMessenger Instance::CreateDebugUtilsMessenger(
    const VkDebugUtilsMessengerCreateInfoEXT& create_info) const {
    VkDebugUtilsMessengerEXT object;
    Check(dld->vkCreateDebugUtilsMessengerEXT(handle, &create_info, nullptr, &object));
    // The messenger carries the instance and the table along, because its Destroy overload needs
    // both.
    return DebugUtilsMessenger(object, handle, *dld);
}

DebugReportCallback Instance::CreateDebugReportCallback(
    const VkDebugReportCallbackCreateInfoEXT& create_info) const {
    VkDebugReportCallbackEXT object;
    Check(dld->vkCreateDebugReportCallbackEXT(handle, &create_info, nullptr, &object));
    return DebugReportCallback(object, handle, *dld);
}

// Reorders the vector in place, best candidate first. From strongest to weakest, the keys are the
// name match of the last pass, the vendor, discrete or not, and the name in descending order. A
// stable sort keeps the earlier order among equals, so the passes have to run from the weakest key
// to the strongest.
void SortPhysicalDevices(std::vector<VkPhysicalDevice>& devices, const InstanceDispatch& dld) {
    // Properties are read once per device; the order is the same as with
    // fresh reads on every comparison.
    struct Entry {
        VkPhysicalDevice device;
        VkPhysicalDeviceProperties properties;
    };
    std::vector<Entry> entries;
    entries.reserve(devices.size());
    for (VkPhysicalDevice device : devices) {
        Entry entry{device, {}};
        dld.vkGetPhysicalDeviceProperties(device, &entry.properties);
        entries.push_back(entry);
    }
    // Each stable sort is a more important key than the ones before it.
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
        // Descending text order, not numeric order: "GPU 1650" goes before "GPU 1080" because 6 is
        // above 0, but "GPU 9" also goes before "GPU 10".
        return DeviceName(a.properties) > DeviceName(b.properties);
    });
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
        // True only for a discrete device against one that is not. Two of a kind compare as equal
        // and keep their name order, which also meets the strict ordering that a sort requires.
        return a.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU &&
               b.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    });
    constexpr std::array<u32, 3> vendor_preference{0x10DE, 0x1002, 0x8086};
    // Runs backwards so that the first vendor in the list is sorted last and wins. The passes
    // bring 0x8086 to the front, then 0x1002, then 0x10DE, which leaves 0x10DE, 0x1002, 0x8086 and
    // then the rest. Vendor outranks device type: an integrated 0x8086 device comes before a
    // discrete one from an unlisted vendor.
    for (auto it = vendor_preference.rbegin(); it != vendor_preference.rend(); ++it) {
        const u32 vendor = *it;
        std::ranges::stable_sort(entries, [vendor](const Entry& a, const Entry& b) {
            return a.properties.vendorID == vendor && b.properties.vendorID != vendor;
        });
    }
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
        const auto is_microsoft = [](const Entry& e) {
            return DeviceName(e.properties).find("Microsoft") != std::string_view::npos;
        };
        // A device goes first when the other one matches and it does not, so matches end up at the
        // back whatever their vendor or type. If all devices match, the order stays as it was.
        return is_microsoft(b) && !is_microsoft(a);
    });
    // There is one entry per input device, so the sorted handles exactly replace the old contents
    // without a resize.
    std::ranges::transform(entries, devices.begin(), &Entry::device);
}

std::string GetDriverName(const VkPhysicalDeviceDriverProperties& driver) {
    // Switching on the plain number lets the code name drivers whose ids the headers in use may
    // not define. An id without a case, such as 11 or 27, falls to the driver's own name.
    switch (static_cast<u32>(driver.driverID)) {
    case 1:
        return "AMD";
    case 2:
        return "AMDVLK";
    case 3:
        return "RADV";
    case 4:
        return "Nvidia";
    case 5:
        return "Intel";
    case 6:
        return "ANV";
    case 7:
        return "PowerVR";
    case 8:
        return "Qualcomm";
    case 9:
        return "Mali";
    case 10:
        return "SwiftShader";
    case 12:
        return "Broadcom";
    case 13:
        return "llvmpipe";
    case 14:
        return "MoltenVK";
    case 17:
        return "Vivante";
    case 18:
        return "Turnip";
    case 19:
        return "V3DV";
    case 20:
        return "PanVK";
    case 21:
        return "Xclipse";
    case 22:
        return "Venus";
    case 23:
        return "Dozen";
    case 24:
        return "NVK";
    case 25:
        return "PVR";
    case 26:
        return "HoneyKrisp";
    case 28:
        return "KosmicKrisp";
    default:
        // driverName is a fixed array. The bounded length cuts the text at the array's end if
        // there is no terminator.
        return std::string(driver.driverName, strnlen(driver.driverName, sizeof(driver.driverName)));
    }
}

VkPhysicalDeviceProperties PhysicalDevice::GetProperties() const noexcept {
    // Left uninitialised because the call fills the whole structure and has no failure result.
    VkPhysicalDeviceProperties properties;
    dld->vkGetPhysicalDeviceProperties(physical_device, &properties);
    return properties;
}

// The caller must set sType and may chain further structures, which the driver fills in place. An
// unset sType or a stray pNext would send the driver to the wrong memory.
void PhysicalDevice::GetProperties2(VkPhysicalDeviceProperties2& properties) const noexcept {
    dld->vkGetPhysicalDeviceProperties2(physical_device, &properties);
}

VkPhysicalDeviceFeatures PhysicalDevice::GetFeatures() const noexcept {
    // Uses the same entry point as GetFeatures2 with an empty chain and hands back just the core
    // feature block.
    VkPhysicalDeviceFeatures2 features2{};
    features2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features2.pNext = nullptr;
    dld->vkGetPhysicalDeviceFeatures2(physical_device, &features2);
    return features2.features;
}

void PhysicalDevice::GetFeatures2(VkPhysicalDeviceFeatures2& features) const noexcept {
    dld->vkGetPhysicalDeviceFeatures2(physical_device, &features);
}

VkFormatProperties PhysicalDevice::GetFormatProperties(VkFormat format) const noexcept {
    VkFormatProperties properties;
    dld->vkGetPhysicalDeviceFormatProperties(physical_device, format, &properties);
    return properties;
}

VkFormatProperties3 PhysicalDevice::GetFormatProperties3(VkFormat format) const noexcept {
    // The 64-bit format flags are reached only through a chain, so properties3 hangs off
    // properties2 and one call fills both. It starts zeroed, so a driver that does not know the
    // structure leaves it with no flags set. The returned copy has a null pNext.
    VkFormatProperties3 properties3{};
    properties3.sType = VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_3;
    VkFormatProperties2 properties2{};
    properties2.sType = VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2;
    properties2.pNext = &properties3;
    dld->vkGetPhysicalDeviceFormatProperties2(physical_device, format, &properties2);
    return properties3;
}

std::vector<VkExtensionProperties> PhysicalDevice::EnumerateDeviceExtensionProperties() const {
    // Neither call's result is looked at. Starting from 0 means that a count call that fails
    // without writing num gives an empty list and not a random size.
    u32 num = 0;
    dld->vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &num, nullptr);
    std::vector<VkExtensionProperties> properties(num);
    dld->vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &num, properties.data());
    return properties;
}

std::vector<VkQueueFamilyProperties> PhysicalDevice::GetQueueFamilyProperties() const {
    // The queue family calls return no result, so there is nothing to check. A position in the
    // vector is the family index that the surface and queue calls expect.
    u32 num = 0;
    dld->vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &num, nullptr);
    std::vector<VkQueueFamilyProperties> properties(num);
    dld->vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &num, properties.data());
    return properties;
}

std::vector<VkPhysicalDeviceToolProperties> PhysicalDevice::GetPhysicalDeviceToolProperties()
    const {
    // This function can be absent from the table; that is reported as no tools and not as an
    // error.
    if (!dld->vkGetPhysicalDeviceToolProperties) {
        return {};
    }
    u32 num = 0;
    dld->vkGetPhysicalDeviceToolProperties(physical_device, &num, nullptr);
    std::vector<VkPhysicalDeviceToolProperties> properties(num);
    // Has to sit between sizing and filling. New elements are zeroed, and a zero sType does not
    // name the structure that this query fills.
    InitStructureType(properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TOOL_PROPERTIES);
    dld->vkGetPhysicalDeviceToolProperties(physical_device, &num, properties.data());
    return properties;
}

bool PhysicalDevice::GetSurfaceSupportKHR(u32 queue_family_index, VkSurfaceKHR surface) const {
    // The answer holds for this pair of family and surface only, so each candidate family has to
    // be asked about.
    VkBool32 supported;
    Check(dld->vkGetPhysicalDeviceSurfaceSupportKHR(physical_device, queue_family_index, surface,
                                                    &supported));
    return supported == VK_TRUE;
}

VkSurfaceCapabilitiesKHR PhysicalDevice::GetSurfaceCapabilitiesKHR(VkSurfaceKHR surface) const {
    // A snapshot: the extent in it can change when the window is resized, so it should be read
    // again before a new swapchain is made.
    VkSurfaceCapabilitiesKHR capabilities;
    Check(dld->vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &capabilities));
    return capabilities;
}

std::vector<VkSurfaceFormatKHR> PhysicalDevice::GetSurfaceFormatsKHR(VkSurfaceKHR surface) const {
    u32 num = 0;
    // Both calls go through Check, so a surface that is lost between them is not mistaken for one
    // without formats.
    Check(dld->vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &num, nullptr));
    std::vector<VkSurfaceFormatKHR> formats(num);
    Check(dld->vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &num,
                                                    formats.data()));
    return formats;
}

std::vector<VkPresentModeKHR> PhysicalDevice::GetSurfacePresentModesKHR(
    VkSurfaceKHR surface) const {
    u32 num = 0;
    // Same checked count and fill as for the formats.
    Check(dld->vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &num, nullptr));
    std::vector<VkPresentModeKHR> modes(num);
    Check(dld->vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &num,
                                                         modes.data()));
    return modes;
}

VkPhysicalDeviceMemoryProperties2 PhysicalDevice::GetMemoryProperties(void* next_structures) const
    noexcept {
    VkPhysicalDeviceMemoryProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    // May be null or a chain that the driver fills in place. The returned structure still points
    // to it, so the chain has to outlive any use of that pNext.
    properties.pNext = next_structures;
    dld->vkGetPhysicalDeviceMemoryProperties2(physical_device, &properties);
    return properties;
}

// Creates the device and then loads its functions into the same table that supplied
// vkCreateDevice. The caller's table is changed by this and afterwards holds pointers for this one
// device, so a second device needs a table of its own.
Device Device::Create(VkPhysicalDevice physical_device, Span<VkDeviceQueueCreateInfo> queues,
                      Span<const char*> enabled_extensions, const void* next,
                      DeviceDispatch& dispatch) {
    // Features have to come in through next, as a VkPhysicalDeviceFeatures2 chain.
    // pEnabledFeatures stays null because Vulkan does not allow both at once.
    const VkDeviceCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
        .pNext = next,
        .flags = 0,
        .queueCreateInfoCount = queues.size32(),
        .pQueueCreateInfos = queues.data(),
        .enabledLayerCount = 0,
        .ppEnabledLayerNames = nullptr,
        .enabledExtensionCount = enabled_extensions.size32(),
        .ppEnabledExtensionNames = enabled_extensions.data(),
        .pEnabledFeatures = nullptr,
    };
    VkDevice device;
    Check(dispatch.vkCreateDevice(physical_device, &ci, nullptr, &device));
    // Possible only now, because vkGetDeviceProcAddr needs a live device. It must also precede the
    // wrapper's first use, as the wrapper calls through these pointers.
    LoadDevice(device, dispatch);
    return Device(device, dispatch);
}

Queue Device::GetQueue(u32 family_index) const noexcept {
    VkQueue queue;
    // Takes queue 0 of the family, so Device::Create must have been given a queue request for
    // family_index. Vulkan has no call to destroy a queue; it goes away with its device.
    dld->vkGetDeviceQueue(handle, family_index, 0, &queue);
    return Queue(queue, *dld);
}

// Factories that make one device-owned object and check the result.
#define ZUNT_VK_DEFINE_FACTORY(Wrapper, Name, CreateInfo, Raw, entry)                            \
    Wrapper Device::Name(const CreateInfo& ci) const {                                          \
        Raw object;                                                                              \
        Check(dld->entry(handle, &ci, nullptr, &object));                                        \
        return Wrapper(object, handle, *dld);                                                    \
    }
// Each wrapper gets the object, its owning device and the table, which are the three things that
// the matching Destroy overload needs. The check comes before the wrapper is built, so a failed
// call leaves nothing to release. AllocateMemory fits the same macro because vkAllocateMemory
// takes its arguments in the same order as the create calls.
ZUNT_VK_DEFINE_FACTORY(BufferView, CreateBufferView, VkBufferViewCreateInfo, VkBufferView,
                       vkCreateBufferView)
ZUNT_VK_DEFINE_FACTORY(ImageView, CreateImageView, VkImageViewCreateInfo, VkImageView,
                       vkCreateImageView)
ZUNT_VK_DEFINE_FACTORY(Semaphore, CreateSemaphore, VkSemaphoreCreateInfo, VkSemaphore,
                       vkCreateSemaphore)
ZUNT_VK_DEFINE_FACTORY(Fence, CreateFence, VkFenceCreateInfo, VkFence, vkCreateFence)
ZUNT_VK_DEFINE_FACTORY(DescriptorPool, CreateDescriptorPool, VkDescriptorPoolCreateInfo,
                       VkDescriptorPool, vkCreateDescriptorPool)
ZUNT_VK_DEFINE_FACTORY(RenderPass, CreateRenderPass, VkRenderPassCreateInfo, VkRenderPass,
                       vkCreateRenderPass)
ZUNT_VK_DEFINE_FACTORY(DescriptorSetLayout, CreateDescriptorSetLayout,
                       VkDescriptorSetLayoutCreateInfo, VkDescriptorSetLayout,
                       vkCreateDescriptorSetLayout)
ZUNT_VK_DEFINE_FACTORY(PipelineCache, CreatePipelineCache, VkPipelineCacheCreateInfo,
                       VkPipelineCache, vkCreatePipelineCache)
ZUNT_VK_DEFINE_FACTORY(PipelineLayout, CreatePipelineLayout, VkPipelineLayoutCreateInfo,
                       VkPipelineLayout, vkCreatePipelineLayout)
ZUNT_VK_DEFINE_FACTORY(Sampler, CreateSampler, VkSamplerCreateInfo, VkSampler, vkCreateSampler)
ZUNT_VK_DEFINE_FACTORY(Framebuffer, CreateFramebuffer, VkFramebufferCreateInfo, VkFramebuffer,
                       vkCreateFramebuffer)
ZUNT_VK_DEFINE_FACTORY(CommandPool, CreateCommandPool, VkCommandPoolCreateInfo, VkCommandPool,
                       vkCreateCommandPool)
ZUNT_VK_DEFINE_FACTORY(DescriptorUpdateTemplate, CreateDescriptorUpdateTemplate,
                       VkDescriptorUpdateTemplateCreateInfo, VkDescriptorUpdateTemplate,
                       vkCreateDescriptorUpdateTemplate)
ZUNT_VK_DEFINE_FACTORY(QueryPool, CreateQueryPool, VkQueryPoolCreateInfo, VkQueryPool,
                       vkCreateQueryPool)
ZUNT_VK_DEFINE_FACTORY(ShaderModule, CreateShaderModule, VkShaderModuleCreateInfo,
                       VkShaderModule, vkCreateShaderModule)
ZUNT_VK_DEFINE_FACTORY(SwapchainKHR, CreateSwapchainKHR, VkSwapchainCreateInfoKHR,
                       VkSwapchainKHR, vkCreateSwapchainKHR)
ZUNT_VK_DEFINE_FACTORY(DeviceMemory, AllocateMemory, VkMemoryAllocateInfo, VkDeviceMemory,
                       vkAllocateMemory)
#undef ZUNT_VK_DEFINE_FACTORY

Semaphore Device::CreateSemaphore() const {
    // The null chain names no semaphore type, so this makes a binary semaphore. A timeline
    // semaphore needs the overload that takes a create info.
    static constexpr VkSemaphoreCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
    };
    return CreateSemaphore(ci);
}

Event Device::CreateEvent() const {
    // Callers have nothing to choose for an event, so the create info is fixed here and the
    // factory macro, which expects one from the caller, is not used.
    static constexpr VkEventCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
    };
    VkEvent object;
    Check(dld->vkCreateEvent(handle, &ci, nullptr, &object));
    return Event(object, handle, *dld);
}

Pipeline Device::CreateGraphicsPipeline(const VkGraphicsPipelineCreateInfo& ci,
                                        VkPipelineCache cache) const {
    // Starts as null because VK_INCOMPLETE is accepted below: if such a call wrote no pipeline,
    // the wrapper holds null and not a random handle.
    VkPipeline object = nullptr;
    const VkResult result = dld->vkCreateGraphicsPipelines(handle, cache, 1, &ci, nullptr, &object);
    // Tested by hand so that VK_INCOMPLETE passes along with VK_SUCCESS. Any other code throws and
    // keeps the driver's own result.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
        throw Exception(result);
    }
    return Pipeline(object, handle, *dld);
}

Pipeline Device::CreateComputePipeline(const VkComputePipelineCreateInfo& ci,
                                       VkPipelineCache cache) const {
    VkPipeline object;
    // The result goes straight to Check, without the allowance for VK_INCOMPLETE that the graphics
    // form makes.
    Check(dld->vkCreateComputePipelines(handle, cache, 1, &ci, nullptr, &object));
    return Pipeline(object, handle, *dld);
}

DeviceMemory Device::TryAllocateMemory(const VkMemoryAllocateInfo& ai) const noexcept {
    VkDeviceMemory memory;
    // Any failure, not just a lack of memory, gives an empty handle, so the caller must test it
    // and can try another memory type. The reason is lost; AllocateMemory is the form that checks
    // the result.
    if (dld->vkAllocateMemory(handle, &ai, nullptr, &memory) != VK_SUCCESS) {
        return {};
    }
    return DeviceMemory(memory, handle, *dld);
}

VkMemoryRequirements Device::GetBufferMemoryRequirements(VkBuffer buffer, void* next) const
    noexcept {
    const VkBufferMemoryRequirementsInfo2 info{
        .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2,
        .pNext = nullptr,
        .buffer = buffer,
    };
    VkMemoryRequirements2 requirements{};
    requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
    // next lets the caller chain an extra structure, such as VkMemoryDedicatedRequirements. The
    // driver fills that in place, while the return value carries only the core requirements.
    requirements.pNext = next;
    dld->vkGetBufferMemoryRequirements2(handle, &info, &requirements);
    return requirements.memoryRequirements;
}

VkMemoryRequirements Device::GetImageMemoryRequirements(VkImage image) const noexcept {
    // The older query without a chain, so unlike the buffer form it has no way to ask for extra
    // structures.
    VkMemoryRequirements requirements;
    dld->vkGetImageMemoryRequirements(handle, image, &requirements);
    return requirements;
}

std::vector<VkPipelineExecutablePropertiesKHR> Device::GetPipelineExecutablePropertiesKHR(
    VkPipeline pipeline) const {
    const VkPipelineInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INFO_KHR,
        .pNext = nullptr,
        .pipeline = pipeline,
    };
    u32 num = 0;
    // The count call's result is not examined, so num starts at 0; the filling call is checked.
    // The device needs the pipelineExecutableInfo feature for both.
    dld->vkGetPipelineExecutablePropertiesKHR(handle, &info, &num, nullptr);
    std::vector<VkPipelineExecutablePropertiesKHR> properties(num);
    InitStructureType(properties, VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_PROPERTIES_KHR);
    Check(dld->vkGetPipelineExecutablePropertiesKHR(handle, &info, &num, properties.data()));
    return properties;
}

// executable_index counts from 0 in the list that GetPipelineExecutablePropertiesKHR gives for the
// same pipeline: with 2 executables, 0 and 1 are valid. The pipeline must have been created with
// the flag to capture statistics.
std::vector<VkPipelineExecutableStatisticKHR> Device::GetPipelineExecutableStatisticsKHR(
    VkPipeline pipeline, u32 executable_index) const {
    const VkPipelineExecutableInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INFO_KHR,
        .pNext = nullptr,
        .pipeline = pipeline,
        .executableIndex = executable_index,
    };
    u32 num = 0;
    dld->vkGetPipelineExecutableStatisticsKHR(handle, &info, &num, nullptr);
    std::vector<VkPipelineExecutableStatisticKHR> statistics(num);
    InitStructureType(statistics, VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_STATISTIC_KHR);
    Check(dld->vkGetPipelineExecutableStatisticsKHR(handle, &info, &num, statistics.data()));
    return statistics;
}

void Device::UpdateDescriptorSets(Span<VkWriteDescriptorSet> writes,
                                  Span<VkCopyDescriptorSet> copies) const noexcept {
    // Vulkan performs the writes before the copies, so a copy may read what a write in the same
    // call has just stored. Either span may be empty.
    dld->vkUpdateDescriptorSets(handle, writes.size32(), writes.data(), copies.size32(),
                                copies.data());
}

namespace {

// Pool results that mean "this pool is full", not a failure of the device.
bool IsPoolExhausted(VkResult result) {
    // With these codes a new or reset pool could still serve the request, so Allocate answers
    // nullopt and the caller can carry on. Running out of host or device memory is not among them
    // and goes to Check.
    return result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL;
}

} // Anonymous namespace

std::optional<DescriptorSets> DescriptorPool::Allocate(const VkDescriptorSetAllocateInfo& ai) const {
    // ai.descriptorPool has to name this pool, because the returned object is given handle as the
    // pool to free its sets from, whatever ai says.
    const std::size_t num = ai.descriptorSetCount;
    auto sets = std::make_unique<VkDescriptorSet[]>(num);
    const VkResult result = dld->vkAllocateDescriptorSets(owner, &ai, sets.get());
    // Must come before Check, which would otherwise treat a full pool like any other error.
    if (IsPoolExhausted(result)) {
        return std::nullopt;
    }
    Check(result);
    // The count goes along with the array because a unique_ptr does not know its length and Free
    // needs the number of sets.
    return DescriptorSets(std::move(sets), num, owner, handle, *dld);
}

std::optional<CommandBuffers> CommandPool::Allocate(std::size_t num_buffers,
                                                    VkCommandBufferLevel level) const {
    // The pool is taken from handle here, so unlike descriptor sets the buffers cannot come from a
    // different pool than the one that frees them.
    const VkCommandBufferAllocateInfo ai{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
        .pNext = nullptr,
        .commandPool = handle,
        .level = level,
        .commandBufferCount = static_cast<u32>(num_buffers),
    };
    // Sized to match commandBufferCount, since the driver writes that many handles. num_buffers is
    // narrowed to 32 bits for the call, so it must fit in a u32.
    auto buffers = std::make_unique<VkCommandBuffer[]>(num_buffers);
    const VkResult result = dld->vkAllocateCommandBuffers(owner, &ai, buffers.get());
    if (IsPoolExhausted(result)) {
        return std::nullopt;
    }
    Check(result);
    return CommandBuffers(std::move(buffers), num_buffers, owner, handle, *dld);
}

// Each successful call makes a new file descriptor that the caller owns and has to close or hand
// to an import. The memory must have been allocated as exportable with the same opaque handle
// type.
int DeviceMemory::GetMemoryFdKHR() const {
    const VkMemoryGetFdInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR,
        .pNext = nullptr,
        .memory = handle,
        .handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT,
    };
    int fd = -1;
    Check(dld->vkGetMemoryFdKHR(owner, &info, &fd));
    return fd;
}

std::vector<VkImage> SwapchainKHR::GetImages() const {
    u32 num = 0;
    // The images belong to the swapchain and end with it, so raw handles are returned and callers
    // must not destroy them. A position in the vector is the image index that acquire and present
    // use, so the order must be kept.
    Check(dld->vkGetSwapchainImagesKHR(owner, handle, &num, nullptr));
    std::vector<VkImage> images(num);
    Check(dld->vkGetSwapchainImagesKHR(owner, handle, &num, images.data()));
    return images;
}

} // namespace Vulkan::vk
