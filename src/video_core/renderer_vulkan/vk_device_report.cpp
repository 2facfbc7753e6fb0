/*
 * Turns a device's property structures and memory heaps into report text and sends it to the log
 * line by line. ReportDevice takes its text from DeviceReportLines, which draws on the two helpers
 * for the driver version and the heap total. Nothing is kept between calls.
 */
#include "video_core/renderer_vulkan/vk_device_report.h"

#include <fmt/format.h>

#include "common/logging/log.h"

namespace Vulkan {
namespace {

// The driver version as its vendor numbers it.
std::string DriverVersionText(VkDriverId driver, u32 version) {
    // The field widths depend on the driver. Intel on Windows keeps 14 low bits, so (101 << 14) |
    // 2111 prints "101.2111"; the default case is Vulkan's own 10.10.12 packing.
    switch (driver) {
    case VK_DRIVER_ID_NVIDIA_PROPRIETARY:
        return fmt::format("{}.{}.{}.{}", version >> 22, (version >> 14) & 0xFF, (version >> 6) & 0xFF,
                           version & 0x3F);
    case VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS:
        return fmt::format("{}.{}", version >> 14, version & 0x3FFF);
    default:
        return fmt::format("{}.{}.{}", version >> 22, (version >> 12) & 0x3FF, version & 0xFFF);
    }
}

// Bytes of the device-local heaps.
u64 DeviceLocalHeapBytes(const Device& device) {
    const VkPhysicalDeviceMemoryProperties properties = device.GetPhysical().GetMemoryProperties().memoryProperties;
    u64 bytes = 0;
    for (u32 i = 0; i < properties.memoryHeapCount; ++i) {
        // Host-only heaps are left out: an 8 GiB device-local heap beside a 16 GiB host heap gives
        // 8.00 GiB.
        if ((properties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
            bytes += properties.memoryHeaps[i].size;
        }
    }
    return bytes;
}

} // namespace

std::array<std::string, 4> DeviceReportLines(const Device& device) {
    const auto& properties = device.Properties();
    const VkPhysicalDeviceProperties& physical = properties.properties;
    const u32 api = physical.apiVersion;
    return {
        fmt::format("Driver: {} {}", properties.driver.driverName,
                    DriverVersionText(properties.driver.driverID, physical.driverVersion)),
        fmt::format("Device: {}", physical.deviceName),
        fmt::format("Vulkan: {}.{}.{}", api >> 22, (api >> 12) & 0x3FF, api & 0xFFF),
        fmt::format("Available VRAM: {:.2f} GiB", static_cast<double>(DeviceLocalHeapBytes(device)) / (1ULL << 30)),
    };
}

void ReportDevice(const Device& device) {
    for (const std::string& line : DeviceReportLines(device)) {
        LOG_INFO(Render_Vulkan, "{}", line);
    }
}

} // namespace Vulkan
