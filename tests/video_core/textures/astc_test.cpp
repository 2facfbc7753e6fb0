// The ASTC decoder: the worked values of single blocks, the edge of the
// image, random blocks of every footprint, and whole images compressed by
// astcenc and decoded by both astcenc and us.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include "video_core/textures/astc.h"
#include "video_core/textures/astc_internal.h"

namespace {

using namespace Tegra::Texture::ASTC;

using Block = std::array<u8, 16>;

struct Footprint {
    u32 width;
    u32 height;
};

// The random test picks a footprint with i % 14 and the astcenc suite runs once per entry, so an
// added footprint is covered by both. An entry must fit into BlockTexels, which Decode hands to
// the decoder whatever the size.
constexpr std::array<Footprint, 14> kFootprints{{{4, 4},
                                                 {5, 4},
                                                 {5, 5},
                                                 {6, 5},
                                                 {6, 6},
                                                 {8, 5},
                                                 {8, 6},
                                                 {8, 8},
                                                 {10, 5},
                                                 {10, 6},
                                                 {10, 8},
                                                 {10, 10},
                                                 {12, 10},
                                                 {12, 12}}};

// A void-extent block (bits 0-8 0x1FC) with bits 9 (HDR), 10 and 11 as
// given and the four 16-bit channels.
Block VoidExtent(bool hdr, bool bit10, bool bit11, std::array<u16, 4> rgba) {
    Block block{};
    block[0] = 0xFC;
    // Bit 8 of the block mode is bit 0 of this byte, so 0xFC here and 0x01 there make 0x1FC. With
    // hdr false and bits 10 and 11 set the byte is 0x0D, and the extent bits 12-15 then turn it
    // into 0xFD.
    block[1] = static_cast<u8>(0x01 | (hdr ? 0x02 : 0) | (bit10 ? 0x04 : 0) | (bit11 ? 0x08 : 0));
    // Extent coordinates (bits 12-63) all ones, as an encoder writes them.
    block[1] |= 0xF0;
    for (int i = 2; i < 8; ++i) {
        block[i] = 0xFF;
    }
    // The channels fill bytes 8 to 15 in the order R, G, B, A, low byte first: 0x1234 in red gives
    // 0x34 in byte 8 and 0x12 in byte 9.
    for (int c = 0; c < 4; ++c) {
        block[8 + 2 * c] = static_cast<u8>(rgba[c]);
        block[9 + 2 * c] = static_cast<u8>(rgba[c] >> 8);
    }
    return block;
}

// Decodes one block into an array prefilled with 0xDEADBEEF. The tests rely on that marker to tell
// a texel the decoder wrote, even with zero, from one it left alone.
BlockTexels Decode(const Block& block, u32 width = 4, u32 height = 4) {
    BlockTexels texels;
    texels.fill(0xDEADBEEF);
    DecompressBlock(std::span<const u8, 16>(block), width, height, texels);
    return texels;
}

TEST(AstcBlock, VoidExtentKeepsTheHighByteOfEachChannel) {
    const BlockTexels texels = Decode(VoidExtent(false, true, true, {0x1234, 0xFFFF, 0x00FF, 0x8000}));
    // Red is in the lowest byte: 0x12, 0xFF, 0x00 and 0x80 pack to 0x8000FF12. The blue value
    // 0x00FF tells truncation from rounding, as 255 / 257 would round to 1 while the high byte is
    // 0.
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(texels[i], 0x8000FF12u);
    }
    EXPECT_EQ(texels[16], 0xDEADBEEFu); // only the footprint is written
}

TEST(AstcBlock, IllegalBlocksDecodeToZero) {
    struct Case {
        const char* name;
        Block block;
    };
    Block dual_plane_four_partitions{};
    // Block mode 0x442: bits 0-1 = 2, dual plane (bit 10); 4 partitions
    // (bits 11-12 = 3).
    dual_plane_four_partitions[0] = 0x42;
    // Bits 8-15 live in this byte, so bit 10 is 0x04 and bits 11-12 are shifted by 3. The byte is
    // 0x1C and the block starts 42 1C.
    dual_plane_four_partitions[1] = 0x04 | (3 << 3);
    Block reserved{};
    reserved[0] = 0xC0; // bits 0-1 zero, bits 6-8 set
    reserved[1] = 0x01;
    // Bit 2 keeps the low four bits from being all zero, which is a reserved pattern of its own
    // and is covered by the all zero case. The mode becomes 0x1C4, and as bits 3-5 stay clear it
    // is not the void-extent mode 0x1FC.
    reserved[0] |= 0x04;
    const Case cases[] = {
        {"hdr void extent", VoidExtent(true, true, true, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
        {"bit 10 clear", VoidExtent(false, false, true, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
        {"bit 11 clear", VoidExtent(false, true, false, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
        {"all zero", Block{}},
        {"dual plane with four partitions", dual_plane_four_partitions},
        {"reserved block mode", reserved},
    };
    for (const Case& c : cases) {
        const BlockTexels texels = Decode(c.block);
        for (u32 i = 0; i < 16; ++i) {
            // An illegal block has to be written as zero, not skipped: a decoder that returned
            // early would leave 0xDEADBEEF here and fail.
            EXPECT_EQ(texels[i], 0u) << c.name << " texel " << i;
        }
    }
}

TEST(AstcBlock, WeightGridLargerThanTheFootprintIsIllegal) {
    // Block mode with bits 0-1 = 1 and bits 2-3 = 1: width B + 8 >= 8,
    // wider than a 4x4 footprint but not than 12x12.
    Block block{};
    // The size bits are zero, so the grid is 8 wide and 2 high. Bit 4 raises the weight range from
    // two levels to three: 16 weights then take 26 bits instead of 16, which is over the format's
    // minimum of 24. Without it the block would be illegal for 12x12 as well, and the footprint
    // would not be what decides.
    block[0] = 0x05 | 0x10;
    EXPECT_EQ(Decode(block, 4, 4)[0], 0u);
    const BlockTexels wide = Decode(block, 12, 12);
    // Texel 143 is the last of the 12x12 footprint, so the marker being gone there shows that the
    // writing reached the end.
    EXPECT_NE(wide[143], 0xDEADBEEFu);
}

TEST(AstcBlock, LdrAndHdrInterpolation) {
    struct Case {
        s32 e0, e1;
        u32 weight;
        bool hdr;
        u32 expected;
    };
    // An LDR endpoint is widened to 16 bits as e * 257 and mixed in 64ths with rounding. For
    // weight 63 that is (65535 * 63 + 32) >> 6 = 64511, whose high byte is 251; one more would
    // give 252. HDR endpoints have 12 bits: 0x780 becomes 0x7800, whose top five bits are the
    // exponent 15, that of 1.0 in a half float. Larger values clamp to 255.
    const Case cases[] = {
        {0, 255, 1, false, 4},     // c16 1024
        {0, 255, 32, false, 128},  // c16 32768
        {0, 255, 63, false, 251},  // c16 64511
        {255, 255, 0, false, 255}, {255, 255, 17, false, 255}, // 65535 is 255
        {0, 0, 40, false, 0},
        {0x780, 0x780, 30, true, 255}, // 1.0
        {0xFFF, 0xFFF, 0, true, 255},  // above 1.0
        {0, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InterpolateChannel(c.e0, c.e1, c.weight, c.hdr), c.expected)
            << c.e0 << " " << c.e1 << " " << c.weight << " " << c.hdr;
    }
}

TEST(AstcImage, PartialEdgeBlocksStayInsideTheImage) {
    // 5x5 texels of 4x4 blocks: 2x2 blocks, each a different colour.
    std::vector<u8> data;
    // Block i has the red byte i + 1, so a red value names the block it came from: 1 and 2 in the
    // upper row, 3 and 4 in the lower.
    for (u16 i = 0; i < 4; ++i) {
        const Block block = VoidExtent(false, true, true, {static_cast<u16>((i + 1) << 8), 0, 0, 0xFFFF});
        data.insert(data.end(), block.begin(), block.end());
    }
    // The image takes 100 bytes. The 64 bytes of 0xAA behind it show whether the lower blocks,
    // which have one row inside the image, write their other three rows too.
    std::vector<u8> output(5 * 5 * 4 + 64, 0xAA);
    Decompress(data, 5, 5, 1, 4, 4, output);
    auto red = [&](u32 x, u32 y) { return output[4 * (y * 5 + x)]; };
    // These four texels meet at the corner the blocks share, one from each block. Texel (4, 4) is
    // the one texel of the last block that lies inside the image.
    EXPECT_EQ(red(3, 3), 1);
    EXPECT_EQ(red(4, 3), 2);
    EXPECT_EQ(red(3, 4), 3);
    EXPECT_EQ(red(4, 4), 4);
    for (std::size_t i = 5 * 5 * 4; i < output.size(); ++i) {
        EXPECT_EQ(output[i], 0xAA) << i;
    }
}

TEST(AstcImage, ShortSpansAreRefused) {
    const Block block = VoidExtent(false, true, true, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    std::vector<u8> output(4 * 4 * 4, 0);
    // One byte short of the block: nothing decoded.
    Decompress(std::span<const u8>(block).first(15), 4, 4, 1, 4, 4, output);
    EXPECT_EQ(output[0], 0);
    // Exactly the output size: decoded.
    Decompress(block, 4, 4, 1, 4, 4, output);
    // Byte 63 is the alpha of the last texel, so the whole 4x4 block has to arrive. The output was
    // still zero after the refused call, which makes this value proof of the second one.
    EXPECT_EQ(output[63], 0xFF);
    // One output byte short: nothing written.
    std::vector<u8> short_output(4 * 4 * 4 - 1, 0);
    Decompress(block, 4, 4, 1, 4, 4, short_output);
    EXPECT_EQ(short_output[0], 0);
    // Depth 0 decodes nothing, height 0 writes nothing.
    Decompress({}, 4, 4, 0, 4, 4, output);
    Decompress({}, 4, 0, 1, 4, 4, output);
}

// Random bit patterns of every footprint: decoded without a sanitizer
// report, and nothing written past the footprint. ASTC_RANDOM_BLOCKS sets
// the count (10^7 for a full run).
TEST(AstcBlock, RandomBlocksStayInTheirFootprint) {
    const char* const count_text = std::getenv("ASTC_RANDOM_BLOCKS");
    // Without the variable about 7142 blocks go to each of the 14 footprints. Text that does not
    // start with a number parses as 0, and the loop then runs no block at all.
    const u64 count = count_text != nullptr ? std::strtoull(count_text, nullptr, 10) : 100000;
    // The fixed seed gives the same blocks on every run, so the block number in a failure message
    // is enough to find the pattern again.
    std::mt19937_64 random{93};
    for (u64 i = 0; i < count; ++i) {
        Block block;
        const u64 low = random();
        const u64 high = random();
        for (int b = 0; b < 8; ++b) {
            block[b] = static_cast<u8>(low >> (8 * b));
            block[8 + b] = static_cast<u8>(high >> (8 * b));
        }
        const Footprint footprint = kFootprints[i % kFootprints.size()];
        const BlockTexels texels = Decode(block, footprint.width, footprint.height);
        for (u32 t = footprint.width * footprint.height; t < texels.size(); ++t) {
            ASSERT_EQ(texels[t], 0xDEADBEEFu) << "block " << i;
        }
    }
}

// The test image: gradients, noise, flat and grey areas and varying alpha,
// so that the encoder picks many block modes.
std::vector<u8> TestImage(u32 width, u32 height) {
    // The seed is fixed so that each run compresses the same picture. Noise is drawn for every
    // texel, also where it is not used, so changing the size or the order of the draws changes the
    // whole image.
    std::mt19937 random{6147};
    std::vector<u8> rgba(std::size_t{width} * height * 4);
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            u8* const texel = &rgba[4 * (y * width + x)];
            const u32 noise = random() & 31;
            if (x < width / 3) {
                // The casts to u8 wrap on purpose of nothing more than range: at width 61 this
                // area ends at x = 19, where 19 * 12 + 31 = 259 is stored as 3. Such jumps put
                // hard edges into the gradients.
                texel[0] = static_cast<u8>(x * 12 + noise);
                texel[1] = static_cast<u8>(y * 5);
                texel[2] = static_cast<u8>((x * y) ^ noise);
                texel[3] = 255;
            } else if (x < 2 * width / 3) {
                const u8 grey = static_cast<u8>(y * 5 + noise);
                texel[0] = texel[1] = texel[2] = grey;
                texel[3] = static_cast<u8>(x * 6);
            } else if (y < height / 2) {
                // One flat colour over whole blocks, which an encoder can store as void extents,
                // so that path is compared with astcenc too.
                texel[0] = 200;
                texel[1] = 40;
                texel[2] = 90;
                texel[3] = 255;
            } else {
                texel[0] = static_cast<u8>(random());
                texel[1] = static_cast<u8>(x * 9);
                texel[2] = static_cast<u8>(255 - y * 3);
                texel[3] = static_cast<u8>(random() & 0xF0);
            }
        }
    }
    return rgba;
}

// Runs astcenc with its output in directory/astcenc.log; its exit status.
int RunAstcenc(const std::filesystem::path& directory, const std::string& arguments) {
    // The shell splits this command at spaces and nothing is quoted, so the paths in it must be
    // free of spaces and shell characters. Callers test the result against 0, which std::system
    // returns when the command ran and succeeded.
    const std::string command =
        std::string(ASTCENC) + " " + arguments + " > " + (directory / "astcenc.log").string() + " 2>&1";
    return std::system(command.c_str());
}

class AstcencOracle : public ::testing::TestWithParam<Footprint> {
protected:
    void SetUp() override {
        // The process id and the footprint are both in the name, so test processes running side by
        // side do not overwrite each other's files. TearDown also runs after a failed ASSERT and
        // removes the directory then.
        directory = std::filesystem::temp_directory_path() /
                    ("astc_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam().width) + "x" +
                     std::to_string(GetParam().height));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override {
        std::filesystem::remove_all(directory);
    }

    int Run(const std::string& arguments) const { return RunAstcenc(directory, arguments); }

    std::filesystem::path directory;
};

TEST_P(AstcencOracle, DecodesLikeAstcenc) {
    // 61 and 47 are primes larger than any block side, so every footprint has cut-off blocks at
    // the right and the bottom. With 12x12 the last column of blocks keeps 1 texel and the last
    // row keeps 11.
    constexpr u32 kWidth = 61;
    constexpr u32 kHeight = 47;
    const Footprint footprint = GetParam();
    const std::string input = (directory / "in.png").string();
    const std::vector<u8> image = TestImage(kWidth, kHeight);
    ASSERT_NE(stbi_write_png(input.c_str(), kWidth, kHeight, 4, image.data(), kWidth * 4), 0);
    const std::string size = std::to_string(footprint.width) + "x" + std::to_string(footprint.height);
    for (const char* quality : {"-medium", "-thorough"}) {
        SCOPED_TRACE(std::string(quality) + " " + size);
        const std::string compressed = (directory / "t.astc").string();
        const std::string reference = (directory / "ref.png").string();
        ASSERT_EQ(Run("-cl " + input + " " + compressed + " " + size + " " + quality + " -j 2 -silent"), 0);
        ASSERT_EQ(Run("-dl " + compressed + " " + reference + " -j 2 -silent"), 0);

        std::ifstream file(compressed, std::ios::binary);
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The .astc header takes 16 bytes. This has to stop the test on a shorter file, because
        // the next lines index the header and subspan(16) needs that many bytes.
        ASSERT_GT(bytes.size(), 16u);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (u32{bytes[3]} << 24), 0x5CA1AB13u);
        EXPECT_EQ(bytes[4], footprint.width);
        EXPECT_EQ(bytes[5], footprint.height);
        const std::span<const u8> blocks = std::span<const u8>(bytes).subspan(16);

        int ref_width = 0, ref_height = 0, ref_channels = 0;
        // The final 4 asks for RGBA whatever the PNG holds, so that ref and ours line up byte for
        // byte.
        stbi_uc* const ref = stbi_load(reference.c_str(), &ref_width, &ref_height, &ref_channels, 4);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(ref_width, static_cast<int>(kWidth));
        ASSERT_EQ(ref_height, static_cast<int>(kHeight));
        std::vector<u8> ours(std::size_t{kWidth} * kHeight * 4);
        Decompress(blocks, kWidth, kHeight, 1, footprint.width, footprint.height, ours);
        int mismatches = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // A difference of 1 passes. The && order matters: the counter rises only for a real
            // mismatch, and from the sixth on they are counted without a message, leaving the
            // total to the check after the loop.
            if (std::abs(int{ours[i]} - int{ref[i]}) > 1 && ++mismatches <= 5) {
                ADD_FAILURE() << "texel " << i / 4 << " (" << (i / 4) % kWidth << ", " << (i / 4) / kWidth
                              << ") channel " << i % 4 << ": ours " << int{ours[i]} << ", astcenc " << int{ref[i]};
            }
        }
        stbi_image_free(ref);
        EXPECT_EQ(mismatches, 0);
    }
}

// A 4x4 block of one partition whose endpoint mode takes two values: a 4x4
// grid of 3-bit weights (block mode 0x53), the two values in 8 bits each
// from bit 17, the weights from the top as a fixed pattern. No encoder of
// ours writes HDR blocks, so these are made by hand.
Block TwoValueBlock(u32 endpoint_mode, u8 v0, u8 v1) {
    Block block{};
    // Bits 11-12 stay zero for one partition, the mode sits in bits 13-16, v0 in 17-24 and v1 in
    // 25-32. The last one crosses bit 32, hence the u64. With 63 bits free between bit 17 and the
    // weights, the two values get the full range of 256 levels and are stored as plain bytes.
    const u64 low = 0x53 | u64{endpoint_mode} << 13 | u64{v0} << 17 | u64{v1} << 25;
    const u64 high = u64{0x5A5A96A5C33C} << 16; // the weights: bits 80 to 127
    for (int b = 0; b < 8; ++b) {
        block[b] = static_cast<u8>(low >> (8 * b));
        block[8 + b] = static_cast<u8>(high >> (8 * b));
    }
    return block;
}

float HalfToFloat(u16 half) {
    const int exponent = (half >> 10) & 0x1F;
    const float mantissa = static_cast<float>(half & 0x3FF);
    // A zero exponent means a subnormal, mantissa * 2^-24. Otherwise the hidden bit adds 1024:
    // 0x3C00 has exponent 15 and gives 1024 * 2^-10 = 1. Exponent 31 is not treated as infinity or
    // NaN but comes out as 65536 or more, which the caller's clamp turns into 1.
    const float magnitude = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, exponent - 25);
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

// The HDR luminance modes against astcenc's HDR decode (half floats in a
// DDS file), clamped to 0..1 as the 8-bit result is: equal values, values
// in either order, and the small range's two forms.
TEST(AstcencHdr, LuminanceBlocksDecodeLikeAstcenc) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("astc_hdr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    struct Case {
        const char* what;
        u32 mode;
        u8 v0, v1;
    };
    // In the large range a value is shifted left by 4: 0x70 gives 0x700, exponent 14, so 0.5, and
    // 0x78 gives exactly 1.0. In the small range the top bit of v0 picks the form, clear in 0x60
    // and set in 0xE0.
    const Case cases[] = {
        {"large range, equal values", 2, 0x70, 0x70},
        {"large range, rising", 2, 0x60, 0x78},
        {"large range, falling", 2, 0x78, 0x60},
        {"large range, both zero", 2, 0, 0},
        {"small range, 7-bit base", 3, 0x60, 0x6F},
        {"small range, 6-bit base", 3, 0xE0, 0x4F},
    };
    const u32 width = 4 * static_cast<u32>(std::size(cases));
    // A hand-made .astc header: the magic number, the block size 4x4x1, then width, height and
    // depth in three bytes each, low byte first. The width, 24 for six cases, is put in one byte,
    // which holds up to 63 cases.
    std::vector<u8> file{0x13, 0xAB, 0xA1, 0x5C, 4, 4, 1, static_cast<u8>(width), 0, 0, 4, 0, 0, 1, 0, 0};
    std::vector<u8> blocks;
    for (const Case& c : cases) {
        const Block block = TwoValueBlock(c.mode, c.v0, c.v1);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    file.insert(file.end(), blocks.begin(), blocks.end());
    const std::string compressed = (directory / "hdr.astc").string();
    const std::string reference = (directory / "hdr.dds").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // astcenc opens the file.
    std::ofstream(compressed, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                       static_cast<std::streamsize>(file.size()));
    ASSERT_EQ(RunAstcenc(directory, "-dH " + compressed + " " + reference + " -silent"), 0);
    std::ifstream in(reference, std::ios::binary);
    const std::vector<u8> dds((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(directory);
    const std::size_t texels = std::size_t{width} * 4;
    ASSERT_GE(dds.size(), 148 + texels * 8) << "a DDS header with its DX10 part, then RGBA16F";
    // The pixels are found from the end of the file, so their start does not depend on the exact
    // header length: 96 texels of 8 bytes are the last 768 bytes.
    const u8* const halves = dds.data() + dds.size() - texels * 8;

    std::vector<u8> ours(texels * 4);
    Decompress(blocks, width, 4, 1, 4, 4, ours);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const u16 half = static_cast<u16>(halves[2 * i] | halves[2 * i + 1] << 8);
        const float value = std::clamp(HalfToFloat(half), 0.0f, 1.0f);
        const int expected = static_cast<int>(std::lround(value * 255.0f));
        EXPECT_LE(std::abs(int{ours[i]} - expected), 1)
            << cases[(i / 4) % width / 4].what << ": texel " << i / 4 << " channel " << i % 4 << ", half 0x"
            << std::hex << half;
    }
}

// The name becomes part of the test's name, where it must be unique and may hold letters and
// digits, as 4x4 does.
INSTANTIATE_TEST_SUITE_P(Footprints, AstcencOracle, ::testing::ValuesIn(kFootprints), [](const auto& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

} // namespace
