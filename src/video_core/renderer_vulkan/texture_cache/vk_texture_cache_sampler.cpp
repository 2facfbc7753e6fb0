// The host samplers of one guest sampler descriptor: the sampler itself and
// the variants with the descriptor's own anisotropy, with point filtering
// and without depth comparison that the pipelines pick per bound view.
#include <algorithm>
#include <cmath>

#include "common/logging/log.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

// The fixed border colour closest to the guest's colour, for devices
// without custom border colours.
VkBorderColor ConvertBorderColor(const std::array<float, 4>& color) {
    const auto [r, g, b, a] = color;
    if (r == 0.0f && g == 0.0f && b == 0.0f && a == 0.0f) {
        return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    }
    if (r == 0.0f && g == 0.0f && b == 0.0f && a == 1.0f) {
        return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    }
    if (r == 1.0f && g == 1.0f && b == 1.0f && a == 1.0f) {
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    }
    // No exact match so far, so brightness decides, and above the threshold alpha plays no part:
    // (0.5, 0.5, 0.5, 0.0) sums to 1.5 and becomes opaque white, while (0.4, 0.4, 0.4, 1.0) sums
    // to 1.2 and goes on to the alpha test.
    if (r + g + b > 1.35f) {
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    }
    // Darker colours all turn black and keep only whether they are opaque; an alpha of exactly 0.5
    // still counts as transparent.
    if (a > 0.5f) {
        return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    }
    return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
}

// Both features are needed: the constructor passes VK_FORMAT_UNDEFINED as the border format, which
// Vulkan allows only with customBorderColorWithoutFormat. If either is absent, ConvertBorderColor
// picks a fixed colour instead.
bool HasArbitraryBorders(const Device& device) {
    const auto& features = device.Features().custom_border_color;
    return device.Extensions().custom_border_color && features.customBorderColors &&
           features.customBorderColorWithoutFormat;
}

} // namespace

Sampler::Sampler(TextureCacheRuntime& runtime, const Tegra::Texture::TSCEntry& tsc) {
    using Tegra::Texture::TextureMipmapFilter;
    const Device& device = runtime.device;
    const bool arbitrary_borders = HasArbitraryBorders(device);
    const auto color = tsc.BorderColor();
    const VkSamplerCustomBorderColorCreateInfoEXT border_ci{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT,
        .pNext = nullptr,
        .customBorderColor{.float32{color[0], color[1], color[2], color[3]}},
        .format = VK_FORMAT_UNDEFINED,
    };
    // The pNext chain grows from its tail: the border colour first, then the reduction mode in
    // front of it. Both structures are locals of this constructor, so create_sampler must not be
    // called after it returns.
    const void* chain = nullptr;
    if (arbitrary_borders) {
        chain = &border_ci;
        if (GPU::Logging::IsActive()) {
            GPU::Logging::GPULogger::GetInstance().LogExtensionUsage("VK_EXT_custom_border_color",
                                                                     "Sampler::Sampler");
        }
    }
    if (device.Extensions().border_color_swizzle && GPU::Logging::IsActive()) {
        GPU::Logging::GPULogger::GetInstance().LogExtensionUsage("VK_EXT_border_color_swizzle",
                                                                 "Sampler::Sampler");
    }
    const VkSamplerReductionMode reduction_mode =
        MaxwellToVK::SamplerReduction(tsc.reduction_filter);
    // Takes the chain as it stands, so it has to be filled after the border colour is linked;
    // filled earlier, pNext would be null and the custom colour would be lost.
    const VkSamplerReductionModeCreateInfo reduction_ci{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO,
        .pNext = chain,
        .reductionMode = reduction_mode,
    };
    // Without the extension the structure stays out of the chain and the sampler averages as
    // usual, so a guest that asks for another reduction gets only the warning.
    if (device.Extensions().sampler_filter_minmax) {
        chain = &reduction_ci;
    } else if (reduction_mode != VK_SAMPLER_REDUCTION_MODE_WEIGHTED_AVERAGE) {
        LOG_WARNING(Render_Vulkan, "VK_EXT_sampler_filter_minmax is required");
    }
    const float max_anisotropy = std::clamp(tsc.MaxAnisotropy(), 1.0f, 16.0f);
    const VkFilter mag_filter = MaxwellToVK::Sampler::Filter(tsc.mag_filter);
    const VkFilter min_filter = MaxwellToVK::Sampler::Filter(tsc.min_filter);
    const VkSamplerMipmapMode mipmap_mode = MaxwellToVK::Sampler::MipmapMode(tsc.mipmap_filter);
    const bool no_mipmaps = tsc.mipmap_filter == TextureMipmapFilter::None;
    // A guest maximum clamp below the minimum is no valid Vulkan range: the
    // range collapses to the minimum.
    const float min_lod = no_mipmaps ? 0.0f : tsc.MinLod();
    // Without mipmaps, nearest mip selection rounds any level of detail up to 0.25 down to level
    // 0. The limit is not 0 because every lookup would then count as magnification and the
    // minification filter would never be used.
    const float max_lod = no_mipmaps ? 0.25f : std::max(tsc.MinLod(), tsc.MaxLod());

    // The variants share all guest state except what these three arguments change. Point filtering
    // also turns anisotropy off, since anisotropic filtering would blend several texels again.
    const auto create_sampler = [&](float anisotropy, bool force_point, bool no_compare) {
        return device.GetLogical().CreateSampler(VkSamplerCreateInfo{
            .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
            .pNext = chain,
            .flags = 0,
            .magFilter = force_point ? VK_FILTER_NEAREST : mag_filter,
            .minFilter = force_point ? VK_FILTER_NEAREST : min_filter,
            .mipmapMode = force_point ? VK_SAMPLER_MIPMAP_MODE_NEAREST : mipmap_mode,
            .addressModeU = MaxwellToVK::Sampler::WrapMode(device, tsc.wrap_u, tsc.mag_filter),
            .addressModeV = MaxwellToVK::Sampler::WrapMode(device, tsc.wrap_v, tsc.mag_filter),
            .addressModeW = MaxwellToVK::Sampler::WrapMode(device, tsc.wrap_p, tsc.mag_filter),
            .mipLodBias = tsc.LodBias(),
            .anisotropyEnable = static_cast<VkBool32>(!force_point && anisotropy > 1.0f),
            .maxAnisotropy = force_point ? 1.0f : anisotropy,
            .compareEnable = static_cast<VkBool32>(!no_compare && tsc.depth_compare_enabled),
            .compareOp = MaxwellToVK::Sampler::DepthCompareFunction(tsc.depth_compare_func),
            .minLod = min_lod,
            .maxLod = max_lod,
            .borderColor = arbitrary_borders ? VK_BORDER_COLOR_FLOAT_CUSTOM_EXT
                                             : ConvertBorderColor(color),
            .unnormalizedCoordinates = VK_FALSE,
        });
    };

    sampler = create_sampler(max_anisotropy, false, false);
    // The descriptor stores the anisotropy as a power of two: a value of 2 means 2^2 = 4 samples.
    // Only when MaxAnisotropy() gives more, say 16 against 4, is a second sampler made with the
    // descriptor's own figure.
    const float own_anisotropy = std::ldexp(1.0f, static_cast<int>(tsc.max_anisotropy.Value()));
    if (max_anisotropy > own_anisotropy) {
        sampler_default_anisotropy = create_sampler(own_anisotropy, false, false);
    }
    // One linear filter among the three is enough to need this variant; a guest sampler that is
    // nearest throughout does not get one.
    if (mag_filter == VK_FILTER_LINEAR || min_filter == VK_FILTER_LINEAR ||
        mipmap_mode == VK_SAMPLER_MIPMAP_MODE_LINEAR) {
        sampler_force_point = create_sampler(1.0f, true, false);
    }
    // Without a guest depth comparison this variant would equal the main sampler, so none is made.
    if (tsc.depth_compare_enabled) {
        sampler_no_compare = create_sampler(max_anisotropy, false, true);
    }
}

} // namespace Vulkan
