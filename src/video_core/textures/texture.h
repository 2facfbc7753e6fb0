// The texture (TIC) and sampler (TSC) descriptors of the emulated GPU, 32
// bytes of little-endian words each as the game writes them to its tables,
// with the codes of their fields.
#pragma once

#include <array>
#include <bit>

#include "common/assert.h"
#include "common/bit_field.h"
#include "common/common_types.h"

namespace Tegra::Texture {

// Codes as they sit in the low seven bits of a descriptor's word 0. The list has gaps (0x3F, 0x43
// and 0x47 to 0x4F, for example), so a game's descriptor can hold a value with no name here, and a
// switch over the format needs a path for it.
enum class TextureFormat : u32 {
    R32G32B32A32 = 0x01,
    R32G32B32 = 0x02,
    R16G16B16A16 = 0x03,
    R32G32 = 0x04,
    R32_B24G8 = 0x05,
    ETC2_RGB = 0x06,
    X8B8G8R8 = 0x07,
    A8R8G8B8 = 0x08,
    A2B10G10R10 = 0x09,
    ETC2_RGB_PTA = 0x0A,
    ETC2_RGBA = 0x0B,
    R16G16 = 0x0C,
    R24G8 = 0x0D,
    R8G24 = 0x0E,
    R32 = 0x0F,
    BC6H_SFLOAT = 0x10,
    BC6H_UFLOAT = 0x11,
    A4B4G4R4 = 0x12,
    A5B5G5R1 = 0x13,
    A1B5G5R5 = 0x14,
    B5G6R5 = 0x15,
    B6G5R5 = 0x16,
    BC7 = 0x17,
    R8G8 = 0x18,
    EAC = 0x19,
    EACX2 = 0x1A,
    R16 = 0x1B,
    Y8_VIDEO = 0x1C,
    R8 = 0x1D,
    G4R4 = 0x1E,
    R1 = 0x1F,
    E5B9G9R9 = 0x20,
    B10G11R11 = 0x21,
    G8B8G8R8 = 0x22,
    B8G8R8G8 = 0x23,
    BC1_RGBA = 0x24,
    BC2 = 0x25,
    BC3 = 0x26,
    BC4 = 0x27,
    BC5 = 0x28,
    S8D24 = 0x29,
    X8D24 = 0x2A,
    D24S8 = 0x2B,
    X4V4D24__COV4R4V = 0x2C,
    X4V4D24__COV8R8V = 0x2D,
    V8D24__COV4R12V = 0x2E,
    D32 = 0x2F,
    D32S8 = 0x30,
    X8D24_X20V4S8__COV4R4V = 0x31,
    X8D24_X20V4S8__COV8R8V = 0x32,
    D32_X20V4X8__COV4R4V = 0x33,
    D32_X20V4X8__COV8R8V = 0x34,
    D32_X20V4S8__COV4R4V = 0x35,
    D32_X20V4S8__COV8R8V = 0x36,
    X8D24_X16V8S8__COV4R12V = 0x37,
    D32_X16V8X8__COV4R12V = 0x38,
    D32_X16V8S8__COV4R12V = 0x39,
    D16 = 0x3A,
    V8Z24__COV8R24V = 0x3B,
    X8Z24_X16V8S8__COV8R24V = 0x3C,
    ZF32_X16V8X8__COV8R24V = 0x3D,
    ZF32_X16V8S8__COV8R24V = 0x3E,
    ASTC_2D_4X4 = 0x40,
    ASTC_2D_5X5 = 0x41,
    ASTC_2D_6X6 = 0x42,
    ASTC_2D_8X8 = 0x44,
    ASTC_2D_10X10 = 0x45,
    ASTC_2D_12X12 = 0x46,
    ASTC_2D_5X4 = 0x50,
    ASTC_2D_6X5 = 0x51,
    ASTC_2D_8X6 = 0x52,
    ASTC_2D_10X8 = 0x53,
    ASTC_2D_12X10 = 0x54,
    ASTC_2D_8X5 = 0x55,
    ASTC_2D_10X5 = 0x56,
    ASTC_2D_10X6 = 0x57,
};

enum class ComponentType : u32 {
    SNORM = 1,
    UNORM = 2,
    SINT = 3,
    UINT = 4,
    SNORM_FORCE_FP16 = 5,
    UNORM_FORCE_FP16 = 6,
    FLOAT = 7,
};

// The three-bit field can also hold 1, which has no name here. The numbering skips it, so the
// values can't serve as a dense index.
enum class SwizzleSource : u32 {
    Zero = 0,
    R = 2,
    G = 3,
    B = 4,
    A = 5,
    OneInt = 6,
    OneFloat = 7,
};

enum class TextureType : u32 {
    Texture1D = 0,
    Texture2D = 1,
    Texture3D = 2,
    TextureCubemap = 3,
    Texture1DArray = 4,
    Texture2DArray = 5,
    Texture1DBuffer = 6,
    Texture2DNoMipmap = 7,
    TextureCubeArray = 8,
};

// Decides how words 3 and 4 of a descriptor are read. Codes 5 to 7 fit the field too, and for them
// IsBuffer, IsPitchLinear and IsBlockLinear all return false, so none of the three is the
// complement of the others.
enum class TICHeaderVersion : u32 {
    OneDBuffer = 0,
    Pitch = 1,
    PitchColorKey = 2,
    BlockLinear = 3,
    BlockLinearColorKey = 4,
};

enum class MsaaMode : u32 {
    Msaa1x1 = 0,
    Msaa2x1 = 1,
    Msaa2x2 = 2,
    Msaa4x2 = 3,
    Msaa4x2_D3D = 4,
    Msaa2x1_D3D = 5,
    Msaa4x4 = 6,
    Msaa2x2_VC4 = 8,
    Msaa2x2_VC12 = 9,
    Msaa4x2_VC8 = 10,
    Msaa4x2_VC24 = 11,
};

enum class TextureFilter : u32 {
    Nearest = 1,
    Linear = 2,
};

// Codes start at 1, so a cleared descriptor holds 0 here, which is not None.
enum class TextureMipmapFilter : u32 {
    None = 1,
    Nearest = 2,
    Linear = 3,
};

enum class SamplerReduction : u32 {
    WeightedAverage = 0,
    Min = 1,
    Max = 2,
};

// The codes combine as bits: 1 passes on less, 2 on equal, 4 on greater. LessEqual is 1 | 2 = 3
// and NotEqual is 1 | 4 = 5. The eight codes fill the three-bit field, so no value is left
// unnamed.
enum class DepthCompareFunc : u32 {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

struct TICEntry {
    // Word picks one of the eight 32-bit words, Position the lowest bit within it. No field
    // crosses a word, so a longer value is split into several fields and joined again by a method
    // such as Address or BaseLayer.
    template <std::size_t Word, std::size_t Position, std::size_t Bits, typename T = u32>
    using Field = Common::WordBitField<8, Word, Position, Bits, T>;

    // Every member views the same 32 bytes, so writing raw changes all fields at once. The
    // initializer clears the words, which makes a default descriptor a OneDBuffer of width 1.
    union {
        std::array<u32, 8> raw{};
        Field<0, 0, 7, TextureFormat> format;
        Field<0, 7, 3, ComponentType> r_type;
        Field<0, 10, 3, ComponentType> g_type;
        Field<0, 13, 3, ComponentType> b_type;
        Field<0, 16, 3, ComponentType> a_type;
        Field<0, 19, 3, SwizzleSource> x_source;
        Field<0, 22, 3, SwizzleSource> y_source;
        Field<0, 25, 3, SwizzleSource> z_source;
        Field<0, 28, 3, SwizzleSource> w_source;
        Field<1, 0, 32> address_low;
        Field<2, 0, 16> address_high;
        // Middle five bits of the first layer's number; the lowest three are in word 4 and the
        // highest three at the top of this word.
        Field<2, 16, 5> layer_base_3_7;
        Field<2, 21, 3, TICHeaderVersion> header_version;
        Field<2, 24, 1> load_store_hint;
        Field<2, 29, 3> layer_base_8_10;
        // The block sizes are base-2 logarithms and share their bits with pitch_high and
        // width_minus_one_16_31. Check header_version before reading any of them, since the other
        // views return unrelated numbers.
        Field<3, 0, 3> block_width;
        Field<3, 3, 3> block_height;
        Field<3, 6, 3> block_depth;
        Field<3, 0, 16> pitch_high; // pitch headers: row pitch in 32-byte units
        Field<3, 0, 16> width_minus_one_16_31; // one-dimensional buffer header
        Field<3, 10, 3> tile_width_spacing;
        Field<3, 28, 4> max_mip_level;
        Field<4, 0, 16> width_minus_one;
        Field<4, 16, 3> layer_base_0_2;
        Field<4, 22, 1, bool> srgb_conversion;
        Field<4, 23, 4, TextureType> texture_type;
        Field<5, 0, 16> height_minus_one;
        Field<5, 16, 14> depth_minus_one;
        Field<5, 30, 1, bool> is_sparse;
        Field<5, 31, 1, bool> normalized_coords;
        Field<7, 0, 4> res_min_mip_level;
        Field<7, 4, 4> res_max_mip_level;
        Field<7, 8, 4, MsaaMode> msaa_mode;
    };

    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 0x0001 and low 0x20000000 give 0x120000000; the result has at most 48 bits.
    u64 Address() const {
        return (static_cast<u64>(address_high.Value()) << 32) | address_low.Value();
    }

    bool IsPitchLinear() const {
        return header_version == TICHeaderVersion::Pitch || header_version == TICHeaderVersion::PitchColorKey;
    }

    bool IsBlockLinear() const {
        return header_version == TICHeaderVersion::BlockLinear ||
               header_version == TICHeaderVersion::BlockLinearColorKey;
    }

    // The code tested is 0, so an all-zero descriptor also counts as a buffer.
    bool IsBuffer() const {
        return header_version == TICHeaderVersion::OneDBuffer;
    }

    // Row pitch in bytes of a pitch-linear descriptor.
    u32 Pitch() const {
        ASSERT(header_version == TICHeaderVersion::Pitch || header_version == TICHeaderVersion::PitchColorKey);
        // A stored 64 means 64 x 32 = 2048 bytes. The largest value, 65535, gives 2097120, so the
        // shift can't overflow.
        return pitch_high.Value() << 5;
    }

    // Width in texels; the one-dimensional buffer header holds 32 bits of it.
    u32 Width() const {
        if (header_version != TICHeaderVersion::OneDBuffer) {
            return width_minus_one.Value() + 1;
        }
        // Upper half 1 and lower half 0 give 0x10000 + 1 = 65537 texels. With all 32 bits set, the
        // addition wraps to 0.
        return ((width_minus_one_16_31.Value() << 16) | width_minus_one.Value()) + 1;
    }

    // The field stores one less than the size, so the result runs from 1 to 65536 and is never 0.
    u32 Height() const {
        return height_minus_one.Value() + 1;
    }

    u32 Depth() const {
        return depth_minus_one.Value() + 1;
    }

    // Shifts bind tighter than |, so the parts land at bits 0, 3 and 8. Parts 5, 3 and 1 give 5 +
    // 24 + 256 = 285; the largest result is 2047.
    u32 BaseLayer() const {
        return layer_base_0_2.Value() | layer_base_3_7.Value() << 3 | layer_base_8_10.Value() << 8;
    }

    bool IsSrgbConversionEnabled() const {
        return srgb_conversion;
    }

    // Compares all 256 bits, including those no field names, so two descriptors whose fields all
    // match can still differ.
    bool operator==(const TICEntry& rhs) const {
        return raw == rhs.raw;
    }
};
// Descriptors are 32 bytes apart in guest memory; a member added outside the union or wider than
// it would break that layout.
static_assert(sizeof(TICEntry) == 0x20, "TICEntry has the wrong size");

struct TSCEntry {
    template <std::size_t Word, std::size_t Position, std::size_t Bits, typename T = u32>
    using Field = Common::WordBitField<8, Word, Position, Bits, T>;

    union {
        std::array<u32, 8> raw{};
        Field<0, 0, 3> wrap_u;
        Field<0, 3, 3> wrap_v;
        Field<0, 6, 3> wrap_p;
        Field<0, 9, 1, bool> depth_compare_enabled;
        Field<0, 10, 3, DepthCompareFunc> depth_compare_func;
        // An exponent code, not a ratio: MaxAnisotropy adds the setting's addend less one to it.
        // With an addend of 1, code 4 yields 2^4 = 16.
        Field<0, 20, 3> max_anisotropy;
        Field<1, 0, 2, TextureFilter> mag_filter;
        Field<1, 4, 2, TextureFilter> min_filter;
        Field<1, 6, 2, TextureMipmapFilter> mipmap_filter;
        Field<1, 10, 2, SamplerReduction> reduction_filter;
        Field<1, 12, 13> mip_lod_bias; // signed, 8 fraction bits
        Field<2, 0, 12> min_lod_clamp; // unsigned, 8 fraction bits
        Field<2, 12, 12> max_lod_clamp;
        Field<4, 0, 32> border_color_r;
        Field<5, 0, 32> border_color_g;
        Field<6, 0, 32> border_color_b;
        Field<7, 0, 32> border_color_a;
    };

    // The words already hold IEEE float bits, so they are reinterpreted, not converted: 0x3F800000
    // becomes 1.0.
    std::array<float, 4> BorderColor() const {
        return {std::bit_cast<float>(raw[4]), std::bit_cast<float>(raw[5]), std::bit_cast<float>(raw[6]),
                std::bit_cast<float>(raw[7])};
    }

    // Shifting left by 19 puts the field's sign bit at bit 31, and the signed right shift copies
    // it down. Stored 0x1F80 becomes -128, a bias of -0.5. The range is -16 to just under 16.
    float LodBias() const {
        // Sign-extend the 13-bit field.
        const s32 bias = static_cast<s32>(mip_lod_bias.Value() << 19) >> 19;
        return static_cast<float>(bias) / 256.0f;
    }
    float MinLod() const {
        return static_cast<float>(min_lod_clamp.Value()) / 256.0f;
    }
    // The largest stored value, 4095, gives about 15.996. MaxAnisotropy tests the whole part of
    // this clamp when it decides whether a sampler with code 0 gets the setting's anisotropy.
    float MaxLod() const {
        return static_cast<float>(max_lod_clamp.Value()) / 256.0f;
    }

    // The largest anisotropy the sampler allows under the max_anisotropy
    // setting: a power of two from 1.0 up.
    float MaxAnisotropy() const noexcept;

    // Border colours are compared as bits, not as floats: 0.0 and -0.0 differ, while identical NaN
    // patterns match.
    bool operator==(const TSCEntry& rhs) const {
        return raw == rhs.raw;
    }
};
static_assert(sizeof(TSCEntry) == 0x20, "TSCEntry has the wrong size");

} // namespace Tegra::Texture
