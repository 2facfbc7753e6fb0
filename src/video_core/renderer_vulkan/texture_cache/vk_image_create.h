// How the texture cache's images become Vulkan images: create-infos with
// their usage and flags, the widened-ASTC decision, and the translation of
// the cache's and the shader compiler's enumerations into Vulkan ones. A
// value no table names is reported as a soft assertion and answered with
// the table's fallback, so a bad guest descriptor never stops rendering.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "common/common_types.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/types.h"
#include "video_core/textures/texture.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace Vulkan {

class Device;

// The device samples ASTC, LDR and HDR, itself.
bool HasNativeAstc(const Device& device);

// TRANSFER_SRC | TRANSFER_DST | SAMPLED, STORAGE when the format is
// storage-capable, and the attachment usage of an attachable format.
VkImageUsageFlags ImageUsageFlags(const MaxwellToVK::FormatInfo& info,
                                  ZirerOvod::Surface::PixelFormat format);

// An ASTC image the device cannot sample natively that the GPU decoder
// writes as R32G32B32A32_SFLOAT (non-sRGB, single-slice, uncompressed).
bool WillUseWidenedAstcFormat(const Device& device, const VideoCommon::ImageInfo& info);

// A device that can chain VkImageFormatListCreateInfo.
bool CanUseImageFormatLists(const Device& device);

VkImageCreateInfo MakeImageCreateInfo(const Device& device, const VideoCommon::ImageInfo& info,
                                      std::optional<VkFormat> format_override = std::nullopt);

// The image with its memory; empty for a texel-buffer image. More than one
// view format makes the image mutable and names the formats to the driver.
vk::Image MakeImage(const Device& device, const MemoryAllocator& allocator,
                    const VideoCommon::ImageInfo& info, std::span<const VkFormat> view_formats,
                    std::optional<VkFormat> format_override = std::nullopt);

VkImageType ConvertImageType(VideoCommon::ImageType type);
VkSampleCountFlagBits ConvertSampleCount(u32 num_samples);
VkImageAspectFlags ImageAspectMask(ZirerOvod::Surface::PixelFormat format);
VkImageViewType ImageViewType(VideoCommon::ImageViewType type);
VkImageViewType ImageViewType(Shader::TextureType type);
VkComponentSwizzle ComponentSwizzle(Tegra::Texture::SwizzleSource swizzle);
// The format of a typed storage view.
VkFormat Format(Shader::ImageFormat format);

} // namespace Vulkan
