// Random blocks of every BCn kind decoded by our decoders and by the
// Vulkan driver (lavapipe, sampled with texelFetch): the same texels, 8-bit
// values for BC7, half floats bit for bit for BC6H. Blocks with reserved
// modes are left out: the standard leaves them open.
//
// BC1 to BC5 leave the rounding of their interpolated palette entries to the
// implementation. Ours truncates the exact value; the driver interpolates
// in lower precision and can land further off (BC4 endpoints 231 and 1 at
// index 7: exactly 33.86, ours 33, the driver's 35): there every value must
// be within 2 of the driver's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "compute_harness.h"
#include "host_shaders/bc_fetch_comp_spv.h"
#include "video_core/bc_decoder/bc_decoder.h"

namespace {

constexpr std::uint32_t kBlocksWide = 100;
constexpr std::uint32_t kBlocksHigh = 100; // 10^4 blocks
constexpr std::uint32_t kWidth = kBlocksWide * 4;
constexpr std::uint32_t kHeight = kBlocksHigh * 4;

// Picks how Expected turns stored bytes into a float and how Matches compares the two sides.
enum class Kind { Unorm8, Snorm8, Half };

struct Format {
    const char* name;
    VkFormat vk_format;
    std::uint32_t block_bytes;
    std::uint32_t channels; // channels our decoder writes
    Kind kind;
    // Counted in steps of the 8-bit value. The Half case of Matches compares exactly and does not
    // read it.
    long tolerance; // on interpolated 8-bit values
    void (*decode)(const std::uint8_t*, std::uint8_t*, std::size_t, std::size_t, std::size_t, std::size_t);
};

// These wrappers give the decoders one signature, so that kFormats can hold them as plain function
// pointers. They also fix the signed flag that the BC4, BC5 and BC6 decoders take. RandomBlocks
// compares these addresses to recognise BC6H and BC7, so a table entry must point at the wrapper
// itself.
void Bc1(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc1(s, d, x, y, w, h);
}
void Bc2(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc2(s, d, x, y, w, h);
}
void Bc3(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc3(s, d, x, y, w, h);
}
void Bc4U(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc4(s, d, x, y, w, h, false);
}
void Bc4S(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc4(s, d, x, y, w, h, true);
}
void Bc5U(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc5(s, d, x, y, w, h, false);
}
void Bc5S(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc5(s, d, x, y, w, h, true);
}
void Bc6U(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc6(s, d, x, y, w, h, false);
}
void Bc6S(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc6(s, d, x, y, w, h, true);
}
void Bc7(const std::uint8_t* s, std::uint8_t* d, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    bcn::DecodeBc7(s, d, x, y, w, h);
}

const Format kFormats[] = {
    {"BC1_RGBA", VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8, 4, Kind::Unorm8, 2, Bc1},
    {"BC2", VK_FORMAT_BC2_UNORM_BLOCK, 16, 4, Kind::Unorm8, 2, Bc2},
    {"BC3", VK_FORMAT_BC3_UNORM_BLOCK, 16, 4, Kind::Unorm8, 2, Bc3},
    {"BC4_UNORM", VK_FORMAT_BC4_UNORM_BLOCK, 8, 1, Kind::Unorm8, 2, Bc4U},
    {"BC4_SNORM", VK_FORMAT_BC4_SNORM_BLOCK, 8, 1, Kind::Snorm8, 2, Bc4S},
    {"BC5_UNORM", VK_FORMAT_BC5_UNORM_BLOCK, 16, 2, Kind::Unorm8, 2, Bc5U},
    {"BC5_SNORM", VK_FORMAT_BC5_SNORM_BLOCK, 16, 2, Kind::Snorm8, 2, Bc5S},
    {"BC6H_UFLOAT", VK_FORMAT_BC6H_UFLOAT_BLOCK, 16, 4, Kind::Half, 0, Bc6U},
    {"BC6H_SFLOAT", VK_FORMAT_BC6H_SFLOAT_BLOCK, 16, 4, Kind::Half, 0, Bc6S},
    {"BC7", VK_FORMAT_BC7_UNORM_BLOCK, 16, 4, Kind::Unorm8, 0, Bc7},
};

// With bit 1 clear the mode is only two bits long and the bits above it are block data, so it
// cannot be reserved. Otherwise the low five bits are the mode: 0x33 gives 0x13, which is
// reserved, while 0x31 has bit 1 clear and passes.
bool IsReservedBc6Mode(const std::uint8_t* block) {
    if ((block[0] & 2) == 0) {
        return false;
    }
    const unsigned mode = block[0] & 0x1F;
    return mode == 0x13 || mode == 0x17 || mode == 0x1B || mode == 0x1F;
}

std::vector<std::uint8_t> RandomBlocks(const Format& format, std::uint32_t seed) {
    std::mt19937 random{seed};
    std::vector<std::uint8_t> blocks(std::size_t{kBlocksWide} * kBlocksHigh * format.block_bytes);
    for (std::size_t offset = 0; offset < blocks.size(); offset += format.block_bytes) {
        std::uint8_t* const block = &blocks[offset];
        // Redraws the whole block until its mode is defined. A BC7 block marks its mode by the
        // lowest set bit of the first byte, so a first byte of 0 names no mode. BC1 to BC5 accept
        // the first draw.
        do {
            for (std::uint32_t i = 0; i < format.block_bytes; ++i) {
                block[i] = static_cast<std::uint8_t>(random());
            }
        } while ((format.decode == Bc7 && block[0] == 0) ||
                 ((format.decode == Bc6U || format.decode == Bc6S) && IsReservedBc6Mode(block)));
    }
    return blocks;
}

// Exponent 0 means zero or a subnormal, mantissa * 2^-24. Otherwise the hidden bit 0x400 is added
// and the scale is 2^(exponent - 25): 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.
// Each such value fits a float exactly, which the exact comparison in Matches relies on.
float HalfToFloat(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float value = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return (half & 0x8000) != 0 ? -value : value;
}

// Our value of channel c of a decoded texel as the float the driver returns.
float Expected(const Format& format, const std::uint8_t* texel, std::uint32_t c) {
    switch (format.kind) {
    case Kind::Unorm8:
        return static_cast<float>(texel[c]) / 255.0f;
    case Kind::Snorm8:
        // -128 / 127 lies below -1, so the clamp makes -128 and -127 the same value, as signed
        // normalized formats require.
        return std::max(static_cast<float>(static_cast<std::int8_t>(texel[c])) / 127.0f, -1.0f);
    default: {
        std::uint16_t half;
        // Channel c starts at byte 2 * c. Copying avoids reading a byte buffer through a pointer
        // of another type.
        std::memcpy(&half, texel + 2 * c, 2);
        return HalfToFloat(half);
    }
    }
}

// Scales both floats back to 8-bit steps and rounds before subtracting, so float error does not
// count towards the tolerance. Ours 33/255 against the driver's 35/255 differs by 2 and passes
// with tolerance 2, but not with 0.
bool Matches(Kind kind, float expected, float actual, long tolerance) {
    switch (kind) {
    case Kind::Unorm8:
        return std::labs(std::lround(expected * 255.0f) - std::lround(actual * 255.0f)) <= tolerance;
    case Kind::Snorm8:
        return std::labs(std::lround(expected * 127.0f) - std::lround(actual * 127.0f)) <= tolerance;
    default:
        return expected == actual; // -0 equals 0: both are zero
    }
}

class BcLavapipe : public ::testing::TestWithParam<Format> {};

TEST_P(BcLavapipe, RandomBlocksDecodeLikeTheDriver) {
    const Format& format = GetParam();
    // The seed depends only on the format, so a failing block comes back on the next run, and each
    // format gets its own sequence.
    const std::vector<std::uint8_t> blocks = RandomBlocks(format, 93 + format.vk_format);
    // BC6H texels are four half floats, 8 bytes. The other formats store one byte per channel.
    const std::uint32_t texel_bytes = format.kind == Kind::Half ? 8 : format.channels;
    std::vector<std::uint8_t> ours(std::size_t{kWidth} * kHeight * texel_bytes);
    for (std::uint32_t by = 0; by < kBlocksHigh; ++by) {
        for (std::uint32_t bx = 0; bx < kBlocksWide; ++bx) {
            // Index of the block's top left texel in the row-major image: by = 1, bx = 2 gives 1 *
            // 4 * 400 + 8 = 1608. The blocks themselves are packed row by row, 100 to a row.
            const std::size_t texel = std::size_t{by} * 4 * kWidth + bx * 4;
            format.decode(&blocks[(std::size_t{by} * kBlocksWide + bx) * format.block_bytes],
                          &ours[texel * texel_bytes], bx * 4, by * 4, kWidth, kHeight);
        }
    }

    ShaderTest::ComputeJob job(ShaderTest::ComputeDevice::Get());
    // Four floats per texel for every format, even when our decoder writes fewer channels. The
    // comparison below indexes the result with the same stride of 4.
    const std::vector<float> zeros(std::size_t{kWidth} * kHeight * 4);
    const std::size_t out = job.AddStorageBuffer(0, std::as_bytes(std::span{zeros}));
    job.AddUploadedSampledImage(1, format.vk_format, kWidth, kHeight, std::as_bytes(std::span{blocks}));
    const std::uint32_t size[2]{kWidth, kHeight};
    job.SetPushConstants(std::as_bytes(std::span{size}));
    // 400 / 8 = 50 groups each way. The division truncates, so both sizes have to stay multiples
    // of 8.
    job.Dispatch(BC_FETCH_COMP_SPV, kWidth / 8, kHeight / 8);
    const std::vector<float> driver = job.ReadAs<float>(out);

    std::size_t mismatches = 0;
    for (std::size_t texel = 0; texel < std::size_t{kWidth} * kHeight; ++texel) {
        // Only channels our decoder writes are compared. For BC4 that is the first one, and the
        // driver's other three are ignored.
        for (std::uint32_t c = 0; c < format.channels; ++c) {
            const float expected = Expected(format, &ours[texel * texel_bytes], c);
            const float actual = driver[texel * 4 + c];
            // The increment runs for every mismatch, but only the first five are printed, so a
            // broken decoder does not flood the output.
            if (!Matches(format.kind, expected, actual, format.tolerance) && ++mismatches <= 5) {
                // Goes back from texel to block: texel 1608 is row 4, column 8, so block 1 * 100 +
                // 2 = 102.
                const std::size_t block = (texel / kWidth / 4) * kBlocksWide + (texel % kWidth) / 4;
                ADD_FAILURE() << format.name << " texel " << texel << " channel " << c << ": ours " << expected
                              << ", driver " << actual << ", block " << block << " first byte "
                              << int{blocks[block * format.block_bytes]};
            }
        }
    }
    // Reports the full total, including mismatches past the five printed ones.
    EXPECT_EQ(mismatches, 0u);
}

// The name becomes part of the test's name, so it must be unique in kFormats and free of spaces
// and hyphens.
INSTANTIATE_TEST_SUITE_P(Formats, BcLavapipe, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
