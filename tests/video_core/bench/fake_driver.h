// A scripted Vulkan driver: vkGetInstanceProcAddr and vkGetDeviceProcAddr
// answer from a table of entry points the test can change, and every
// lookup is logged. The default table serves a small working driver with
// scripted physical devices, extensions, layers and results.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

namespace VkBench {

struct FakePhysicalDevice {
    std::string name;
    uint32_t vendor_id = 0;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
};

class FakeDriver {
public:
    // Becomes the driver served by the bench's lookups; one at a time.
    FakeDriver();
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    static FakeDriver& Current();

    static PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance,
                                                            const char* name);
    static PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

    // Scripts the table: serve `function` under `name`, or nothing.
    template <typename Func>
    void Provide(const std::string& name, Func function) {
        entries[name] = reinterpret_cast<PFN_vkVoidFunction>(function);
    }
    void Remove(const std::string& name) { entries.erase(name); }
    // Serves a do-nothing function under each name (for load tests).
    void ProvideDummies(const std::vector<std::string>& names);
    bool Serves(const std::string& name) const { return entries.contains(name); }

    // Every name asked for, in order, with "i:" or "d:" for the instance or
    // device lookup.
    std::vector<std::string> lookups;
    // Calls made to the scripted functions, by name.
    std::map<std::string, int> calls;

    // Scripted answers of the default functions.
    uint32_t instance_version = VK_MAKE_API_VERSION(0, 1, 3, 0);
    VkResult instance_version_result = VK_SUCCESS;
    VkResult extension_query_result = VK_SUCCESS;
    VkResult layer_query_result = VK_SUCCESS;
    VkResult create_instance_result = VK_SUCCESS;
    VkResult graphics_pipeline_result = VK_SUCCESS;
    std::vector<std::string> instance_extensions;
    std::vector<std::string> instance_layers;
    std::vector<FakePhysicalDevice> physical_devices;
    // What vkCreateInstance was asked for.
    std::vector<std::string> enabled_extensions;
    std::vector<std::string> enabled_layers;
    uint32_t requested_api_version = 0;

private:
    std::map<std::string, PFN_vkVoidFunction> entries;
};

// The handle the fake gives to its n-th physical device (1-based), and back.
VkPhysicalDevice FakePhysicalDeviceHandle(std::size_t index);
std::size_t FakePhysicalDeviceIndex(VkPhysicalDevice handle);

} // namespace VkBench
