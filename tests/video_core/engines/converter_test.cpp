// The software blitter's pixel converters: the formats' telling rows, the
// round trips, integer extension, the 16-bit float codes against Python's
// struct module and the sRGB tables against IEC 61966-2-1 computed in
// Python, and IEEE 754's special values in both directions.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "video_core/engines/sw_blitter/converter.h"

namespace ConverterTest {

using Tegra::RenderTargetFormat;
using Tegra::Engines::Blitter::ConverterFactory;
using Floats = std::array<f32, 4>;

// Converts pixels to four floats and back through the software blitter's converters and compares
// bits, with To and From wrapping one direction each. Small formats are run through all their
// codes and larger ones through seeded random pixels, while fixed rows pin down component order
// and special values. Half floats and the sRGB tables are also held against lines printed by a
// Python script. Each test has its own factory, which hands back the same converter when a format
// is asked for again.
struct Converters {
    Floats To(RenderTargetFormat format, std::vector<u8> bytes) {
        // Starts from zeros, so a component that the converter leaves alone reads as 0.
        Floats out{};
        factory.GetFormatConverter(format)->ConvertTo(bytes, out);
        return out;
    }
    std::vector<u8> From(RenderTargetFormat format, Floats in, std::size_t bytes) {
        // Filled with 0xEE so that a byte the converter fails to write shows up in the comparison.
        std::vector<u8> out(bytes, 0xEE);
        factory.GetFormatConverter(format)->ConvertFrom(in, out);
        return out;
    }
    ConverterFactory factory;
};

// Copies the lowest bytes of the value in host order, which is little-endian on the platforms this
// expects: Le(0xFFC8, 2) is C8 FF. At most 8 bytes can be asked for.
std::vector<u8> Le(u64 value, std::size_t bytes) {
    std::vector<u8> out(bytes);
    std::memcpy(out.data(), &value, bytes);
    return out;
}

TEST(Converters, TellingRows) {
    Converters c;
    // Alpha in the lowest byte, red in the highest.
    const std::vector<u8> abgr{0x44, 0x33, 0x22, 0x11};
    const Floats unpacked = c.To(RenderTargetFormat::A8B8G8R8_UNORM, abgr);
    EXPECT_EQ(unpacked, (Floats{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}));
    EXPECT_EQ(c.From(RenderTargetFormat::A8B8G8R8_UNORM, unpacked, 4), abgr);

    // Component names run from the lowest bits up: 0x001F is red in R5G6B5, bit 0 is alpha in
    // A1R5G5B5, and in 0xFFC00003 the two low bits are alpha and the ten high ones red.
    EXPECT_EQ(c.To(RenderTargetFormat::R5G6B5_UNORM, Le(0xFFFF, 2)), (Floats{1, 1, 1, 0}));
    EXPECT_EQ(c.To(RenderTargetFormat::R5G6B5_UNORM, Le(0x001F, 2)), (Floats{1, 0, 0, 0}));
    EXPECT_EQ(c.To(RenderTargetFormat::A1R5G5B5_UNORM, Le(0x0001, 2)), (Floats{0, 0, 0, 1}));
    EXPECT_EQ(c.To(RenderTargetFormat::A2B10G10R10_UNORM, Le(0xFFC00003, 4)), (Floats{1, 0, 0, 1}));

    const Floats opaque_white{1, 1, 1, 1};
    // X bits are ignored when read, giving alpha 0 even when they are set, and are written as
    // zeros whatever alpha comes in.
    EXPECT_EQ(c.To(RenderTargetFormat::X8R8G8B8_UNORM, Le(0xFFFFFFFF, 4)), (Floats{1, 1, 1, 0}));
    EXPECT_EQ(c.From(RenderTargetFormat::X8R8G8B8_UNORM, opaque_white, 4), Le(0xFFFFFF00, 4));
    EXPECT_EQ(c.From(RenderTargetFormat::X1R5G5B5_UNORM, opaque_white, 2), Le(0xFFFE, 2));
    EXPECT_EQ(c.From(RenderTargetFormat::R16G16B16X16_FLOAT, opaque_white, 8), Le(0x00003C003C003C00, 8));

    // Code 0x80 is -128 and is not clamped to -1, so it differs from 0x81 and can be converted
    // back.
    EXPECT_EQ(c.To(RenderTargetFormat::R8_SNORM, {0x80})[0], -128.0f / 127.0f);
    EXPECT_EQ(c.From(RenderTargetFormat::R8_SNORM, {-128.0f / 127.0f, 0, 0, 0}, 1), std::vector<u8>{0x80});

    // A half has 10 mantissa bits under an exponent biased by 15: 15 << 10 is 1.0, and setting the
    // top mantissa bit adds 0.5.
    EXPECT_EQ(c.To(RenderTargetFormat::R16_FLOAT, Le(0x3C00, 2))[0], 1.0f);
    EXPECT_EQ(c.To(RenderTargetFormat::R16_FLOAT, Le(0x3E00, 2))[0], 1.5f);

    // The value 1.0 in each component is a biased exponent of 15 above 5 mantissa bits for blue
    // and 6 for green and red, with the fields starting at bits 0, 10 and 21.
    const u32 b10g11r11_one = 15U << 5 | (15U << 6) << 10 | (15U << 6) << 21;
    EXPECT_EQ(c.To(RenderTargetFormat::B10G11R11_FLOAT, Le(b10g11r11_one, 4)), (Floats{1, 1, 1, 0}));
    EXPECT_EQ(c.From(RenderTargetFormat::B10G11R11_FLOAT, {1, 1, 1, 0}, 4), Le(b10g11r11_one, 4));

    const Floats srgb = c.To(RenderTargetFormat::A8B8G8R8_SRGB, {0x80, 0, 0, 0xFF});
    EXPECT_EQ(srgb[0], 1.0f);
    EXPECT_EQ(srgb[3], 128.0f / 255.0f); // alpha is UNORM
    EXPECT_EQ(c.From(RenderTargetFormat::A8B8G8R8_SRGB, {1, 0, 0, 1}, 4), (std::vector<u8>{0xFF, 0, 0, 0xFF}));
}

// UINT components are zero-extended (200 stays 200 in every UINT and float
// format); SINT keeps its sign.
TEST(Converters, UnsignedIntegersStayUnsignedSignedOnesKeepTheirSign) {
    Converters c;
    EXPECT_EQ(c.To(RenderTargetFormat::R8_UINT, {200})[0], 200.0f);
    EXPECT_EQ(c.From(RenderTargetFormat::R8_UINT, {200, 0, 0, 0}, 1), std::vector<u8>{200});
    EXPECT_EQ(c.From(RenderTargetFormat::R16_UINT, {200, 0, 0, 0}, 2), Le(200, 2));
    EXPECT_EQ(c.From(RenderTargetFormat::R32_UINT, {200, 0, 0, 0}, 4), Le(200, 4));
    EXPECT_EQ(c.From(RenderTargetFormat::R32_FLOAT, {200, 0, 0, 0}, 4), Le(std::bit_cast<u32>(200.0f), 4));
    // Sign extension would turn this code into -56.
    EXPECT_EQ(c.To(RenderTargetFormat::R16_UINT, Le(0xFFC8, 2))[0], 65480.0f);
    // A float has 24 significant bits, so 4294967295 rounds up to 2 to the power 32.
    EXPECT_EQ(c.To(RenderTargetFormat::R32_UINT, Le(0xFFFFFFFF, 4))[0], 4294967296.0f);
    EXPECT_EQ(c.To(RenderTargetFormat::A2B10G10R10_UINT, Le(0xFFC00003, 4)), (Floats{1023, 0, 0, 3}));

    // Byte 200 read as signed is 200 - 256 = -56.
    EXPECT_EQ(c.To(RenderTargetFormat::R8_SINT, {200})[0], -56.0f);
    EXPECT_EQ(c.From(RenderTargetFormat::R8_SINT, {-56, 0, 0, 0}, 1), std::vector<u8>{200});
    EXPECT_EQ(c.From(RenderTargetFormat::R16_SINT, {-56, 0, 0, 0}, 2), Le(0xFFC8, 2));
    EXPECT_EQ(c.To(RenderTargetFormat::R32_SINT, Le(0xFFFFFFFF, 4))[0], -1.0f);
    // A negative value into UINT keeps its two's-complement low bits.
    EXPECT_EQ(c.From(RenderTargetFormat::R8_UINT, {-56, 0, 0, 0}, 1), std::vector<u8>{200});
    // NaN and values beyond 64 bits convert without undefined behaviour.
    EXPECT_EQ(c.From(RenderTargetFormat::R32_UINT, {std::numeric_limits<f32>::quiet_NaN(), 0, 0, 0}, 4), Le(0, 4));
    // The value is far beyond 64 bits. The expected bits are the low half of the largest signed
    // 64-bit integer, not the largest 32-bit one, 0x7FFFFFFF.
    EXPECT_EQ(c.From(RenderTargetFormat::R32_SINT, {1e30f, 0, 0, 0}, 4), Le(0xFFFFFFFF, 4));
}

// Formats of 8 and 16 bits are tried with every code. The 32- and 64-bit ones have too many for
// that and get 20000 seeded random pixels each.
TEST(Converters, EveryNormalizedCodeSurvivesTheRoundTrip) {
    Converters c;
    for (const RenderTargetFormat format : {RenderTargetFormat::R8_UNORM, RenderTargetFormat::R8_SNORM}) {
        for (u32 code = 0; code < 256; ++code) {
            const std::vector<u8> pixel{static_cast<u8>(code)};
            ASSERT_EQ(c.From(format, c.To(format, pixel), 1), pixel) << code;
        }
    }
    for (const RenderTargetFormat format : {RenderTargetFormat::R16_UNORM, RenderTargetFormat::R16_SNORM,
                                            RenderTargetFormat::R5G6B5_UNORM, RenderTargetFormat::A1R5G5B5_UNORM}) {
        for (u32 code = 0; code < 65536; ++code) {
            ASSERT_EQ(c.From(format, c.To(format, Le(code, 2)), 2), Le(code, 2)) << code;
        }
    }
    std::mt19937 random{1};
    for (const RenderTargetFormat format :
         {RenderTargetFormat::A2B10G10R10_UNORM, RenderTargetFormat::A2R10G10B10_UNORM,
          RenderTargetFormat::A8B8G8R8_SNORM, RenderTargetFormat::A8R8G8B8_UNORM}) {
        for (int i = 0; i < 20000; ++i) {
            const std::vector<u8> pixel = Le(random(), 4);
            ASSERT_EQ(c.From(format, c.To(format, pixel), 4), pixel);
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // Widened before the shift, since moving a 32-bit value up by 32 bits would be undefined.
        const std::vector<u8> pixel = Le(u64{random()} << 32 | random(), 8);
        ASSERT_EQ(c.From(RenderTargetFormat::R16G16B16A16_SNORM, c.To(RenderTargetFormat::R16G16B16A16_SNORM, pixel), 8),
                  pixel);
    }
}

TEST(Converters, AFormatWithoutAConverterIsReportedOnceAndConvertsZeros) {
    Converters c;
    LogCapture::Take();
    // 0xD3 is 211, the number in the message. The first lookup logs it; the later ones must return
    // the same object and log nothing.
    auto* const first = c.factory.GetFormatConverter(static_cast<RenderTargetFormat>(0xD3));
    const auto logged = LogCapture::Take();
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_TRUE(logged[0].ends_with("assert This format 211 converter is not implemented")) << logged[0];
    EXPECT_EQ(c.To(static_cast<RenderTargetFormat>(0xD3), {1, 2, 3, 4}), (Floats{0, 0, 0, 0}));
    std::vector<u8> out(8, 0xEE);
    // The destination is filled with 0xEE beforehand, so the zeros expected below must really have
    // been written.
    first->ConvertFrom(std::vector<f32>(8, 1.0f), out);
    EXPECT_EQ(out, std::vector<u8>(8, 0));
    EXPECT_EQ(c.factory.GetFormatConverter(static_cast<RenderTargetFormat>(0xD3)), first);
    EXPECT_TRUE(LogCapture::Take().empty());
    EXPECT_EQ(c.factory.GetFormatConverter(RenderTargetFormat::R8_UNORM),
              c.factory.GetFormatConverter(RenderTargetFormat::R8_UNORM));
}

// Zero, denormals, infinities and NaN go both ways as IEEE 754 has them;
// finite values beyond the largest round toward zero to it.
TEST(Converters, SmallFloatSpecialValuesGoBothWays) {
    Converters c;
    const f32 inf = std::numeric_limits<f32>::infinity();
    struct Case {
        f32 value;
        u32 code;
    };
    // 0x1p-24 and 0x3FFp-24 are the smallest and largest denormals, 0x1p-14 the smallest normal
    // number and 65504 the largest finite one. A finite 1e6 therefore gives 0x7BFF, while infinity
    // keeps its own code 0x7C00.
    const Case halves[] = {
        {0.0f, 0x0000},        {-0.0f, 0x8000},          {inf, 0x7C00},           {-inf, 0xFC00},
        {0x1p-24f, 0x0001},    {0x3FFp-24f, 0x03FF},     {-0x1p-24f, 0x8001},     {0x1p-14f, 0x0400},
        {65504.0f, 0x7BFF},    {1e6f, 0x7BFF},           {-1e6f, 0xFBFF},         {1e-45f, 0x0000},
        {0x1p-25f, 0x0000},    {1.0f + 0x1p-12f, 0x3C00}, // cut, not rounded
    };
    for (const Case& h : halves) {
        SCOPED_TRACE(h.value);
        EXPECT_EQ(c.From(RenderTargetFormat::R16_FLOAT, {h.value, 0, 0, 0}, 2), Le(h.code, 2));
    }
    const std::vector<u8> nan = c.From(RenderTargetFormat::R16_FLOAT, {std::nanf(""), 0, 0, 0}, 2);
    const u32 nan_code = nan[0] | nan[1] << 8;
    // An exponent of all ones with a zero mantissa would be infinity, so the mantissa must not be
    // zero. Its exact bits are left open.
    EXPECT_EQ(nan_code & 0x7C00, 0x7C00U);
    EXPECT_NE(nan_code & 0x3FF, 0U);

    // Every code comes back as itself, NaN payloads included.
    for (u32 code = 0; code < 65536; ++code) {
        ASSERT_EQ(c.From(RenderTargetFormat::R16_FLOAT, c.To(RenderTargetFormat::R16_FLOAT, Le(code, 2)), 2),
                  Le(code, 2))
            << code;
    }
    // The unsigned 11- and 10-bit floats: zero stays zero, negatives give 0,
    // denormals and infinity are what they say.
    const Case elevens[] = {{0.0f, 0}, {-3.0f, 0}, {inf, 0x7C0}, {0x1p-20f, 0x001}, {1e9f, 0x7BF}};
    // With 6 mantissa bits the smallest step is 2^-14 / 64 = 2^-20, code 1. 0x7C0 is infinity, and
    // 1e9 stops just below it at 0x7BF.
    for (const Case& e : elevens) {
        SCOPED_TRACE(e.value);
        const std::vector<u8> pixel = c.From(RenderTargetFormat::B10G11R11_FLOAT, {e.value, 0, 0, 0}, 4);
        u32 bits;
        std::memcpy(&bits, pixel.data(), 4);
        // Red occupies the top 11 bits, so the shift leaves its code alone.
        EXPECT_EQ(bits >> 21, e.code);
        EXPECT_EQ(bits & 0x1FFFFF, 0U); // green and blue zero, not 2.0
    }
    EXPECT_EQ(c.To(RenderTargetFormat::B10G11R11_FLOAT, Le(0x001U << 21, 4))[0], 0x1p-20f);
    EXPECT_EQ(c.To(RenderTargetFormat::B10G11R11_FLOAT, Le(0x7C0U << 21, 4))[0], inf);
    EXPECT_TRUE(std::isnan(c.To(RenderTargetFormat::B10G11R11_FLOAT, Le(0x7C1U << 21, 4))[0]));
    // Red and green both take the 11-bit code. Blue has 10 bits and gets the code halved, so each
    // of its 1024 values comes up twice.
    for (u32 code = 0; code < 2048; ++code) {
        const u32 pixel = code << 21 | code << 10 | (code >> 1);
        ASSERT_EQ(c.From(RenderTargetFormat::B10G11R11_FLOAT, c.To(RenderTargetFormat::B10G11R11_FLOAT, Le(pixel, 4)), 4),
                  Le(pixel, 4))
            << code;
    }
}

// The reference lines of converter_reference.py.
std::vector<std::string> ReferenceLines() {
    // popen passes this to the shell, which splits it at spaces, so neither path may contain one.
    const std::string command = std::string(PYTHON3) + " " + CONVERTER_REFERENCE_PY;
    FILE* const pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    // An empty result makes the caller's line count check fail, so a missing interpreter is not
    // mistaken for agreement.
    if (pipe == nullptr) {
        return lines;
    }
    // Longer lines would be split into two entries and shift the indices that the caller relies
    // on.
    char line[64];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        lines.emplace_back(line, std::strcspn(line, "\n"));
    }
    pclose(pipe);
    return lines;
}

TEST(Converters, HalfFloatsAndSrgbTablesAgreeWithPython) {
    const std::vector<std::string> lines = ReferenceLines();
    // Lines are found by position: 65536 halves in code order, then 256 entries for sRGB to linear
    // and 256 for linear to sRGB.
    ASSERT_EQ(lines.size(), 65536U + 512U);
    Converters c;
    for (u32 code = 0; code < 65536; ++code) {
        const f32 value = c.To(RenderTargetFormat::R16_FLOAT, Le(code, 2))[0];
        const std::string& want = lines[code];
        // NaNs are compared by class and by sign, which is the line's last digit, and not by
        // payload.
        if (want.starts_with("half nan")) {
            ASSERT_TRUE(std::isnan(value)) << code;
            ASSERT_EQ(std::signbit(value), want.back() == '1') << code;
        } else {
            // Comparing bits instead of values also tells -0 from 0.
            ASSERT_EQ(fmt::format("half {:08x}", std::bit_cast<u32>(value)), want) << code;
        }
    }
    // For floats of the same sign, neighbouring values have neighbouring bit patterns: 0x3F7FFFFF
    // and 0x3F800000 are one apart. The hex digits start after a 7-character prefix, and the
    // difference is taken in 64 bits so that it can go negative.
    const auto within_one_ulp = [](f32 ours, const std::string& line) {
        const u32 theirs = static_cast<u32>(std::stoul(line.substr(7), nullptr, 16));
        const s64 distance = static_cast<s64>(std::bit_cast<u32>(ours)) - static_cast<s64>(theirs);
        return distance >= -1 && distance <= 1;
    };
    using Tegra::Engines::Blitter::RGB_TO_SRGB_LUT;
    using Tegra::Engines::Blitter::SRGB_TO_RGB_LUT;
    for (u32 i = 0; i < 256; ++i) {
        EXPECT_TRUE(within_one_ulp(SRGB_TO_RGB_LUT[i], lines[65536 + i])) << i << " " << lines[65536 + i];
        EXPECT_TRUE(within_one_ulp(RGB_TO_SRGB_LUT[i], lines[65536 + 256 + i])) << i;
    }
    // These ends must be exact; the tolerance above would let 0x3F7FFFFF pass for 1.0.
    EXPECT_EQ(SRGB_TO_RGB_LUT[0], 0.0f);
    EXPECT_EQ(SRGB_TO_RGB_LUT[255], 1.0f);
    EXPECT_EQ(RGB_TO_SRGB_LUT[255], 1.0f);
}

} // namespace ConverterTest
