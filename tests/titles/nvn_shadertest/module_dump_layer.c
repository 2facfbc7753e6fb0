/* A Vulkan layer for tests: writes the code of every shader module the
 * application creates to $ZUNT_MODULE_DUMP/module-<n>.spv before passing
 * the call on, so a test can see what reaches the driver; with
 * ZUNT_HIDE_GPL set, devices do not offer VK_EXT_graphics_pipeline_library.
 * One instance and one device at a time. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

static PFN_vkGetInstanceProcAddr next_instance_proc;
static PFN_vkGetDeviceProcAddr next_device_proc;
static PFN_vkCreateShaderModule next_create_module;
static PFN_vkEnumerateDeviceExtensionProperties next_enumerate;
static VkInstance the_instance;
static unsigned modules;

static VKAPI_ATTR VkResult VKAPI_CALL DumpCreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                                             const VkAllocationCallbacks* allocator,
                                                             VkShaderModule* module) {
    const char* folder = getenv("ZUNT_MODULE_DUMP");
    if (folder != NULL) {
        char path[4096];
        snprintf(path, sizeof path, "%s/module-%03u.spv", folder, modules++);
        FILE* out = fopen(path, "wb");
        if (out != NULL) {
            fwrite(info->pCode, 1, info->codeSize, out);
            fclose(out);
        }
    }
    return next_create_module(device, info, allocator, module);
}

static VKAPI_ATTR VkResult VKAPI_CALL DumpCreateInstance(const VkInstanceCreateInfo* info,
                                                         const VkAllocationCallbacks* allocator,
                                                         VkInstance* instance) {
    VkLayerInstanceCreateInfo* link = (VkLayerInstanceCreateInfo*)info->pNext;
    while (link != NULL && !(link->sType == VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO &&
                             link->function == VK_LAYER_LINK_INFO)) {
        link = (VkLayerInstanceCreateInfo*)link->pNext;
    }
    if (link == NULL) return VK_ERROR_INITIALIZATION_FAILED;
    next_instance_proc = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    PFN_vkCreateInstance create = (PFN_vkCreateInstance)next_instance_proc(VK_NULL_HANDLE, "vkCreateInstance");
    const VkResult result = create(info, allocator, instance);
    if (result == VK_SUCCESS) {
        the_instance = *instance;
        next_enumerate = (PFN_vkEnumerateDeviceExtensionProperties)next_instance_proc(
            *instance, "vkEnumerateDeviceExtensionProperties");
    }
    return result;
}

static VKAPI_ATTR VkResult VKAPI_CALL DumpCreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkDevice* device) {
    VkLayerDeviceCreateInfo* link = (VkLayerDeviceCreateInfo*)info->pNext;
    while (link != NULL &&
           !(link->sType == VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO && link->function == VK_LAYER_LINK_INFO)) {
        link = (VkLayerDeviceCreateInfo*)link->pNext;
    }
    if (link == NULL) return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr instance_proc = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    next_device_proc = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    PFN_vkCreateDevice create = (PFN_vkCreateDevice)instance_proc(the_instance, "vkCreateDevice");
    const VkResult result = create(physical, info, allocator, device);
    if (result == VK_SUCCESS) {
        next_create_module = (PFN_vkCreateShaderModule)next_device_proc(*device, "vkCreateShaderModule");
    }
    return result;
}

static VKAPI_ATTR VkResult VKAPI_CALL DumpEnumerateDeviceExtensionProperties(VkPhysicalDevice physical,
                                                                            const char* layer, uint32_t* count,
                                                                            VkExtensionProperties* properties) {
    PFN_vkEnumerateDeviceExtensionProperties next = next_enumerate;
    if (layer != NULL) return next(physical, layer, count, properties);
    uint32_t all = 0;
    VkResult result = next(physical, NULL, &all, NULL);
    if (result != VK_SUCCESS) return result;
    VkExtensionProperties* found = calloc(all ? all : 1, sizeof *found);
    if (found == NULL) return VK_ERROR_OUT_OF_HOST_MEMORY;
    result = next(physical, NULL, &all, found);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < all; ++i) {
        if (strcmp(found[i].extensionName, "VK_EXT_graphics_pipeline_library") != 0) found[kept++] = found[i];
    }
    if (properties == NULL) {
        *count = kept;
    } else {
        if (*count < kept) {
            kept = *count;
            result = VK_INCOMPLETE;
        }
        memcpy(properties, found, kept * sizeof *found);
        *count = kept;
    }
    free(found);
    return result;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL DumpGetDeviceProcAddr(VkDevice device, const char* name);

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL DumpGetInstanceProcAddr(VkInstance instance, const char* name) {
    if (strcmp(name, "vkGetInstanceProcAddr") == 0) return (PFN_vkVoidFunction)DumpGetInstanceProcAddr;
    if (strcmp(name, "vkGetDeviceProcAddr") == 0) return (PFN_vkVoidFunction)DumpGetDeviceProcAddr;
    if (strcmp(name, "vkCreateInstance") == 0) return (PFN_vkVoidFunction)DumpCreateInstance;
    if (strcmp(name, "vkCreateDevice") == 0) return (PFN_vkVoidFunction)DumpCreateDevice;
    if (strcmp(name, "vkCreateShaderModule") == 0) return (PFN_vkVoidFunction)DumpCreateShaderModule;
    if (strcmp(name, "vkEnumerateDeviceExtensionProperties") == 0 && getenv("ZUNT_HIDE_GPL") != NULL &&
        next_enumerate != NULL) {
        return (PFN_vkVoidFunction)DumpEnumerateDeviceExtensionProperties;
    }
    return next_instance_proc != NULL ? next_instance_proc(instance, name) : NULL;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL DumpGetDeviceProcAddr(VkDevice device, const char* name) {
    if (strcmp(name, "vkGetDeviceProcAddr") == 0) return (PFN_vkVoidFunction)DumpGetDeviceProcAddr;
    if (strcmp(name, "vkCreateShaderModule") == 0) return (PFN_vkVoidFunction)DumpCreateShaderModule;
    return next_device_proc(device, name);
}
