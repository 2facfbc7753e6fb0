/*
 * Answers questions about pixel formats and texture targets, and translates hardware and display
 * codes into PixelFormat and SurfaceTarget values. Family tests such as GetFormatType compare
 * numeric codes with ranges, so they rest on the enumerator order in the header, while the sRGB,
 * integer and alpha tests search hand-written lists. The conversions are switches that report an
 * unknown code and then return a fixed fallback. TranscodedAstcSize combines the header's block
 * tables with the current decompression setting. No function here keeps state, so the calls need
 * no particular order.
 */
#include "video_core/surface.h"

#include "common/settings.h"
#include "core/hle/service/android/pixel_format.h"
#include "video_core/engines/render_target_format.h"
#include "video_core/textures/texture.h"

namespace ZirerOvod::Surface {

namespace {

using PF = PixelFormat;

// Taking the array by reference lets N be deduced, so the lists below need neither a length nor a
// terminator. The search is linear and the order within a list has no effect on the answer.
template <std::size_t N>
constexpr bool Contains(const PF (&list)[N], PF format) {
    for (const PF entry : list) {
        if (entry == format) {
            return true;
        }
    }
    return false;
}

// Holds the 23 enumerators whose names end in _SRGB. Nothing derives the list from the enum, so a
// new sRGB format has to be added here as well or IsPixelFormatSRGB answers false for it.
constexpr PF SRGB_FORMATS[] = {
    PF::A8B8G8R8_SRGB,      PF::B8G8R8A8_SRGB,       PF::BC1_RGBA_SRGB,       PF::BC2_SRGB,
    PF::BC3_SRGB,           PF::BC7_SRGB,            PF::ASTC_2D_4X4_SRGB,    PF::ASTC_2D_8X8_SRGB,
    PF::ASTC_2D_8X5_SRGB,   PF::ASTC_2D_5X4_SRGB,    PF::ASTC_2D_5X5_SRGB,    PF::ASTC_2D_10X8_SRGB,
    PF::ASTC_2D_6X6_SRGB,   PF::ASTC_2D_10X6_SRGB,   PF::ASTC_2D_10X5_SRGB,   PF::ASTC_2D_10X10_SRGB,
    PF::ASTC_2D_12X10_SRGB, PF::ASTC_2D_12X12_SRGB,  PF::ASTC_2D_8X6_SRGB,    PF::ASTC_2D_6X5_SRGB,
    PF::ETC2_RGB_SRGB,      PF::ETC2_RGBA_SRGB,      PF::ETC2_RGB_PTA_SRGB,
};

// Kept apart from the unsigned list because IsPixelFormatSignedInteger searches this one alone,
// while IsPixelFormatInteger searches both.
constexpr PF SIGNED_INTEGER_FORMATS[] = {
    PF::A8B8G8R8_SINT, PF::R8_SINT,  PF::R16G16B16A16_SINT, PF::R32G32B32A32_SINT, PF::R32G32_SINT,
    PF::R16_SINT,      PF::R16G16_SINT, PF::R8G8_SINT,      PF::R32_SINT,
};

// Colour formats only: S8_UINT, D24_UNORM_S8_UINT and D32_FLOAT_S8_UINT are left out, so
// IsPixelFormatInteger is false for them despite their names. A format added here also needs a
// case in PixelComponentSizeBitsInteger, or its component size comes back as 0.
constexpr PF UNSIGNED_INTEGER_FORMATS[] = {
    PF::A8B8G8R8_UINT,     PF::A2B10G10R10_UINT, PF::R8_UINT,     PF::R16G16B16A16_UINT,
    PF::R32G32B32A32_UINT, PF::R16_UINT,         PF::R16G16_UINT, PF::R8G8_UINT,
    PF::R32G32_UINT,       PF::R32_UINT,
};

// Membership decides HasAlpha, whatever the format's name says. R16G16B16X16_FLOAT stays out
// because its fourth component is unused, while the BC1_RGBA formats are in.
constexpr PF ALPHA_FORMATS[] = {
    PF::A8B8G8R8_UNORM,     PF::A8B8G8R8_SNORM,     PF::A8B8G8R8_SINT,      PF::A8B8G8R8_UINT,
    PF::A1R5G5B5_UNORM,     PF::A2B10G10R10_UNORM,  PF::A2B10G10R10_UINT,   PF::A2R10G10B10_UNORM,
    PF::A1B5G5R5_UNORM,     PF::A5B5G5R1_UNORM,     PF::R16G16B16A16_FLOAT, PF::R16G16B16A16_UNORM,
    PF::R16G16B16A16_SNORM, PF::R16G16B16A16_SINT,  PF::R16G16B16A16_UINT,  PF::R32G32B32A32_UINT,
    PF::BC1_RGBA_UNORM,     PF::BC2_UNORM,          PF::BC3_UNORM,          PF::BC7_UNORM,
    PF::B8G8R8A8_UNORM,     PF::R32G32B32A32_FLOAT, PF::R32G32B32A32_SINT,  PF::A8B8G8R8_SRGB,
    PF::B8G8R8A8_SRGB,      PF::BC1_RGBA_SRGB,      PF::BC2_SRGB,           PF::BC3_SRGB,
    PF::BC7_SRGB,           PF::A4B4G4R4_UNORM,
};

constexpr u32 Code(PF format) {
    return static_cast<u32>(format);
}

} // namespace

// Reads the general block tables, so formats outside ASTC get an answer too: ASTC_2D_10X6_UNORM
// gives {10, 6}, BC7_UNORM {4, 4} and R8_UNORM {1, 1}.
std::pair<u32, u32> GetASTCBlockSize(PixelFormat format) {
    return {DefaultBlockWidth(format), DefaultBlockHeight(format)};
}

// The checks run in ascending code order and each relies on the earlier ones having returned.
// D16_UNORM is 106: above 104, so not colour, and not above 107, so Depth. Testing the depth bound
// first would turn the colour formats into depth.
FormatType GetFormatType(PixelFormat format) {
    const u32 code = Code(format);
    if (code <= Code(PF::EAC_R11G11_SNORM)) {
        return FormatType::Color;
    }
    if (code <= Code(PF::X8_D24_UNORM)) {
        return FormatType::Depth;
    }
    // 108 is the one stencil-only code. With it out of the way, the next check covers 109 to 111
    // without needing a lower bound.
    if (code == Code(PF::S8_UINT)) {
        return FormatType::Stencil;
    }
    if (code <= Code(PF::D32_FLOAT_S8_UINT)) {
        return FormatType::DepthStencil;
    }
    // Reached by codes above 111, which include MaxPixelFormat (112) and Invalid (255).
    ASSERT(false);
    return FormatType::Invalid;
}

// The ASTC codes are not contiguous: 33 stands alone, then come 60 to 62 and 70 to 93.
// ASTC_2D_6X6_UNORM (78) matches the last range, while B8G8R8A8_SRGB (63) falls in the gap between
// the two ranges.
bool IsPixelFormatASTC(PixelFormat format) {
    const u32 code = Code(format);
    return code == Code(PF::ASTC_2D_4X4_UNORM) ||
           (code >= Code(PF::ASTC_2D_8X8_UNORM) && code <= Code(PF::ASTC_2D_5X4_UNORM)) ||
           (code >= Code(PF::ASTC_2D_4X4_SRGB) && code <= Code(PF::ASTC_2D_6X5_SRGB));
}

// Codes 23 to 32 and the sRGB variants at 64 to 67. The first range must stop at BC6H_SFLOAT,
// since the next code, 33, is ASTC 4x4.
bool IsPixelFormatBCn(PixelFormat format) {
    const u32 code = Code(format);
    return (code >= Code(PF::BC1_RGBA_UNORM) && code <= Code(PF::BC6H_SFLOAT)) ||
           (code >= Code(PF::BC1_RGBA_SRGB) && code <= Code(PF::BC7_SRGB));
}

// Covers codes 95 to 104, so the EAC one- and two-channel formats count as part of this family.
bool IsPixelFormatETC2(PixelFormat format) {
    const u32 code = Code(format);
    return code >= Code(PF::ETC2_RGB_UNORM) && code <= Code(PF::EAC_R11G11_SNORM);
}

bool IsPixelFormatSRGB(PixelFormat format) {
    return Contains(SRGB_FORMATS, format);
}

// Means that a shader sees integers, not that the storage is integral: R8_UNORM is false and
// R8_UINT true.
bool IsPixelFormatInteger(PixelFormat format) {
    return Contains(SIGNED_INTEGER_FORMATS, format) || Contains(UNSIGNED_INTEGER_FORMATS, format);
}

bool IsPixelFormatSignedInteger(PixelFormat format) {
    return Contains(SIGNED_INTEGER_FORMATS, format);
}

bool HasAlpha(PixelFormat format) {
    return Contains(ALPHA_FORMATS, format);
}

// The 19 formats named in the cases are the same ones that IsPixelFormatInteger accepts, and the
// two have to be kept in step.
u32 PixelComponentSizeBitsInteger(PixelFormat format) {
    switch (format) {
    case PF::A8B8G8R8_SINT:
    case PF::A8B8G8R8_UINT:
    case PF::R8_SINT:
    case PF::R8_UINT:
    case PF::R8G8_SINT:
    case PF::R8G8_UINT:
        return 8;
    // 10 is the width of the three colour components; the alpha component has 2 bits.
    case PF::A2B10G10R10_UINT:
        return 10;
    case PF::R16_SINT:
    case PF::R16_UINT:
    case PF::R16G16_SINT:
    case PF::R16G16_UINT:
    case PF::R16G16B16A16_SINT:
    case PF::R16G16B16A16_UINT:
        return 16;
    case PF::R32_SINT:
    case PF::R32_UINT:
    case PF::R32G32_SINT:
    case PF::R32G32_UINT:
    case PF::R32G32B32A32_SINT:
    case PF::R32G32B32A32_UINT:
        return 32;
    // 0 marks a format that is not an integer one, so a caller must rule it out before dividing by
    // the result.
    default:
        return 0;
    }
}

// Several hardware codes can share one PixelFormat, so the mapping cannot be reversed.
// X8B8G8R8_UNORM and A8B8G8R8_UNORM both become A8B8G8R8_UNORM, after which HasAlpha answers true
// for either.
PixelFormat PixelFormatFromRenderTargetFormat(Tegra::RenderTargetFormat format) {
    using RT = Tegra::RenderTargetFormat;
    switch (format) {
    case RT::R32G32B32A32_FLOAT:
    case RT::R32G32B32X32_FLOAT:
        return PF::R32G32B32A32_FLOAT;
    case RT::R32G32B32A32_SINT:
    case RT::R32G32B32X32_SINT:
        return PF::R32G32B32A32_SINT;
    case RT::R32G32B32A32_UINT:
    case RT::R32G32B32X32_UINT:
        return PF::R32G32B32A32_UINT;
    case RT::R16G16B16A16_UNORM:
        return PF::R16G16B16A16_UNORM;
    case RT::R16G16B16A16_SNORM:
        return PF::R16G16B16A16_SNORM;
    case RT::R16G16B16A16_SINT:
        return PF::R16G16B16A16_SINT;
    case RT::R16G16B16A16_UINT:
        return PF::R16G16B16A16_UINT;
    case RT::R16G16B16A16_FLOAT:
        return PF::R16G16B16A16_FLOAT;
    case RT::R32G32_FLOAT:
        return PF::R32G32_FLOAT;
    case RT::R32G32_SINT:
        return PF::R32G32_SINT;
    case RT::R32G32_UINT:
        return PF::R32G32_UINT;
    // Unlike the other X codes handled here, this one keeps a PixelFormat of its own, so HasAlpha
    // still answers false for it.
    case RT::R16G16B16X16_FLOAT:
        return PF::R16G16B16X16_FLOAT;
    // Read from the lowest byte up, A8R8G8B8 is B, G, R, A, hence the reversed name of the result.
    // The A8B8G8R8 codes further down keep their names.
    case RT::A8R8G8B8_UNORM:
    case RT::X8R8G8B8_UNORM:
        return PF::B8G8R8A8_UNORM;
    case RT::A8R8G8B8_SRGB:
    case RT::X8R8G8B8_SRGB:
        return PF::B8G8R8A8_SRGB;
    case RT::A2B10G10R10_UNORM:
        return PF::A2B10G10R10_UNORM;
    case RT::A2B10G10R10_UINT:
        return PF::A2B10G10R10_UINT;
    case RT::A8B8G8R8_UNORM:
    case RT::X8B8G8R8_UNORM:
        return PF::A8B8G8R8_UNORM;
    case RT::A8B8G8R8_SRGB:
    case RT::X8B8G8R8_SRGB:
        return PF::A8B8G8R8_SRGB;
    case RT::A8B8G8R8_SNORM:
        return PF::A8B8G8R8_SNORM;
    case RT::A8B8G8R8_SINT:
        return PF::A8B8G8R8_SINT;
    case RT::A8B8G8R8_UINT:
        return PF::A8B8G8R8_UINT;
    case RT::R16G16_UNORM:
        return PF::R16G16_UNORM;
    case RT::R16G16_SNORM:
        return PF::R16G16_SNORM;
    case RT::R16G16_SINT:
        return PF::R16G16_SINT;
    case RT::R16G16_UINT:
        return PF::R16G16_UINT;
    case RT::R16G16_FLOAT:
        return PF::R16G16_FLOAT;
    case RT::A2R10G10B10_UNORM:
        return PF::A2R10G10B10_UNORM;
    case RT::B10G11R11_FLOAT:
        return PF::B10G11R11_FLOAT;
    case RT::R32_SINT:
        return PF::R32_SINT;
    case RT::R32_UINT:
        return PF::R32_UINT;
    case RT::R32_FLOAT:
        return PF::R32_FLOAT;
    case RT::R5G6B5_UNORM:
        return PF::R5G6B5_UNORM;
    case RT::A1R5G5B5_UNORM:
    case RT::X1R5G5B5_UNORM:
        return PF::A1R5G5B5_UNORM;
    case RT::R8G8_UNORM:
        return PF::R8G8_UNORM;
    case RT::R8G8_SNORM:
        return PF::R8G8_SNORM;
    case RT::R8G8_SINT:
        return PF::R8G8_SINT;
    case RT::R8G8_UINT:
        return PF::R8G8_UINT;
    case RT::R16_UNORM:
        return PF::R16_UNORM;
    case RT::R16_SNORM:
        return PF::R16_SNORM;
    case RT::R16_SINT:
        return PF::R16_SINT;
    case RT::R16_UINT:
        return PF::R16_UINT;
    case RT::R16_FLOAT:
        return PF::R16_FLOAT;
    case RT::R8_UNORM:
        return PF::R8_UNORM;
    case RT::R8_SNORM:
        return PF::R8_SNORM;
    case RT::R8_SINT:
        return PF::R8_SINT;
    case RT::R8_UINT:
        return PF::R8_UINT;
    default:
        break;
    }
    UNIMPLEMENTED_MSG("Unimplemented format={}", static_cast<u32>(format));
    // The fallback is an ordinary 32-bit colour format with 1x1 blocks, so block and size lookups
    // on the result stay within the tables.
    return PF::A8B8G8R8_UNORM;
}

// Z in the hardware names becomes D. The order of depth and stencil is preserved, so
// S8_UINT_Z24_UNORM and Z24_UNORM_S8_UINT remain two distinct formats.
PixelFormat PixelFormatFromDepthFormat(Tegra::DepthFormat format) {
    using DF = Tegra::DepthFormat;
    switch (format) {
    case DF::Z32_FLOAT:
        return PF::D32_FLOAT;
    case DF::Z16_UNORM:
        return PF::D16_UNORM;
    case DF::S8_UINT_Z24_UNORM:
        return PF::S8_UINT_D24_UNORM;
    case DF::X8_Z24_UNORM:
        return PF::X8_D24_UNORM;
    case DF::Z24_UNORM_S8_UINT:
        return PF::D24_UNORM_S8_UINT;
    case DF::S8_UINT:
        return PF::S8_UINT;
    // The 24 padding bits vanish from the name but not from the size: the bit table gives this
    // format 64 bits per texel.
    case DF::Z32_FLOAT_X24S8_UINT:
        return PF::D32_FLOAT_S8_UINT;
    default:
        break;
    }
    UNIMPLEMENTED_MSG("Unimplemented format={}", static_cast<u32>(format));
    // This fallback has both aspects, so GetFormatType classifies it as DepthStencil.
    return PF::S8_UINT_D24_UNORM;
}

// Display formats name bytes in memory order, so Rgba8888 corresponds to A8B8G8R8, which is
// written from the highest byte down. The Rgbx variant shares that result and its unused byte is
// then treated as alpha.
PixelFormat PixelFormatFromGPUPixelFormat(Service::android::PixelFormat format) {
    using AF = Service::android::PixelFormat;
    switch (format) {
    case AF::Rgba8888:
    case AF::Rgbx8888:
        return PF::A8B8G8R8_UNORM;
    case AF::Rgb565:
        return PF::R5G6B5_UNORM;
    case AF::Bgra8888:
        return PF::B8G8R8A8_UNORM;
    default:
        break;
    }
    UNIMPLEMENTED_MSG("Unimplemented format={}", static_cast<u32>(format));
    return PF::A8B8G8R8_UNORM;
}

// There is no default label, which lets compilers warn when an enumerator has no case. A raw value
// outside the enum drops out of the switch to the report below.
SurfaceTarget SurfaceTargetFromTextureType(Tegra::Texture::TextureType texture_type) {
    using TT = Tegra::Texture::TextureType;
    switch (texture_type) {
    case TT::Texture1D:
        return SurfaceTarget::Texture1D;
    case TT::Texture2D:
    // The no-mipmap distinction is lost here; a caller that needs it must look at the texture type
    // itself.
    case TT::Texture2DNoMipmap:
        return SurfaceTarget::Texture2D;
    case TT::Texture3D:
        return SurfaceTarget::Texture3D;
    case TT::TextureCubemap:
        return SurfaceTarget::TextureCubemap;
    case TT::Texture1DArray:
        return SurfaceTarget::Texture1DArray;
    case TT::Texture2DArray:
        return SurfaceTarget::Texture2DArray;
    case TT::Texture1DBuffer:
        return SurfaceTarget::TextureBuffer;
    case TT::TextureCubeArray:
        return SurfaceTarget::TextureCubeArray;
    }
    LOG_CRITICAL(HW_GPU, "Unimplemented texture_type={}", static_cast<u32>(texture_type));
    ASSERT(false);
    return SurfaceTarget::Texture2D;
}

// Differs from SurfaceTargetIsArray in one case, TextureCubemap: its six faces are addressed as
// layers, so it is layered without being an array.
bool SurfaceTargetIsLayered(SurfaceTarget target) {
    switch (target) {
    case SurfaceTarget::Texture1D:
    case SurfaceTarget::TextureBuffer:
    case SurfaceTarget::Texture2D:
    case SurfaceTarget::Texture3D:
        return false;
    case SurfaceTarget::Texture1DArray:
    case SurfaceTarget::Texture2DArray:
    case SurfaceTarget::TextureCubemap:
    case SurfaceTarget::TextureCubeArray:
        return true;
    }
    LOG_CRITICAL(HW_GPU, "Unimplemented surface_target={}", static_cast<u32>(target));
    ASSERT(false);
    return false;
}

// A plain cubemap is false here because it holds a single cube; TextureCubeArray is the cube
// target that counts as an array.
bool SurfaceTargetIsArray(SurfaceTarget target) {
    switch (target) {
    case SurfaceTarget::Texture1D:
    case SurfaceTarget::TextureBuffer:
    case SurfaceTarget::Texture2D:
    case SurfaceTarget::Texture3D:
    case SurfaceTarget::TextureCubemap:
        return false;
    case SurfaceTarget::Texture1DArray:
    case SurfaceTarget::Texture2DArray:
    case SurfaceTarget::TextureCubeArray:
        return true;
    }
    LOG_CRITICAL(HW_GPU, "Unimplemented surface_target={}", static_cast<u32>(target));
    ASSERT(false);
    return false;
}

// Converts a compressed size to a block count and then to texels at 4 bytes each. For 1024 bytes
// of 8x8 blocks: 1024 * 64 * 4 / 16 = 16384 bytes as RGBA8, 2048 as BC1 or 4096 as BC3. Whole
// blocks are counted, so texels padding the image's edges are included.
u64 TranscodedAstcSize(u64 base_size, PixelFormat format) {
    const u64 texels_per_block = u64{DefaultBlockWidth(format)} * DefaultBlockHeight(format);
    // Multiplying before dividing keeps the precision, and the u64 operands keep the product out
    // of 32-bit range limits.
    const u64 uncompressed = base_size * texels_per_block * 4 / BytesPerBlock(format);
    switch (Settings::values.astc_decompression.GetValue()) {
    case Settings::AstcDecompression::Bc1:
        // BC1 packs 4x4 texels into 8 bytes against 64 for RGBA8, hence one eighth; BC3 takes 16
        // bytes, hence one quarter.
        return uncompressed >> 3;
    case Settings::AstcDecompression::Bc3:
        return uncompressed >> 2;
    default:
        return uncompressed;
    }
}

} // namespace ZirerOvod::Surface
