// Pure translations of the emulated GPU's codes (3D-engine register values,
// sampler descriptor fields, surface pixel formats, shader stages) to
// Vulkan enumerations. Where the hardware has two encodings both are
// accepted; a value outside a table raises a soft assertion and yields a
// fixed default, so a bad register value never stops rendering.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/stage.h"
#include "video_core/surface.h"
#include "video_core/textures/texture.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan::MaxwellToVK {

struct FormatInfo {
    VkFormat format;
    bool attachable;
    bool storage;
};

// One row of the surface format table: the preferred Vulkan format, whether
// it may be an attachment and whether it is a storage-image candidate.
struct FormatTuple {
    ZirerOvod::Surface::PixelFormat pixel_format;
    VkFormat format;
    bool attachable;
    bool storage;
};
const FormatTuple& SurfaceFormatRow(ZirerOvod::Surface::PixelFormat pixel_format);

namespace Sampler {

VkFilter Filter(Tegra::Texture::TextureFilter filter);
VkSamplerMipmapMode MipmapMode(Tegra::Texture::TextureMipmapFilter mipmap_filter);
// `wrap_mode` is the sampler descriptor's 3-bit wrap code (0-7).
VkSamplerAddressMode WrapMode(const Device& device, u32 wrap_mode,
                              Tegra::Texture::TextureFilter filter);
VkCompareOp DepthCompareFunction(Tegra::Texture::DepthCompareFunc depth_compare_func);

} // namespace Sampler

VkSamplerReductionMode SamplerReduction(Tegra::Texture::SamplerReduction reduction);
VkComponentSwizzle SwizzleSource(Tegra::Texture::SwizzleSource swizzle);
VkSampleCountFlagBits MsaaMode(Tegra::Texture::MsaaMode msaa_mode);

// 3D-engine register values.
VkCompareOp ComparisonOp(u32 comparison);
VkStencilOp StencilOp(u32 stencil_op);
VkBlendOp BlendEquation(u32 equation);
VkBlendFactor BlendFactor(u32 factor);
VkFrontFace FrontFace(u32 front_face);
VkCullModeFlagBits CullFace(u32 cull_face);
VkPolygonMode PolygonMode(u32 polygon_mode);
VkViewportCoordinateSwizzleNV ViewportSwizzle(u32 swizzle);
VkIndexType IndexFormat(u32 index_format);
VkPrimitiveTopology PrimitiveTopology(const Device& device, u32 topology);
// `type` and `size` are the vertex attribute's type (1-7) and size codes.
VkFormat VertexFormat(const Device& device, u32 type, u32 size);

VkShaderStageFlagBits ShaderStage(Shader::Stage stage);

FormatInfo SurfaceFormat(const Device& device, FormatType format_type, bool with_srgb,
                         ZirerOvod::Surface::PixelFormat pixel_format);

} // namespace Vulkan::MaxwellToVK
