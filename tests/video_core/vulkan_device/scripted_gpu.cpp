/*
 * Answers Vulkan queries about one physical device from the fields of the live ScriptedGpu. Its
 * constructor stores itself in a file-wide pointer, hands the entry points below to the fake
 * driver, then fills the dispatch table by name from that driver. Vulkan's signatures carry no
 * user pointer, so the entry points find their data through the file-wide one. Fields are read
 * when a query runs, so a test can change them after construction. The feature query and device
 * creation also write back what they were asked for.
 */
#include "scripted_gpu.h"

#include <cstring>
#include <stdexcept>

#include "video_core/vulkan_common/vulkan_device.h"

namespace VkBench {
namespace {

// Set by the constructor and cleared by the destructor. It does not own the object and has no
// lock.
ScriptedGpu* g_gpu = nullptr;

// Throws instead of dereferencing null when an entry point runs outside the object's life.
// DestroyDevice comes through here too, so a device has to be destroyed before its ScriptedGpu.
ScriptedGpu& Gpu() {
    if (!g_gpu) {
        throw std::logic_error("no scripted GPU");
    }
    return *g_gpu;
}

// Non-null tokens that CreateDevice and GetDeviceQueue hand out. Nothing here dereferences them.
const VkDevice kDevice = reinterpret_cast<VkDevice>(0x7700);
const VkQueue kQueue = reinterpret_cast<VkQueue>(0x7800);

// Size of each feature record the device may ask for.
std::map<VkStructureType, std::size_t> FeatureSizes() {
    // Keyed by sType because that is all a chained record tells about itself once it is seen as a
    // VkBaseOutStructure.
    std::map<VkStructureType, std::size_t> sizes;
// Two macros are needed because the 1.1 list passes three arguments per entry and the other lists
// pass four.
#define SIZE_1_1(type, stype, member) sizes[stype] = sizeof(type);
#define SIZE_OF(type, stype, name, member) sizes[stype] = sizeof(type);
    FOR_EACH_VK_FEATURE_1_1(SIZE_1_1)
    FOR_EACH_VK_FEATURE_1_2(SIZE_OF)
    FOR_EACH_VK_FEATURE_1_3(SIZE_OF)
    FOR_EACH_VK_FEATURE_EXT(SIZE_OF)
#undef SIZE_1_1
#undef SIZE_OF
    return sizes;
}

// Sets every VkBool32 after sType and pNext.
void SetAllTrue(void* record, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(record);
    // The header has to survive, or the chain walk in GetFeatures2 would lose its pNext. With
    // 64-bit pointers the header is 16 bytes, so a 24-byte record gets writes at offsets 16 and
    // 20; for a record with a single member the second write lands in tail padding.
    for (std::size_t offset = sizeof(VkBaseOutStructure); offset + 4 <= size; offset += 4) {
        const VkBool32 one = VK_TRUE;
        std::memcpy(bytes + offset, &one, 4);
    }
}

VKAPI_ATTR void VKAPI_CALL GetProperties(VkPhysicalDevice, VkPhysicalDeviceProperties* props) {
    const ScriptedGpu& gpu = Gpu();
    *props = {};
    // The record was zeroed above, so parts with no scripted field, such as sparseProperties, read
    // as zero.
    props->apiVersion = gpu.api_version;
    props->driverVersion = gpu.driver_version;
    props->vendorID = gpu.vendor_id;
    props->deviceID = gpu.device_id;
    props->deviceType = gpu.type;
    props->limits = gpu.limits;
    std::strcpy(props->deviceName, "Scripted GPU");
}

VKAPI_ATTR void VKAPI_CALL GetProperties2(VkPhysicalDevice physical,
                                          VkPhysicalDeviceProperties2* head) {
    const ScriptedGpu& gpu = Gpu();
    GetProperties(physical, &head->properties);
    // Records with an sType not handled here keep whatever the caller put in them.
    for (auto* s = static_cast<VkBaseOutStructure*>(head->pNext); s; s = s->pNext) {
        switch (s->sType) {
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES: {
            auto* driver = reinterpret_cast<VkPhysicalDeviceDriverProperties*>(s);
            driver->driverID = gpu.driver;
            std::strcpy(driver->driverName, "scripted");
            std::strcpy(driver->driverInfo, "scripted info");
            break;
        }
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_PROPERTIES: {
            auto* sizes = reinterpret_cast<VkPhysicalDeviceSubgroupSizeControlProperties*>(s);
            sizes->minSubgroupSize = gpu.min_subgroup_size;
            sizes->maxSubgroupSize = gpu.max_subgroup_size;
            break;
        }
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_PROPERTIES_EXT:
            reinterpret_cast<VkPhysicalDeviceTransformFeedbackPropertiesEXT*>(s)
                ->maxTransformFeedbackBuffers = 4;
            break;
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_PROPERTIES_EXT:
            reinterpret_cast<VkPhysicalDeviceGraphicsPipelineLibraryPropertiesEXT*>(s)
                ->graphicsPipelineLibraryFastLinking = gpu.fast_linking;
            break;
        default:
            break;
        }
    }
}

VKAPI_ATTR void VKAPI_CALL GetFeatures2(VkPhysicalDevice, VkPhysicalDeviceFeatures2* head) {
    ScriptedGpu& gpu = Gpu();
    // Depends only on the record types, so one table serves every ScriptedGpu.
    static const auto sizes = FeatureSizes();
    // Starts over on each query, so the list never mixes two queries.
    gpu.feature_chain = {head->sType};
    auto* core = reinterpret_cast<VkBool32*>(&head->features);
    // VkPhysicalDeviceFeatures consists of VkBool32 members only, so it can be filled as an array.
    for (std::size_t i = 0; i < sizeof(VkPhysicalDeviceFeatures) / 4; ++i) {
        core[i] = VK_TRUE;
    }
    // Runs after the fill, since the fill would overwrite anything cleared earlier. It is called
    // once per record, so the callback has to check sType before casting.
    if (gpu.patch_features) {
        gpu.patch_features(reinterpret_cast<VkBaseOutStructure*>(head));
    }
    for (auto* s = static_cast<VkBaseOutStructure*>(head->pNext); s; s = s->pNext) {
        gpu.feature_chain.push_back(s->sType);
        const auto it = sizes.find(s->sType);
        // A record missing from the table keeps the caller's values, yet it is still listed in
        // feature_chain and passed to patch_features.
        if (it != sizes.end()) {
            SetAllTrue(s, it->second);
        }
        if (gpu.patch_features) {
            gpu.patch_features(s);
        }
    }
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensions(VkPhysicalDevice, const char*,
                                                         uint32_t* count,
                                                         VkExtensionProperties* out) {
    const auto& names = Gpu().extensions;
    if (!out) {
        *count = static_cast<uint32_t>(names.size());
        return VK_SUCCESS;
    }
    // With five names and room for three, three are written, the count becomes 3 and the result is
    // VK_INCOMPLETE.
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(names.size()));
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = {};
        // The record is zeroed and the last byte is never written, so even a cut name stays
        // terminated.
        std::strncpy(out[i].extensionName, names[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
    }
    *count = n;
    return n < names.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL GetFormatProperties(VkPhysicalDevice, VkFormat format,
                                               VkFormatProperties* props) {
    const auto& formats = Gpu().formats;
    // To script a format as unsupported, list it with zeroed flags; leaving it out gives it every
    // flag.
    const auto it = formats.find(format);
    *props = it != formats.end() ? it->second : VkFormatProperties{~0u, ~0u, ~0u};
}

VKAPI_ATTR void VKAPI_CALL GetQueueFamilies(VkPhysicalDevice, uint32_t* count,
                                            VkQueueFamilyProperties* out) {
    const auto& families = Gpu().families;
    if (!out) {
        *count = static_cast<uint32_t>(families.size());
        return;
    }
    *count = std::min<uint32_t>(*count, static_cast<uint32_t>(families.size()));
    // The count was lowered to the number of families first, so the copy stays within both the
    // list and the caller's array.
    std::copy_n(families.begin(), *count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceSupport(VkPhysicalDevice, uint32_t index, VkSurfaceKHR,
                                                 VkBool32* supported) {
    // An index past the end of the list reads as unsupported. The surface itself is ignored.
    const auto& present = Gpu().present_support;
    *supported = index < present.size() && present[index];
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL GetMemoryProperties2(VkPhysicalDevice,
                                                VkPhysicalDeviceMemoryProperties2* props) {
    const ScriptedGpu& gpu = Gpu();
    props->memoryProperties = {};
    props->memoryProperties.memoryHeapCount = static_cast<uint32_t>(gpu.heaps.size());
    // The target is a fixed array, so a test may list at most VK_MAX_MEMORY_HEAPS heaps. The
    // memory type count stays zero.
    std::copy(gpu.heaps.begin(), gpu.heaps.end(), props->memoryProperties.memoryHeaps);
    for (auto* s = static_cast<VkBaseOutStructure*>(props->pNext); s; s = s->pNext) {
        if (s->sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT) {
            continue;
        }
        auto* budget = reinterpret_cast<VkPhysicalDeviceMemoryBudgetPropertiesEXT*>(s);
        // Both lists are empty by default, and an empty list leaves the caller's array as it was.
        std::copy(gpu.heap_budget.begin(), gpu.heap_budget.end(), budget->heapBudget);
        std::copy(gpu.heap_usage.begin(), gpu.heap_usage.end(), budget->heapUsage);
    }
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice, const VkDeviceCreateInfo* ci,
                                            const VkAllocationCallbacks*, VkDevice* device) {
    ScriptedGpu& gpu = Gpu();
    // Copied into strings because the caller's pointers need only live for this call.
    gpu.device_extensions.assign(ci->ppEnabledExtensionNames,
                                 ci->ppEnabledExtensionNames + ci->enabledExtensionCount);
    gpu.queue_families.clear();
    for (uint32_t i = 0; i < ci->queueCreateInfoCount; ++i) {
        // One entry per create info, however many queues it asks for.
        gpu.queue_families.push_back(ci->pQueueCreateInfos[i].queueFamilyIndex);
    }
    *device = kDevice;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice, const VkAllocationCallbacks*) {
    ++Gpu().destroyed_devices;
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice, uint32_t, uint32_t, VkQueue* queue) {
    *queue = kQueue;
}

} // namespace

ScriptedGpu::ScriptedGpu() {
    // Throwing before the pointer changes leaves the first object registered, and the destructor
    // does not run for the one that failed.
    if (g_gpu) {
        throw std::logic_error("one scripted GPU at a time");
    }
    g_gpu = this;
    // Limits not set here stay zero until a test sets them.
    limits.maxUniformBufferRange = 65536;
    limits.maxViewports = 16;
    limits.maxColorAttachments = 8;
    limits.maxClipDistances = 8;
    limits.maxVertexInputAttributes = 32;
    limits.maxVertexInputBindings = 32;
    extensions = {"VK_EXT_vertex_attribute_divisor", "VK_KHR_driver_properties",
                  "VK_KHR_sampler_mirror_clamp_to_edge", "VK_KHR_shader_float_controls",
                  "VK_KHR_swapchain"};
    fake.physical_devices = {{"Scripted GPU", vendor_id, type}};
    // Provided before the table is loaded below, so that the lookup by name can find them.
    fake.Provide("vkGetPhysicalDeviceProperties", &GetProperties);
    fake.Provide("vkGetPhysicalDeviceProperties2", &GetProperties2);
    fake.Provide("vkGetPhysicalDeviceFeatures2", &GetFeatures2);
    fake.Provide("vkEnumerateDeviceExtensionProperties", &EnumerateDeviceExtensions);
    fake.Provide("vkGetPhysicalDeviceFormatProperties", &GetFormatProperties);
    fake.Provide("vkGetPhysicalDeviceQueueFamilyProperties", &GetQueueFamilies);
    fake.Provide("vkGetPhysicalDeviceSurfaceSupportKHR", &GetSurfaceSupport);
    fake.Provide("vkGetPhysicalDeviceMemoryProperties2", &GetMemoryProperties2);
    fake.Provide("vkCreateDevice", &CreateDevice);
    fake.Provide("vkDestroyDevice", &DestroyDevice);
    fake.Provide("vkGetDeviceQueue", &GetDeviceQueue);
#define LOAD_ENTRY(name)                                                                          \
    dld.name = reinterpret_cast<PFN_##name>(FakeDriver::GetInstanceProcAddr(nullptr, #name));
    // Each listed name serves both as the member of dld and, turned into a string, as the name
    // looked up.
    ZUNT_VK_INSTANCE_FUNCTIONS(LOAD_ENTRY)
#undef LOAD_ENTRY
}

ScriptedGpu::~ScriptedGpu() {
    // Lets the next test construct its own ScriptedGpu.
    g_gpu = nullptr;
}

Vulkan::vk::PhysicalDevice ScriptedGpu::Physical() const {
    return Vulkan::vk::PhysicalDevice(FakePhysicalDeviceHandle(1), dld);
}

VkSurfaceKHR ScriptedGpu::Surface() {
    return reinterpret_cast<VkSurfaceKHR>(0x5500);
}

} // namespace VkBench
