#include <algorithm>
#include <array>

#include "common/assert.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"

namespace Vulkan::MaxwellToVK {

namespace {

using ZirerOvod::Surface::PixelFormat;

struct FormatTuple {
    PixelFormat pixel_format;
    VkFormat format;
    bool attachable;
    bool storage;
};

constexpr std::array kFormats{
    FormatTuple{PixelFormat::A8B8G8R8_UNORM, VK_FORMAT_A8B8G8R8_UNORM_PACK32, true, true},
    FormatTuple{PixelFormat::A8B8G8R8_SNORM, VK_FORMAT_A8B8G8R8_SNORM_PACK32, true, true},
    FormatTuple{PixelFormat::A8B8G8R8_SINT, VK_FORMAT_A8B8G8R8_SINT_PACK32, true, true},
    FormatTuple{PixelFormat::A8B8G8R8_UINT, VK_FORMAT_A8B8G8R8_UINT_PACK32, true, true},
    FormatTuple{PixelFormat::R5G6B5_UNORM, VK_FORMAT_R5G6B5_UNORM_PACK16, true, false},
    FormatTuple{PixelFormat::B5G6R5_UNORM, VK_FORMAT_B5G6R5_UNORM_PACK16, false, false},
    FormatTuple{PixelFormat::A1R5G5B5_UNORM, VK_FORMAT_A1R5G5B5_UNORM_PACK16, true, false},
    FormatTuple{PixelFormat::A2B10G10R10_UNORM, VK_FORMAT_A2B10G10R10_UNORM_PACK32, true, true},
    FormatTuple{PixelFormat::A2B10G10R10_UINT, VK_FORMAT_A2B10G10R10_UINT_PACK32, true, true},
    FormatTuple{PixelFormat::R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, true, true},
    FormatTuple{PixelFormat::R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, true, true},
    FormatTuple{PixelFormat::R32_FLOAT, VK_FORMAT_R32_SFLOAT, true, true},
    FormatTuple{PixelFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, true, true},
    FormatTuple{PixelFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT, true, false},
    FormatTuple{PixelFormat::D16_UNORM, VK_FORMAT_D16_UNORM, true, false},
    FormatTuple{PixelFormat::X8_D24_UNORM, VK_FORMAT_X8_D24_UNORM_PACK32, true, false},
    FormatTuple{PixelFormat::S8_UINT, VK_FORMAT_S8_UINT, true, false},
    FormatTuple{PixelFormat::D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, true, false},
    FormatTuple{PixelFormat::S8_UINT_D24_UNORM, VK_FORMAT_D24_UNORM_S8_UINT, true, false},
    FormatTuple{PixelFormat::D32_FLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, true, false},
};

} // Anonymous namespace

FormatInfo SurfaceFormat(const Device& device, FormatType format_type, bool,
                         PixelFormat pixel_format) {
    const auto it = std::ranges::find(kFormats, pixel_format, &FormatTuple::pixel_format);
    if (it == kFormats.end()) {
        UNIMPLEMENTED_MSG("Unimplemented pixel format={}", static_cast<u32>(pixel_format));
        return {VK_FORMAT_A8B8G8R8_UNORM_PACK32, true, true};
    }
    VkFormat format = it->format;
    if (ZirerOvod::Surface::GetFormatType(pixel_format) != ZirerOvod::Surface::FormatType::Color) {
        // A depth format the driver lacks is replaced by one it has.
        format = device.GetSupportedFormat(format, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                           format_type);
    }
    return {format, it->attachable, it->storage};
}

} // namespace Vulkan::MaxwellToVK
