// The block-linear layout: offsets of known bytes, sizes, and rectangles and
// whole images moved in and out of the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "video_core/textures/decoders.h"

namespace {

using namespace Tegra::Texture;

// These expected offsets are fixed by hand because the rectangle and whole-image tests below take
// BlockLinearOffset as their reference. An error in it would otherwise go into both the expected
// and the checked side.
TEST(BlockLinear, OffsetsOfKnownBytes) {
    struct Case {
        // x and stride count bytes while y and height count rows; block_height and block_depth are
        // exponents, so 4 means 16 GOBs.
        u32 x, y, z, stride, height, block_height, block_depth, offset;
    };
    // A GOB holds 64 bytes by 8 rows, 512 bytes. With 16 GOBs to a block, a block is 8192 bytes
    // and 128 rows, so a 256-byte stride is 4 blocks wide and row 128 starts at 4 * 8192 = 32768.
    // Two GOBs deep, a block is 16384 bytes and slice 2 starts after 4 * 2 blocks, at 131072.
    const Case cases[] = {
        // Inside one GOB (block height and depth 0).
        {15, 0, 0, 64, 8, 0, 0, 15},
        {16, 0, 0, 64, 8, 0, 0, 32},
        {0, 1, 0, 64, 8, 0, 0, 16},
        {16, 1, 0, 64, 8, 0, 0, 48},
        {32, 0, 0, 64, 8, 0, 0, 256},
        {63, 7, 0, 64, 8, 0, 0, 511},
        {64, 0, 0, 128, 8, 0, 0, 512},
        // Blocks of 16 GOBs across a 256-byte stride.
        {0, 8, 0, 256, 256, 4, 0, 512},
        {64, 0, 0, 256, 256, 4, 0, 8192},
        {0, 128, 0, 256, 256, 4, 0, 32768},
        // Two GOBs deep.
        {0, 0, 1, 256, 256, 4, 1, 8192},
        {0, 0, 2, 256, 256, 4, 1, 131072},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlockLinearOffset(c.x, c.y, c.z, c.stride, c.height, c.block_height, c.block_depth), c.offset)
            << "x " << c.x << " y " << c.y << " z " << c.z;
    }
}

TEST(BlockLinear, Sizes) {
    // 400 bytes round up to 7 GOBs (448 bytes) and 30 rows to one block of 128, giving 448 * 128.
    EXPECT_EQ(CalculateSize(true, 4, 100, 30, 1, 4, 0), 57344u);
    EXPECT_EQ(CalculateSize(false, 4, 100, 30, 1, 4, 0), 12000u);
    // Depth rounds up as well: 3 slices take two blocks of two GOBs, 4 * 512 bytes.
    EXPECT_EQ(CalculateSize(true, 1, 1, 1, 3, 0, 1), 2048u);
    // The overlay's surface and a 1280 x 720 frame.
    EXPECT_EQ(CalculateSize(true, 4, 1280, 720, 1, 4, 0), 3932160u);
    // 100 elements of 4 bytes span 7 GOBs, and a block of two GOBs is 1024 bytes. Row 20 lies in
    // the second row of blocks (7 * 1024) and element 16 in the second GOB column (+ 1024).
    EXPECT_EQ(GetGOBOffset(100, 0, 16, 20, 1, 4), 8192u);
}

// The same size and seed give the same bytes, so a failure can be repeated.
std::vector<u8> Pattern(size_t size, u32 seed) {
    std::vector<u8> bytes(size);
    std::mt19937 random(seed);
    for (u8& b : bytes) {
        b = static_cast<u8>(random());
    }
    return bytes;
}

// Every element of a rectangle lands, as one run of its bytes, at the
// block-linear offset of its first byte, in line order, and nothing else of
// the surface changes (the expected surface is built element by element
// from the offset definition). For element sizes that divide a 16-byte run
// unswizzling the rectangle gives it back.
TEST(BlockLinear, SubrectPlacesElementsAtTheirOffsets) {
    // The fixed seed makes all cases repeatable, but an added or reordered draw changes every case
    // after it.
    std::mt19937 random(7);
    for (u32 bpp : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
        for (int round = 0; round < 4; ++round) {
            const u32 width = 1 + random() % 90;
            const u32 height = 1 + random() % 70;
            const u32 block_height = random() % 5;
            const u32 origin_x = random() % width;
            const u32 origin_y = random() % height;
            // origin_x is below width, so the modulus is at least 1 and the rectangle stays inside
            // the image.
            const u32 extent = 1 + random() % (width - origin_x);
            const u32 lines = 1 + random() % (height - origin_y);
            // Up to 7 spare bytes per line show that the pitch is honoured rather than assumed
            // tight.
            const u32 pitch = extent * bpp + random() % 8;
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " " << width << "x" << height << " bh " << block_height
                                            << " at " << origin_x << "," << origin_y << " extent " << extent << "x"
                                            << lines);
            std::vector<u8> surface(CalculateSize(true, bpp, width, height, 1, block_height, 0), 0xEE);
            std::vector<u8> expected = surface;
            const std::vector<u8> rect = Pattern(size_t{pitch} * lines, round);
            SwizzleSubrect(surface, rect, bpp, width, height, 1, origin_x, origin_y, extent, lines, block_height, 0,
                           pitch);
            const u32 stride = width * bpp;
            for (u32 line = 0; line < lines; ++line) {
                for (u32 column = 0; column < extent; ++column) {
                    // Only the first byte of an element is looked up. With 3-byte elements, the
                    // one at x 15 of row 0 fills offsets 15 to 17, though offset 16 is also where
                    // row 1 begins. A later line therefore overwrites part of an earlier one, and
                    // this loop must keep line order.
                    const u32 at = BlockLinearOffset((origin_x + column) * bpp, origin_y + line, 0, stride, height,
                                                     block_height, 0);
                    if (at + bpp <= expected.size()) {
                        std::memcpy(&expected[at], &rect[line * pitch + column * bpp], bpp);
                    }
                }
            }
            ASSERT_TRUE(surface == expected);
            // Elements of 3, 6 or 12 bytes can overlap as above, so their original bytes can't all
            // be read back.
            if (16 % bpp != 0) {
                continue;
            }
            std::vector<u8> back(rect.size(), 0);
            UnswizzleSubrect(back, surface, bpp, width, height, 1, origin_x, origin_y, extent, lines, block_height, 0,
                             pitch);
            for (u32 line = 0; line < lines; ++line) {
                // Only the element bytes are compared, since the padding in rect holds random
                // values that are never moved.
                ASSERT_EQ(0, std::memcmp(&back[line * pitch], &rect[line * pitch], size_t{extent} * bpp));
            }
        }
    }
}

TEST(BlockLinear, SubrectContinuesInTheNextSlice) {
    // Height 8, origin row 6, 4 lines, depth 2: rows 6-7 of slice 0, then
    // rows 6-7 of slice 1, the latter at 8 and 9 pitches of the linear side.
    const u32 pitch = 64;
    const std::vector<u8> surface = Pattern(CalculateSize(true, 1, 64, 8, 2, 0, 0), 3);
    std::vector<u8> linear(pitch * 16, 0);
    // Origin row 6 applies to the block-linear side only; the linear side starts at its row 0.
    UnswizzleSubrect(linear, surface, 1, 64, 8, 2, 0, 6, 64, 4, 0, 0, pitch);
    for (u32 x = 0; x < 64; ++x) {
        EXPECT_EQ(linear[0 * pitch + x], surface[BlockLinearOffset(x, 6, 0, 64, 8, 0, 0)]);
        EXPECT_EQ(linear[1 * pitch + x], surface[BlockLinearOffset(x, 7, 0, 64, 8, 0, 0)]);
        EXPECT_EQ(linear[8 * pitch + x], surface[BlockLinearOffset(x, 6, 1, 64, 8, 0, 0)]);
        EXPECT_EQ(linear[9 * pitch + x], surface[BlockLinearOffset(x, 7, 1, 64, 8, 0, 0)]);
    }
    // Rows 2 to 7 of the linear side are the gap before the second slice and must stay untouched.
    EXPECT_TRUE(std::all_of(linear.begin() + 2 * pitch, linear.begin() + 8 * pitch, [](u8 b) { return b == 0; }));
}

TEST(BlockLinear, UnsupportedElementSizeMovesNothing) {
    std::vector<u8> surface(CalculateSize(true, 5, 16, 8, 1, 0, 0), 0x11);
    const std::vector<u8> rect(5 * 16 * 8, 0x22);
    SwizzleSubrect(surface, rect, 5, 16, 8, 1, 0, 0, 16, 8, 0, 0, 5 * 16);
    EXPECT_TRUE(std::all_of(surface.begin(), surface.end(), [](u8 b) { return b == 0x11; }));
}

// The whole-image functions agree with the byte-by-byte definition for
// element sizes whose rows move in 1- to 16-byte units.
TEST(BlockLinear, WholeImageMatchesByteDefinition) {
    struct Case {
        u32 bpp, width, height, depth, block_height, block_depth, stride_alignment;
    };
    for (const Case& c : {Case{3, 5, 9, 1, 1, 0, 0}, Case{3, 16, 20, 1, 2, 0, 0}, Case{4, 33, 17, 2, 1, 1, 1},
                          Case{2, 100, 40, 1, 3, 0, 4}, Case{1, 7, 3, 3, 0, 1, 0}}) {
        const u32 pitch = c.bpp * c.width;
        // The alignment is an exponent in elements: width 100 with 4 rounds up to 112, or 224
        // bytes at 2 bytes each. The linear pitch stays at 200.
        const u32 stride = (c.width + (1u << c.stride_alignment) - 1) / (1u << c.stride_alignment) *
                           (1u << c.stride_alignment) * c.bpp;
        // The stride is already in bytes, so it's passed as the width with an element size of 1.
        const u32 size = CalculateSize(true, 1, stride, c.height, c.depth, c.block_height, c.block_depth);
        const std::vector<u8> tiled = Pattern(size, c.width);
        std::vector<u8> linear(size_t{pitch} * c.height * c.depth);
        UnswizzleTexture(linear, tiled, c.bpp, c.width, c.height, c.depth, c.block_height, c.block_depth,
                         c.stride_alignment);
        for (u32 z = 0; z < c.depth; ++z) {
            for (u32 y = 0; y < c.height; ++y) {
                for (u32 x = 0; x < pitch; ++x) {
                    ASSERT_EQ(linear[(z * c.height + y) * pitch + x],
                              tiled[BlockLinearOffset(x, y, z, stride, c.height, c.block_height, c.block_depth)])
                        << "bpp " << c.bpp << " width " << c.width << " at " << x << "," << y << "," << z;
                }
            }
        }
        std::vector<u8> again(size, 0);
        SwizzleTexture(again, linear, c.bpp, c.width, c.height, c.depth, c.block_height, c.block_depth,
                       c.stride_alignment);
        // Comparing again with tiled would fail, because the random padding in tiled never reaches
        // linear. A second unswizzle compares just the image bytes.
        std::vector<u8> relinear(linear.size());
        UnswizzleTexture(relinear, again, c.bpp, c.width, c.height, c.depth, c.block_height, c.block_depth,
                         c.stride_alignment);
        EXPECT_EQ(relinear, linear);
    }
}

} // namespace
