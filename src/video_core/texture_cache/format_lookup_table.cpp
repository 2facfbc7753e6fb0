/*
 * Translates a texture descriptor's format code, four component types and sRGB flag into one
 * PixelFormat. Hash packs the six values into a single integer, both for the case labels at
 * compile time and for the arguments at run time, so the lookup is one switch on an exact match.
 * Several keys may lead to the same pixel format, mainly for depth. A key without a case is
 * reported and gets a fallback format. No state is kept, so the result depends on the arguments
 * alone.
 */
#include "video_core/texture_cache/format_lookup_table.h"

#include "common/assert.h"

namespace VideoCommon {

namespace {

using Tegra::Texture::ComponentType;
using Tegra::Texture::TextureFormat;
using ZirerOvod::Surface::PixelFormat;

// Short names for the component types, so that each table row below fits on one line.
constexpr auto SNORM = ComponentType::SNORM;
constexpr auto UNORM = ComponentType::UNORM;
constexpr auto SINT = ComponentType::SINT;
constexpr auto UINT = ComponentType::UINT;
constexpr auto FLOAT = ComponentType::FLOAT;

// format << 13 | alpha << 10 | blue << 7 | green << 4 | red << 1 | srgb
constexpr u32 Hash(TextureFormat format, ComponentType red, ComponentType green, ComponentType blue,
                   ComponentType alpha, bool is_srgb) {
    // Each component has a field of 3 bits, so its value must stay below 8 or it would spill into
    // the next field. With format code 8, four components of value 2 and no sRGB, the key is 65536
    // + 2048 + 256 + 32 + 4 = 67876; sRGB makes it 67877.
    u32 hash = is_srgb ? 1u : 0u;
    hash |= static_cast<u32>(red) << 1;
    hash |= static_cast<u32>(green) << 4;
    hash |= static_cast<u32>(blue) << 7;
    hash |= static_cast<u32>(alpha) << 10;
    // The format takes the 19 bits left above the components. Because the fields do not overlap,
    // two different combinations cannot share a key as long as each value fits its field.
    hash |= static_cast<u32>(format) << 13;
    return hash;
}

} // namespace

// All six inputs must match a row exactly; there is no partial match on the format code alone. To
// support a new combination, add a case for it. The order of the rows has no effect, and a row
// that repeats a key does not compile, since case labels must be distinct.
PixelFormat PixelFormatFromTextureInfo(TextureFormat format, ComponentType red, ComponentType green,
                                       ComponentType blue, ComponentType alpha, bool is_srgb) noexcept {
    switch (Hash(format, red, green, blue, alpha, is_srgb)) {
    case Hash(TextureFormat::R32G32B32A32, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R32G32B32A32_SINT;
    case Hash(TextureFormat::R32G32B32A32, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R32G32B32A32_UINT;
    case Hash(TextureFormat::R32G32B32A32, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::R32G32B32A32_FLOAT;
    // The alpha type is part of the key even though this format has three channels, so a
    // descriptor must give FLOAT for it as well. The same holds for the one and two channel
    // formats further down.
    case Hash(TextureFormat::R32G32B32, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::R32G32B32_FLOAT;
    // The component type alone selects among the five 16-bit variants. The 32-bit formats above
    // have no normalized rows, so SNORM or UNORM with them ends in the default case.
    case Hash(TextureFormat::R16G16B16A16, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::R16G16B16A16_SNORM;
    case Hash(TextureFormat::R16G16B16A16, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::R16G16B16A16_UNORM;
    case Hash(TextureFormat::R16G16B16A16, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R16G16B16A16_SINT;
    case Hash(TextureFormat::R16G16B16A16, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R16G16B16A16_UINT;
    case Hash(TextureFormat::R16G16B16A16, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::R16G16B16A16_FLOAT;
    case Hash(TextureFormat::R32G32, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R32G32_SINT;
    case Hash(TextureFormat::R32G32, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R32G32_UINT;
    case Hash(TextureFormat::R32G32, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::R32G32_FLOAT;
    // Depth and stencil formats can mix component types. Here red is FLOAT for the depth and green
    // is UINT for the stencil, while blue and alpha must be UNORM. D32S8 further down leads to the
    // same pixel format.
    case Hash(TextureFormat::R32_B24G8, FLOAT, UINT, UNORM, UNORM, false):
        return PixelFormat::D32_FLOAT_S8_UINT;
    case Hash(TextureFormat::ETC2_RGB, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ETC2_RGB_UNORM;
    // The sRGB flag is the lowest bit of the key, so this row differs from the one above by 1.
    // Every row with the flag set has four UNORM components; sRGB with another component type is
    // not found.
    case Hash(TextureFormat::ETC2_RGB, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ETC2_RGB_SRGB;
    // The descriptor's name has red and blue the other way round from the pixel format's name. All
    // five rows of this code agree on A8B8G8R8, which is also the fallback format.
    case Hash(TextureFormat::A8R8G8B8, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::A8B8G8R8_SNORM;
    case Hash(TextureFormat::A8R8G8B8, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::A8B8G8R8_UNORM;
    // Only the UNORM variant of this code has an sRGB counterpart; SNORM, SINT or UINT with the
    // flag set falls through to the report.
    case Hash(TextureFormat::A8R8G8B8, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::A8B8G8R8_SRGB;
    case Hash(TextureFormat::A8R8G8B8, SINT, SINT, SINT, SINT, false):
        return PixelFormat::A8B8G8R8_SINT;
    case Hash(TextureFormat::A8R8G8B8, UINT, UINT, UINT, UINT, false):
        return PixelFormat::A8B8G8R8_UINT;
    // Only UNORM and UINT are known for this layout, and neither with sRGB.
    case Hash(TextureFormat::A2B10G10R10, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::A2B10G10R10_UNORM;
    case Hash(TextureFormat::A2B10G10R10, UINT, UINT, UINT, UINT, false):
        return PixelFormat::A2B10G10R10_UINT;
    case Hash(TextureFormat::ETC2_RGB_PTA, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ETC2_RGB_PTA_UNORM;
    case Hash(TextureFormat::ETC2_RGB_PTA, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ETC2_RGB_PTA_SRGB;
    case Hash(TextureFormat::ETC2_RGBA, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ETC2_RGBA_UNORM;
    case Hash(TextureFormat::ETC2_RGBA, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ETC2_RGBA_SRGB;
    case Hash(TextureFormat::R16G16, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::R16G16_SNORM;
    case Hash(TextureFormat::R16G16, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::R16G16_UNORM;
    case Hash(TextureFormat::R16G16, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R16G16_SINT;
    case Hash(TextureFormat::R16G16, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R16G16_UINT;
    case Hash(TextureFormat::R16G16, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::R16G16_FLOAT;
    // Stencil comes first here: red is UINT and the other three are UNORM. The result is the same
    // S8_UINT_D24_UNORM that the S8D24 rows give.
    case Hash(TextureFormat::R8G24, UINT, UNORM, UNORM, UNORM, false):
        return PixelFormat::S8_UINT_D24_UNORM;
    case Hash(TextureFormat::R32, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R32_SINT;
    case Hash(TextureFormat::R32, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R32_UINT;
    case Hash(TextureFormat::R32, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::R32_FLOAT;
    // Signedness is part of the format code for BC6H, so both rows take FLOAT components. BC4 and
    // BC5 work the other way: one code each, with SNORM or UNORM components making the choice.
    case Hash(TextureFormat::BC6H_SFLOAT, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::BC6H_SFLOAT;
    case Hash(TextureFormat::BC6H_UFLOAT, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::BC6H_UFLOAT;
    // The packed 16-bit colour formats from here to B5G6R5 exist as UNORM without sRGB only.
    case Hash(TextureFormat::A4B4G4R4, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::A4B4G4R4_UNORM;
    case Hash(TextureFormat::A5B5G5R1, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::A5B5G5R1_UNORM;
    case Hash(TextureFormat::A1B5G5R5, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::A1B5G5R5_UNORM;
    case Hash(TextureFormat::B5G6R5, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::B5G6R5_UNORM;
    case Hash(TextureFormat::BC7, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::BC7_UNORM;
    case Hash(TextureFormat::BC7, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::BC7_SRGB;
    // The 8-bit formats with one or two channels have no sRGB rows, unlike the four channel one,
    // and no FLOAT rows.
    case Hash(TextureFormat::R8G8, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::R8G8_SNORM;
    case Hash(TextureFormat::R8G8, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::R8G8_UNORM;
    case Hash(TextureFormat::R8G8, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R8G8_SINT;
    case Hash(TextureFormat::R8G8, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R8G8_UINT;
    // The component type picks the signed or unsigned variant. EAC gives the one channel R11
    // formats and EACX2 the two channel R11G11 ones.
    case Hash(TextureFormat::EAC, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::EAC_R11_SNORM;
    case Hash(TextureFormat::EAC, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::EAC_R11_UNORM;
    case Hash(TextureFormat::EACX2, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::EAC_R11G11_SNORM;
    case Hash(TextureFormat::EACX2, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::EAC_R11G11_UNORM;
    case Hash(TextureFormat::R16, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::R16_SNORM;
    case Hash(TextureFormat::R16, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::R16_UNORM;
    case Hash(TextureFormat::R16, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R16_SINT;
    case Hash(TextureFormat::R16, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R16_UINT;
    case Hash(TextureFormat::R16, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::R16_FLOAT;
    case Hash(TextureFormat::R8, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::R8_SNORM;
    case Hash(TextureFormat::R8, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::R8_UNORM;
    case Hash(TextureFormat::R8, SINT, SINT, SINT, SINT, false):
        return PixelFormat::R8_SINT;
    case Hash(TextureFormat::R8, UINT, UINT, UINT, UINT, false):
        return PixelFormat::R8_UINT;
    case Hash(TextureFormat::G4R4, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::G4R4_UNORM;
    // Both shared-exponent and packed small-float colours are accepted with FLOAT components
    // alone.
    case Hash(TextureFormat::E5B9G9R9, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::E5B9G9R9_FLOAT;
    case Hash(TextureFormat::B10G11R11, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::B10G11R11_FLOAT;
    // BC1 to BC3, like BC7 above, come in a linear and an sRGB variant. The sRGB flag changes the
    // pixel format returned, not the block layout.
    case Hash(TextureFormat::BC1_RGBA, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::BC1_RGBA_UNORM;
    case Hash(TextureFormat::BC1_RGBA, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::BC1_RGBA_SRGB;
    case Hash(TextureFormat::BC2, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::BC2_UNORM;
    case Hash(TextureFormat::BC2, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::BC2_SRGB;
    case Hash(TextureFormat::BC3, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::BC3_UNORM;
    case Hash(TextureFormat::BC3, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::BC3_SRGB;
    // The SNORM result matters beyond this table: DecompressBCn derives its sign flag for BC4 and
    // BC5 from the pixel format.
    case Hash(TextureFormat::BC4, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::BC4_SNORM;
    case Hash(TextureFormat::BC4, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::BC4_UNORM;
    case Hash(TextureFormat::BC5, SNORM, SNORM, SNORM, SNORM, false):
        return PixelFormat::BC5_SNORM;
    case Hash(TextureFormat::BC5, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::BC5_UNORM;
    // Two descriptions of one format: red is UINT for stencil and green is UNORM for depth in
    // both, while blue and alpha may be either both UNORM or both UINT. A mix of the two, such as
    // UNORM blue with UINT alpha, is not matched.
    case Hash(TextureFormat::S8D24, UINT, UNORM, UNORM, UNORM, false):
        return PixelFormat::S8_UINT_D24_UNORM;
    case Hash(TextureFormat::S8D24, UINT, UNORM, UINT, UINT, false):
        return PixelFormat::S8_UINT_D24_UNORM;
    // There is no stencil here, so red is the UNORM depth. The other three may be all UNORM or all
    // UINT, and the result is the same.
    case Hash(TextureFormat::X8D24, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::X8_D24_UNORM;
    case Hash(TextureFormat::X8D24, UNORM, UINT, UINT, UINT, false):
        return PixelFormat::X8_D24_UNORM;
    // Depth is in red and stencil in green, the reverse of S8D24, and the pixel format is a
    // different one as well. Swapping the two would exchange the places of depth and stencil.
    case Hash(TextureFormat::D24S8, UNORM, UINT, UINT, UINT, false):
        return PixelFormat::D24_UNORM_S8_UINT;
    // Red must be FLOAT for the depth; the unused components are accepted as all UINT or all
    // FLOAT.
    case Hash(TextureFormat::D32, FLOAT, UINT, UINT, UINT, false):
        return PixelFormat::D32_FLOAT;
    case Hash(TextureFormat::D32, FLOAT, FLOAT, FLOAT, FLOAT, false):
        return PixelFormat::D32_FLOAT;
    case Hash(TextureFormat::D32S8, FLOAT, UINT, UNORM, UNORM, false):
        return PixelFormat::D32_FLOAT_S8_UINT;
    // As with D32, the type of the three unused components makes no difference to the result, but
    // only these two spellings are known.
    case Hash(TextureFormat::D16, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::D16_UNORM;
    case Hash(TextureFormat::D16, UNORM, UINT, UINT, UINT, false):
        return PixelFormat::D16_UNORM;
    // Each ASTC block size has a linear and an sRGB row, both with UNORM components. The block
    // size is part of the format code, so a size without rows here ends in the default case.
    case Hash(TextureFormat::ASTC_2D_4X4, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_4X4_UNORM;
    case Hash(TextureFormat::ASTC_2D_4X4, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_4X4_SRGB;
    case Hash(TextureFormat::ASTC_2D_5X5, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_5X5_UNORM;
    case Hash(TextureFormat::ASTC_2D_5X5, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_5X5_SRGB;
    case Hash(TextureFormat::ASTC_2D_6X6, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_6X6_UNORM;
    case Hash(TextureFormat::ASTC_2D_6X6, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_6X6_SRGB;
    case Hash(TextureFormat::ASTC_2D_8X8, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_8X8_UNORM;
    case Hash(TextureFormat::ASTC_2D_8X8, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_8X8_SRGB;
    case Hash(TextureFormat::ASTC_2D_10X10, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_10X10_UNORM;
    case Hash(TextureFormat::ASTC_2D_10X10, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_10X10_SRGB;
    case Hash(TextureFormat::ASTC_2D_12X12, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_12X12_UNORM;
    case Hash(TextureFormat::ASTC_2D_12X12, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_12X12_SRGB;
    // Block sizes with unequal sides follow; they are keyed in the same way as the square ones.
    case Hash(TextureFormat::ASTC_2D_5X4, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_5X4_UNORM;
    case Hash(TextureFormat::ASTC_2D_5X4, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_5X4_SRGB;
    case Hash(TextureFormat::ASTC_2D_6X5, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_6X5_UNORM;
    case Hash(TextureFormat::ASTC_2D_6X5, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_6X5_SRGB;
    case Hash(TextureFormat::ASTC_2D_8X6, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_8X6_UNORM;
    case Hash(TextureFormat::ASTC_2D_8X6, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_8X6_SRGB;
    case Hash(TextureFormat::ASTC_2D_10X8, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_10X8_UNORM;
    case Hash(TextureFormat::ASTC_2D_10X8, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_10X8_SRGB;
    case Hash(TextureFormat::ASTC_2D_12X10, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_12X10_UNORM;
    case Hash(TextureFormat::ASTC_2D_12X10, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_12X10_SRGB;
    case Hash(TextureFormat::ASTC_2D_8X5, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_8X5_UNORM;
    case Hash(TextureFormat::ASTC_2D_8X5, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_8X5_SRGB;
    case Hash(TextureFormat::ASTC_2D_10X5, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_10X5_UNORM;
    case Hash(TextureFormat::ASTC_2D_10X5, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_10X5_SRGB;
    case Hash(TextureFormat::ASTC_2D_10X6, UNORM, UNORM, UNORM, UNORM, false):
        return PixelFormat::ASTC_2D_10X6_UNORM;
    case Hash(TextureFormat::ASTC_2D_10X6, UNORM, UNORM, UNORM, UNORM, true):
        return PixelFormat::ASTC_2D_10X6_SRGB;
    // Leaves the switch for the report below, which is reached by unmatched keys only, as every
    // other case returns.
    default:
        break;
    }
    // Prints the raw numbers of the inputs, not the packed key, so the missing row can be written
    // from the message. The doubled braces print as literal ones around the components.
    UNIMPLEMENTED_MSG("texture format={} srgb={} components={{{} {} {} {}}}", static_cast<u32>(format),
                      is_srgb, static_cast<u32>(red), static_cast<u32>(green), static_cast<u32>(blue),
                      static_cast<u32>(alpha));
    // Gives the caller a real format to go on with if the report above returns.
    return PixelFormat::A8B8G8R8_UNORM;
}

} // namespace VideoCommon
