// The four lines that describe the renderer's device when it starts.
#pragma once

#include <array>
#include <string>

#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

// "Driver: ...", "Device: ...", "Vulkan: ..." and "Available VRAM: ... GiB".
std::array<std::string, 4> DeviceReportLines(const Device& device);

// Logs the report lines at Info.
void ReportDevice(const Device& device);

} // namespace Vulkan
