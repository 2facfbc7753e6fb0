/*
 * Translates packed pixels to and from four floats in the order red, green, blue, alpha. Each
 * format is described by a list of components, from which ConverterImpl works out bit offsets and
 * pixel size at compile time. Reading cuts each field out of a 128-bit PixelBits and passes it to
 * ToFloat; writing runs FromFloat and puts the field back. The factory picks the converter for a
 * format code and keeps it for later requests. A new format needs its enum value, its description
 * and its case in BuildConverter.
 */
#include "video_core/engines/sw_blitter/converter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "common/assert.h"

namespace Tegra::Engines::Blitter {
namespace {

// The values of R to A are the positions in a pixel's four floats. X is padding and lies past the
// last of them, so it must never be used as an index.
enum class Swizzle : u8 { R = 0, G = 1, B = 2, A = 3, X = 4 };
enum class NumberType : u8 { UNORM, SNORM, SINT, UINT, FLOAT, SRGB };

// One component of a pixel; the first of a format sits in the lowest bits.
struct Component {
    Swizzle swizzle;
    u32 bits;
    NumberType type;
};

// Both directions have a straight piece near black and a power curve above it; the work is done in
// double and narrowed at the end.
std::array<float, 256> MakeSrgbTable(bool decode) {
    std::array<float, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        double y;
        if (decode) {
            y = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        } else {
            y = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
        }
        table[i] = static_cast<float>(y);
    }
    table[0] = 0.0f;
    // The end must be exactly 1: FromFloat truncates after multiplying by 255, so a value a hair
    // below 1 would be stored as 254 instead of 255.
    table[255] = 1.0f;
    return table;
}

u32 FloatBits(f32 value) {
    return std::bit_cast<u32>(value);
}

// Truncation toward zero that is defined for every float: NaN gives 0,
// values beyond 64 bits stop at its ends. The low bits of the result are
// the component, so in-range values wrap as the hardware's do.
s64 TruncateToInteger(f32 value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Casting a float outside the range of s64 is undefined, so the ends are tested first.
    // INT64_MAX has all low bits set and INT64_MIN has none, so in a UNORM field plus infinity
    // becomes all ones and minus infinity zero.
    constexpr f32 kLimit = 9.2233720368547758e18f; // 2^63
    if (value >= kLimit) {
        return INT64_MAX;
    }
    if (value <= -kLimit) {
        return INT64_MIN;
    }
    return static_cast<s64>(value);
}

constexpr u32 Mask(u32 bits) {
    // Shifting a 32-bit one by 32 is undefined, hence the separate case for full-width fields.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

constexpr s32 SignExtend(u32 value, u32 bits) {
    // Moves the field's top bit to bit 31 and shifts back arithmetically: 0xF0 in 8 bits becomes
    // 0xF0000000, then -16. bits must be 1 to 32.
    const u32 shift = 32 - bits;
    return static_cast<s32>(value << shift) >> shift;
}

// A float of 16 bits (sign, 5-bit exponent, 10-bit mantissa) or an unsigned
// one of 11 or 10 bits, to single precision: exact, with zeros, denormals,
// infinities and NaNs as IEEE 754 has them.
f32 SmallFloatToFloat(u32 field, u32 bits, bool has_sign) {
    // The unsigned forms spend all but their 5 exponent bits on the mantissa: 6 bits for the
    // 11-bit form, 5 for the 10-bit one.
    const u32 mantissa_bits = has_sign ? 10 : bits - 5;
    const u32 sign = has_sign ? (field >> 15) & 1 : 0;
    const u32 exponent = (field >> mantissa_bits) & 0x1F;
    const u32 mantissa = field & Mask(mantissa_bits);
    // An all-ones exponent stays all ones in single precision, which keeps infinities (mantissa 0)
    // and NaNs (mantissa not 0) apart.
    if (exponent == 0x1F) {
        return std::bit_cast<f32>(sign << 31 | 0xFFu << 23 | mantissa << (23 - mantissa_bits));
    }
    if (exponent == 0) {
        // Zero and denormals have no implied leading one, so the value is the mantissa times a
        // fixed power of two: the 16-bit field 0x0001 gives 2^-24. Negating afterwards also yields
        // negative zero.
        const f32 magnitude = std::ldexp(static_cast<f32>(mantissa), -14 - static_cast<int>(mantissa_bits));
        return sign != 0 ? -magnitude : magnitude;
    }
    // 112 is the difference of the exponent biases, 127 - 15. The 16-bit field 0x3C00 has exponent
    // 15, which becomes 127, the value 1.0.
    return std::bit_cast<f32>(sign << 31 | (exponent + 112) << 23 | mantissa << (23 - mantissa_bits));
}

// The way back, rounding toward zero (the dropped mantissa bits are cut):
// finite values too large give the largest finite value, values too small
// for a denormal give zero. Unsigned forms take negative values as 0.
u32 FloatToSmallFloat(f32 value, u32 bits, bool has_sign) {
    const u32 mantissa_bits = has_sign ? 10 : bits - 5;
    const u32 raw = FloatBits(value);
    const u32 sign = raw >> 31;
    const u32 exponent = (raw >> 23) & 0xFF;
    const u32 mantissa = raw & 0x7FFFFF;
    const u32 sign_field = has_sign ? sign << 15 : 0;
    const u32 infinity = 0x1Fu << mantissa_bits;
    // NaNs are handled before the sign test, so a NaN with its sign bit set remains a NaN in the
    // unsigned forms as well.
    if (exponent == 0xFF && mantissa != 0) {
        const u32 payload = mantissa >> (23 - mantissa_bits);
        // If the kept bits of the payload are all zero, the field would read as infinity; setting
        // the top mantissa bit keeps it a NaN.
        return sign_field | infinity | (payload != 0 ? payload : 1u << (mantissa_bits - 1));
    }
    if (!has_sign && sign != 0) {
        return 0;
    }
    // Minus infinity has already become 0 for the unsigned forms at this point.
    if (exponent == 0xFF) {
        return sign_field | infinity;
    }
    const s32 biased = static_cast<s32>(exponent) - 112;
    if (biased >= 0x1F) {
        // The field just below infinity is the largest finite one. In 16 bits 70000 has a biased
        // exponent of 31 and gives 0x7BFF, which is 65504.
        return sign_field | (infinity - 1);
    }
    if (biased >= 1) {
        // For 1.0 the exponent 127 becomes 15, giving 0x3C00 in 16 bits.
        return sign_field | static_cast<u32>(biased) << mantissa_bits | mantissa >> (23 - mantissa_bits);
    }
    // Here the value is below 2^-14, so after scaling it is less than 2^mantissa_bits and fits the
    // mantissa with a zero exponent field. 2^-15 in 16 bits becomes 512, or 0x200; the cast drops
    // the fraction.
    const f32 scaled = std::ldexp(std::fabs(value), 14 + static_cast<int>(mantissa_bits));
    return sign_field | static_cast<u32>(scaled);
}

template <Component C>
f32 ToFloat(u32 field) {
    // The component is a template argument, so each field type compiles to its own branch alone.
    // field must arrive masked to C.bits, as PixelBits::Field delivers it.
    if constexpr (C.type == NumberType::UNORM) {
        return static_cast<f32>(field) / static_cast<f32>(Mask(C.bits));
    } else if constexpr (C.type == NumberType::SNORM) {
        // The divisor is the largest positive value: in 8 bits 0x7F gives 127 / 127 = 1 and 0x81
        // gives -127 / 127 = -1.
        return static_cast<f32>(SignExtend(field, C.bits)) / static_cast<f32>(Mask(C.bits - 1));
    } else if constexpr (C.type == NumberType::SINT) {
        // Integers are kept as plain numbers, not scaled to 0..1. A float holds 24 significant
        // bits, so larger 32-bit integers are rounded.
        return static_cast<f32>(SignExtend(field, C.bits));
    } else if constexpr (C.type == NumberType::UINT) {
        return static_cast<f32>(field); // zero-extended
    } else if constexpr (C.type == NumberType::FLOAT) {
        if constexpr (C.bits == 32) {
            return std::bit_cast<f32>(field);
        } else {
            return SmallFloatToFloat(field, C.bits, C.bits == 16);
        }
    } else {
        return SRGB_TO_RGB_LUT[field & 0xFF];
    }
}

template <Component C>
u32 FromFloat(f32 value) {
    if constexpr (C.type == NumberType::UNORM) {
        // The product is cut, not rounded, and then masked: in 8 bits 0.5 gives 127, and 1.5 gives
        // 382, whose low byte is 126.
        return static_cast<u32>(TruncateToInteger(value * static_cast<f32>(Mask(C.bits)))) & Mask(C.bits);
    } else if constexpr (C.type == NumberType::SNORM) {
        // The mask turns a negative result into a two's complement field: -1 in 8 bits is -127,
        // stored as 0x81.
        return static_cast<u32>(TruncateToInteger(value * static_cast<f32>(Mask(C.bits - 1)))) & Mask(C.bits);
    } else if constexpr (C.type == NumberType::SINT || C.type == NumberType::UINT) {
        return static_cast<u32>(TruncateToInteger(value)) & Mask(C.bits);
    } else if constexpr (C.type == NumberType::FLOAT) {
        if constexpr (C.bits == 32) {
            return FloatBits(value);
        } else {
            return FloatToSmallFloat(value, C.bits, C.bits == 16);
        }
    } else {
        // Floats outside [0, 1] are brought to its ends.
        const s64 index = std::clamp<s64>(TruncateToInteger(value * 255.0f), 0, 255);
        // The encoding is looked up in 256 steps of the linear value: 0.5 gives index 127, whose
        // entry of about 0.734 is stored as 187.
        return static_cast<u32>(TruncateToInteger(RGB_TO_SRGB_LUT[index] * 255.0f)) & 0xFF;
    }
}

// A pixel of up to 128 bits as two little-endian 64-bit words; no field of
// these formats crosses from one word to the other.
struct PixelBits {
    // Starts as zero, which matters twice: a pixel shorter than 16 bytes fills just the front, and
    // SetField merges with OR.
    u64 words[2]{};

    u32 Field(u32 offset, u32 bits) const {
        return static_cast<u32>(words[offset / 64] >> (offset % 64)) & Mask(bits);
    }
    void SetField(u32 offset, u32 bits, u32 value) {
        // Nothing is cleared first, so each field may be set once per PixelBits.
        words[offset / 64] |= u64{value & Mask(bits)} << (offset % 64);
    }
};

// One class per description; the layout is fixed at compile time and the object holds no state, so
// a single converter serves repeated calls.
template <typename Traits>
class ConverterImpl final : public Converter {
    static constexpr auto kComponents = Traits::components;
    static constexpr std::size_t kCount = kComponents.size();

    // Sums the widths of the components before this one, padding included: R5G6B5 has its fields
    // at bits 0, 5 and 11. Asked for kCount, it gives the width of the whole pixel.
    static constexpr u32 Offset(std::size_t index) {
        u32 offset = 0;
        for (std::size_t i = 0; i < index; ++i) {
            offset += kComponents[i].bits;
        }
        return offset;
    }
    static constexpr u32 kBytes = Offset(kCount) / 8;
    // A description whose widths do not add up to one of these sizes stops the build.
    static_assert(kBytes == 1 || kBytes == 2 || kBytes == 4 || kBytes == 8 || kBytes == 16);

public:
    void ConvertTo(std::span<const u8> input, std::span<f32> output) override {
        // The shorter span decides, and a partial pixel at the end is left out; output beyond the
        // last whole pixel is not touched.
        const std::size_t pixels = std::min(output.size() / 4, input.size() / kBytes);
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            PixelBits bits;
            std::memcpy(bits.words, input.data() + pixel * kBytes, kBytes);
            f32* const slots = output.data() + pixel * 4;
            // Components the format lacks, alpha among them, read as 0: an R8_UNORM pixel of 0xFF
            // becomes (1, 0, 0, 0).
            slots[0] = slots[1] = slots[2] = slots[3] = 0.0f;
            Unpack(bits, slots, std::make_index_sequence<kCount>{});
        }
    }

    void ConvertFrom(std::span<const f32> input, std::span<u8> output) override {
        const std::size_t pixels = std::min(output.size() / kBytes, input.size() / 4);
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            // A fresh value for each pixel, so no bits of the previous one are merged in and
            // padding is stored as zero.
            PixelBits bits;
            Pack(bits, input.data() + pixel * 4, std::make_index_sequence<kCount>{});
            std::memcpy(output.data() + pixel * kBytes, bits.words, kBytes);
        }
    }

private:
    // Expands to one UnpackOne call per component, with the index as a constant so that the
    // component can be a template argument of ToFloat.
    template <std::size_t... I>
    static void Unpack(const PixelBits& bits, f32* slots, std::index_sequence<I...>) {
        (UnpackOne<I>(bits, slots), ...);
    }
    template <std::size_t I>
    static void UnpackOne(const PixelBits& bits, f32* slots) {
        constexpr Component c = kComponents[I];
        // Padding has no slot to go to, but its width still counts in the offsets of the fields
        // after it.
        if constexpr (c.swizzle != Swizzle::X) {
            slots[static_cast<u32>(c.swizzle)] = ToFloat<c>(bits.Field(Offset(I), c.bits));
        }
    }
    template <std::size_t... I>
    static void Pack(PixelBits& bits, const f32* slots, std::index_sequence<I...>) {
        (PackOne<I>(bits, slots), ...);
    }
    template <std::size_t I>
    static void PackOne(PixelBits& bits, const f32* slots) {
        constexpr Component c = kComponents[I];
        // Padding bits keep the zero they started with, whatever the destination held before.
        if constexpr (c.swizzle != Swizzle::X) {
            bits.SetField(Offset(I), c.bits, FromFloat<c>(slots[static_cast<u32>(c.swizzle)]));
        }
    }
};

} // namespace

// Filled when the program's static objects are initialised, so no conversion may run from the
// constructor of a static object elsewhere.
const std::array<float, 256> SRGB_TO_RGB_LUT = MakeSrgbTable(true);
const std::array<float, 256> RGB_TO_SRGB_LUT = MakeSrgbTable(false);

// The formats' descriptions, components from the lowest bits up.
#define DEFINE_TRAITS(name, ...)                                                                   \
    struct name##Traits {                                                                          \
        static constexpr std::array components = std::to_array<Component>({__VA_ARGS__});         \
    };

namespace {
// Short names for the tables below. The macro arguments are pasted as written, so these must be in
// scope where DEFINE_TRAITS is used; the unnamed namespace keeps them out of other files.
constexpr Swizzle R = Swizzle::R, G = Swizzle::G, B = Swizzle::B, A = Swizzle::A, X = Swizzle::X;
constexpr NumberType UNORM = NumberType::UNORM, SNORM = NumberType::SNORM, SINT = NumberType::SINT,
                     UINT = NumberType::UINT, FLOAT = NumberType::FLOAT, SRGB = NumberType::SRGB;
} // namespace

// The order of the list decides the layout and the swizzle decides the float. A2B10G10R10 puts A
// at bit 0, B at 2, G at 12 and R at 22, 32 bits in all. The number type given for an X component
// has no effect.
DEFINE_TRAITS(R32G32B32A32_FLOAT, {R, 32, FLOAT}, {G, 32, FLOAT}, {B, 32, FLOAT}, {A, 32, FLOAT})
DEFINE_TRAITS(R32G32B32A32_SINT, {R, 32, SINT}, {G, 32, SINT}, {B, 32, SINT}, {A, 32, SINT})
DEFINE_TRAITS(R32G32B32A32_UINT, {R, 32, UINT}, {G, 32, UINT}, {B, 32, UINT}, {A, 32, UINT})
DEFINE_TRAITS(R32G32B32X32_FLOAT, {R, 32, FLOAT}, {G, 32, FLOAT}, {B, 32, FLOAT}, {X, 32, FLOAT})
DEFINE_TRAITS(R32G32B32X32_SINT, {R, 32, SINT}, {G, 32, SINT}, {B, 32, SINT}, {X, 32, SINT})
DEFINE_TRAITS(R32G32B32X32_UINT, {R, 32, UINT}, {G, 32, UINT}, {B, 32, UINT}, {X, 32, UINT})
DEFINE_TRAITS(R16G16B16A16_UNORM, {R, 16, UNORM}, {G, 16, UNORM}, {B, 16, UNORM}, {A, 16, UNORM})
DEFINE_TRAITS(R16G16B16A16_SNORM, {R, 16, SNORM}, {G, 16, SNORM}, {B, 16, SNORM}, {A, 16, SNORM})
DEFINE_TRAITS(R16G16B16A16_SINT, {R, 16, SINT}, {G, 16, SINT}, {B, 16, SINT}, {A, 16, SINT})
DEFINE_TRAITS(R16G16B16A16_UINT, {R, 16, UINT}, {G, 16, UINT}, {B, 16, UINT}, {A, 16, UINT})
DEFINE_TRAITS(R16G16B16A16_FLOAT, {R, 16, FLOAT}, {G, 16, FLOAT}, {B, 16, FLOAT}, {A, 16, FLOAT})
DEFINE_TRAITS(R32G32_FLOAT, {R, 32, FLOAT}, {G, 32, FLOAT})
DEFINE_TRAITS(R32G32_SINT, {R, 32, SINT}, {G, 32, SINT})
DEFINE_TRAITS(R32G32_UINT, {R, 32, UINT}, {G, 32, UINT})
DEFINE_TRAITS(R16G16B16X16_FLOAT, {R, 16, FLOAT}, {G, 16, FLOAT}, {B, 16, FLOAT}, {X, 16, FLOAT})
DEFINE_TRAITS(A8R8G8B8_UNORM, {A, 8, UNORM}, {R, 8, UNORM}, {G, 8, UNORM}, {B, 8, UNORM})
DEFINE_TRAITS(A8R8G8B8_SRGB, {A, 8, UNORM}, {R, 8, SRGB}, {G, 8, SRGB}, {B, 8, SRGB})
DEFINE_TRAITS(A2B10G10R10_UNORM, {A, 2, UNORM}, {B, 10, UNORM}, {G, 10, UNORM}, {R, 10, UNORM})
DEFINE_TRAITS(A2B10G10R10_UINT, {A, 2, UINT}, {B, 10, UINT}, {G, 10, UINT}, {R, 10, UINT})
DEFINE_TRAITS(A8B8G8R8_UNORM, {A, 8, UNORM}, {B, 8, UNORM}, {G, 8, UNORM}, {R, 8, UNORM})
DEFINE_TRAITS(A8B8G8R8_SRGB, {A, 8, UNORM}, {B, 8, SRGB}, {G, 8, SRGB}, {R, 8, SRGB})
DEFINE_TRAITS(A8B8G8R8_SNORM, {A, 8, SNORM}, {B, 8, SNORM}, {G, 8, SNORM}, {R, 8, SNORM})
DEFINE_TRAITS(A8B8G8R8_SINT, {A, 8, SINT}, {B, 8, SINT}, {G, 8, SINT}, {R, 8, SINT})
DEFINE_TRAITS(A8B8G8R8_UINT, {A, 8, UINT}, {B, 8, UINT}, {G, 8, UINT}, {R, 8, UINT})
DEFINE_TRAITS(R16G16_UNORM, {R, 16, UNORM}, {G, 16, UNORM})
DEFINE_TRAITS(R16G16_SNORM, {R, 16, SNORM}, {G, 16, SNORM})
DEFINE_TRAITS(R16G16_SINT, {R, 16, SINT}, {G, 16, SINT})
DEFINE_TRAITS(R16G16_UINT, {R, 16, UINT}, {G, 16, UINT})
DEFINE_TRAITS(R16G16_FLOAT, {R, 16, FLOAT}, {G, 16, FLOAT})
DEFINE_TRAITS(A2R10G10B10_UNORM, {A, 2, UNORM}, {R, 10, UNORM}, {G, 10, UNORM}, {B, 10, UNORM})
DEFINE_TRAITS(B10G11R11_FLOAT, {B, 10, FLOAT}, {G, 11, FLOAT}, {R, 11, FLOAT})
DEFINE_TRAITS(R32_SINT, {R, 32, SINT})
DEFINE_TRAITS(R32_UINT, {R, 32, UINT})
DEFINE_TRAITS(R32_FLOAT, {R, 32, FLOAT})
DEFINE_TRAITS(X8R8G8B8_UNORM, {X, 8, UNORM}, {R, 8, UNORM}, {G, 8, UNORM}, {B, 8, UNORM})
DEFINE_TRAITS(X8R8G8B8_SRGB, {X, 8, UNORM}, {R, 8, SRGB}, {G, 8, SRGB}, {B, 8, SRGB})
DEFINE_TRAITS(R5G6B5_UNORM, {R, 5, UNORM}, {G, 6, UNORM}, {B, 5, UNORM})
DEFINE_TRAITS(A1R5G5B5_UNORM, {A, 1, UNORM}, {R, 5, UNORM}, {G, 5, UNORM}, {B, 5, UNORM})
DEFINE_TRAITS(R8G8_UNORM, {R, 8, UNORM}, {G, 8, UNORM})
DEFINE_TRAITS(R8G8_SNORM, {R, 8, SNORM}, {G, 8, SNORM})
DEFINE_TRAITS(R8G8_SINT, {R, 8, SINT}, {G, 8, SINT})
DEFINE_TRAITS(R8G8_UINT, {R, 8, UINT}, {G, 8, UINT})
DEFINE_TRAITS(R16_UNORM, {R, 16, UNORM})
DEFINE_TRAITS(R16_SNORM, {R, 16, SNORM})
DEFINE_TRAITS(R16_SINT, {R, 16, SINT})
DEFINE_TRAITS(R16_UINT, {R, 16, UINT})
DEFINE_TRAITS(R16_FLOAT, {R, 16, FLOAT})
DEFINE_TRAITS(R8_UNORM, {R, 8, UNORM})
DEFINE_TRAITS(R8_SNORM, {R, 8, SNORM})
DEFINE_TRAITS(R8_SINT, {R, 8, SINT})
DEFINE_TRAITS(R8_UINT, {R, 8, UINT})
DEFINE_TRAITS(X1R5G5B5_UNORM, {X, 1, UNORM}, {R, 5, UNORM}, {G, 5, UNORM}, {B, 5, UNORM})
DEFINE_TRAITS(X8B8G8R8_UNORM, {X, 8, UNORM}, {B, 8, UNORM}, {G, 8, UNORM}, {R, 8, UNORM})
DEFINE_TRAITS(X8B8G8R8_SRGB, {X, 8, UNORM}, {B, 8, SRGB}, {G, 8, SRGB}, {R, 8, SRGB})

#undef DEFINE_TRAITS

void NullConverter::ConvertTo(std::span<const u8>, std::span<f32> output) {
    // The input is ignored and the whole output is written, so no leftovers of a reused scratch
    // buffer show through.
    std::fill(output.begin(), output.end(), 0.0f);
}

void NullConverter::ConvertFrom(std::span<const f32>, std::span<u8> output) {
    // As the target of a blit this still counts as output: the destination rectangle is filled
    // with zero bytes.
    std::fill(output.begin(), output.end(), u8{0});
}

struct ConverterFactory::ConverterFactoryImpl {
    // The map owns converters through pointers, so a pointer handed out earlier stays good when
    // the table grows and moves its entries.
    absl::flat_hash_map<RenderTargetFormat, std::unique_ptr<Converter>> converters;
};

ConverterFactory::ConverterFactory() : impl{std::make_unique<ConverterFactoryImpl>()} {}

ConverterFactory::~ConverterFactory() = default;

Converter* ConverterFactory::GetFormatConverter(RenderTargetFormat format) {
    if (const auto it = impl->converters.find(format); it != impl->converters.end()) {
        return it->second.get();
    }
    return BuildConverter(format);
}

// To be called only for a format not yet in the map: emplace keeps an existing entry, and the new
// converter, whose address is returned, would be destroyed.
Converter* ConverterFactory::BuildConverter(RenderTargetFormat format) {
    std::unique_ptr<Converter> converter;
    switch (format) {
// Ties the enum value to the description of the same name; a case without a matching Traits struct
// does not compile.
#define FORMAT_CASE(name)                                                                          \
    case RenderTargetFormat::name:                                                                 \
        converter = std::make_unique<ConverterImpl<name##Traits>>();                               \
        break;
        FORMAT_CASE(R32G32B32A32_FLOAT)
        FORMAT_CASE(R32G32B32A32_SINT)
        FORMAT_CASE(R32G32B32A32_UINT)
        FORMAT_CASE(R32G32B32X32_FLOAT)
        FORMAT_CASE(R32G32B32X32_SINT)
        FORMAT_CASE(R32G32B32X32_UINT)
        FORMAT_CASE(R16G16B16A16_UNORM)
        FORMAT_CASE(R16G16B16A16_SNORM)
        FORMAT_CASE(R16G16B16A16_SINT)
        FORMAT_CASE(R16G16B16A16_UINT)
        FORMAT_CASE(R16G16B16A16_FLOAT)
        FORMAT_CASE(R32G32_FLOAT)
        FORMAT_CASE(R32G32_SINT)
        FORMAT_CASE(R32G32_UINT)
        FORMAT_CASE(R16G16B16X16_FLOAT)
        FORMAT_CASE(A8R8G8B8_UNORM)
        FORMAT_CASE(A8R8G8B8_SRGB)
        FORMAT_CASE(A2B10G10R10_UNORM)
        FORMAT_CASE(A2B10G10R10_UINT)
        FORMAT_CASE(A8B8G8R8_UNORM)
        FORMAT_CASE(A8B8G8R8_SRGB)
        FORMAT_CASE(A8B8G8R8_SNORM)
        FORMAT_CASE(A8B8G8R8_SINT)
        FORMAT_CASE(A8B8G8R8_UINT)
        FORMAT_CASE(R16G16_UNORM)
        FORMAT_CASE(R16G16_SNORM)
        FORMAT_CASE(R16G16_SINT)
        FORMAT_CASE(R16G16_UINT)
        FORMAT_CASE(R16G16_FLOAT)
        FORMAT_CASE(A2R10G10B10_UNORM)
        FORMAT_CASE(B10G11R11_FLOAT)
        FORMAT_CASE(R32_SINT)
        FORMAT_CASE(R32_UINT)
        FORMAT_CASE(R32_FLOAT)
        FORMAT_CASE(X8R8G8B8_UNORM)
        FORMAT_CASE(X8R8G8B8_SRGB)
        FORMAT_CASE(R5G6B5_UNORM)
        FORMAT_CASE(A1R5G5B5_UNORM)
        FORMAT_CASE(R8G8_UNORM)
        FORMAT_CASE(R8G8_SNORM)
        FORMAT_CASE(R8G8_SINT)
        FORMAT_CASE(R8G8_UINT)
        FORMAT_CASE(R16_UNORM)
        FORMAT_CASE(R16_SNORM)
        FORMAT_CASE(R16_SINT)
        FORMAT_CASE(R16_UINT)
        FORMAT_CASE(R16_FLOAT)
        FORMAT_CASE(R8_UNORM)
        FORMAT_CASE(R8_SNORM)
        FORMAT_CASE(R8_SINT)
        FORMAT_CASE(R8_UINT)
        FORMAT_CASE(X1R5G5B5_UNORM)
        FORMAT_CASE(X8B8G8R8_UNORM)
        FORMAT_CASE(X8B8G8R8_SRGB)
#undef FORMAT_CASE
    default:
        ASSERT_MSG(false, "This format {} converter is not implemented", static_cast<u32>(format));
        converter = std::make_unique<NullConverter>();
        break;
    }
    // The address is taken before the move, which leaves converter empty.
    Converter* const result = converter.get();
    impl->converters.emplace(format, std::move(converter));
    return result;
}

} // namespace Tegra::Engines::Blitter
