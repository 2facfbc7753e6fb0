/*
 * Both functions choose a handle or format from their arguments alone and keep no state between
 * calls.
 */
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_descriptors.h"

namespace Vulkan {

ZirerOvod::Surface::PixelFormat ImageBufferFormat(Shader::ImageFormat format,
                                                  ZirerOvod::Surface::PixelFormat view_format) {
    using ZirerOvod::Surface::PixelFormat;
    switch (format) {
    case Shader::ImageFormat::R8_UINT:
        return PixelFormat::R8_UINT;
    case Shader::ImageFormat::R8_SINT:
        return PixelFormat::R8_SINT;
    case Shader::ImageFormat::R16_UINT:
        return PixelFormat::R16_UINT;
    case Shader::ImageFormat::R16_SINT:
        return PixelFormat::R16_SINT;
    case Shader::ImageFormat::R32_UINT:
        return PixelFormat::R32_UINT;
    case Shader::ImageFormat::R32G32_UINT:
        return PixelFormat::R32G32_UINT;
    case Shader::ImageFormat::R32G32B32A32_UINT:
        return PixelFormat::R32G32B32A32_UINT;
    // Typeless names no format, so it leaves the switch for the view's own; a value without a case
    // ends there too.
    case Shader::ImageFormat::Typeless:
        break;
    }
    return view_format;
}

VkSampler ChooseSampler(const SamplerVariants& sampler, const SampledViewTraits& view,
                        bool is_depth_texture) noexcept {
    // Each later test overwrites the earlier choice, so their order is the priority: when all
    // three apply, without_compare wins over force_point, which wins over default_anisotropy. A
    // null variant is skipped and leaves the choice so far in place.
    VkSampler handle = sampler.main;
    if (sampler.default_anisotropy != VK_NULL_HANDLE && !view.supports_anisotropy) {
        handle = sampler.default_anisotropy;
    }
    if (sampler.force_point != VK_NULL_HANDLE && view.is_integer_format) {
        handle = sampler.force_point;
    }
    if (is_depth_texture && sampler.without_compare != VK_NULL_HANDLE &&
        !view.supports_depth_compare) {
        handle = sampler.without_compare;
    }
    return handle;
}

} // namespace Vulkan
