/*
 * Turns the emulated GPU's image descriptions into Vulkan ones and creates the images from them.
 * MakeImage drives the work: it has MakeImageCreateInfo fill in type, size, usage and format, then
 * widens flags and usage when the image will be viewed in several formats, and hands the result to
 * the allocator. The remaining functions are stateless translations and capability checks. A
 * translation given a value it can't map asserts and then returns a fallback, so execution can
 * continue past the assertion.
 */
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"

#include "common/assert.h"
#include "common/settings.h"
#include "video_core/texture_cache/samples_helper.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using ZirerOvod::Surface::PixelFormat;
using SurfaceType = ZirerOvod::Surface::FormatType;

// ImageUsageFlags adds attachment use to this set and may remove storage from it; an override
// format takes it unchanged.
constexpr VkImageUsageFlags BASE_IMAGE_USAGE =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;

// Vulkan 1.2 made VkImageFormatListCreateInfo core.
constexpr u32 VERSION_1_2 = VK_MAKE_API_VERSION(0, 1, 2, 0);

// View compatibility can't be added after creation, so it is requested whenever the shape allows
// it. Cube views need a square 2D image of at least 6 layers: 256x256 with 6 layers qualifies,
// 256x128 does not. For 3D images the flag permits 2D and 2D array views of single slices.
VkImageCreateFlags CompatibilityFlags(const Device& device, const VideoCommon::ImageInfo& info) {
    if (info.type == VideoCommon::ImageType::e2D && info.resources.layers >= 6 &&
        info.size.width == info.size.height && !device.HasBrokenCubeImageCompatibility()) {
        return VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    if (info.type == VideoCommon::ImageType::e3D) {
        return VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    }
    return 0;
}

} // namespace

// Both the LDR and the HDR feature are required; a device with LDR support alone counts as having
// no native ASTC.
bool HasNativeAstc(const Device& device) {
    const auto& features = device.Features();
    return features.features.textureCompressionASTC_LDR &&
           features.texture_compression_astc_hdr.textureCompressionASTC_HDR;
}

// Derives usage from what the host format supports. The attachment bit depends on the surface
// type, since Vulkan separates colour from depth/stencil attachments, and a format that isn't
// attachable gets neither.
VkImageUsageFlags ImageUsageFlags(const MaxwellToVK::FormatInfo& info, PixelFormat format) {
    VkImageUsageFlags usage = BASE_IMAGE_USAGE;
    if (info.attachable) {
        switch (ZirerOvod::Surface::GetFormatType(format)) {
        case SurfaceType::Color:
            usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
            break;
        case SurfaceType::Depth:
        case SurfaceType::Stencil:
        case SurfaceType::DepthStencil:
            usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
            break;
        default:
            ASSERT_MSG(false, "Invalid surface type");
            break;
        }
    }
    // Storage is part of the base set, so it has to be taken out for formats that lack it.
    // MakeImage can put it back when one of the view formats supports it.
    if (!info.storage) {
        usage &= ~VK_IMAGE_USAGE_STORAGE_BIT;
    }
    return usage;
}

// True only if every condition holds: an ASTC format the device can't sample natively, decoding
// set to the GPU, recompression off, a depth of 1 and a format that isn't sRGB. Changing either
// setting changes the answer for the same image, so it should not be mixed across a settings
// change.
bool WillUseWidenedAstcFormat(const Device& device, const VideoCommon::ImageInfo& info) {
    return ZirerOvod::Surface::IsPixelFormatASTC(info.format) && !HasNativeAstc(device) &&
           Settings::values.accelerate_astc.GetValue() == Settings::AstcDecodeMode::Gpu &&
           Settings::values.astc_decompression.GetValue() ==
               Settings::AstcDecompression::Uncompressed &&
           info.size.depth == 1 && !ZirerOvod::Surface::IsPixelFormatSRGB(info.format);
}

// Either the extension or API version 1.2 will do, so a 1.1 device that exposes the extension also
// qualifies.
bool CanUseImageFormatLists(const Device& device) {
    return device.Extensions().image_format_list || device.ApiVersion() >= VERSION_1_2;
}

// With an override, the host format lookup no longer affects the format or the usage, while size,
// levels, layers and samples still come from `info`.
VkImageCreateInfo MakeImageCreateInfo(const Device& device, const VideoCommon::ImageInfo& info,
                                      std::optional<VkFormat> format_override) {
    const auto format_info =
        MaxwellToVK::SurfaceFormat(device, FormatType::Optimal, false, info.format);
    // The guest size counts samples, whereas Vulkan wants pixels. If the log2 values are (1, 1),
    // as for a 2x2 sample grid, 2560x1440 becomes 1280x720.
    const auto [samples_x, samples_y] = VideoCommon::SamplesLog2(static_cast<int>(info.samples));
    // An override format serves the GPU decoders: always storage, never an
    // attachment.
    const VkImageUsageFlags usage =
        format_override ? BASE_IMAGE_USAGE : ImageUsageFlags(format_info, info.format);
    // A new image starts in the undefined layout with undefined contents. It has to be moved to
    // GENERAL before code that names that layout, such as the blit descriptors, can use it.
    return VkImageCreateInfo{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = CompatibilityFlags(device, info),
        .imageType = ConvertImageType(info.type),
        .format = format_override.value_or(format_info.format),
        .extent{
            .width = info.size.width >> samples_x,
            .height = info.size.height >> samples_y,
            .depth = info.size.depth,
        },
        .mipLevels = static_cast<u32>(info.resources.levels),
        .arrayLayers = static_cast<u32>(info.resources.layers),
        .samples = ConvertSampleCount(info.samples),
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    };
}

vk::Image MakeImage(const Device& device, const MemoryAllocator& allocator,
                    const VideoCommon::ImageInfo& info, std::span<const VkFormat> view_formats,
                    std::optional<VkFormat> format_override) {
    // Buffer images have no VkImage behind them, so the caller gets an empty handle and must not
    // create image views from it.
    if (info.type == VideoCommon::ImageType::Buffer) {
        return vk::Image{};
    }
    VkImageCreateInfo image_ci = MakeImageCreateInfo(device, info, format_override);
    // Declared at function scope because `image_ci.pNext` may point to it until CreateImage
    // returns; moving it into the block below would leave that pointer dangling. The span's
    // storage must last as long.
    const VkImageFormatListCreateInfo format_list{
        .sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO,
        .pNext = nullptr,
        .viewFormatCount = static_cast<u32>(view_formats.size()),
        .pViewFormats = view_formats.data(),
    };
    // A single view format needs no mutability. With several, the mutable flag allows views in
    // other formats, and extended usage allows usage bits that the image's own format doesn't
    // support as long as a view format does.
    if (view_formats.size() > 1) {
        image_ci.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
        // One storage-capable view format is enough, so the search stops at the first. An sRGB
        // image without storage support can thus still be written through a UNORM view.
        for (const VkFormat view_format : view_formats) {
            if (device.IsFormatSupported(view_format, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT,
                                         FormatType::Optimal)) {
                image_ci.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
                break;
            }
        }
        // The list tells the driver which formats views will use. Without it the image remains
        // mutable, and the driver has to allow for any compatible format.
        if (CanUseImageFormatLists(device)) {
            image_ci.pNext = &format_list;
        }
    }
    return allocator.CreateImage(image_ci);
}

// Linear images are plain 2D ones to Vulkan. Buffer has no case here and would hit the assertion,
// which is why MakeImage returns early for it.
VkImageType ConvertImageType(VideoCommon::ImageType type) {
    switch (type) {
    case VideoCommon::ImageType::e1D:
        return VK_IMAGE_TYPE_1D;
    case VideoCommon::ImageType::e2D:
    case VideoCommon::ImageType::Linear:
        return VK_IMAGE_TYPE_2D;
    case VideoCommon::ImageType::e3D:
        return VK_IMAGE_TYPE_3D;
    default:
        break;
    }
    ASSERT_MSG(false, "Invalid image type={}", static_cast<u32>(type));
    return VK_IMAGE_TYPE_1D;
}

// Takes the total number of samples per pixel, not a log2 value or a grid size. Any other count,
// such as 3 or 0, asserts and falls back to one sample.
VkSampleCountFlagBits ConvertSampleCount(u32 num_samples) {
    switch (num_samples) {
    case 1:
        return VK_SAMPLE_COUNT_1_BIT;
    case 2:
        return VK_SAMPLE_COUNT_2_BIT;
    case 4:
        return VK_SAMPLE_COUNT_4_BIT;
    case 8:
        return VK_SAMPLE_COUNT_8_BIT;
    case 16:
        return VK_SAMPLE_COUNT_16_BIT;
    default:
        break;
    }
    ASSERT_MSG(false, "Invalid number of samples={}", num_samples);
    return VK_SAMPLE_COUNT_1_BIT;
}

// Unlike ViewAspect in the blit commands, which treats unknown types as colour, this asserts and
// returns 0, a mask Vulkan does not accept for a view or barrier.
VkImageAspectFlags ImageAspectMask(PixelFormat format) {
    switch (ZirerOvod::Surface::GetFormatType(format)) {
    case SurfaceType::Color:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    case SurfaceType::Depth:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    case SurfaceType::Stencil:
        return VK_IMAGE_ASPECT_STENCIL_BIT;
    case SurfaceType::DepthStencil:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default:
        break;
    }
    ASSERT_MSG(false, "Invalid surface type");
    return 0;
}

// Rectangle textures become ordinary 2D views, as Vulkan has no separate type for them. There is
// no default case, so compilers that check enum switches can point out a newly added type.
VkImageViewType ImageViewType(VideoCommon::ImageViewType type) {
    using VideoCommon::ImageViewType;
    switch (type) {
    case ImageViewType::e1D:
        return VK_IMAGE_VIEW_TYPE_1D;
    case ImageViewType::e2D:
    case ImageViewType::Rect:
        return VK_IMAGE_VIEW_TYPE_2D;
    case ImageViewType::Cube:
        return VK_IMAGE_VIEW_TYPE_CUBE;
    case ImageViewType::e3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case ImageViewType::e1DArray:
        return VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    case ImageViewType::e2DArray:
        return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case ImageViewType::CubeArray:
        return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    case ImageViewType::Buffer:
        ASSERT_MSG(false, "Texture buffers can't be image views");
        return VK_IMAGE_VIEW_TYPE_1D;
    }
    ASSERT_MSG(false, "Invalid image view type={}", static_cast<u32>(type));
    return VK_IMAGE_VIEW_TYPE_2D;
}

// Same mapping for the types shaders declare. The two overloads should stay in step, or a view's
// type may disagree with the shader that samples it.
VkImageViewType ImageViewType(Shader::TextureType type) {
    switch (type) {
    case Shader::TextureType::Tex1D:
        return VK_IMAGE_VIEW_TYPE_1D;
    case Shader::TextureType::Tex1DArray:
        return VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    case Shader::TextureType::Tex2D:
    case Shader::TextureType::Tex2DRect:
        return VK_IMAGE_VIEW_TYPE_2D;
    case Shader::TextureType::Tex2DArray:
        return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case Shader::TextureType::Tex3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case Shader::TextureType::TexCube:
        return VK_IMAGE_VIEW_TYPE_CUBE;
    case Shader::TextureType::TexCubeArray:
        return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    case Shader::TextureType::TexBuffer:
        ASSERT_MSG(false, "Texture buffers can't be image views");
        return VK_IMAGE_VIEW_TYPE_1D;
    }
    ASSERT_MSG(false, "Invalid image view type={}", static_cast<u32>(type));
    return VK_IMAGE_VIEW_TYPE_2D;
}

// Integer and float one share a single Vulkan swizzle, because ONE takes its numeric type from the
// view's format.
VkComponentSwizzle ComponentSwizzle(Tegra::Texture::SwizzleSource swizzle) {
    using Tegra::Texture::SwizzleSource;
    switch (swizzle) {
    case SwizzleSource::Zero:
        return VK_COMPONENT_SWIZZLE_ZERO;
    case SwizzleSource::R:
        return VK_COMPONENT_SWIZZLE_R;
    case SwizzleSource::G:
        return VK_COMPONENT_SWIZZLE_G;
    case SwizzleSource::B:
        return VK_COMPONENT_SWIZZLE_B;
    case SwizzleSource::A:
        return VK_COMPONENT_SWIZZLE_A;
    case SwizzleSource::OneInt:
    case SwizzleSource::OneFloat:
        return VK_COMPONENT_SWIZZLE_ONE;
    }
    ASSERT_MSG(false, "Invalid swizzle={}", static_cast<u32>(swizzle));
    return VK_COMPONENT_SWIZZLE_ZERO;
}

// Covers the typed formats a shader can name for storage access. A value that is not listed,
// including one that carries no concrete format, asserts and falls back to R32_UINT, so callers
// should resolve such cases first.
VkFormat Format(Shader::ImageFormat format) {
    switch (format) {
    case Shader::ImageFormat::R8_UINT:
        return VK_FORMAT_R8_UINT;
    case Shader::ImageFormat::R8_SINT:
        return VK_FORMAT_R8_SINT;
    case Shader::ImageFormat::R16_UINT:
        return VK_FORMAT_R16_UINT;
    case Shader::ImageFormat::R16_SINT:
        return VK_FORMAT_R16_SINT;
    case Shader::ImageFormat::R32_UINT:
        return VK_FORMAT_R32_UINT;
    case Shader::ImageFormat::R32G32_UINT:
        return VK_FORMAT_R32G32_UINT;
    case Shader::ImageFormat::R32G32B32A32_UINT:
        return VK_FORMAT_R32G32B32A32_UINT;
    default:
        break;
    }
    ASSERT_MSG(false, "Invalid image format={}", static_cast<u32>(format));
    return VK_FORMAT_R32_UINT;
}

} // namespace Vulkan
