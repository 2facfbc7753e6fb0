/*
 * Chooses the Vulkan format for an ASTC texture and, where the device lacks ASTC, converts its
 * blocks on the CPU. HostFormatOfAstc turns the format number into a footprint and a host format,
 * AstcUploadSize gives the converted size, and ConvertAstcUpload checks its spans against that
 * size before decoding to RGBA8 and, for BC1 or BC3, compressing again. The host format does not
 * record the mode, so the same mode must be passed to all three.
 */
#include "nvn/objects/astc_fallback.h"

#include <vector>

#include "video_core/textures/astc.h"
#include "video_core/textures/bcn.h"

namespace rt::nvn {

namespace {

constexpr uint32_t kAstcFirst = 121;
constexpr uint32_t kAstcSrgbFirst = 135;
constexpr uint32_t kAstcLast = 148;
// Indexed by the distance from the first UNORM or sRGB format, and in the order of Vulkan's ASTC
// formats, since one index serves both.
constexpr uint8_t kShapes[14][2] = {{4, 4}, {5, 4}, {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                    {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

uint64_t AlignUp4(uint32_t value) {
    // Widened before the addition so that large values cannot wrap: 10 gives 12, and 0 stays 0.
    return (uint64_t{value} + 3) / 4 * 4;
}

} // namespace

bool IsAstcFormat(uint32_t format) {
    return format >= kAstcFirst && format <= kAstcLast;
}

AstcHostFormat HostFormatOfAstc(uint32_t format, bool device_has_astc, Settings::AstcDecompression mode) {
    if (!IsAstcFormat(format)) {
        return {};
    }
    const bool srgb = format >= kAstcSrgbFirst;
    // Format 138 is sRGB with shape 3, a 6x5 footprint; on a device with ASTC it becomes the 4x4
    // UNORM value plus 7, the 6x5 sRGB format.
    const uint32_t shape = format - (srgb ? kAstcSrgbFirst : kAstcFirst);
    AstcHostFormat host{.block_width = kShapes[shape][0], .block_height = kShapes[shape][1]};
    if (device_has_astc) {
        // The Vulkan ASTC formats interleave UNORM and SRGB in this order.
        host.format = static_cast<VkFormat>(VK_FORMAT_ASTC_4x4_UNORM_BLOCK + 2 * shape + (srgb ? 1 : 0));
        return host;
    }
    host.converted = true;
    switch (mode) {
    case Settings::AstcDecompression::Bc1:
        host.format = srgb ? VK_FORMAT_BC1_RGBA_SRGB_BLOCK : VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
        break;
    case Settings::AstcDecompression::Bc3:
        host.format = srgb ? VK_FORMAT_BC3_SRGB_BLOCK : VK_FORMAT_BC3_UNORM_BLOCK;
        break;
    default:
        host.format = srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        break;
    }
    return host;
}

uint64_t AstcUploadSize(const AstcHostFormat& host, uint32_t width, uint32_t height, uint32_t layers,
                        Settings::AstcDecompression mode) {
    if (!host.converted) {
        return 0;
    }
    switch (mode) {
    case Settings::AstcDecompression::Bc1:
        // BC1 stores a 4x4 block in 8 bytes, half a byte per texel, and BC3 in 16. A 10x6 layer
        // pads to 12x8, so it takes 48 bytes as BC1, 96 as BC3 and 240 as RGBA8.
        return AlignUp4(width) * AlignUp4(height) * layers / 2;
    case Settings::AstcDecompression::Bc3:
        return AlignUp4(width) * AlignUp4(height) * layers;
    default:
        return uint64_t{width} * height * layers * 4;
    }
}

bool ConvertAstcUpload(const AstcHostFormat& host, std::span<const uint8_t> blocks, uint32_t width,
                       uint32_t height, uint32_t layers, Settings::AstcDecompression mode,
                       std::span<uint8_t> output) {
    if (!host.converted || host.block_width == 0) {
        return false;
    }
    // Partial blocks at the edges count as whole ones: 10x6 texels in 6x5 blocks need 2 by 2
    // blocks, 64 bytes at 16 each.
    const uint64_t block_count = uint64_t{(width + host.block_width - 1) / host.block_width} *
                                 ((height + host.block_height - 1) / host.block_height) * layers;
    const uint64_t rgba_size = uint64_t{width} * height * layers * 4;
    // All checks precede the first write, so a refused upload leaves the output untouched; a
    // decoded size beyond 32 bits is refused too.
    if (blocks.size() < block_count * 16 || output.size() < AstcUploadSize(host, width, height, layers, mode) ||
        rgba_size > UINT32_MAX) {
        return false;
    }
    if (mode != Settings::AstcDecompression::Bc1 && mode != Settings::AstcDecompression::Bc3) {
        Tegra::Texture::ASTC::Decompress(blocks, width, height, layers, host.block_width, host.block_height, output);
        return true;
    }
    // BC1 and BC3 need the whole decoded image as input, so it goes through a temporary buffer;
    // RGBA8 above decodes straight into the output.
    std::vector<uint8_t> rgba(rgba_size);
    Tegra::Texture::ASTC::Decompress(blocks, width, height, layers, host.block_width, host.block_height, rgba);
    if (mode == Settings::AstcDecompression::Bc1) {
        Tegra::Texture::BCN::CompressBC1(rgba, width, height, layers, output);
    } else {
        Tegra::Texture::BCN::CompressBC3(rgba, width, height, layers, output);
    }
    return true;
}

} // namespace rt::nvn
