// Making the layer's Vulkan core once: instance (validation on request),
// the window's surface when there is a window, the physical device by type
// or by RT_VK_DEVICE, the logical device and its memory allocator.
#include "nvn/vk_core.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "env.h"
#include "rt.h"
#include "nvn/services.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_surface.h"
#include "frontend/window.h"

namespace rt::nvn {

namespace {

constexpr uint32_t kRequiredApi = VK_MAKE_API_VERSION(0, 1, 1, 0);

// A lower rank is preferred. The worst rank is 3, which ChoosePhysicalDevice relies on when it
// starts from 4.
int TypeRank(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    default:
        return 3;
    }
}

// The devices in the loader's own order.
std::vector<VkPhysicalDevice> LoaderOrder(const Vulkan::vk::Instance& instance,
                                          const Vulkan::vk::InstanceDispatch& dld) {
    // The first call asks for the number, the second fills the list. The second may report fewer
    // devices, so the list is cut to what was written.
    uint32_t count = 0;
    Vulkan::vk::Check(dld.vkEnumeratePhysicalDevices(*instance, &count, nullptr));
    std::vector<VkPhysicalDevice> devices(count);
    Vulkan::vk::Check(dld.vkEnumeratePhysicalDevices(*instance, &count, devices.data()));
    devices.resize(count);
    return devices;
}

std::optional<size_t> RequestedDevice() {
    const std::optional<std::string> text = env::Get("RT_VK_DEVICE");
    if (!text.has_value()) return std::nullopt;
    // strtoull would accept signs, leading blanks and trailing text, so the digits are checked
    // first: "2" gives 2, while "-1", "1x" and an empty text end in Fatal.
    const bool digits = !text->empty() && text->find_first_not_of("0123456789") == std::string::npos;
    // strtoull leaves errno alone on success, so an old ERANGE would otherwise make a valid number
    // look too large.
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text->c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE) Fatal("nvn: RT_VK_DEVICE=%s is not a device number", text->c_str());
    return static_cast<size_t>(value);
}

void TurnOnPipelineLibraries() {
    // Only the exact text 0 turns the libraries off, and only while RT_NVN_SHADERTEST_GPL is
    // unset; RT_NVN_GPL=off still turns them on. When off, the setting keeps the value it had.
    const bool off = env::Get("RT_NVN_GPL") == std::optional<std::string>("0") &&
                     !env::Get("RT_NVN_SHADERTEST_GPL").has_value();
    if (!off) Settings::values.use_graphics_pipeline_library.SetValue(true);
}

Vulkan::MemoryAllocatorDeviceInfo AllocatorInfo(const Vulkan::Device& device) {
    return {.driver_id = device.GetDriverID(), .has_debugging_tool_attached = device.HasDebuggingToolAttached()};
}

// Each step needs the ones before it: the instance comes from the library, the surface from the
// instance, the device from instance and surface, the allocator from the device. Called once, from
// Vk(), which turns exceptions thrown here into Fatal.
void Make(VkCore& core) {
    core.library = Vulkan::OpenLibrary(nullptr);
    const bool window = window::IsOpen();
    const auto& info = window::Emu().GetWindowInfo();
    const auto window_type = window ? info.type : Core::Frontend::WindowSystemType::Headless;
    const bool validation = env::Get("RT_VK_VALIDATION").has_value();
    core.instance = Vulkan::CreateInstance(*core.library, core.dld, kRequiredApi, window_type, validation);
    if (validation) core.messenger = Vulkan::CreateDebugUtilsCallback(core.instance);
    if (window) core.surface = Vulkan::CreateSurface(core.instance, info);
    // The index refers to the loader's order, so the list is fetched again through the same
    // LoaderOrder to turn it into a handle.
    const size_t index = ChoosePhysicalDevice(core.instance, core.dld);
    const VkPhysicalDevice physical = LoaderOrder(core.instance, core.dld)[index];
    // Set before the device is constructed, so that the setting is already in place while the
    // device is being made.
    TurnOnPipelineLibraries();
    core.device = std::make_unique<Vulkan::Device>(*core.instance, Vulkan::vk::PhysicalDevice(physical, core.dld),
                                                   *core.surface, core.dld);
    core.allocator = std::make_unique<Vulkan::MemoryAllocator>(core.device->GetLogical(),
                                                               core.device->GetAllocator(), AllocatorInfo(*core.device));
    // The device hands out its table read-only; the timers rewrite the
    // table it owns in place, so that every object made from it is timed.
    if (HeavyMs() > 0) InstallDriverTimers(const_cast<Vulkan::vk::DeviceDispatch&>(core.device->GetDispatchLoader()));
}

} // namespace

size_t ChoosePhysicalDevice(const Vulkan::vk::Instance& instance, const Vulkan::vk::InstanceDispatch& dld) {
    const std::vector<VkPhysicalDevice> devices = LoaderOrder(instance, dld);
    const std::optional<size_t> requested = RequestedDevice();
    size_t chosen = 0;
    if (requested.has_value()) {
        chosen = *requested;
    } else {
        // One worse than the worst rank, so a device of any type can be chosen. The strict
        // comparison keeps the first of equals: integrated, discrete, discrete have ranks 1, 0, 0
        // and give index 1.
        int best = 4;
        for (size_t i = 0; i < devices.size(); ++i) {
            const int rank = TypeRank(Vulkan::vk::PhysicalDevice(devices[i], dld).GetProperties().deviceType);
            if (rank < best) {
                best = rank;
                chosen = i;
            }
        }
    }
    // Also catches an empty list, where chosen is 0 and the size is 0.
    if (chosen >= devices.size()) Fatal("nvn: no Vulkan device %zu (%zu found)", chosen, devices.size());
    return chosen;
}

VkCore& Vk() {
    static VkCore core;
    static std::once_flag once;
    // Other threads wait here until the core is complete. Code run inside this block must not call
    // Vk() on the same thread, as it would wait for itself; that is why Make gets the core as an
    // argument.
    std::call_once(once, [] {
        try {
            Make(core);
        } catch (const std::exception& error) {
            Fatal("nvn: Vulkan initialisation failed: %s", error.what());
        }
        Log("nvn: Vulkan device %s (%s), %s", core.device->GetPhysical().GetProperties().deviceName,
            core.device->GetDriverName().c_str(), core.surface ? "presenting to the window" : "headless");
        StartPipelineCacheLoad();
    });
    return core;
}

std::mutex& QueueLock() {
    static std::mutex m;
    return m;
}

} // namespace rt::nvn
