// What a draw or dispatch decides per descriptor before writing it: the
// texture-header and sampler indices of a guest handle word, the format an
// image buffer is bound with, and which of a sampler's variants a texture
// uses.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/shader_info.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Vulkan {

struct TextureHandle {
    u32 image;
    u32 sampler;
};

// With binding via the header index both indices are the whole word;
// otherwise the image is bits 0-19 and the sampler bits 20-31.
constexpr TextureHandle DecodeTextureHandle(u32 word, bool via_header_index) noexcept {
    if (via_header_index) {
        return {word, word};
    }
    return {word & 0xFFFFF, word >> 20};
}

// A typed image buffer binds with its declared format, a typeless one with
// the view's.
ZirerOvod::Surface::PixelFormat ImageBufferFormat(Shader::ImageFormat format,
                                                  ZirerOvod::Surface::PixelFormat view_format);

// The variants a sampler was made with; absent ones are null.
struct SamplerVariants {
    VkSampler main;
    VkSampler default_anisotropy;
    VkSampler force_point;
    VkSampler without_compare;
};

struct SampledViewTraits {
    bool supports_anisotropy;
    bool is_integer_format;
    bool supports_depth_compare;
};

// The guest's own anisotropy where the view cannot filter anisotropically,
// nearest filtering for integer formats (over the former), and no
// comparison for a depth texture whose view's format cannot compare.
VkSampler ChooseSampler(const SamplerVariants& sampler, const SampledViewTraits& view,
                        bool is_depth_texture) noexcept;

} // namespace Vulkan
