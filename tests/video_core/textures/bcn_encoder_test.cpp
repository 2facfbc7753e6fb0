// The BC1/BC3 encoder: block layout and padding, the alpha threshold and
// the three-colour mode of BC1, and opaque blocks byte for byte against
// Debian's stb_dxt.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include <stb_dxt.h>

#include "video_core/bc_decoder/bc_decoder.h"
#include "video_core/textures/bc_block_encoder.h"
#include "video_core/textures/bcn.h"

namespace {

using namespace Tegra::Texture::BCN;

using Texels = std::array<u8, 64>;

std::vector<u8> RandomImage(u32 width, u32 height, u32 depth, u32 seed, bool opaque) {
    std::mt19937 random{seed};
    std::vector<u8> rgba(std::size_t{width} * height * depth * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<u8>(random());
        // The random value is drawn before alpha is replaced, so for one seed the colours are the
        // same with and without opaque.
        if (opaque && i % 4 == 3) {
            rgba[i] = 255;
        }
    }
    return rgba;
}

// The 16 texels of block (bx, by) of an RGBA8 image, padding (0, 0, 0, 0).
Texels Gather(const std::vector<u8>& rgba, u32 width, u32 height, u32 bx, u32 by) {
    // Texels outside the image keep the zeros from here. For a 5x5 image, block (1, 1) gets one
    // real texel, (4, 4), at index 0 and 15 of padding.
    Texels texels{};
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j) {
            const u32 x = bx * 4 + j, y = by * 4 + i;
            if (x < width && y < height) {
                std::copy_n(&rgba[4 * (y * width + x)], 4, &texels[4 * (i * 4 + j)]);
            }
        }
    }
    return texels;
}

std::array<u8, 8> StbBc1(const Texels& texels) {
    std::array<u8, 8> block{};
    // The first 0 asks for a block without alpha, which is 8 bytes and fits this array; with 1, as
    // in the BC3 comparison, stb writes 16.
    stb_compress_dxt_block(block.data(), texels.data(), 0, 0);
    return block;
}

u32 Index(const u8* block, u32 k) {
    // The indices are two bits per texel, row by row from the lowest bit, so texel 5 is in bits
    // 10-11. The u32 keeps the top byte from being shifted into the sign bit of an int.
    const u32 bits = block[4] | (block[5] << 8) | (block[6] << 16) | (u32{block[7]} << 24);
    return (bits >> (2 * k)) & 3;
}

// Reads one of the two RGB565 endpoints. Their order selects the mode of a BC1 block: with the
// first not above the second it has three colours, and index 3 means transparent.
u16 Color(const u8* block, u32 which) {
    return static_cast<u16>(block[2 * which] | (block[2 * which + 1] << 8));
}

TEST(BcnEncoder, OddSizeImageGetsPaddedBlocks) {
    // 5x5 opaque: 2x2 blocks, 32 bytes; padding texels never set the flag,
    // so every block is stb's four-colour block of the padded texels.
    const std::vector<u8> image = RandomImage(5, 5, 1, 1, true);
    // Four blocks of 8 bytes, then 8 guard bytes that must keep 0xEE.
    std::vector<u8> output(32 + 8, 0xEE);
    CompressBC1(image, 5, 5, 1, output);
    for (u32 by = 0; by < 2; ++by) {
        for (u32 bx = 0; bx < 2; ++bx) {
            const auto expected = StbBc1(Gather(image, 5, 5, bx, by));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), &output[8 * (by * 2 + bx)])) << bx << by;
        }
    }
    EXPECT_EQ(output[32], 0xEE);
}

TEST(BcnEncoder, OpaqueBlocksEqualStb) {
    // 32x16 with 2 layers, BC1 and BC3, against stb block by block.
    const u32 width = 32, height = 16, depth = 2;
    const std::vector<u8> bc1_image = RandomImage(width, height, depth, 2, true);
    // BC3 stores alpha in a block of its own, so this image can have random alpha, while the BC1
    // image has to be opaque to match stb's four-colour blocks.
    const std::vector<u8> bc3_image = RandomImage(width, height, depth, 3, false);
    std::vector<u8> bc1((width / 4) * (height / 4) * depth * 8);
    std::vector<u8> bc3((width / 4) * (height / 4) * depth * 16);
    CompressBC1(bc1_image, width, height, depth, bc1);
    CompressBC3(bc3_image, width, height, depth, bc3);
    for (u32 z = 0; z < depth; ++z) {
        const std::vector<u8> layer1(bc1_image.begin() + z * width * height * 4,
                                     bc1_image.begin() + (z + 1) * width * height * 4);
        const std::vector<u8> layer3(bc3_image.begin() + z * width * height * 4,
                                     bc3_image.begin() + (z + 1) * width * height * 4);
        for (u32 by = 0; by < height / 4; ++by) {
            for (u32 bx = 0; bx < width / 4; ++bx) {
                // Blocks run along x, then y, then the layers: z = 1, by = 2, bx = 3 is (4 + 2) *
                // 8 + 3 = 51. The layers are cut out above because Gather knows a single 2D image.
                const u32 block = (z * (height / 4) + by) * (width / 4) + bx;
                const auto expected1 = StbBc1(Gather(layer1, width, height, bx, by));
                EXPECT_TRUE(std::equal(expected1.begin(), expected1.end(), &bc1[8 * block])) << block;
                std::array<u8, 16> expected3{};
                const Texels texels3 = Gather(layer3, width, height, bx, by);
                stb_compress_dxt_block(expected3.data(), texels3.data(), 1, 0); // alpha kept as it is
                EXPECT_TRUE(std::equal(expected3.begin(), expected3.end(), &bc3[16 * block])) << block;
            }
        }
    }
}

TEST(BcnEncoder, Bc1AlphaThreshold) {
    // Alpha 127 is transparent (and sets the flag), 128 opaque.
    std::vector<u8> image = RandomImage(4, 4, 1, 4, true);
    image[4 * 5 + 3] = 127;
    std::array<u8, 8> block{};
    CompressBC1(image, 4, 4, 1, block);
    EXPECT_LE(Color(block.data(), 0), Color(block.data(), 1));
    for (u32 k = 0; k < 16; ++k) {
        // Compares two truth values, so it fails both when texel 5 lacks index 3 and when another
        // texel has it.
        EXPECT_EQ(Index(block.data(), k) == 3, k == 5) << k;
    }
    std::array<u8, 64> decoded{};
    bcn::DecodeBc1(block.data(), decoded.data(), 0, 0, 4, 4);
    EXPECT_EQ(decoded[4 * 5 + 3], 0);
    EXPECT_EQ(decoded[4 * 6 + 3], 255);

    // Now every alpha is 128, including that of texel 5. The result must equal stb's block for
    // alpha 255, so an alpha just at the threshold leaves no trace in the output.
    std::vector<u8> half = image;
    for (u32 k = 0; k < 16; ++k) {
        half[4 * k + 3] = 128;
    }
    CompressBC1(half, 4, 4, 1, block);
    std::vector<u8> opaque = half;
    for (u32 k = 0; k < 16; ++k) {
        opaque[4 * k + 3] = 255;
    }
    EXPECT_EQ(block, StbBc1(Gather(opaque, 4, 4, 0, 0)));
}

TEST(BcnEncoder, ThreeColorModeMarksExactlyTheTransparentTexels) {
    std::mt19937 random{5};
    for (int trial = 0; trial < 200; ++trial) {
        Texels texels{};
        std::array<bool, 16> transparent{};
        for (u32 k = 0; k < 16; ++k) {
            // A quarter of the texels are transparent on average. About one block in a hundred has
            // none (0.75^16), and it must still keep the endpoint order and avoid index 3.
            transparent[k] = (random() & 3) == 0;
            for (u32 c = 0; c < 4; ++c) {
                texels[4 * k + c] = transparent[k] ? 0 : static_cast<u8>(c == 3 ? 255 : random());
            }
        }
        std::array<u8, 8> block{};
        stb_compress_bc1_block(block.data(), texels.data(), 1, 0);
        EXPECT_LE(Color(block.data(), 0), Color(block.data(), 1));
        for (u32 k = 0; k < 16; ++k) {
            ASSERT_EQ(Index(block.data(), k) == 3, transparent[k]) << trial << " " << k;
        }
    }
    // Every texel transparent: every index 3.
    std::array<u8, 8> block{};
    const Texels clear{};
    stb_compress_bc1_block(block.data(), clear.data(), 1, 0);
    for (u32 k = 0; k < 16; ++k) {
        EXPECT_EQ(Index(block.data(), k), 3u);
    }
}

TEST(BcnEncoder, ShortSpansAreRefused) {
    const std::vector<u8> image = RandomImage(8, 4, 1, 6, true);
    std::vector<u8> exact(16, 0);
    // 8x4 texels are two blocks, so 16 bytes are just enough. This call shows that the image does
    // compress, without which the zeros after the refused calls would prove nothing.
    CompressBC1(image, 8, 4, 1, exact);
    EXPECT_NE(exact, std::vector<u8>(16, 0));
    std::vector<u8> short_output(15, 0);
    CompressBC1(image, 8, 4, 1, short_output);
    EXPECT_EQ(short_output, std::vector<u8>(15, 0));
    std::vector<u8> bc3(32, 0);
    // Here the input is short, 127 bytes of 128, while the output has its full 32. The encoder
    // must refuse the whole image and not write the first block, whose texels are all present.
    CompressBC3(std::span<const u8>(image).first(image.size() - 1), 8, 4, 1, bc3);
    EXPECT_EQ(bc3, std::vector<u8>(32, 0));
}

} // namespace
