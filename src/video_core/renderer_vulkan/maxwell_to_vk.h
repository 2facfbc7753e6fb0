// Translation of guest surface formats to Vulkan formats.
#pragma once

#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan::MaxwellToVK {

struct FormatInfo {
    VkFormat format;
    bool attachable;
    bool storage;
};

// The Vulkan format of a guest pixel format for the given use; a format
// without a translation is reported and answered with RGBA8.
FormatInfo SurfaceFormat(const Device& device, FormatType format_type, bool with_srgb,
                         ZirerOvod::Surface::PixelFormat pixel_format);

} // namespace Vulkan::MaxwellToVK
