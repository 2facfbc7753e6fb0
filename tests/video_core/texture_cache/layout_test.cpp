// Layout arithmetic of guest images: the design's worked numbers, the
// 64-bit sizes of images past 4 GiB, and two checks against the
// block-linear swizzle: single-level sizes equal its CalculateSize, and
// swizzling every level and layer at the computed offsets stays inside the
// computed guest size.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "common/settings.h"
#include "log_capture.h"
#include "video_core/texture_cache/util.h"
#include "video_core/textures/decoders.h"

namespace {

using namespace VideoCommon;
using ZirerOvod::Surface::PixelFormat;

// Builds image descriptions by hand and compares the layout functions' results with byte counts
// that follow from GOBs of 64 bytes by 8 rows, 512 bytes each. Block extents are log2 counts of
// GOBs, so a height of 4 means 16 GOBs or 128 rows. Image sets neither layer_stride, pitch nor
// tile_width_spacing; a test that needs one assigns it afterwards, and the stride must be in place
// before the guest size of a layered image is computed. The last two tests draw random images from
// fixed seeds and hold the same functions against the swizzle code.
ImageInfo Image(PixelFormat format, ImageType type, Extent3D size, Extent3D block, s32 levels, s32 layers = 1) {
    ImageInfo info;
    info.format = format;
    info.type = type;
    info.size = size;
    info.block = block;
    info.resources = {.levels = levels, .layers = layers};
    return info;
}

// Copies the first count entries so an expectation can list just the levels of interest. Asking
// for one more than the level count also shows that the entry after the last level stays zero.
// count must not exceed the array's length.
std::vector<u64> Prefix(const LevelArray& values, size_t count) {
    return {values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(Layout, MipmappedTextures) {
    // Level 0 is 1024 bytes or 16 GOBs wide and 32 GOBs high, so 16 * 32 * 512 = 262144 bytes.
    // From 8x8 texels down, a level still takes one whole GOB, which is why the sizes stop
    // shrinking at 512.
    const ImageInfo rgba = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {256, 256, 1}, {0, 4, 0}, 9);
    EXPECT_EQ(Prefix(CalculateMipLevelSizes(rgba), 10),
              (std::vector<u64>{262144, 65536, 16384, 4096, 1024, 512, 512, 512, 512, 0}));
    EXPECT_EQ(Prefix(CalculateMipLevelOffsets(rgba), 10),
              (std::vector<u64>{0, 262144, 327680, 344064, 348160, 349184, 349696, 350208, 350720, 0}));
    EXPECT_EQ(CalculateLayerSize(rgba), 351232u);
    // The stride rounds the layer size up to a whole level 0 block of 512 << 4 = 8192 bytes:
    // 351232 is 42.875 blocks, so 43 * 8192 = 352256. The guest size of a single layer leaves this
    // padding out.
    EXPECT_EQ(CalculateLayerStride(rgba), 352256u);
    EXPECT_EQ(CalculateGuestSizeInBytes(rgba), 351232u);
    // Tightly packed texels: 256 * 256 + 128 * 128 and so on down to 1 make 87381, at 4 bytes
    // each.
    EXPECT_EQ(CalculateUnswizzledSizeBytes(rgba), 4u * 87381);
    EXPECT_EQ(MipBlockSize(rgba, 0), (Extent3D{0, 4, 0}));
    // Level 3 is 32 rows or 4 GOBs high, so the block shift drops from 4 to 2, the smallest that
    // still covers it.
    EXPECT_EQ(MipBlockSize(rgba, 3), (Extent3D{0, 2, 0}));
    // The alignment is a log2 in format blocks: a 64-byte GOB row holds 16 texels of 4 bytes,
    // hence 4.
    EXPECT_EQ(CalculateLevelStrideAlignment(rgba, 0), 4u);

    // Compressed formats are laid out in 4x4 blocks: 1024 texels are 256 blocks of 8 bytes, which
    // gives 32 GOBs by 32 GOBs or 524288 bytes.
    const ImageInfo bc1 = Image(PixelFormat::BC1_RGBA_UNORM, ImageType::e2D, {1024, 1024, 1}, {0, 4, 0}, 11);
    EXPECT_EQ(Prefix(CalculateMipLevelSizes(bc1), 11),
              (std::vector<u64>{524288, 131072, 32768, 8192, 2048, 512, 512, 512, 512, 512, 512}));
    EXPECT_EQ(CalculateLayerSize(bc1), 701440u);
    EXPECT_EQ(CalculateLayerStride(bc1), 704512u);

    ImageInfo array = rgba;
    array.resources.layers = 6;
    array.layer_stride = CalculateLayerStride(array);
    // With several layers the last one is counted at full stride too, so the padding is included
    // six times.
    EXPECT_EQ(CalculateGuestSizeInBytes(array), 6u * 352256);
}

TEST(Layout, SmallImagesAndBlockShapes) {
    // One texel still occupies a whole GOB.
    EXPECT_EQ(CalculateLayerSize(Image(PixelFormat::R32_UINT, ImageType::e2D, {1, 1, 1}, {0, 0, 0}, 1)), 512u);
    // A single level keeps its whole block; with two levels level 0 shrinks.
    EXPECT_EQ(CalculateLayerSize(Image(PixelFormat::R32_UINT, ImageType::e2D, {16, 16, 1}, {0, 4, 0}, 1)), 8192u);
    // The 16 rows need 2 GOBs, so the block shift falls to 1 and the level takes 2 * 512 bytes
    // instead of 16 * 512.
    EXPECT_EQ(CalculateMipLevelSizes(Image(PixelFormat::R32_UINT, ImageType::e2D, {16, 16, 1}, {0, 4, 0}, 2))[0],
              1024u);
    // A 12-byte format counts a row of n blocks as 8n bytes.
    EXPECT_EQ(CalculateLayerSize(Image(PixelFormat::R32G32B32_FLOAT, ImageType::e2D, {16, 8, 1}, {0, 0, 0}, 1)),
              1024u);
    // Block-linear and pitch-linear aligned sizes.
    const ImageInfo odd = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {100, 30, 1}, {0, 4, 0}, 1);
    // A GOB is 16 texels wide at 4 bytes each, so 100 rounds up to 112, and 30 rows round up to
    // four GOB rows of 8.
    EXPECT_EQ(BlockLinearAlignedSize(odd, 0), (Extent3D{112, 32, 1}));
    ImageInfo linear = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::Linear, {100, 30, 1}, {}, 1);
    linear.pitch = 512;
    // The aligned width comes from the image's 100 texels and not from the pitch, which would give
    // 512 / 4 = 128. The height is not rounded.
    EXPECT_EQ(PitchLinearAlignedSize(linear), (Extent2D{104, 30}));
    EXPECT_EQ(CalculateGuestSizeInBytes(linear), 512u * 30);
    // A pitch-linear image has one level at offset 0, so the whole array is zero.
    EXPECT_EQ(CalculateMipLevelOffsets(linear), LevelArray{});
    // Tile width spacing aligns the rows of wide levels and the layer stride.
    ImageInfo spaced = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {256, 256, 1}, {0, 4, 0}, 1);
    spaced.tile_width_spacing = 1;
    // A spacing of 1 pads rows to 2 GOBs, or 32 texels, which raises the log2 alignment from 4 to
    // 5.
    EXPECT_EQ(CalculateLevelStrideAlignment(spaced, 0), 5u);
    // The stride alignment doubles to 16384 bytes, and 262144 is already 16 times that, so nothing
    // is added.
    EXPECT_EQ(CalculateLayerStride(spaced), 262144u);
}

TEST(Layout, VolumeSlices) {
    const ImageInfo volume = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {64, 64, 16}, {0, 2, 2}, 1);
    EXPECT_EQ(CalculateLayerSize(volume), 262144u);
    const auto offsets = CalculateSliceOffsets(volume);
    ASSERT_EQ(offsets.size(), 16u);
    // A block is 4 GOBs high and 4 slices deep. Neighbouring slices in it lie 4 * 512 = 2048 bytes
    // apart, and slice 4 starts the next layer of blocks, after 4 * 2 blocks of 8192 bytes =
    // 65536.
    EXPECT_EQ(std::vector<u64>(offsets.begin(), offsets.begin() + 6),
              (std::vector<u64>{0, 2048, 4096, 6144, 65536, 67584}));
    const ImageInfo mipped = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {64, 64, 16}, {0, 2, 2}, 2);
    // Depth halves with the level, so two levels have 16 + 8 slices.
    EXPECT_EQ(NumSlices(mipped), 24u);
    const auto subresources = CalculateSliceSubresources(mipped);
    ASSERT_EQ(subresources.size(), 24u);
    // Slices are numbered level by level, and the layer field holds the slice's index within its
    // level. Index 16 is therefore the first slice of level 1 and 23 its last.
    EXPECT_EQ(subresources[16], (SubresourceBase{.level = 1, .layer = 0}));
    EXPECT_EQ(subresources[23], (SubresourceBase{.level = 1, .layer = 7}));
    EXPECT_EQ(CalculateSliceOffsets(mipped)[16], CalculateMipLevelOffsets(mipped)[1]);
}

TEST(Layout, BrokenPreconditionsReport) {
    // Drops lines logged earlier, so the count below covers just the call under test.
    LogCapture::Take();
    const ImageInfo deep = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {256, 256, 1}, {0, 4, 0}, 17);
    // Too many levels is reported once and yields an all-zero array, not a partly filled one.
    EXPECT_EQ(CalculateMipLevelOffsets(deep), LevelArray{});
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error: Image has too many mip levels=17, maximum supported is=16");
    // The sizes of the first 16 levels, after the assertion.
    EXPECT_EQ(CalculateMipLevelSizes(deep)[0], 262144u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);

    // The layer stride is deliberately left unset: with more than one layer the size depends on
    // it, so the call reports the assertion and returns 0.
    ImageInfo layered = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {16, 16, 1}, {}, 1, 4);
    LogCapture::Take();
    EXPECT_EQ(CalculateGuestSizeInBytes(layered), 0u);
    lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("assert info.layer_stride != 0")) << lines[0];
}

// Sizes past 4 GiB are kept in 64 bits, and past 2^64 they saturate: a
// caller sees that the image does not fit instead of a wrapped size.
TEST(Layout, ImagesPastFourGigabytes) {
    ImageInfo huge = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {65536, 65536, 1}, {0, 4, 0}, 1, 2048);
    const u64 layer = CalculateLayerSize(huge);
    // One layer is 2^34 bytes, already past 32 bits. The u64 operand makes the expected product
    // 64-bit as well.
    EXPECT_EQ(layer, u64{65536} * 65536 * 4);
    huge.layer_stride = CalculateLayerStride(huge);
    EXPECT_EQ(CalculateGuestSizeInBytes(huge), layer * 2048);
    EXPECT_FALSE(FitsGuestAddressSpace(CalculateGuestSizeInBytes(huge)));
    EXPECT_EQ(CalculateUnswizzledSizeBytes(huge), u64{65536} * 65536 * 4 * 2048);

    // Just inside and just outside 32 bits: 32768 x 32768 x 4 bytes is
    // exactly 4 GiB, one GOB row less fits.
    const ImageInfo edge = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {32768, 32760, 1}, {0, 0, 0}, 1);
    EXPECT_EQ(CalculateLayerSize(edge), (u64{1} << 32) - 32768 * 4 * 8);
    EXPECT_TRUE(FitsGuestAddressSpace(CalculateLayerSize(edge)));
    const ImageInfo past = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {32768, 32768, 1}, {0, 0, 0}, 1);
    EXPECT_EQ(CalculateLayerSize(past), u64{1} << 32);
    // The limit is exclusive: a size of exactly 2^32 does not fit.
    EXPECT_FALSE(FitsGuestAddressSpace(CalculateLayerSize(past)));

    const ImageInfo absurd = Image(PixelFormat::R32G32B32A32_UINT, ImageType::e3D,
                                   {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0, 5, 5}, 1);
    EXPECT_EQ(CalculateLayerSize(absurd), std::numeric_limits<u64>::max());
    // Rounding the saturated size up to a block must not wrap it round to a small stride.
    EXPECT_EQ(CalculateLayerStride(absurd), std::numeric_limits<u64>::max());
}

TEST(Layout, ConvertedSizes) {
    // A reference to the global setting: each SetValue changes what the next conversion call
    // computes.
    auto& setting = Settings::values.astc_decompression;
    const ImageInfo astc = Image(PixelFormat::ASTC_2D_4X4_UNORM, ImageType::e2D, {64, 64, 1}, {}, 1, 2);
    setting.SetValue(Settings::AstcDecompression::Uncompressed);
    // Four bytes per texel for 64x64 texels and two layers. The layer stride plays no part in
    // converted sizes, so it can stay unset here.
    EXPECT_EQ(CalculateConvertedSizeBytes(astc), 4u * 64 * 64 * 2);
    setting.SetValue(Settings::AstcDecompression::Bc1);
    // BC1 stores half a byte per texel and BC3 one byte, hence the factor of two between this size
    // and the next.
    EXPECT_EQ(CalculateConvertedSizeBytes(astc), 64u * 64 * 2 / 2);
    setting.SetValue(Settings::AstcDecompression::Bc3);
    EXPECT_EQ(CalculateConvertedSizeBytes(astc), 64u * 64 * 2);
    // Leaves the global setting at Uncompressed for whichever test runs next.
    setting.SetValue(Settings::AstcDecompression::Uncompressed);
    // Converted BC4 takes one byte per texel: 8 * 8 for level 0 plus 4 * 4 for level 1.
    EXPECT_EQ(CalculateConvertedSizeBytes(Image(PixelFormat::BC4_UNORM, ImageType::e2D, {8, 8, 1}, {}, 2)), 64u + 16);
    // BC6H takes 8 bytes per texel once converted, so 64 texels need 512.
    EXPECT_EQ(CalculateConvertedSizeBytes(Image(PixelFormat::BC6H_SFLOAT, ImageType::e2D, {8, 8, 1}, {}, 1)), 512u);
    EXPECT_EQ(ConvertedBytesPerBlock(PixelFormat::BC5_SNORM), 2u);
}

// The index is the log2 of the bytes per texel, 0 for 1 byte up to 4 for 16, so bpp_log2 picks the
// format and 1 << bpp_log2 gives its size.
const PixelFormat kFormatsBySize[] = {PixelFormat::R8_UINT, PixelFormat::R8G8_UINT, PixelFormat::A8B8G8R8_UINT,
                                      PixelFormat::R16G16B16A16_UINT, PixelFormat::R32G32B32A32_UINT};

// Single-level 2D and 3D images: the layout's guest size is the swizzle's
// tiled size.
TEST(Layout, SingleLevelSizeEqualsTheSwizzlesSize) {
    std::mt19937 random(90);
    const auto below = [&random](u32 bound) { return static_cast<u32>(random() % bound); };
    for (int round = 0; round < 10000; ++round) {
        const u32 bpp_log2 = random() % 5;
        const bool volume = random() % 2 == 0;
        // The 1 + keeps extents from being zero. Braced initialisers run left to right, so a seed
        // gives the same images with any conforming compiler.
        const Extent3D size{1 + below(700), 1 + below(700), volume ? 1 + below(40) : 1};
        const Extent3D block{0, below(6), volume ? below(6) : 0};
        const ImageInfo info =
            Image(kFormatsBySize[bpp_log2], volume ? ImageType::e3D : ImageType::e2D, size, block, 1);
        // The block shifts go to the swizzle unreduced, because a single level keeps its whole
        // block even when the image is smaller.
        ASSERT_EQ(CalculateGuestSizeInBytes(info),
                  Tegra::Texture::CalculateSize(true, 1u << bpp_log2, size.width, size.height, size.depth,
                                                block.height, block.depth))
            << size.width << "x" << size.height << "x" << size.depth << " bpp " << (1 << bpp_log2) << " block "
            << block.height << "," << block.depth;
    }
}

// Every level of every layer, swizzled at its computed offset into a buffer
// of exactly the guest size, keeps all its texels: unswizzling the level's
// own span gives them back. Under ASan a level past the guest size would
// also fault.
TEST(Layout, EveryLevelSwizzlesInsideTheGuestSize) {
    std::mt19937 random(2000);
    const auto below = [&random](u32 bound) { return static_cast<u32>(random() % bound); };
    for (int round = 0; round < 2000; ++round) {
        const u32 bpp_log2 = random() % 5;
        const u32 bpp = 1u << bpp_log2;
        const bool volume = random() % 3 == 0;
        const Extent3D size{1 + below(200), 1 + below(200), volume ? 1 + below(20) : 1};
        const Extent3D block{0, below(6), volume ? below(6) : 0};
        // Levels are drawn without regard to the extent, so small images also cover chains that go
        // on after reaching 1x1.
        const s32 levels = static_cast<s32>(1 + random() % 8);
        const s32 layers = volume ? 1 : static_cast<s32>(1 + random() % 3);
        ImageInfo info =
            Image(kFormatsBySize[bpp_log2], volume ? ImageType::e3D : ImageType::e2D, size, block, levels, layers);
        // Must precede the guest size, which needs the stride as soon as there are two layers.
        info.layer_stride = CalculateLayerStride(info);
        const u64 guest_size = CalculateGuestSizeInBytes(info);
        // Checked before the buffer of that size is allocated.
        ASSERT_TRUE(FitsGuestAddressSpace(guest_size));
        std::vector<u8> guest(guest_size);
        const LevelArray offsets = CalculateMipLevelOffsets(info);
        const LevelArray sizes = CalculateMipLevelSizes(info);
        for (s32 layer = 0; layer < layers; ++layer) {
            for (u32 level = 0; level < static_cast<u32>(levels); ++level) {
                SCOPED_TRACE(testing::Message() << "round " << round << " level " << level << " layer " << layer);
                const Extent3D mip = MipSize(info.size, level);
                const Extent3D mip_block = MipBlockSize(info, level);
                const u32 alignment = CalculateLevelStrideAlignment(info, level);
                const u64 start = info.layer_stride * static_cast<u64>(layer) + offsets[level];
                // Has to hold before the span is made, as a span does not check its pointer and
                // length against the vector.
                ASSERT_LE(start + sizes[level], guest.size());
                const std::span<u8> level_span(guest.data() + start, sizes[level]);
                std::vector<u8> texels(size_t{mip.width} * mip.height * mip.depth * bpp);
                for (size_t i = 0; i < texels.size(); ++i) {
                    // The pattern depends on position, level and layer, so misplaced data shows.
                    // The step of 7 is odd, so values repeat only after 256 bytes; level 2 of
                    // layer 1 starts with 0 + 2 + 3 + 1 = 6.
                    texels[i] = static_cast<u8>(i * 7 + level + static_cast<size_t>(layer) * 3 + 1);
                }
                // Takes the level's reduced block and its stride alignment, the same values its
                // computed size rests on. The unswizzle below must get identical ones to find the
                // texels again.
                Tegra::Texture::SwizzleTexture(level_span, texels, bpp, mip.width, mip.height, mip.depth,
                                               mip_block.height, mip_block.depth, alignment);
                std::vector<u8> back(texels.size());
                Tegra::Texture::UnswizzleTexture(back, level_span, bpp, mip.width, mip.height, mip.depth,
                                                 mip_block.height, mip_block.depth, alignment);
                ASSERT_EQ(back, texels);
            }
        }
    }
}

} // namespace
