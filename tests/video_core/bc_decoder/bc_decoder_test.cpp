// The block decoders' worked values: palettes, rounding, clipping at the
// image edge and the blocks that name no valid mode.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "video_core/bc_decoder/bc_decoder.h"

namespace {

using Block8 = std::array<std::uint8_t, 8>;
using Block16 = std::array<std::uint8_t, 16>;
using Rgba = std::array<std::uint8_t, 4>;

// A BC1 colour block whose texels use the indices given (row-major).
Block8 ColorBlock(std::uint16_t color0, std::uint16_t color1, const std::array<unsigned, 16>& indices) {
    std::uint32_t bits = 0;
    for (unsigned k = 0; k < 16; ++k) {
        bits |= indices[k] << (2 * k);
    }
    return {static_cast<std::uint8_t>(color0), static_cast<std::uint8_t>(color0 >> 8),
            static_cast<std::uint8_t>(color1), static_cast<std::uint8_t>(color1 >> 8),
            static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

std::vector<Rgba> DecodeBc1Block(const Block8& block) {
    std::vector<Rgba> texels(16);
    bcn::DecodeBc1(block.data(), texels[0].data(), 0, 0, 4, 4);
    return texels;
}

// An alpha (or BC4) block with texel k using index k % 8.
Block8 ChannelBlock(std::uint8_t e0, std::uint8_t e1) {
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < 16; ++k) {
        bits |= std::uint64_t{k % 8} << (3 * k);
    }
    Block8 block{e0, e1};
    for (unsigned i = 0; i < 6; ++i) {
        block[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return block;
}

TEST(BcDecoder, Bc1FourColorPaletteTruncates) {
    const auto texels = DecodeBc1Block(ColorBlock(0xF800, 0x001F, {0, 1, 2, 3}));
    EXPECT_EQ(texels[0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(texels[1], (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(texels[2], (Rgba{170, 0, 85, 255}));
    EXPECT_EQ(texels[3], (Rgba{85, 0, 170, 255}));
}

TEST(BcDecoder, Bc1EqualEndpointsUseThreeColorsAndTransparentBlack) {
    const auto texels = DecodeBc1Block(ColorBlock(0x07E0, 0x07E0, {0, 1, 2, 3}));
    EXPECT_EQ(texels[2], (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(texels[3], (Rgba{0, 0, 0, 0}));
    // BC2 and BC3 always use four colours.
    Block16 bc3{};
    const Block8 color = ColorBlock(0x07E0, 0x07E0, {0, 1, 2, 3});
    std::copy(color.begin(), color.end(), bc3.begin() + 8);
    std::array<Rgba, 16> out{};
    bcn::DecodeBc3(bc3.data(), out[0].data(), 0, 0, 4, 4);
    EXPECT_EQ(out[3][1], 255);
}

TEST(BcDecoder, Bc3AlphaPalettes) {
    struct Case {
        std::uint8_t e0, e1;
        std::array<std::uint8_t, 8> values;
    };
    for (const Case& c : {Case{255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
                          Case{0, 255, {0, 255, 51, 102, 153, 204, 0, 255}}}) {
        Block16 block{};
        const Block8 alpha = ChannelBlock(c.e0, c.e1);
        std::copy(alpha.begin(), alpha.end(), block.begin());
        std::array<Rgba, 16> out{};
        bcn::DecodeBc3(block.data(), out[0].data(), 0, 0, 4, 4);
        for (unsigned k = 0; k < 8; ++k) {
            EXPECT_EQ(out[k][3], c.values[k]) << int{c.e0} << " " << k;
        }
    }
}

TEST(BcDecoder, Bc4SignedSixValueModeEndsWithExtremes) {
    const Block8 block = ChannelBlock(0x80, 0x7F); // -128, 127
    std::array<std::uint8_t, 16> out{};
    bcn::DecodeBc4(block.data(), out.data(), 0, 0, 4, 4, true);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 0x7F);
    EXPECT_EQ(out[6], 0x80);
    EXPECT_EQ(out[7], 0x7F);
    // (4 * -128 + 127) / 5 truncates toward zero: -77.
    EXPECT_EQ(static_cast<std::int8_t>(out[2]), -77);
}

TEST(BcDecoder, Bc5WritesBothChannelsInterleaved) {
    Block16 block{};
    const Block8 red = ChannelBlock(10, 10);
    const Block8 green = ChannelBlock(200, 200);
    std::copy(red.begin(), red.end(), block.begin());
    std::copy(green.begin(), green.end(), block.begin() + 8);
    std::array<std::uint8_t, 32> out{};
    bcn::DecodeBc5(block.data(), out.data(), 0, 0, 4, 4, false);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 200);
}

TEST(BcDecoder, InvalidModesFillTheBlock) {
    Block16 bc6{};
    bc6[0] = 0x13; // reserved mode 0b10011
    std::array<std::uint16_t, 64> half{};
    half.fill(0x1234);
    bcn::DecodeBc6(bc6.data(), reinterpret_cast<std::uint8_t*>(half.data()), 0, 0, 4, 4, false);
    for (unsigned k = 0; k < 16; ++k) {
        EXPECT_EQ(half[4 * k + 0], 0);
        EXPECT_EQ(half[4 * k + 2], 0);
        EXPECT_EQ(half[4 * k + 3], 0x3C00);
    }
    Block16 bc7{};
    bc7.fill(0xFF);
    bc7[0] = 0;
    std::array<std::uint8_t, 64> out{};
    out.fill(0xAB);
    bcn::DecodeBc7(bc7.data(), out.data(), 0, 0, 4, 4);
    for (std::uint8_t value : out) {
        EXPECT_EQ(value, 0);
    }
}

TEST(BcDecoder, Bc7Mode6SolidBlock) {
    // Mode 6 (lowest set bit 6): endpoints and p-bits all ones give 255 in
    // every channel whatever the index; with the first endpoint bit clear
    // (first byte 0x40) red of endpoint 0 is 0b11111101 = 253.
    Block16 block{};
    block.fill(0xFF);
    block[0] = 0xC0;
    std::array<std::uint8_t, 64> out{};
    bcn::DecodeBc7(block.data(), out.data(), 0, 0, 4, 4);
    for (std::uint8_t value : out) {
        EXPECT_EQ(value, 255);
    }
    // Weights of index 15 (64) take endpoint 1 only; index 0 takes endpoint 0.
    block[0] = 0x40;
    // Byte 8: the second p-bit (bit 64), texel 0's 3-bit index (bits 65-67)
    // cleared, texel 1's index (bits 68-71) left at 15.
    block[8] = 0xF1;
    bcn::DecodeBc7(block.data(), out.data(), 0, 0, 4, 4);
    EXPECT_EQ(out[0], 253);
    EXPECT_EQ(out[4], 255);
}

TEST(BcDecoder, EdgeBlocksWriteOnlyInsideTheImage) {
    const Block8 white = ColorBlock(0xFFFF, 0xFFFF, {});
    // x = 8 of a 10-texel-wide, 4-row image: columns 8 and 9 only.
    std::vector<Rgba> image(10 * 4, Rgba{1, 2, 3, 4});
    bcn::DecodeBc1(white.data(), image[8].data(), 8, 0, 10, 4);
    for (unsigned row = 0; row < 4; ++row) {
        EXPECT_EQ(image[row * 10 + 7], (Rgba{1, 2, 3, 4}));
        EXPECT_EQ(image[row * 10 + 8], (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(image[row * 10 + 9], (Rgba{255, 255, 255, 255}));
    }
    // y = 8 of a 9-row image, one texel past the last row guarded.
    std::vector<Rgba> tall(4 * 9 + 1, Rgba{1, 2, 3, 4});
    bcn::DecodeBc1(white.data(), tall[4 * 8].data(), 0, 8, 4, 9);
    EXPECT_EQ(tall[4 * 7 + 3], (Rgba{1, 2, 3, 4}));
    EXPECT_EQ(tall[4 * 8 + 3], (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(tall[4 * 9], (Rgba{1, 2, 3, 4}));
    // A block wholly outside writes nothing.
    std::vector<Rgba> none(4, Rgba{1, 2, 3, 4});
    bcn::DecodeBc1(white.data(), none[0].data(), 4, 0, 4, 1);
    EXPECT_EQ(none[0], (Rgba{1, 2, 3, 4}));
}

} // namespace
