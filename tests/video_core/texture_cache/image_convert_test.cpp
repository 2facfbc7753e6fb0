// Conversion of unswizzled guest data on the CPU: ASTC to RGBA8 or
// re-encoded BC1/BC3, BCn to plain formats, the copies rewritten to
// describe the result, and the GPU passes' swizzle parameter records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/settings.h"
#include "log_capture.h"
#include "video_core/bc_decoder/bc_decoder.h"
#include "video_core/texture_cache/accelerated_swizzle.h"
#include "video_core/texture_cache/decode_bc.h"
#include "video_core/texture_cache/image_convert.h"
#include "video_core/texture_cache/util.h"

namespace {

using namespace VideoCommon;
using ZirerOvod::Surface::PixelFormat;

// Sets only the fields given here; the rest keep the defaults of ImageInfo. Tests that need a
// block shape or layer stride set them afterwards.
ImageInfo Image(PixelFormat format, ImageType type, Extent3D size, s32 levels, s32 layers = 1) {
    ImageInfo info;
    info.format = format;
    info.type = type;
    info.size = size;
    info.resources = {.levels = levels, .layers = layers};
    return info;
}

// The copies UnswizzleImage gives: one per level, packed one after another.
std::vector<BufferImageCopy> LevelCopies(const ImageInfo& info) {
    const u32 tile_w = ZirerOvod::Surface::DefaultBlockWidth(info.format);
    const u32 tile_h = ZirerOvod::Surface::DefaultBlockHeight(info.format);
    const u32 block_bytes = ZirerOvod::Surface::BytesPerBlock(info.format);
    std::vector<BufferImageCopy> copies;
    u64 offset = 0;
    for (s32 level = 0; level < info.resources.levels; ++level) {
        const Extent3D mip = MipSize(info.size, static_cast<u32>(level));
        // Rounds up, since a partly covered block is still stored whole. A 100x60 level in 8x8
        // blocks takes 13 by 8 blocks, and its 50x30 successor 7 by 4.
        const u32 blocks_w = (mip.width + tile_w - 1) / tile_w;
        const u32 blocks_h = (mip.height + tile_h - 1) / tile_h;
        // The layers of a level lie together, so their number multiplies the size. Widening the
        // first factor makes the whole product 64 bits. For the 100x60 level with 16-byte blocks
        // this is 13 * 8 * 16 = 1664 bytes, which is also the offset of level 1.
        const u64 size = u64{blocks_w} * blocks_h * mip.depth * block_bytes * static_cast<u32>(info.resources.layers);
        // Row length and image height are in texels but rounded up to whole blocks (104 by 64 for
        // 100x60), while the extent keeps the true level size. The conversion tests check that the
        // rounding is gone from the rewritten copies.
        copies.push_back({.buffer_offset = offset,
                          .buffer_size = size,
                          .buffer_row_length = blocks_w * tile_w,
                          .buffer_image_height = blocks_h * tile_h,
                          .image_subresource = {.base_level = level, .base_layer = 0,
                                                .num_layers = info.resources.layers},
                          .image_offset = {},
                          .image_extent = mip});
        offset += size;
    }
    return copies;
}

// The copies are packed in order, so the end of the last one is the size of the whole input. There
// must be at least one copy.
u64 InputSize(const std::vector<BufferImageCopy>& copies) {
    return copies.back().buffer_offset + copies.back().buffer_size;
}

// A void-extent ASTC block of one colour (16-bit channels, high bytes
// R, G, B, A).
std::array<u8, 16> AstcSolid(u8 r, u8 g, u8 b, u8 a) {
    return {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, r, 0, g, 0, b, 0, a};
}

// Appends whole blocks until the total is reached, then cuts off any excess. The block must not be
// empty, or the loop would not end.
std::vector<u8> Repeat(std::span<const u8> block, u64 total) {
    std::vector<u8> out;
    while (out.size() < total) {
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(total);
    return out;
}

// A BC1 block of one RGB565 colour (all indices 0).
std::array<u8, 8> Bc1Solid(u16 color) {
    // Both endpoints hold the same colour, low byte first. Equal endpoints select BC1's
    // three-colour mode, where index 3 is transparent black, but index 0 gives the first endpoint
    // in either mode.
    return {static_cast<u8>(color), static_cast<u8>(color >> 8), static_cast<u8>(color), static_cast<u8>(color >> 8),
            0, 0, 0, 0};
}

class ImageConvert : public ::testing::Test {
protected:
    // The setting is global to the process, so a mode chosen by one test would otherwise carry
    // over into the next.
    void TearDown() override {
        Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Uncompressed);
    }
};

TEST_F(ImageConvert, AstcToRgba8PacksLevelsTightly) {
    Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Uncompressed);
    const ImageInfo info = Image(PixelFormat::ASTC_2D_8X8_UNORM, ImageType::e2D, {100, 60, 1}, 2);
    std::vector<BufferImageCopy> copies = LevelCopies(info);
    const auto block = AstcSolid(0x12, 0x34, 0x56, 0x78);
    const std::vector<u8> input = Repeat(block, InputSize(copies));
    std::vector<u8> output(CalculateConvertedSizeBytes(info), 0);
    ConvertImage(input, info, output, copies);
    EXPECT_EQ(copies[0].buffer_offset, 0u);
    EXPECT_EQ(copies[0].buffer_row_length, 100u);
    EXPECT_EQ(copies[0].buffer_image_height, 60u);
    // Level 0 takes 100 * 60 * 4 = 24000 bytes as RGBA8, without the padding to 104 texels that
    // the ASTC input has. Level 1 starts right there.
    EXPECT_EQ(copies[1].buffer_offset, 24000u);
    EXPECT_EQ(copies[1].buffer_row_length, 50u);
    EXPECT_EQ(copies[1].buffer_image_height, 30u);
    EXPECT_EQ(output.size(), 24000u + 50 * 30 * 4);
    // Covers both levels in one pass, as nothing lies between them; a gap would show up as the
    // zeros the output was filled with.
    for (size_t i = 0; i < output.size(); i += 4) {
        ASSERT_EQ(output[i], 0x12);
        ASSERT_EQ(output[i + 3], 0x78);
    }
}

TEST_F(ImageConvert, AstcRecompressedToBc1AndBc3) {
    struct Case {
        Settings::AstcDecompression mode;
        Extent3D size;
        u64 buffer_size;
    };
    // Sizes count 4x4 blocks, rounded up: 100x60 is 25 * 15 = 375 blocks, at 8 bytes for BC1 and
    // 16 for BC3. The 10x10 image needs 3 * 3 = 9 BC3 blocks, 144 bytes, and so covers edge blocks
    // that are only partly filled.
    const Case cases[] = {
        {Settings::AstcDecompression::Bc1, {100, 60, 1}, 3000},
        {Settings::AstcDecompression::Bc3, {100, 60, 1}, 6000},
        {Settings::AstcDecompression::Bc3, {10, 10, 1}, 144},
    };
    for (const Case& c : cases) {
        Settings::values.astc_decompression.SetValue(c.mode);
        const ImageInfo info = Image(PixelFormat::ASTC_2D_8X8_UNORM, ImageType::e2D, c.size, 1);
        std::vector<BufferImageCopy> copies = LevelCopies(info);
        const std::vector<u8> input = Repeat(AstcSolid(0xFF, 0, 0, 0xFF), InputSize(copies));
        std::vector<u8> output(CalculateConvertedSizeBytes(info), 0);
        ASSERT_EQ(output.size(), c.buffer_size);
        ConvertImage(input, info, output, copies);
        EXPECT_EQ(copies[0].buffer_size, c.buffer_size);
        // The row length is the true width, 10 in the last case, and not the 12 texels its blocks
        // span.
        EXPECT_EQ(copies[0].buffer_row_length, c.size.width);
        // The last block decodes to the solid red.
        std::array<u8, 64> texels{};
        // Steps back by one block from the end, 8 bytes for BC1 or 16 for BC3. Reading the last
        // block also shows that the encoder filled the output to its end.
        if (c.mode == Settings::AstcDecompression::Bc1) {
            bcn::DecodeBc1(&output[output.size() - 8], texels.data(), 0, 0, 4, 4);
        } else {
            bcn::DecodeBc3(&output[output.size() - 16], texels.data(), 0, 0, 4, 4);
        }
        EXPECT_EQ(texels[0], 0xFF);
        EXPECT_EQ(texels[1], 0);
        EXPECT_EQ(texels[3], 0xFF);
    }
}

TEST_F(ImageConvert, Bc4LayersStackBelowEachOther) {
    const ImageInfo info = Image(PixelFormat::BC4_UNORM, ImageType::e2D, {8, 8, 1}, 1, 2);
    std::vector<BufferImageCopy> copies = LevelCopies(info);
    std::vector<u8> input;
    for (u8 value : {u8{10}, u8{200}}) {
        // Equal endpoints and zero indices make every texel the given value. A layer of 8x8 texels
        // is four such blocks, so the first 32 bytes are layer 0 and the next 32 layer 1.
        const std::array<u8, 8> block{value, value, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            input.insert(input.end(), block.begin(), block.end());
        }
    }
    std::vector<u8> output(CalculateConvertedSizeBytes(info), 0);
    // BC4 decodes to one byte a texel, so two 8x8 layers form 16 rows of 8 bytes: rows 0 to 7 hold
    // 10 and rows 8 to 15 hold 200.
    ASSERT_EQ(output.size(), 16u * 8);
    ConvertImage(input, info, output, copies);
    for (u32 row = 0; row < 16; ++row) {
        for (u32 x = 0; x < 8; ++x) {
            ASSERT_EQ(output[row * 8 + x], row < 8 ? 10 : 200) << row << " " << x;
        }
    }
}

TEST_F(ImageConvert, NarrowBc1LevelReadsWholeBlockRows) {
    // 2x8 texels: one block per block row, the second block row 8 bytes on.
    const ImageInfo info = Image(PixelFormat::BC1_RGBA_UNORM, ImageType::e2D, {2, 8, 1}, 1);
    std::vector<BufferImageCopy> copies = LevelCopies(info);
    // The width of 2 is rounded up to one block. Dividing the bare width by 4 would give no blocks
    // in a row, and the second block row would then read the first block again.
    ASSERT_EQ(copies[0].buffer_row_length, 4u);
    std::vector<u8> input;
    for (u16 color : {u16{0xF800}, u16{0x001F}}) {
        const auto block = Bc1Solid(color);
        input.insert(input.end(), block.begin(), block.end());
    }
    std::vector<u8> output(2 * 8 * 4, 0);
    ConvertImage(input, info, output, copies);
    EXPECT_EQ(copies[0].buffer_row_length, 2u);
    // Output rows are 2 texels wide. Row 3, column 1 is texel 7, the last of the red block; row 4,
    // column 0 is texel 8, the first of the blue one.
    EXPECT_EQ(output[4 * (3 * 2 + 1) + 0], 255); // row 3: red
    EXPECT_EQ(output[4 * (4 * 2 + 0) + 2], 255); // row 4: blue
    EXPECT_EQ(output[4 * (4 * 2 + 0) + 0], 0);
}

TEST_F(ImageConvert, Bc6hSignedKeepsTheSignedFlag) {
    // Mode 0b00011 with endpoint w red all ones: -1 signed, the maximum
    // unsigned.
    std::array<u8, 16> block{};
    // The low five bits are the mode. The ten bits of the red endpoint follow from bit 5: three in
    // this byte and seven in the next. All indices stay 0, so each texel takes this endpoint.
    block[0] = 0x03 | 0xE0;
    block[1] = 0x7F;
    const ImageInfo info = Image(PixelFormat::BC6H_SFLOAT, ImageType::e2D, {4, 4, 1}, 1);
    std::vector<BufferImageCopy> copies = LevelCopies(info);
    std::vector<u8> output(CalculateConvertedSizeBytes(info), 0);
    ASSERT_EQ(output.size(), 4u * 4 * 8);
    ConvertImage(block, info, output, copies);
    std::array<u8, 128> signed_texels{};
    std::array<u8, 128> unsigned_texels{};
    bcn::DecodeBc6(block.data(), signed_texels.data(), 0, 0, 4, 4, true);
    bcn::DecodeBc6(block.data(), unsigned_texels.data(), 0, 0, 4, 4, false);
    EXPECT_TRUE(std::equal(output.begin(), output.end(), signed_texels.begin()));
    // Makes sure the block tells the two modes apart; if both decoded alike, the comparison above
    // would not show which flag was used.
    EXPECT_NE(signed_texels, unsigned_texels);
    // The half float is read low byte first. 96 * 31 >> 5 is 93, or 0x5D, and the sign bit adds
    // 0x8000.
    EXPECT_EQ(output[0] | (output[1] << 8), 0x805D); // -96 scaled: -(96 * 31 >> 5)
}

TEST_F(ImageConvert, Bc7ThreeDimensionalLevelsFollowEachOther) {
    // 8x8x2 with 2 levels; level 0's slices are red and green, level 1 blue.
    const ImageInfo info = Image(PixelFormat::BC7_UNORM, ImageType::e3D, {8, 8, 2}, 2);
    std::vector<BufferImageCopy> copies = LevelCopies(info);
    auto solid = [](u8 r, u8 g, u8 b) {
        // Mode 6: endpoints 7 bits + p-bit, all indices 0 (endpoint 0).
        std::array<u8, 16> block{};
        // Bit 6 alone among the low seven marks mode 6.
        u64 low = 0x40;
        // Masks the value to its field and widens it before the shift, as the fields reach up to
        // bit 63.
        auto put = [&](u32 bit, u32 value, u32 count) { low |= u64{value & ((1u << count) - 1)} << bit; };
        // Colour is set for endpoint 0 only, since no index refers to endpoint 1. The fields at
        // 14, 28 and 42, which belong to endpoint 1, stay 0.
        put(7, r >> 1, 7);
        put(21, g >> 1, 7);
        put(35, b >> 1, 7);
        put(49, 0x7F, 7);
        put(56, 0x7F, 7);
        // The p-bit becomes the lowest bit of every channel of endpoint 0. So 254 is stored as 127
        // and decodes to 127 * 2 + 1 = 255, while a channel given as 0 decodes to 1.
        put(63, 1, 1);
        // Writes the low half, lowest byte first. The upper eight bytes stay zero and hold the
        // other p-bit and the indices.
        for (int i = 0; i < 8; ++i) {
            block[i] = static_cast<u8>(low >> (8 * i));
        }
        return block;
    };
    std::vector<u8> input;
    for (int i = 0; i < 4; ++i) {
        const auto b = solid(254, 0, 0);
        input.insert(input.end(), b.begin(), b.end());
    }
    for (int i = 0; i < 4; ++i) {
        const auto b = solid(0, 254, 0);
        input.insert(input.end(), b.begin(), b.end());
    }
    const auto blue = solid(0, 0, 254);
    input.insert(input.end(), blue.begin(), blue.end());
    // Level 0 has four blocks in each of two slices and level 1, 4x4x1, has one: 9 * 16 = 144
    // bytes.
    ASSERT_EQ(input.size(), InputSize(copies));
    std::vector<u8> output(CalculateConvertedSizeBytes(info), 0);
    ConvertImage(input, info, output, copies);
    EXPECT_EQ(copies[1].buffer_offset, 8u * 8 * 2 * 4);
    EXPECT_EQ(output[0], 255);                // level 0, slice 0: red
    EXPECT_EQ(output[8 * 8 * 4 + 1], 255);    // level 0, slice 1: green
    EXPECT_EQ(output[8 * 8 * 2 * 4 + 2], 255); // level 1: blue
}

TEST_F(ImageConvert, UnsupportedFormatLogsAndLeavesItsOutput) {
    LogCapture::Take();
    BufferImageCopy copy;
    copy.buffer_row_length = 4;
    copy.buffer_image_height = 4;
    copy.image_extent = {4, 4, 1};
    // The fill value differs from the input's bytes, so a write to the output would be noticed.
    std::vector<u8> output(64, 0x5A);
    const std::vector<u8> input(64, 1);
    DecompressBCn(input, output, copy, PixelFormat::R8_UNORM);
    EXPECT_EQ(output, std::vector<u8>(64, 0x5A));
    const std::vector<std::string> lines = LogCapture::Take();
    // Searches within each line, so a log prefix or further lines do not matter.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Unimplemented BCn decompression R8_UNORM") != std::string::npos;
    }));
}

TEST_F(ImageConvert, CubeLayersOfAShortLevelDecodeAlone) {
    // A 4x2 level of a cube: six layers of one block row each. Each layer
    // decodes from its own block, as if it were alone.
    const ImageInfo info = Image(PixelFormat::BC1_RGBA_UNORM, ImageType::e2D, {4, 2, 1}, 1, 6);
    std::vector<BufferImageCopy> copies = LevelCopies(info);
    const u16 colors[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
    std::vector<u8> input;
    for (u16 color : colors) {
        const auto block = Bc1Solid(color);
        input.insert(input.end(), block.begin(), block.end());
    }
    std::vector<u8> output(CalculateConvertedSizeBytes(info), 0);
    // Each layer keeps only 2 of the 4 rows its block holds. Decoded as one 4x12 image, the input
    // would be read as three block rows, and layer 1 would show the lower half of layer 0's block.
    ASSERT_EQ(output.size(), 6u * 4 * 2 * 4);
    ConvertImage(input, info, output, copies);
    for (u32 layer = 0; layer < 6; ++layer) {
        std::array<u8, 64> expected{};
        const auto block = Bc1Solid(colors[layer]);
        bcn::DecodeBc1(block.data(), expected.data(), 0, 0, 4, 4);
        // A layer is 4 * 2 = 8 texels, so texel 0 of layer 1 is at byte 32. Comparing each with
        // the first expected texel is enough because the block has one colour.
        for (u32 texel = 0; texel < 8; ++texel) {
            ASSERT_TRUE(std::equal(&expected[0], &expected[4], &output[4 * (layer * 8 + texel)]))
                << "layer " << layer << " texel " << texel;
        }
    }
}

TEST_F(ImageConvert, ShortInputIsRefused) {
    // White blocks (color0 0xFFFF, every index 0); BC1 blocks are 8 bytes.
    std::vector<u8> white;
    for (int block = 0; block < 4; ++block) {
        // With color0 above color1 the block is in the opaque four-colour mode, so all four
        // channels decode to 0xFF and the whole output can be compared with one byte value.
        white.insert(white.end(), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    }
    struct Case {
        const char* what;
        u32 row_length, width, height;
        size_t input, output;
        bool decoded;
    };
    // The exact case needs two blocks of 8 bytes and 8 * 4 texels of 4 bytes. A width of 5 also
    // needs two blocks, so a row length of 8 fits it, and the output still packs 5 texels a row.
    const Case cases[] = {
        {"exact", 8, 8, 4, 16, 8 * 4 * 4, true},
        {"input a byte short", 8, 8, 4, 15, 8 * 4 * 4, false},
        {"output a byte short", 8, 8, 4, 16, 8 * 4 * 4 - 1, false},
        {"rows longer than the width", 8, 5, 4, 16, 5 * 4 * 4, true},
        // Two block rows of one block each hold the input's 16 bytes, but a
        // row of the image is two blocks.
        {"rows shorter than the width", 4, 8, 8, 16, 8 * 8 * 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BufferImageCopy copy;
        copy.buffer_row_length = c.row_length;
        copy.buffer_image_height = c.height;
        copy.image_extent = {c.width, c.height, 1};
        // Sized exactly: a read past the input is a fault.
        const std::vector<u8> input(white.begin(), white.begin() + static_cast<long>(c.input));
        std::vector<u8> output(c.output, 0x5A);
        DecompressBCn(input, output, copy, PixelFormat::BC1_RGBA_UNORM);
        if (c.decoded) {
            EXPECT_EQ(output, std::vector<u8>(c.output, 0xFF));
        } else {
            // A refusal must leave the whole output as it was; a partial decode would replace some
            // of the fill.
            EXPECT_EQ(output, std::vector<u8>(c.output, 0x5A));
        }
    }
}

TEST(AcceleratedSwizzle, ParameterRecords) {
    using namespace VideoCommon::Accelerated;
    ImageInfo info = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {100, 60, 1}, 1);
    info.block = {0, 4, 0};
    info.layer_stride = 0x10000;
    // The shift of 13 expected below is 9 for a GOB of 512 bytes plus 4 for a block 16 GOBs high.
    // The mask is 16 - 1.
    const SwizzleParameters swizzle{.num_tiles = {100, 60, 1}, .block = {0, 4, 0}, .buffer_offset = 0, .level = 0};
    const BlockLinearSwizzle2DParams params = MakeBlockLinearSwizzle2DParams(swizzle, info);
    EXPECT_EQ(params.bytes_per_block_log2, 2u);
    EXPECT_EQ(params.layer_stride, 0x10000u);
    EXPECT_EQ(params.x_shift, 13u);
    EXPECT_EQ(params.block_size, 7u << 13); // ceil(400 / 64) GOBs wide
    EXPECT_EQ(params.block_height, 4u);
    EXPECT_EQ(params.block_height_mask, 15u);

    ImageInfo volume = Image(PixelFormat::R32G32B32A32_FLOAT, ImageType::e3D, {16, 300, 8}, 1);
    volume.block = {0, 1, 2};
    // Here the shift is 9 + 1 + 2 = 12, since block depth counts too. A row is 16 * 16 = 256
    // bytes, or 4 GOBs of 64, and a block is 2 GOBs of 8 rows high, so 300 rows need 19 block
    // rows.
    const SwizzleParameters swizzle3d{.num_tiles = {16, 300, 8}, .block = {0, 1, 2}, .buffer_offset = 0, .level = 0};
    const BlockLinearSwizzle3DParams params3d = MakeBlockLinearSwizzle3DParams(swizzle3d, volume);
    EXPECT_EQ(params3d.bytes_per_block_log2, 4u);
    EXPECT_EQ(params3d.x_shift, 12u);
    EXPECT_EQ(params3d.block_size, 4u << 12);
    EXPECT_EQ(params3d.slice_size, (4u << 12) * 19); // ceil(300 / 16) block rows
    EXPECT_EQ(params3d.block_depth, 2u);
    EXPECT_EQ(params3d.block_depth_mask, 3u);

    // A texel of this format has 12 bytes, which is no power of two; the record is expected to
    // give 2, the log2 of one 4-byte component.
    const ImageInfo rgb32 = Image(PixelFormat::R32G32B32_FLOAT, ImageType::e2D, {16, 16, 1}, 1);
    EXPECT_EQ(MakeBlockLinearSwizzle2DParams(SwizzleParameters{.num_tiles = {16, 16, 1}, .block = {}, .buffer_offset = 0, .level = 0}, rgb32).bytes_per_block_log2, 2u);
}

} // namespace
