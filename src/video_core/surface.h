// The pixel formats of the emulated GPU's images, views, render targets and
// texel buffers, with their block sizes, families, the conversions from the
// hardware's render-target, depth and display codes, the view and copy
// compatibility relations and the size of ASTC images once transcoded.
#pragma once

#include <array>
#include <utility>

#include "common/assert.h"
#include "common/common_types.h"

namespace Tegra {
// Declaring these enums with a fixed underlying type lets the functions below take them by value
// without including the engine headers. The type must match the one in the full definition, or the
// two declarations conflict.
enum class RenderTargetFormat : u32;
enum class DepthFormat : u32;
namespace Texture {
enum class TextureType : u32;
}
} // namespace Tegra

namespace Service::android {
// A different enum from Surface::PixelFormat despite the shared name, so signatures below have to
// qualify it.
enum class PixelFormat : u32;
}

namespace ZirerOvod::Surface {

// Codes 0-104 are colour formats, 105-107 depth, 108 stencil and 109-111
// depth-stencil.
enum class PixelFormat : u32 {
    // The values serve as indices into the tables in detail, and surface.cpp tests families by
    // ranges of them. Inserting or moving an entry means updating the three tables and checking
    // those ranges.
    A8B8G8R8_UNORM = 0,
    A8B8G8R8_SNORM = 1,
    A8B8G8R8_SINT = 2,
    A8B8G8R8_UINT = 3,
    R5G6B5_UNORM = 4,
    B5G6R5_UNORM = 5,
    A1R5G5B5_UNORM = 6,
    A2B10G10R10_UNORM = 7,
    A2B10G10R10_UINT = 8,
    A2R10G10B10_UNORM = 9,
    A1B5G5R5_UNORM = 10,
    A5B5G5R1_UNORM = 11,
    R8_UNORM = 12,
    R8_SNORM = 13,
    R8_SINT = 14,
    R8_UINT = 15,
    R16G16B16A16_FLOAT = 16,
    R16G16B16A16_UNORM = 17,
    R16G16B16A16_SNORM = 18,
    R16G16B16A16_SINT = 19,
    R16G16B16A16_UINT = 20,
    B10G11R11_FLOAT = 21,
    R32G32B32A32_UINT = 22,
    // Start of the first block-compressed range tested by IsPixelFormatBCn, which ends at
    // BC6H_SFLOAT (32).
    BC1_RGBA_UNORM = 23,
    BC2_UNORM = 24,
    BC3_UNORM = 25,
    BC4_UNORM = 26,
    BC4_SNORM = 27,
    BC5_UNORM = 28,
    BC5_SNORM = 29,
    BC7_UNORM = 30,
    BC6H_UFLOAT = 31,
    BC6H_SFLOAT = 32,
    // Separated from the other ASTC codes, so IsPixelFormatASTC compares with it individually.
    ASTC_2D_4X4_UNORM = 33,
    B8G8R8A8_UNORM = 34,
    R32G32B32A32_FLOAT = 35,
    R32G32B32A32_SINT = 36,
    R32G32_FLOAT = 37,
    R32G32_SINT = 38,
    R32_FLOAT = 39,
    R16_FLOAT = 40,
    R16_UNORM = 41,
    R16_SNORM = 42,
    R16_UINT = 43,
    R16_SINT = 44,
    R16G16_UNORM = 45,
    R16G16_FLOAT = 46,
    R16G16_UINT = 47,
    R16G16_SINT = 48,
    R16G16_SNORM = 49,
    R32G32B32_FLOAT = 50,
    A8B8G8R8_SRGB = 51,
    R8G8_UNORM = 52,
    R8G8_SNORM = 53,
    R8G8_SINT = 54,
    R8G8_UINT = 55,
    R32G32_UINT = 56,
    R16G16B16X16_FLOAT = 57,
    R32_UINT = 58,
    R32_SINT = 59,
    // Codes 60 to 62 form the short middle range of IsPixelFormatASTC; their sRGB counterparts are
    // at 71 to 73.
    ASTC_2D_8X8_UNORM = 60,
    ASTC_2D_8X5_UNORM = 61,
    ASTC_2D_5X4_UNORM = 62,
    B8G8R8A8_SRGB = 63,
    BC1_RGBA_SRGB = 64,
    BC2_SRGB = 65,
    BC3_SRGB = 66,
    BC7_SRGB = 67,
    A4B4G4R4_UNORM = 68,
    G4R4_UNORM = 69,
    // From here to ASTC_2D_6X5_SRGB (93) the codes are all ASTC. From 74 on, UNORM and SRGB
    // alternate, so being ASTC can be tested by range but being sRGB cannot.
    ASTC_2D_4X4_SRGB = 70,
    ASTC_2D_8X8_SRGB = 71,
    ASTC_2D_8X5_SRGB = 72,
    ASTC_2D_5X4_SRGB = 73,
    ASTC_2D_5X5_UNORM = 74,
    ASTC_2D_5X5_SRGB = 75,
    ASTC_2D_10X8_UNORM = 76,
    ASTC_2D_10X8_SRGB = 77,
    ASTC_2D_6X6_UNORM = 78,
    ASTC_2D_6X6_SRGB = 79,
    ASTC_2D_10X6_UNORM = 80,
    ASTC_2D_10X6_SRGB = 81,
    ASTC_2D_10X5_UNORM = 82,
    ASTC_2D_10X5_SRGB = 83,
    ASTC_2D_10X10_UNORM = 84,
    ASTC_2D_10X10_SRGB = 85,
    ASTC_2D_12X10_UNORM = 86,
    ASTC_2D_12X10_SRGB = 87,
    ASTC_2D_12X12_UNORM = 88,
    ASTC_2D_12X12_SRGB = 89,
    ASTC_2D_8X6_UNORM = 90,
    ASTC_2D_8X6_SRGB = 91,
    ASTC_2D_6X5_UNORM = 92,
    ASTC_2D_6X5_SRGB = 93,
    E5B9G9R9_FLOAT = 94,
    ETC2_RGB_UNORM = 95,
    ETC2_RGBA_UNORM = 96,
    ETC2_RGB_PTA_UNORM = 97,
    ETC2_RGB_SRGB = 98,
    ETC2_RGBA_SRGB = 99,
    ETC2_RGB_PTA_SRGB = 100,
    EAC_R11_UNORM = 101,
    EAC_R11_SNORM = 102,
    EAC_R11G11_UNORM = 103,
    // Last colour code: GetFormatType treats everything up to this value as Color, so a colour
    // format placed after it would be misclassified.
    EAC_R11G11_SNORM = 104,
    D32_FLOAT = 105,
    D16_UNORM = 106,
    X8_D24_UNORM = 107,
    // Must stay between the depth and the depth-stencil codes, because GetFormatType separates
    // those two groups by this value.
    S8_UINT = 108,
    D24_UNORM_S8_UINT = 109,
    S8_UINT_D24_UNORM = 110,
    D32_FLOAT_S8_UINT = 111,
    // One past the last real format. It sets the table length and is not itself a valid index.
    MaxPixelFormat = 112,
    // Lies far outside the tables, so it must not reach the block size functions below.
    Invalid = 255,
};

// Evaluates to 112, the length of the three lookup tables.
inline constexpr u32 NUM_PIXEL_FORMATS = static_cast<u32>(PixelFormat::MaxPixelFormat);

enum class FormatType : u32 {
    Color = 0,
    Depth = 1,
    Stencil = 2,
    DepthStencil = 3,
    Invalid = 4,
};

// A texture's dimensionality.
enum class SurfaceTarget : u32 {
    Texture1D = 0,
    TextureBuffer = 1,
    Texture2D = 2,
    Texture3D = 3,
    Texture1DArray = 4,
    Texture2DArray = 5,
    // Counts as layered but not as an array; the two predicates on this enum differ for this value
    // alone.
    TextureCubemap = 6,
    TextureCubeArray = 7,
};

namespace detail {

// Width in texels, indexed by format code; uncompressed formats have 1. Too many initialisers fail
// to compile, but too few leave the trailing entries at 0 without an error, so a new format needs
// a new entry here and in the two tables below.
inline constexpr std::array<u8, NUM_PIXEL_FORMATS> BLOCK_WIDTH_TABLE{
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 8, 5, 1,
    4, 4, 4, 4, 1, 1, 4, 8, 8, 5, 5, 5, 10, 10, 6, 6, 10, 10, 10, 10, 10, 10, 12, 12, 12, 12, 8, 8,
    6, 6, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1,
};

// Differs from the width table for non-square ASTC blocks: code 80, ASTC_2D_10X6_UNORM, has 10
// there and 6 here.
inline constexpr std::array<u8, NUM_PIXEL_FORMATS> BLOCK_HEIGHT_TABLE{
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 5, 4, 1,
    4, 4, 4, 4, 1, 1, 4, 8, 5, 4, 5, 5, 8, 8, 6, 6, 6, 6, 5, 5, 10, 10, 10, 10, 12, 12, 6, 6, 5, 5,
    1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1,
};

// Bits for a whole block, not for a texel: BC1 has 64 for its 4x4 texels and ASTC has 128 for
// every block shape. For formats with 1x1 blocks the value is also the texel size, such as 96 for
// R32G32B32_FLOAT.
inline constexpr std::array<u8, NUM_PIXEL_FORMATS> BITS_PER_BLOCK_TABLE{
    32, 32, 32, 32, 16, 16, 16, 32, 32, 32, 16, 16, 8, 8, 8, 8, 64, 64, 64, 64, 64, 32, 128, 64,
    128, 128, 64, 64, 128, 128, 128, 128, 128, 128, 32, 128, 128, 64, 64, 32, 16, 16, 16, 16, 16,
    32, 32, 32, 32, 32, 96, 32, 16, 16, 16, 16, 64, 64, 32, 32, 128, 128, 128, 32, 64, 128, 128,
    128, 16, 8, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
    128, 128, 128, 128, 128, 128, 128, 128, 32, 64, 128, 64, 64, 128, 64, 64, 64, 128, 128, 32, 16,
    32, 8, 32, 32, 64,
};

} // namespace detail

// Takes a real format, code 0 to 111. For ASTC_2D_8X5_UNORM (61) the lookup gives 8, and
// DefaultBlockHeight gives 5.
inline u32 DefaultBlockWidth(PixelFormat format) {
    const u32 index = static_cast<u32>(format);
    // The tables have no entry for MaxPixelFormat or Invalid, so the range check has to come
    // before the lookup.
    if (index >= NUM_PIXEL_FORMATS) [[unlikely]] {
        UNREACHABLE_MSG("{}: format={}", __func__, index);
    }
    return detail::BLOCK_WIDTH_TABLE[index];
}

inline u32 DefaultBlockHeight(PixelFormat format) {
    const u32 index = static_cast<u32>(format);
    if (index >= NUM_PIXEL_FORMATS) [[unlikely]] {
        UNREACHABLE_MSG("{}: format={}", __func__, index);
    }
    return detail::BLOCK_HEIGHT_TABLE[index];
}

// To get the size of an image, multiply this by its number of blocks, with width and height
// divided by the block dimensions and rounded up, not by its texel count.
inline u32 BitsPerBlock(PixelFormat format) {
    const u32 index = static_cast<u32>(format);
    if (index >= NUM_PIXEL_FORMATS) [[unlikely]] {
        UNREACHABLE_MSG("{}: format={}", __func__, index);
    }
    return detail::BITS_PER_BLOCK_TABLE[index];
}

// The table entries are multiples of 8 and none is below 8, so the division is exact and the
// result is at least 1. TranscodedAstcSize relies on that when it divides by it.
inline u32 BytesPerBlock(PixelFormat format) {
    return BitsPerBlock(format) / 8;
}

// (block width, block height) in texels.
std::pair<u32, u32> GetASTCBlockSize(PixelFormat format);

// Gives FormatType::Invalid, after an assertion, for codes that are not real formats.
FormatType GetFormatType(PixelFormat format);

bool IsPixelFormatASTC(PixelFormat format);
bool IsPixelFormatBCn(PixelFormat format);
// Also true for the EAC formats, which share one code range with ETC2.
bool IsPixelFormatETC2(PixelFormat format);
bool IsPixelFormatSRGB(PixelFormat format);
// Depth and stencil formats give false, S8_UINT included.
bool IsPixelFormatInteger(PixelFormat format);
bool IsPixelFormatSignedInteger(PixelFormat format);
bool HasAlpha(PixelFormat format);

// Bits per component of an integer format; 0 for every other format.
u32 PixelComponentSizeBitsInteger(PixelFormat format);

// Unknown codes are reported and answered with a fixed fallback.
PixelFormat PixelFormatFromRenderTargetFormat(Tegra::RenderTargetFormat format);
// The fallback here is S8_UINT_D24_UNORM; the render-target and display conversions fall back to
// A8B8G8R8_UNORM.
PixelFormat PixelFormatFromDepthFormat(Tegra::DepthFormat format);
PixelFormat PixelFormatFromGPUPixelFormat(Service::android::PixelFormat format);

// Both 2D texture types, with and without mipmaps, give Texture2D, which is also the fallback for
// an unknown value.
SurfaceTarget SurfaceTargetFromTextureType(Tegra::Texture::TextureType texture_type);
// True for the array targets and for both cube targets.
bool SurfaceTargetIsLayered(SurfaceTarget target);
bool SurfaceTargetIsArray(SurfaceTarget target);

bool IsViewCompatible(PixelFormat format_a, PixelFormat format_b, bool broken_views, bool native_bgr);
bool IsCopyCompatible(PixelFormat format_a, PixelFormat format_b, bool native_bgr);

// Bytes of an ASTC image of base_size bytes once decoded on the CPU, as the
// astc_decompression setting stores it (RGBA8, BC1 or BC3).
u64 TranscodedAstcSize(u64 base_size, PixelFormat format);

} // namespace ZirerOvod::Surface
