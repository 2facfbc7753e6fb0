/*
 * Translates guest 3D engine and texture descriptor codes into Vulkan enums, and picks host
 * formats for guest pixel and vertex formats. The plain enum conversions keep no state; for a code
 * they do not know they report it and name a fallback value. A surface format starts as a table
 * row indexed by pixel format, may be replaced when the device lacks its compression family, and
 * ends with the device's check against the features wanted of it. A vertex format is found by size
 * and type code and then passes through the same device check.
 */
#include <array>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"

namespace Vulkan::MaxwellToVK {

namespace {

using ZirerOvod::Surface::PixelFormat;

// Indexed by pixel format.
constexpr std::array<FormatTuple, 112> SURFACE_FORMATS{{
    FormatTuple{PixelFormat::A8B8G8R8_UNORM, VK_FORMAT_A8B8G8R8_UNORM_PACK32, true, true},
    FormatTuple{PixelFormat::A8B8G8R8_SNORM, VK_FORMAT_A8B8G8R8_SNORM_PACK32, true, true},
    FormatTuple{PixelFormat::A8B8G8R8_SINT, VK_FORMAT_A8B8G8R8_SINT_PACK32, true, true},
    FormatTuple{PixelFormat::A8B8G8R8_UINT, VK_FORMAT_A8B8G8R8_UINT_PACK32, true, true},
    FormatTuple{PixelFormat::R5G6B5_UNORM, VK_FORMAT_R5G6B5_UNORM_PACK16, true, false},
    FormatTuple{PixelFormat::B5G6R5_UNORM, VK_FORMAT_B5G6R5_UNORM_PACK16, false, false},
    FormatTuple{PixelFormat::A1R5G5B5_UNORM, VK_FORMAT_A1R5G5B5_UNORM_PACK16, true, false},
    FormatTuple{PixelFormat::A2B10G10R10_UNORM, VK_FORMAT_A2B10G10R10_UNORM_PACK32, true, true},
    FormatTuple{PixelFormat::A2B10G10R10_UINT, VK_FORMAT_A2B10G10R10_UINT_PACK32, true, true},
    FormatTuple{PixelFormat::A2R10G10B10_UNORM, VK_FORMAT_A2R10G10B10_UNORM_PACK32, true, false},
    FormatTuple{PixelFormat::A1B5G5R5_UNORM, VK_FORMAT_A1R5G5B5_UNORM_PACK16, true, false},
    FormatTuple{PixelFormat::A5B5G5R1_UNORM, VK_FORMAT_R5G5B5A1_UNORM_PACK16, false, false},
    FormatTuple{PixelFormat::R8_UNORM, VK_FORMAT_R8_UNORM, true, true},
    FormatTuple{PixelFormat::R8_SNORM, VK_FORMAT_R8_SNORM, true, true},
    FormatTuple{PixelFormat::R8_SINT, VK_FORMAT_R8_SINT, true, true},
    FormatTuple{PixelFormat::R8_UINT, VK_FORMAT_R8_UINT, true, true},
    FormatTuple{PixelFormat::R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, true, true},
    FormatTuple{PixelFormat::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM, true, true},
    FormatTuple{PixelFormat::R16G16B16A16_SNORM, VK_FORMAT_R16G16B16A16_SNORM, true, true},
    FormatTuple{PixelFormat::R16G16B16A16_SINT, VK_FORMAT_R16G16B16A16_SINT, true, true},
    FormatTuple{PixelFormat::R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_UINT, true, true},
    FormatTuple{PixelFormat::B10G11R11_FLOAT, VK_FORMAT_B10G11R11_UFLOAT_PACK32, true, true},
    FormatTuple{PixelFormat::R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT, true, true},
    FormatTuple{PixelFormat::BC1_RGBA_UNORM, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC2_UNORM, VK_FORMAT_BC2_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC3_UNORM, VK_FORMAT_BC3_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC4_UNORM, VK_FORMAT_BC4_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC5_UNORM, VK_FORMAT_BC5_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC5_SNORM, VK_FORMAT_BC5_SNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC7_UNORM, VK_FORMAT_BC7_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::BC6H_UFLOAT, VK_FORMAT_BC6H_UFLOAT_BLOCK, false, false},
    FormatTuple{PixelFormat::BC6H_SFLOAT, VK_FORMAT_BC6H_SFLOAT_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_4X4_UNORM, VK_FORMAT_ASTC_4x4_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, true, true},
    FormatTuple{PixelFormat::R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, true, true},
    FormatTuple{PixelFormat::R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT, true, true},
    FormatTuple{PixelFormat::R32G32_FLOAT, VK_FORMAT_R32G32_SFLOAT, true, true},
    FormatTuple{PixelFormat::R32G32_SINT, VK_FORMAT_R32G32_SINT, true, true},
    FormatTuple{PixelFormat::R32_FLOAT, VK_FORMAT_R32_SFLOAT, true, true},
    FormatTuple{PixelFormat::R16_FLOAT, VK_FORMAT_R16_SFLOAT, true, true},
    FormatTuple{PixelFormat::R16_UNORM, VK_FORMAT_R16_UNORM, true, true},
    FormatTuple{PixelFormat::R16_SNORM, VK_FORMAT_R16_SNORM, true, true},
    FormatTuple{PixelFormat::R16_UINT, VK_FORMAT_R16_UINT, true, true},
    FormatTuple{PixelFormat::R16_SINT, VK_FORMAT_R16_SINT, true, true},
    FormatTuple{PixelFormat::R16G16_UNORM, VK_FORMAT_R16G16_UNORM, true, true},
    FormatTuple{PixelFormat::R16G16_FLOAT, VK_FORMAT_R16G16_SFLOAT, true, true},
    FormatTuple{PixelFormat::R16G16_UINT, VK_FORMAT_R16G16_UINT, true, true},
    FormatTuple{PixelFormat::R16G16_SINT, VK_FORMAT_R16G16_SINT, true, true},
    FormatTuple{PixelFormat::R16G16_SNORM, VK_FORMAT_R16G16_SNORM, true, true},
    FormatTuple{PixelFormat::R32G32B32_FLOAT, VK_FORMAT_R32G32B32_SFLOAT, false, false},
    FormatTuple{PixelFormat::A8B8G8R8_SRGB, VK_FORMAT_A8B8G8R8_SRGB_PACK32, true, false},
    FormatTuple{PixelFormat::R8G8_UNORM, VK_FORMAT_R8G8_UNORM, true, true},
    FormatTuple{PixelFormat::R8G8_SNORM, VK_FORMAT_R8G8_SNORM, true, true},
    FormatTuple{PixelFormat::R8G8_SINT, VK_FORMAT_R8G8_SINT, true, true},
    FormatTuple{PixelFormat::R8G8_UINT, VK_FORMAT_R8G8_UINT, true, true},
    FormatTuple{PixelFormat::R32G32_UINT, VK_FORMAT_R32G32_UINT, true, true},
    FormatTuple{PixelFormat::R16G16B16X16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, true, true},
    FormatTuple{PixelFormat::R32_UINT, VK_FORMAT_R32_UINT, true, true},
    FormatTuple{PixelFormat::R32_SINT, VK_FORMAT_R32_SINT, true, true},
    FormatTuple{PixelFormat::ASTC_2D_8X8_UNORM, VK_FORMAT_ASTC_8x8_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_8X5_UNORM, VK_FORMAT_ASTC_8x5_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_5X4_UNORM, VK_FORMAT_ASTC_5x4_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB, true, false},
    FormatTuple{PixelFormat::BC1_RGBA_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::BC2_SRGB, VK_FORMAT_BC2_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::BC3_SRGB, VK_FORMAT_BC3_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::BC7_SRGB, VK_FORMAT_BC7_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::A4B4G4R4_UNORM, VK_FORMAT_A4B4G4R4_UNORM_PACK16_EXT, false, false},
    FormatTuple{PixelFormat::G4R4_UNORM, VK_FORMAT_R4G4_UNORM_PACK8, false, false},
    FormatTuple{PixelFormat::ASTC_2D_4X4_SRGB, VK_FORMAT_ASTC_4x4_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_8X8_SRGB, VK_FORMAT_ASTC_8x8_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_8X5_SRGB, VK_FORMAT_ASTC_8x5_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_5X4_SRGB, VK_FORMAT_ASTC_5x4_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_5X5_UNORM, VK_FORMAT_ASTC_5x5_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_5X5_SRGB, VK_FORMAT_ASTC_5x5_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X8_UNORM, VK_FORMAT_ASTC_10x8_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X8_SRGB, VK_FORMAT_ASTC_10x8_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_6X6_UNORM, VK_FORMAT_ASTC_6x6_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_6X6_SRGB, VK_FORMAT_ASTC_6x6_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X6_UNORM, VK_FORMAT_ASTC_10x6_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X6_SRGB, VK_FORMAT_ASTC_10x6_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X5_UNORM, VK_FORMAT_ASTC_10x5_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X5_SRGB, VK_FORMAT_ASTC_10x5_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X10_UNORM, VK_FORMAT_ASTC_10x10_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_10X10_SRGB, VK_FORMAT_ASTC_10x10_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_12X10_UNORM, VK_FORMAT_ASTC_12x10_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_12X10_SRGB, VK_FORMAT_ASTC_12x10_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_12X12_UNORM, VK_FORMAT_ASTC_12x12_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_12X12_SRGB, VK_FORMAT_ASTC_12x12_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_8X6_UNORM, VK_FORMAT_ASTC_8x6_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_8X6_SRGB, VK_FORMAT_ASTC_8x6_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_6X5_UNORM, VK_FORMAT_ASTC_6x5_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ASTC_2D_6X5_SRGB, VK_FORMAT_ASTC_6x5_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::E5B9G9R9_FLOAT, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, false, false},
    FormatTuple{PixelFormat::ETC2_RGB_UNORM, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ETC2_RGBA_UNORM, VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ETC2_RGB_PTA_UNORM, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::ETC2_RGB_SRGB, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ETC2_RGBA_SRGB, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::ETC2_RGB_PTA_SRGB, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, false, false},
    FormatTuple{PixelFormat::EAC_R11_UNORM, VK_FORMAT_EAC_R11_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::EAC_R11_SNORM, VK_FORMAT_EAC_R11_SNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::EAC_R11G11_UNORM, VK_FORMAT_EAC_R11G11_UNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::EAC_R11G11_SNORM, VK_FORMAT_EAC_R11G11_SNORM_BLOCK, false, false},
    FormatTuple{PixelFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT, true, false},
    FormatTuple{PixelFormat::D16_UNORM, VK_FORMAT_D16_UNORM, true, false},
    FormatTuple{PixelFormat::X8_D24_UNORM, VK_FORMAT_X8_D24_UNORM_PACK32, true, false},
    FormatTuple{PixelFormat::S8_UINT, VK_FORMAT_S8_UINT, true, false},
    FormatTuple{PixelFormat::D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, true, false},
    FormatTuple{PixelFormat::S8_UINT_D24_UNORM, VK_FORMAT_D24_UNORM_S8_UINT, true, false},
    FormatTuple{PixelFormat::D32_FLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, true, false},}};

// Compares the enum value stored in each row with the row's position, because SurfaceFormatRow
// indexes the table directly and never searches it. A row inserted or moved out of enum order
// would otherwise give every format after it the wrong host format.
constexpr bool TableIsIndexedByPixelFormat() {
    for (std::size_t i = 0; i < SURFACE_FORMATS.size(); ++i) {
        // A row left out at the end is caught here too: the array has a fixed length of 112, so a
        // missing row is value-initialised and holds enum value 0 at an index that is not 0.
        if (static_cast<std::size_t>(SURFACE_FORMATS[i].pixel_format) != i) {
            return false;
        }
    }
    // Catches a pixel format added to the enum without a row here, which the loop alone could not
    // see.
    return SURFACE_FORMATS.size() == ZirerOvod::Surface::NUM_PIXEL_FORMATS;
}
// Turns a mismatch into a build error, so adding a pixel format means changing the enum and the
// table together, at the same position.
static_assert(TableIsIndexedByPixelFormat());

// What every image must support whatever its row says: being sampled, and being copied from and
// to. WantedFeatures adds the attachment and storage bits on top.
constexpr VkFormatFeatureFlags IMAGE_FEATURES = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                                VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
                                                VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
// Texel-buffer views need both bits. They replace the image features and are not added to them,
// since the two kinds describe different resources.
constexpr VkFormatFeatureFlags BUFFER_FEATURES =
    VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT | VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT;

// Relies on the enum order: the depth and stencil formats are the last seven rows, from D32_FLOAT
// at index 105 to D32_FLOAT_S8_UINT at 111. A colour format placed after D32_FLOAT would be asked
// for depth-stencil attachment support.
bool IsDepthOrStencil(PixelFormat pixel_format) {
    return pixel_format >= PixelFormat::D32_FLOAT;
}

// Builds the feature mask that the host format must satisfy. R8_UNORM as an image asks for
// sampling, both transfers, colour attachment and storage; D32_FLOAT asks for depth-stencil
// attachment and no storage; BC7_UNORM asks for sampling and transfers alone. `storage` is passed
// apart from the row because an ASTC replacement may have raised it.
VkFormatFeatureFlags WantedFeatures(FormatType format_type, const FormatTuple& row,
                                    bool storage, PixelFormat pixel_format) {
    // Buffers leave early: the attachable and storage flags of the row describe images and have no
    // meaning for a texel buffer.
    if (format_type == FormatType::Buffer) {
        return BUFFER_FEATURES;
    }
    VkFormatFeatureFlags usage = IMAGE_FEATURES;
    // An image is bound either as a colour or as a depth-stencil attachment, and a format is
    // normally capable of just one of them, so asking for both bits would reject nearly
    // everything.
    if (row.attachable) {
        usage |= IsDepthOrStencil(pixel_format) ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    }
    if (storage) {
        usage |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    }
    return usage;
}

// The common uncompressed target of the ASTC, BCn and ETC2 fallbacks. The packed name lists
// components from the high bits down, so on a little-endian host the bytes in memory run R, G, B,
// A.
VkFormat Rgba8(bool is_srgb) {
    return is_srgb ? VK_FORMAT_A8B8G8R8_SRGB_PACK32 : VK_FORMAT_A8B8G8R8_UNORM_PACK32;
}

// The ASTC replacement the astc_decompression setting asks for on a device
// without native ASTC; `storage` gains the flag for the uncompressed form.
VkFormat AstcFallback(VkFormat table_format, bool is_srgb, bool& storage) {
    // The setting is read on every call, so the choice applies to formats translated after a
    // change. Images already created with the earlier choice are not touched from here.
    switch (Settings::values.astc_decompression.GetValue()) {
    case Settings::AstcDecompression::Bc1:
        return is_srgb ? VK_FORMAT_BC1_RGBA_SRGB_BLOCK : VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case Settings::AstcDecompression::Bc3:
        return is_srgb ? VK_FORMAT_BC3_SRGB_BLOCK : VK_FORMAT_BC3_UNORM_BLOCK;
    case Settings::AstcDecompression::Uncompressed:
        // Only the linear form gains storage. The sRGB form keeps the flag of its row, in line
        // with the table, where A8B8G8R8_SRGB is attachable but has no storage.
        if (!is_srgb) {
            storage = true;
        }
        return Rgba8(is_srgb);
    }
    // Any other setting value keeps the ASTC format of the table, and the device check in
    // SurfaceFormat then decides what becomes of it.
    return table_format;
}

// The texture cache decodes BCn images on a device without BCn.
VkFormat BcnFallback(PixelFormat pixel_format, bool is_srgb) {
    // The replacement keeps the channel count and number type of the decoded blocks: BC4 holds one
    // channel, BC5 two, and the SNORM forms stay signed.
    switch (pixel_format) {
    case PixelFormat::BC4_UNORM:
        return VK_FORMAT_R8_UNORM;
    case PixelFormat::BC4_SNORM:
        return VK_FORMAT_R8_SNORM;
    case PixelFormat::BC5_UNORM:
        return VK_FORMAT_R8G8_UNORM;
    case PixelFormat::BC5_SNORM:
        return VK_FORMAT_R8G8_SNORM;
    // BC6H decodes to half floats that may exceed 1.0, which an 8-bit normalised format would cut
    // off. The signed and unsigned forms share one target, since a signed half float also holds
    // the unsigned range.
    case PixelFormat::BC6H_UFLOAT:
    case PixelFormat::BC6H_SFLOAT:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    // Takes the four-channel BC1, BC2, BC3 and BC7 forms. These are the ones with sRGB variants in
    // the table, which is why only this branch looks at `is_srgb`.
    default:
        return Rgba8(is_srgb);
    }
}

// Likewise for ETC2 and EAC.
VkFormat Etc2Fallback(PixelFormat pixel_format, bool is_srgb) {
    // EAC formats carry one or two channels and map to 8-bit formats of the same signedness. The
    // ETC2 colour formats, with full, one-bit or no alpha, all reach the default branch and become
    // four-channel.
    switch (pixel_format) {
    case PixelFormat::EAC_R11_UNORM:
        return VK_FORMAT_R8_UNORM;
    case PixelFormat::EAC_R11_SNORM:
        return VK_FORMAT_R8_SNORM;
    case PixelFormat::EAC_R11G11_UNORM:
        return VK_FORMAT_R8G8_UNORM;
    case PixelFormat::EAC_R11G11_SNORM:
        return VK_FORMAT_R8G8_SNORM;
    default:
        return Rgba8(is_srgb);
    }
}

// Vertex formats by size code, each row by type 1-7 (signed and unsigned
// normalised, signed and unsigned integer, unsigned and signed scaled,
// float); VK_FORMAT_UNDEFINED marks an empty cell.
struct VertexRow {
    // The guest's size code, not a byte count: code 1 is the 16-byte R32G32B32A32 layout, and code
    // 29 is a single byte.
    u32 size;
    // Type 1 sits at index 0, so readers subtract one from the type code.
    std::array<VkFormat, 7> formats;
};

// Fills all seven cells by pasting the layout between VK_FORMAT_ and the number type.
// VERTEX_ROW(48, A2B10G10R10, _PACK32, ...) begins with VK_FORMAT_A2B10G10R10_SNORM_PACK32; an
// empty suffix leaves the name ending at the type. The float cell is passed separately because
// 8-bit and 10-bit layouts have no float format.
#define VERTEX_ROW(size, prefix, suffix, float_format)                                             \
    VertexRow {                                                                                    \
        size, {                                                                                    \
            VK_FORMAT_##prefix##_SNORM##suffix, VK_FORMAT_##prefix##_UNORM##suffix,                \
                VK_FORMAT_##prefix##_SINT##suffix, VK_FORMAT_##prefix##_UINT##suffix,              \
                VK_FORMAT_##prefix##_USCALED##suffix, VK_FORMAT_##prefix##_SSCALED##suffix,        \
                float_format                                                                       \
        }                                                                                          \
    }
// For layouts of 32-bit components, for which Vulkan defines neither normalised nor scaled
// formats. Only the signed integer, unsigned integer and float cells are filled.
#define INTEGER_FLOAT_ROW(size, prefix)                                                            \
    VertexRow {                                                                                    \
        size, {                                                                                    \
            VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_##prefix##_SINT,                   \
                VK_FORMAT_##prefix##_UINT, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED,               \
                VK_FORMAT_##prefix##_SFLOAT                                                        \
        }                                                                                          \
    }

// Size codes have gaps and are matched by value, so the row order carries no meaning. Codes 50, 51
// and 52 repeat the formats of 24, 10 and 29: here they differ in the guest code alone.
constexpr std::array VERTEX_FORMATS{
    INTEGER_FLOAT_ROW(1, R32G32B32A32),
    INTEGER_FLOAT_ROW(2, R32G32B32),
    VERTEX_ROW(3, R16G16B16A16, , VK_FORMAT_R16G16B16A16_SFLOAT),
    INTEGER_FLOAT_ROW(4, R32G32),
    VERTEX_ROW(5, R16G16B16, , VK_FORMAT_R16G16B16_SFLOAT),
    VERTEX_ROW(10, R8G8B8A8, , VK_FORMAT_UNDEFINED),
    VERTEX_ROW(15, R16G16, , VK_FORMAT_R16G16_SFLOAT),
    INTEGER_FLOAT_ROW(18, R32),
    VERTEX_ROW(19, R8G8B8, , VK_FORMAT_UNDEFINED),
    VERTEX_ROW(24, R8G8, , VK_FORMAT_UNDEFINED),
    VERTEX_ROW(27, R16, , VK_FORMAT_R16_SFLOAT),
    VERTEX_ROW(29, R8, , VK_FORMAT_UNDEFINED),
    VERTEX_ROW(48, A2B10G10R10, _PACK32, VK_FORMAT_UNDEFINED),
    VertexRow{49,
              {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED,
               VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_B10G11R11_UFLOAT_PACK32}},
    VERTEX_ROW(50, R8G8, , VK_FORMAT_UNDEFINED),
    VERTEX_ROW(51, R8G8B8A8, , VK_FORMAT_UNDEFINED),
    VERTEX_ROW(52, R8, , VK_FORMAT_UNDEFINED),
};
#undef VERTEX_ROW
#undef INTEGER_FLOAT_ROW

// Finds the row by size code and the cell by type. Type 7 with size 15 reads index 6 of the R16G16
// row and gives VK_FORMAT_R16G16_SFLOAT. A bad type, an unknown size and an empty cell all give
// VK_FORMAT_UNDEFINED, so the caller has one value to test.
VkFormat LookUpVertexFormat(u32 type, u32 size) {
    // Must come before the lookup: with type 0, `type - 1` would wrap around to a huge unsigned
    // index.
    if (type < 1 || type > 7) {
        return VK_FORMAT_UNDEFINED;
    }
    for (const VertexRow& row : VERTEX_FORMATS) {
        if (row.size == size) {
            return row.formats[type - 1];
        }
    }
    return VK_FORMAT_UNDEFINED;
}

} // Anonymous namespace

// Returns a reference into the constant table, which stays valid for the life of the program. The
// pixel format must be below 112; the static assertion above guarantees that the row found this
// way belongs to it.
const FormatTuple& SurfaceFormatRow(PixelFormat pixel_format) {
    const auto index = static_cast<std::size_t>(pixel_format);
    if (index >= SURFACE_FORMATS.size()) {
        UNREACHABLE_MSG("unknown format {}", index);
    }
    return SURFACE_FORMATS[index];
}

namespace Sampler {

// Vulkan numbers its filters from 0 and the guest from 1, so a cast would turn nearest into
// linear. Code 0 is not a valid filter and is reported.
VkFilter Filter(Tegra::Texture::TextureFilter filter) {
    switch (static_cast<u32>(filter)) {
    case 1:
        return VK_FILTER_NEAREST;
    case 2:
        return VK_FILTER_LINEAR;
    }
    ASSERT_MSG(false, "Invalid sampler filter={}", static_cast<u32>(filter));
    return VK_FILTER_NEAREST;
}

// Vulkan has no mode that turns mipmapping off, so codes 1 and 2 give the same result here.
// Keeping code 1 on the base level has to come from the LOD range given to the sampler.
VkSamplerMipmapMode MipmapMode(Tegra::Texture::TextureMipmapFilter mipmap_filter) {
    switch (static_cast<u32>(mipmap_filter)) {
    case 1: // no mipmapping: the base level alone, nearest
    case 2:
        return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case 3:
        return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    }
    ASSERT_MSG(false, "Invalid sampler mipmap mode={}", static_cast<u32>(mipmap_filter));
    return VK_SAMPLER_MIPMAP_MODE_NEAREST;
}

// The filter matters for wrap mode 4 alone; the other modes map the same way whatever it is. An
// unknown mode is reported and repeats.
VkSamplerAddressMode WrapMode(const Device&, u32 wrap_mode, Tegra::Texture::TextureFilter filter) {
    switch (wrap_mode) {
    case 0:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case 1:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case 2:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Reads outside the texture return the border colour set when the sampler is created, so this
    // mode depends on that field as well.
    case 3:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case 4:
        // Plain clamp: to the edge texel when filtering nearest, to the
        // border when filtering linearly.
        switch (static_cast<u32>(filter)) {
        case 1:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case 2:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        }
        ASSERT(false);
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Mirrors once around zero and then holds the edge texel: coordinate -0.25 reads like 0.25,
    // and -1.5 reads the edge at 1.0. Vulkan allows this address mode only with the
    // mirror-clamp-to-edge feature or extension enabled.
    case 5:
    case 7:
        return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    case 6:
        UNIMPLEMENTED();
        return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    }
    UNIMPLEMENTED_MSG("Unimplemented wrap mode={}", wrap_mode);
    return VK_SAMPLER_ADDRESS_MODE_REPEAT;
}

// Codes start at 0 here, unlike the 1-based range in ComparisonOp: code 3 is LESS_OR_EQUAL here
// and EQUAL there. The two functions are not interchangeable.
VkCompareOp DepthCompareFunction(Tegra::Texture::DepthCompareFunc depth_compare_func) {
    const auto value = static_cast<u32>(depth_compare_func);
    if (value <= 7) {
        // NEVER, LESS, EQUAL, LESS_OR_EQUAL, GREATER, NOT_EQUAL,
        // GREATER_OR_EQUAL, ALWAYS: the same order as Vulkan's.
        return static_cast<VkCompareOp>(value);
    }
    UNIMPLEMENTED_MSG("Unimplemented sampler depth compare function={}", value);
    return VK_COMPARE_OP_NEVER;
}

} // namespace Sampler

VkSamplerReductionMode SamplerReduction(Tegra::Texture::SamplerReduction reduction) {
    const auto value = static_cast<u32>(reduction);
    // The cast holds because both sides number the modes alike: 0 is the weighted average, 1 the
    // minimum and 2 the maximum.
    if (value <= 2) {
        return static_cast<VkSamplerReductionMode>(value);
    }
    UNIMPLEMENTED_MSG("Invalid sampler mode={}", value);
    return VK_SAMPLER_REDUCTION_MODE_WEIGHTED_AVERAGE;
}

// Code 1 has no meaning here and is reported, so the colour channels run from 2 to 5 and cannot be
// derived by a plain offset from zero.
VkComponentSwizzle SwizzleSource(Tegra::Texture::SwizzleSource swizzle) {
    switch (static_cast<u32>(swizzle)) {
    case 0:
        return VK_COMPONENT_SWIZZLE_ZERO;
    case 2:
        return VK_COMPONENT_SWIZZLE_R;
    case 3:
        return VK_COMPONENT_SWIZZLE_G;
    case 4:
        return VK_COMPONENT_SWIZZLE_B;
    case 5:
        return VK_COMPONENT_SWIZZLE_A;
    // Both codes for one share a result because Vulkan's ONE already follows the view's format:
    // integer 1 for integer formats and 1.0 for the rest.
    case 6:
    case 7:
        return VK_COMPONENT_SWIZZLE_ONE;
    }
    UNIMPLEMENTED_MSG("Unimplemented swizzle source={}", static_cast<u32>(swizzle));
    return VK_COMPONENT_SWIZZLE_IDENTITY;
}

// Only the sample count survives the translation, so codes that differ in anything else fall
// together: 2, 8 and 9 all give four samples. Code 7 is not handled and falls back to one sample.
VkSampleCountFlagBits MsaaMode(Tegra::Texture::MsaaMode msaa_mode) {
    switch (static_cast<u32>(msaa_mode)) {
    case 0:
        return VK_SAMPLE_COUNT_1_BIT;
    case 1:
    case 5:
        return VK_SAMPLE_COUNT_2_BIT;
    case 2:
    case 8:
    case 9:
        return VK_SAMPLE_COUNT_4_BIT;
    case 3:
    case 4:
    case 10:
    case 11:
        return VK_SAMPLE_COUNT_8_BIT;
    case 6:
        return VK_SAMPLE_COUNT_16_BIT;
    }
    UNIMPLEMENTED_MSG("Invalid msaa_mode={}", static_cast<u32>(msaa_mode));
    return VK_SAMPLE_COUNT_1_BIT;
}

VkCompareOp ComparisonOp(u32 comparison) {
    // 1-8 and 0x200-0x207 name NEVER to ALWAYS in Vulkan's order.
    if (comparison >= 1 && comparison <= 8) {
        // Code 4 becomes 3, VK_COMPARE_OP_LESS_OR_EQUAL. Code 0 is outside the range and is
        // reported, so the subtraction cannot wrap.
        return static_cast<VkCompareOp>(comparison - 1);
    }
    if (comparison >= 0x200 && comparison <= 0x207) {
        // The second range uses OpenGL's numbering, GL_NEVER being 0x200. 0x203 becomes 3, the
        // same operation that code 4 gives above.
        return static_cast<VkCompareOp>(comparison - 0x200);
    }
    UNIMPLEMENTED_MSG("Unimplemented comparison op={}", comparison);
    return VK_COMPARE_OP_NEVER;
}

// Accepts a small-number code and an OpenGL-style code for each operation, so both spellings must
// stay paired when a case changes. The clamp and wrap forms differ at the ends of the range:
// incrementing an 8-bit stencil of 255 gives 255 when clamped and 0 when wrapped.
VkStencilOp StencilOp(u32 stencil_op) {
    switch (stencil_op) {
    case 1:
    case 0x1E00:
        return VK_STENCIL_OP_KEEP;
    case 0:
    case 2:
        return VK_STENCIL_OP_ZERO;
    case 3:
    case 0x1E01:
        return VK_STENCIL_OP_REPLACE;
    case 4:
    case 0x1E02:
        return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case 5:
    case 0x1E03:
        return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case 6:
    case 0x150A:
        return VK_STENCIL_OP_INVERT;
    case 7:
    case 0x8507:
        return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case 8:
    case 0x8508:
        return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    }
    UNIMPLEMENTED_MSG("Unimplemented stencil op={}", stencil_op);
    return VK_STENCIL_OP_KEEP;
}

// SUBTRACT computes source minus destination and REVERSE_SUBTRACT destination minus source, so
// swapping the two pairs of codes changes the picture without any error. MIN and MAX ignore the
// blend factors.
VkBlendOp BlendEquation(u32 equation) {
    switch (equation) {
    case 1:
    case 0x8006:
        return VK_BLEND_OP_ADD;
    case 2:
    case 0x800A:
        return VK_BLEND_OP_SUBTRACT;
    case 3:
    case 0x800B:
        return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 4:
    case 0x8007:
        return VK_BLEND_OP_MIN;
    case 5:
    case 0x8008:
        return VK_BLEND_OP_MAX;
    }
    UNIMPLEMENTED_MSG("Unimplemented blend equation={}", equation);
    return VK_BLEND_OP_ADD;
}

// Pairs a small code with a large one for each factor. The two series do not run in the same
// order: the constant alpha factors are 12 and 13 but 0xC003 and 0xC004, while constant colour is
// 14 and 15 but 0xC001 and 0xC002. Neither series can therefore be computed from the other by an
// offset.
VkBlendFactor BlendFactor(u32 factor) {
    switch (factor) {
    case 1:
    case 0x4000:
        return VK_BLEND_FACTOR_ZERO;
    case 2:
    case 0x4001:
        return VK_BLEND_FACTOR_ONE;
    case 3:
    case 0x4300:
        return VK_BLEND_FACTOR_SRC_COLOR;
    case 4:
    case 0x4301:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 5:
    case 0x4302:
        return VK_BLEND_FACTOR_SRC_ALPHA;
    case 6:
    case 0x4303:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 7:
    case 0x4304:
        return VK_BLEND_FACTOR_DST_ALPHA;
    case 8:
    case 0x4305:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 9:
    case 0x4306:
        return VK_BLEND_FACTOR_DST_COLOR;
    case 10:
    case 0x4307:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 11:
    case 0x4308:
        return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case 12:
    case 0xC003:
        return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case 13:
    case 0xC004:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    case 14:
    case 0xC001:
        return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 15:
    case 0xC002:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The SRC1 factors read the fragment shader's second colour output, and Vulkan accepts them
    // only when the dualSrcBlend feature is enabled on the device.
    case 16:
    case 0xC900:
        return VK_BLEND_FACTOR_SRC1_COLOR;
    case 17:
    case 0xC901:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case 18:
    case 0xC902:
        return VK_BLEND_FACTOR_SRC1_ALPHA;
    case 19:
    case 0xC903:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    }
    UNIMPLEMENTED_MSG("Unimplemented blend factor={}", factor);
    return VK_BLEND_FACTOR_ZERO;
}

// The codes are OpenGL's GL_CW and GL_CCW. Vulkan numbers counter-clockwise 0 and clockwise 1, the
// reverse order, so subtracting 0x900 would flip every face.
VkFrontFace FrontFace(u32 front_face) {
    switch (front_face) {
    case 0x900:
        return VK_FRONT_FACE_CLOCKWISE;
    case 0x901:
        return VK_FRONT_FACE_COUNTER_CLOCKWISE;
    }
    UNIMPLEMENTED_MSG("Unimplemented front face={}", front_face);
    return VK_FRONT_FACE_COUNTER_CLOCKWISE;
}

VkCullModeFlagBits CullFace(u32 cull_face) {
    switch (cull_face) {
    case 0x404:
        return VK_CULL_MODE_FRONT_BIT;
    case 0x405:
        return VK_CULL_MODE_BACK_BIT;
    case 0x408:
        return VK_CULL_MODE_FRONT_AND_BACK;
    }
    UNIMPLEMENTED_MSG("Unimplemented cull face={}", cull_face);
    // An unknown code culls nothing: hidden faces cost some work, whereas culling the wrong side
    // would make geometry disappear.
    return VK_CULL_MODE_NONE;
}

// Point and line modes need the fillModeNonSolid feature in Vulkan; fill, which is also the
// fallback, is available everywhere.
VkPolygonMode PolygonMode(u32 polygon_mode) {
    switch (polygon_mode) {
    case 0x1B00:
        return VK_POLYGON_MODE_POINT;
    case 0x1B01:
        return VK_POLYGON_MODE_LINE;
    case 0x1B02:
        return VK_POLYGON_MODE_FILL;
    }
    UNIMPLEMENTED_MSG("Unimplemented polygon mode={}", polygon_mode);
    return VK_POLYGON_MODE_FILL;
}

VkViewportCoordinateSwizzleNV ViewportSwizzle(u32 swizzle) {
    if (swizzle <= 7) {
        // POSITIVE_X, NEGATIVE_X, ... NEGATIVE_W: the same order.
        return static_cast<VkViewportCoordinateSwizzleNV>(swizzle);
    }
    // Eight values exist, a positive and a negative direction for each of x, y, z and w, so
    // anything above 7 is an invalid argument and not a mode still to be added.
    ASSERT_MSG(false, "Invalid swizzle={}", swizzle);
    return VK_VIEWPORT_COORDINATE_SWIZZLE_POSITIVE_X_NV;
}

// The code is the base-2 logarithm of the index size: 0, 1 and 2 stand for one, two and four
// bytes. Vulkan's own enum values do not follow that order, so the switch cannot become a cast.
VkIndexType IndexFormat(u32 index_format) {
    switch (index_format) {
    case 0:
        // A device without 8-bit indices gets them widened by the buffer
        // cache before they are bound.
        return VK_INDEX_TYPE_UINT8_EXT;
    case 1:
        return VK_INDEX_TYPE_UINT16;
    case 2:
        return VK_INDEX_TYPE_UINT32;
    }
    UNIMPLEMENTED_MSG("Unimplemented index_format={}", index_format);
    return VK_INDEX_TYPE_UINT16;
}

VkPrimitiveTopology PrimitiveTopology(const Device&, u32 topology) {
    switch (topology) {
    case 0:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case 1:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 2:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case 3:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case 4:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case 5:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case 6:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    case 7: // quads: the renderer draws six indices per quad
    case 8: // quad strip
        // Vulkan has no quad primitives. For a non-indexed draw of 8 vertices, the quad index
        // buffers count 8 / 4 = 2 quads, or 12 indices, for code 7, and (8 - 2) / 2 = 3 quads, or
        // 18 indices, for code 8. These codes match TOPOLOGY_QUADS and TOPOLOGY_QUAD_STRIP of the
        // buffer cache runtime, so the two places must change together.
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case 9:
        // A fan around the first vertex fills a convex polygon correctly, but in line mode it also
        // draws the inner edges. The polygon mode is not known here, so the warning appears for
        // every polygon topology, filled ones included.
        LOG_WARNING(Render_Vulkan, "Draw mode is Polygon with a polygon mode of lines should be "
                                   "a single body and not a bunch of triangles.");
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    case 10:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY;
    case 11:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY;
    case 12:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY;
    case 13:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY;
    case 14:
        // The number of control points per patch is not part of the topology: Vulkan takes it from
        // the pipeline's tessellation state.
        return VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
    }
    UNIMPLEMENTED_MSG("Unimplemented topology={}", topology);
    return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
}

VkFormat VertexFormat(const Device& device, u32 type, u32 size) {
    // The type has to be rewritten before the lookup, so that the row's integer cell is chosen.
    // Type 6 with size 15 becomes type 3 and gives R16G16_SINT where it would have given
    // R16G16_SSCALED; signedness is kept, or negative values would read as large positive ones.
    if (device.MustEmulateScaledFormats()) {
        // Scaled formats are read as integers and converted in the shader.
        if (type == 6) {
            type = 3;
        } else if (type == 5) {
            type = 4;
        }
    }
    if (type == 0) {
        ASSERT_MSG(false, "Invalid vertex attribute type!");
    }
    const VkFormat format = LookUpVertexFormat(type, size);
    if (format == VK_FORMAT_UNDEFINED) {
        UNIMPLEMENTED_MSG("Unimplemented vertex format of type={} and size={}", type, size);
    }
    return device.GetSupportedFormat(format, VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT,
                                     FormatType::Buffer);
}

// Two guest stages share the vertex bit, so the result cannot be turned back into the guest stage.
VkShaderStageFlagBits ShaderStage(Shader::Stage stage) {
    switch (static_cast<u32>(stage)) {
    case 0:
    case 6: // first half of a dual vertex program
        return VK_SHADER_STAGE_VERTEX_BIT;
    case 1:
        return VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
    case 2:
        return VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
    case 3:
        return VK_SHADER_STAGE_GEOMETRY_BIT;
    case 4:
        return VK_SHADER_STAGE_FRAGMENT_BIT;
    case 5:
        return VK_SHADER_STAGE_COMPUTE_BIT;
    }
    UNIMPLEMENTED_MSG("Unimplemented shader stage={}", static_cast<u32>(stage));
    // An empty value with no stage bit set, unlike the other conversions here, which fall back to
    // a usable enum value.
    return {};
}

// Runs in a fixed order: table row, replacement of an unsupported compressed format, wanted
// features, device check, storage check. For ASTC_2D_4X4_UNORM on a device without ASTC and with
// the Uncompressed setting, the format becomes A8B8G8R8_UNORM and `storage` turns true, so
// sampling, transfers and storage are asked for, but no attachment use.
FormatInfo SurfaceFormat(const Device& device, FormatType format_type, bool with_srgb,
                         PixelFormat pixel_format) {
    const FormatTuple& row = SurfaceFormatRow(pixel_format);
    // Used only to choose among replacement formats. A format kept from the table keeps its own
    // encoding whatever `with_srgb` says.
    const bool is_srgb = with_srgb && ZirerOvod::Surface::IsPixelFormatSRGB(pixel_format);
    const auto& features = device.Features();
    VkFormat format = row.format;
    bool storage = row.storage;
    // Both profiles must be present: a device that offers only LDR counts as having no ASTC and
    // takes the fallback.
    const bool has_astc = features.features.textureCompressionASTC_LDR &&
                          features.texture_compression_astc_hdr.textureCompressionASTC_HDR;
    if (!has_astc && ZirerOvod::Surface::IsPixelFormatASTC(pixel_format)) {
        format = AstcFallback(format, is_srgb, storage);
    }
    if (!features.features.textureCompressionBC &&
        ZirerOvod::Surface::IsPixelFormatBCn(pixel_format)) {
        format = BcnFallback(pixel_format, is_srgb);
    } else if (!features.features.textureCompressionETC2 &&
               ZirerOvod::Surface::IsPixelFormatETC2(pixel_format)) {
        format = Etc2Fallback(pixel_format, is_srgb);
    }
    // Has to follow the replacements, because AstcFallback may have raised `storage`, and a format
    // chosen without the storage bit might not allow that use.
    const VkFormatFeatureFlags usage = WantedFeatures(format_type, row, storage, pixel_format);
    format = device.GetSupportedFormat(format, usage, format_type);
    // Tested again on the final format, since the device check may have returned another one. The
    // flag can only be dropped here, never gained, so a caller sees it set only when the returned
    // format supports storage images.
    storage = storage &&
              device.IsFormatSupported(format, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, format_type);
    // `attachable` comes from the guest format's row even when the host format was replaced. All
    // compressed rows have it false, so a BC3 image decoded to RGBA8 is still not reported as a
    // render target.
    return {format, row.attachable, storage};
}

} // namespace Vulkan::MaxwellToVK
