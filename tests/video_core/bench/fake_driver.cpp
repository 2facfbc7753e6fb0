/*
 * Answers Vulkan calls from scripted data, without a GPU or a real driver. The constructor
 * registers the object as the current fake and fills a name table with the functions below. Code
 * under test looks names up in that table and calls what it gets. Those functions take their
 * answers from the current fake's public fields and count themselves in its calls map. The fake
 * must therefore outlive every call made through the pointers it handed out.
 */
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "fake_driver.h"

namespace VkBench {

namespace {

// Vulkan entry points are plain C functions with no room for a context pointer, so they find their
// fake through this global.
FakeDriver* g_current = nullptr;

// Made-up, non-null values that differ from each other. They are only handed out and never
// dereferenced here, and each create call returns the same one again.
const VkInstance kFakeInstance = reinterpret_cast<VkInstance>(std::uintptr_t{0x1000});
const VkDevice kFakeDevice = reinterpret_cast<VkDevice>(std::uintptr_t{0x2000});
const VkPipeline kFakePipeline = reinterpret_cast<VkPipeline>(std::uintptr_t{0x3000});

// The map starts a new name at zero. Current throws if no fake is alive.
void Count(const char* name) {
    ++FakeDriver::Current().calls[name];
}

// The usual two-call list protocol.
template <typename T, typename Fill>
VkResult ListResult(const std::vector<std::string>& names, uint32_t* count, T* out, Fill fill) {
    // A null out asks only for the size. Otherwise at most *count entries are filled and *count
    // becomes the number written: three names with room for two fill two and return VK_INCOMPLETE.
    if (!out) {
        *count = static_cast<uint32_t>(names.size());
        return VK_SUCCESS;
    }
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(names.size()));
    for (uint32_t i = 0; i < n; ++i) {
        // Zeroing first gives the fill functions their string terminator, as they copy at most
        // size - 1 characters.
        out[i] = {};
        fill(out[i], names[i]);
    }
    *count = n;
    return n < names.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceVersion(uint32_t* version) {
    Count("vkEnumerateInstanceVersion");
    *version = FakeDriver::Current().instance_version;
    // The version is written even when the scripted result is an error.
    return FakeDriver::Current().instance_version_result;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char*, uint32_t* count,
                                                                    VkExtensionProperties* out) {
    Count("vkEnumerateInstanceExtensionProperties");
    FakeDriver& fake = FakeDriver::Current();
    // A scripted failure returns before count or out is touched.
    if (fake.extension_query_result != VK_SUCCESS) {
        return fake.extension_query_result;
    }
    return ListResult(fake.instance_extensions, count, out,
                      [](VkExtensionProperties& p, const std::string& name) {
                          std::strncpy(p.extensionName, name.c_str(), sizeof(p.extensionName) - 1);
                          p.specVersion = 1;
                      });
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceLayerProperties(uint32_t* count,
                                                                VkLayerProperties* out) {
    Count("vkEnumerateInstanceLayerProperties");
    FakeDriver& fake = FakeDriver::Current();
    if (fake.layer_query_result != VK_SUCCESS) {
        return fake.layer_query_result;
    }
    return ListResult(fake.instance_layers, count, out,
                      [](VkLayerProperties& p, const std::string& name) {
                          std::strncpy(p.layerName, name.c_str(), sizeof(p.layerName) - 1);
                      });
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* ci,
                                              const VkAllocationCallbacks*, VkInstance* instance) {
    Count("vkCreateInstance");
    FakeDriver& fake = FakeDriver::Current();
    // The request is recorded before the scripted result is looked at, so a test can also inspect
    // an instance creation that failed. Each call replaces the previous record.
    fake.enabled_extensions.assign(ci->ppEnabledExtensionNames,
                                   ci->ppEnabledExtensionNames + ci->enabledExtensionCount);
    fake.enabled_layers.assign(ci->ppEnabledLayerNames,
                               ci->ppEnabledLayerNames + ci->enabledLayerCount);
    // 0 stands for a request without application info.
    fake.requested_api_version = ci->pApplicationInfo ? ci->pApplicationInfo->apiVersion : 0;
    if (fake.create_instance_result != VK_SUCCESS) {
        return fake.create_instance_result;
    }
    *instance = kFakeInstance;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance, const VkAllocationCallbacks*) {
    Count("vkDestroyInstance");
}

VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t* count,
                                                        VkPhysicalDevice* out) {
    Count("vkEnumeratePhysicalDevices");
    const auto& devices = FakeDriver::Current().physical_devices;
    // The same two-call protocol as ListResult, written out because the handles come from the
    // position and not from a name.
    if (!out) {
        *count = static_cast<uint32_t>(devices.size());
        return VK_SUCCESS;
    }
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(devices.size()));
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = FakePhysicalDeviceHandle(i + 1);
    }
    *count = n;
    return n < devices.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice handle,
                                                       VkPhysicalDeviceProperties* properties) {
    Count("vkGetPhysicalDeviceProperties");
    // Turns the handle back into its 1-based number, then into a vector index. A handle outside
    // the scripted list makes at() throw.
    const FakePhysicalDevice& device =
        FakeDriver::Current().physical_devices.at(FakePhysicalDeviceIndex(handle) - 1);
    *properties = {};
    // Each device reports 1.3, whatever instance_version is scripted to.
    properties->apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
    properties->vendorID = device.vendor_id;
    properties->deviceType = device.type;
    std::strncpy(properties->deviceName, device.name.c_str(), sizeof(properties->deviceName) - 1);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice, const VkDeviceCreateInfo*,
                                            const VkAllocationCallbacks*, VkDevice* device) {
    Count("vkCreateDevice");
    *device = kFakeDevice;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice, const VkAllocationCallbacks*) {
    Count("vkDestroyDevice");
}

VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice, VkPipelineCache, uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo*,
                                                       const VkAllocationCallbacks*,
                                                       VkPipeline* pipelines) {
    Count("vkCreateGraphicsPipelines");
    const VkResult result = FakeDriver::Current().graphics_pipeline_result;
    for (uint32_t i = 0; i < count; ++i) {
        // VK_INCOMPLETE still yields pipelines here. Any other result but success sets every
        // output to null, so a caller sees both the code and the missing handles.
        pipelines[i] = result == VK_SUCCESS || result == VK_INCOMPLETE ? kFakePipeline : nullptr;
    }
    return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice, VkPipeline, const VkAllocationCallbacks*) {
    Count("vkDestroyPipeline");
}

// Served under names that a test only needs to be present.
VKAPI_ATTR void VKAPI_CALL Dummy() {}

} // Anonymous namespace

// Device 1 is 0x10010 and device 2 is 0x10020. FakePhysicalDeviceIndex inverts this: (0x10020 -
// 0x10000) / 0x10 = 2. Change both together.
VkPhysicalDevice FakePhysicalDeviceHandle(std::size_t index) {
    return reinterpret_cast<VkPhysicalDevice>(0x10000 + index * 0x10);
}

std::size_t FakePhysicalDeviceIndex(VkPhysicalDevice handle) {
    return (reinterpret_cast<std::uintptr_t>(handle) - 0x10000) / 0x10;
}

FakeDriver::FakeDriver() {
    // Throws before registering, so the first fake stays current.
    if (g_current) {
        throw std::logic_error("only one fake driver at a time");
    }
    g_current = this;
    Provide("vkEnumerateInstanceVersion", &EnumerateInstanceVersion);
    Provide("vkCreateInstance", &CreateInstance);
    Provide("vkEnumerateInstanceExtensionProperties", &EnumerateInstanceExtensionProperties);
    Provide("vkEnumerateInstanceLayerProperties", &EnumerateInstanceLayerProperties);
    Provide("vkDestroyInstance", &DestroyInstance);
    Provide("vkCreateDevice", &CreateDevice);
    Provide("vkDestroyDevice", &DestroyDevice);
    Provide("vkEnumeratePhysicalDevices", &EnumeratePhysicalDevices);
    Provide("vkGetPhysicalDeviceProperties", &GetPhysicalDeviceProperties);
    // The device lookup is itself a table entry, so a test can replace or remove it like any other
    // function.
    Provide("vkGetDeviceProcAddr", &FakeDriver::GetDeviceProcAddr);
    Provide("vkCreateGraphicsPipelines", &CreateGraphicsPipelines);
    Provide("vkDestroyPipeline", &DestroyPipeline);
    // These names only have to resolve to something non-null. Dummy does not have their
    // signatures, so a test that really calls one must provide a fitting function first.
    ProvideDummies({"vkEnumerateDeviceExtensionProperties", "vkGetPhysicalDeviceFormatProperties",
                    "vkGetPhysicalDeviceMemoryProperties", "vkGetPhysicalDeviceMemoryProperties2",
                    "vkGetPhysicalDeviceQueueFamilyProperties"});
}

// From here on Current throws, and with it every scripted function that counts its calls.
FakeDriver::~FakeDriver() {
    g_current = nullptr;
}

FakeDriver& FakeDriver::Current() {
    if (!g_current) {
        throw std::logic_error("no fake driver");
    }
    return *g_current;
}

void FakeDriver::ProvideDummies(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        Provide(name, &Dummy);
    }
}

// The name is logged before the search, so names that are not served show up in lookups too. The
// instance is ignored: global and instance functions come from the same table.
PFN_vkVoidFunction VKAPI_CALL FakeDriver::GetInstanceProcAddr(VkInstance, const char* name) {
    FakeDriver& fake = Current();
    fake.lookups.push_back(std::string("i:") + name);
    const auto it = fake.entries.find(name);
    return it == fake.entries.end() ? nullptr : it->second;
}

// Shares the table with the instance lookup, so removing a name hides it from both. Only the log
// prefix differs.
PFN_vkVoidFunction VKAPI_CALL FakeDriver::GetDeviceProcAddr(VkDevice, const char* name) {
    FakeDriver& fake = Current();
    fake.lookups.push_back(std::string("d:") + name);
    const auto it = fake.entries.find(name);
    return it == fake.entries.end() ? nullptr : it->second;
}

} // namespace VkBench
