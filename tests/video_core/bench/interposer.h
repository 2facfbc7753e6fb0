// An interposer over the real Vulkan loader (lavapipe in the tests): every
// lookup goes to the real tables except the entry points the test
// overrides, and instance creation and destruction, which go through the
// bench's validation (validation.h). It can report another driver id and
// name from the physical device properties, count (and log in order) every
// vkCmd* call of the device table and the allocation, fence, render-pass,
// submission and semaphore-wait entry points.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

namespace VkBench {

// The path of lavapipe's driver manifest, or empty when it is not
// installed.
std::string LavapipeManifest();
// Points the loader at lavapipe alone (before the first instance).
void UseLavapipeOnly();

class Interposer {
public:
    // Opens the real loader; throws when it is missing. One at a time.
    Interposer();
    ~Interposer();
    Interposer(const Interposer&) = delete;
    Interposer& operator=(const Interposer&) = delete;

    static Interposer& Current();

    static PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance,
                                                            const char* name);
    static PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

    // Replaces one entry point at both lookup levels.
    template <typename Func>
    void Override(const std::string& name, Func function) {
        overrides[name] = reinterpret_cast<PFN_vkVoidFunction>(function);
    }
    // The real entry point behind a name (for overrides that call through);
    // for instance creation and destruction, the bench's validated ones.
    PFN_vkVoidFunction Real(VkInstance instance, const char* name) const;
    // The instance made last through the interposer (for looking up the
    // real device-level entry points from an override).
    VkInstance LastInstance() const { return last_instance; }
    // The real loader's vkGetInstanceProcAddr.
    PFN_vkGetInstanceProcAddr RealLoader() const { return real_get_instance_proc_addr; }

    // Physical device properties report this driver instead of the real.
    void ReportDriver(VkDriverId id, const std::string& name);

    // Calls made through the counted entry points since the last reset.
    std::uint64_t Count(const std::string& name) const;
    std::uint64_t CountWithPrefix(const std::string& prefix) const;
    void ResetCounts();

    // The counted calls in the order they were made (any thread), from the
    // last StartCallLog on; empty and off until then.
    void StartCallLog();
    std::vector<std::string> CallLog() const;

    std::optional<std::pair<VkDriverId, std::string>> reported_driver;
    PFN_vkGetPhysicalDeviceProperties2 real_properties2 = nullptr;

private:
    void* library = nullptr;
    PFN_vkGetInstanceProcAddr real_get_instance_proc_addr = nullptr;
    std::map<std::string, PFN_vkVoidFunction> overrides;
    VkInstance last_instance = nullptr;
};

} // namespace VkBench
