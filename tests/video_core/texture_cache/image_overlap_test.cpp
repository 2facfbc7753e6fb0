// How images relate: size and stride compatibility, subresources and
// sub-copies, overlap resolution, blit formats, shrink and reinterpret
// copies, descriptor reads and alias links.
#include <gtest/gtest.h>

#include "fake_gpu_memory.h"
#include "log_capture.h"
#include "video_core/texture_cache/image_overlap.h"
#include "video_core/texture_cache/texture_descriptor.h"
#include "video_core/texture_cache/util.h"

namespace {

using namespace VideoCommon;
using ZirerOvod::Surface::PixelFormat;

// Builds ImageInfo values directly, places them at guest addresses through ImageBase and checks
// how the helpers relate two such images. Addresses are derived from the computed strides, level
// offsets and slice offsets, so a case hits an exact subresource start or misses it on purpose.
// The same few facts decide most results: where the second image starts inside the first, whether
// its block shape, size and format match there, and whether its levels and layers still fit. Later
// tests turn such a match into copy lists and alias links.
ImageInfo BlockImage(PixelFormat format, ImageType type, Extent3D size, Extent3D block, s32 levels = 1,
                s32 layers = 1) {
    ImageInfo info;
    info.format = format;
    info.type = type;
    info.size = size;
    info.block = block;
    info.resources = {.levels = levels, .layers = layers};
    // As the descriptors give it: a stride for arrays only.
    if (layers > 1) {
        // Both helpers read the fields assigned above, so they have to run last. Single-layer
        // images keep a stride of 0, which the stride check accepts against any other stride.
        info.layer_stride = CalculateLayerStride(info);
        info.layer_size = CalculateLayerSize(info);
    }
    return info;
}

// A 2D image of 4-byte texels whose block height shift of 4 means 16 units of 8 rows, so level 0
// pads to a multiple of 128 rows when it is that tall.
ImageInfo Rgba(u32 width, u32 height, s32 levels = 1, s32 layers = 1) {
    return BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {width, height, 1}, {0, 4, 0}, levels, layers);
}

// High enough that tests can also place images before it, for example at ADDR - 2 * stride,
// without wrapping.
constexpr GPUVAddr ADDR = 0x40000000;

TEST(ImageOverlap, SizeAndStrideCompatibility) {
    const struct {
        u32 lhs_width;
        u32 rhs_width;
        bool relaxed;
        bool strict;
    } rows[] = {
        {100, 100, true, true},
        {100, 112, true, false}, // both pad to 112 x 128 blocks
        {100, 128, false, false},
    };
    for (const auto& row : rows) {
        const ImageInfo lhs = Rgba(row.lhs_width, 100);
        const ImageInfo rhs = Rgba(row.rhs_width, 100);
        // The last argument selects the exact comparison. Relaxed mode compares padded sizes: 100
        // texels are 400 bytes, which pad to 448 bytes or 112 texels, while 128 texels already
        // fill 512 bytes.
        EXPECT_EQ(IsBlockLinearSizeCompatible(lhs, rhs, 0, 0, false), row.relaxed) << row.rhs_width;
        EXPECT_EQ(IsBlockLinearSizeCompatible(lhs, rhs, 0, 0, true), row.strict) << row.rhs_width;
    }
    // Depth is never compared.
    ImageInfo deep = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {64, 64, 16}, {0, 2, 0}, 3);
    ImageInfo flat = deep;
    // Only the depth differs now, 16 against 2, so even the strict comparison must pass at each of
    // the three levels.
    flat.size.depth = 2;
    for (u32 level = 0; level < 3; ++level) {
        EXPECT_TRUE(IsBlockLinearSizeCompatible(deep, flat, level, level, true));
    }
    // Rows in bytes: 16 texels of 4 bytes are 8 texels of 8 bytes.
    const ImageInfo r32 = BlockImage(PixelFormat::R32_UINT, ImageType::e2D, {16, 7, 1}, {0, 0, 0});
    // Both rows are 64 bytes, and heights 7 and 8 both pad to 8 rows. In the failing case below,
    // 24 texels of 8 bytes make a row of 192 bytes.
    const ImageInfo rg32 = BlockImage(PixelFormat::R32G32_UINT, ImageType::e2D, {8, 8, 1}, {0, 0, 0});
    EXPECT_TRUE(IsBlockLinearSizeCompatibleBPPRelaxed(r32, rg32, 0, 0));
    EXPECT_FALSE(IsBlockLinearSizeCompatibleBPPRelaxed(r32, BlockImage(PixelFormat::R32G32_UINT, ImageType::e2D,
                                                                  {24, 8, 1}, {0, 0, 0}),
                                                       0, 0));

    ImageInfo linear_a = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::Linear, {100, 30, 1}, {});
    ImageInfo linear_b = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::Linear, {104, 30, 1}, {});
    // Relaxed mode tolerates the 4 texels of difference between the linear widths; strict mode
    // does not.
    EXPECT_TRUE(IsPitchLinearSameSize(linear_a, linear_b, false));
    EXPECT_FALSE(IsPitchLinearSameSize(linear_a, linear_b, true));

    ImageInfo a = Rgba(64, 64);
    ImageInfo b = Rgba(64, 64);
    a.layer_stride = 0;
    b.layer_stride = 0x4000;
    // A stride of 0 means that no stride is known, which conflicts with nothing.
    EXPECT_TRUE(IsLayerStrideCompatible(a, b));
    a.layer_stride = 0x8000;
    a.layer_size = b.layer_size;
    // When both strides are set and differ, equal layer sizes are still enough; one byte of
    // difference, as set below, is not.
    EXPECT_TRUE(IsLayerStrideCompatible(a, b));
    a.layer_size = b.layer_size + 1;
    EXPECT_FALSE(IsLayerStrideCompatible(a, b));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

TEST(ImageOverlap, SubresourcesAndSubCopies) {
    const ImageBase image(Rgba(64, 64, 3, 2), ADDR, 0);
    const GPUVAddr level2 = ADDR + image.mip_level_offsets[2];
    ImageInfo candidate = Rgba(16, 16, 1);
    // Blocks shrink along with the mips, so a standalone image of level 2 has to carry the block
    // shape that level really has. With the full block of level 0 it would describe another
    // layout.
    candidate.block = MipBlockSize(image.info, 2);
    // The address is turned back into a level and a layer, here level 2 of layer 0.
    EXPECT_EQ(FindSubresource(candidate, image, level2, {}, false, true), (SubresourceBase{2, 0}));
    candidate.resources.levels = 2; // 2 + 2 > 3
    EXPECT_FALSE(IsSubresource(candidate, image, level2, {}, false, true));
    EXPECT_FALSE(IsSubCopy(candidate, image, level2));
    candidate.resources.levels = 1;

    // Layer 1 of the array; two layers from layer 1 do not fit.
    ImageInfo layer = Rgba(64, 64, 3);
    const GPUVAddr layer1 = ADDR + image.info.layer_stride;
    EXPECT_EQ(FindSubresource(layer, image, layer1, {}, false, true), (SubresourceBase{0, 1}));
    layer.resources.layers = 2;
    // The stride is filled in to match the image, so the refusal comes from the layer count alone:
    // 1 + 2 > 2.
    layer.layer_stride = image.info.layer_stride;
    EXPECT_FALSE(IsSubresource(layer, image, layer1, {}, false, true));
    layer.resources.layers = 1;

    // Formats: a depth view needs the Format option with equal block bytes.
    ImageInfo other = Rgba(64, 64, 3);
    other.format = PixelFormat::D32_FLOAT;
    EXPECT_FALSE(IsSubresource(other, image, ADDR, {}, false, true));
    EXPECT_TRUE(IsSubresource(other, image, ADDR, RelaxedOptions::Format, false, true));
    // IsSubCopy takes no options and accepts the depth format by itself, since both formats use 4
    // bytes per texel.
    EXPECT_TRUE(IsSubCopy(other, image, ADDR));
    // Samples and sizes.
    ImageInfo msaa = Rgba(64, 64, 1);
    msaa.samples = 4;
    EXPECT_FALSE(IsSubresource(msaa, image, ADDR, {}, false, true));
    EXPECT_TRUE(IsSubresource(msaa, image, ADDR, RelaxedOptions::Samples, false, true));
    const ImageInfo padded = Rgba(60, 64, 1);
    EXPECT_FALSE(IsSubresource(padded, image, ADDR, {}, false, true));
    // 60 texels are 240 bytes, which pad to the same 256 bytes as 64 texels, so the images match
    // once the Size option allows padded sizes.
    EXPECT_TRUE(IsSubresource(padded, image, ADDR, RelaxedOptions::Size, false, true));
    // A type mismatch and an address that starts nothing.
    ImageInfo flat = Rgba(64, 64, 1);
    flat.type = ImageType::e1D;
    EXPECT_FALSE(IsSubresource(flat, image, ADDR, {}, false, true));
    // 0x100 bytes in is neither the start of a level nor of a layer, so there is no base to find.
    EXPECT_FALSE(IsSubCopy(Rgba(64, 64), image, ADDR + 0x100));

    // A volume: slices from the base slice on must fit the level's depth.
    const ImageBase volume(BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {32, 32, 8}, {0, 1, 0}), ADDR, 0);
    ImageInfo slab = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {32, 32, 2}, {0, 1, 0});
    // For volumes the layer field of the result carries the slice. Two slices from slice 6 end at
    // 8, the full depth; from slice 7 they would end at 9 and are refused.
    EXPECT_EQ(FindSubresource(slab, volume, ADDR + volume.slice_offsets[6], RelaxedOptions::Size, false, true),
              (SubresourceBase{0, 6}));
    EXPECT_FALSE(IsSubresource(slab, volume, ADDR + volume.slice_offsets[7], RelaxedOptions::Size, false, true));
}

TEST(ImageOverlap, ResolveOverlap) {
    const ImageInfo array = Rgba(64, 64, 3, 2);
    const u64 stride = array.layer_stride;
    const LevelArray offsets = CalculateMipLevelOffsets(array);
    // Equal addresses: the larger level and layer counts.
    const ImageBase same(Rgba(64, 64, 3, 4), ADDR, 0x9000);
    ImageInfo level0 = Rgba(64, 64, 1);
    // The resolver compares block shapes at the matching level, so this one-level image takes the
    // block the array uses at level 0.
    level0.block = MipBlockSize(array, 0);
    // Each count is the larger of the two: levels from 3 and 3, layers from 2 and 4.
    EXPECT_EQ(ResolveOverlap(array, ADDR, 0x1000, same, true, false, true)->resources, (SubresourceCount{3, 4}));

    // The overlap starts later, at level 1 of layer 1.
    ImageInfo level1 = Rgba(32, 32, 1);
    level1.block = MipBlockSize(array, 1);
    // The offset combines one whole layer with the start of level 1 inside it.
    const ImageBase later(level1, ADDR + stride + offsets[1], 0);
    const auto merged = ResolveOverlap(array, ADDR, 0x1000, later, true, false, true);
    ASSERT_TRUE(merged);
    // The new image starts first, so the result keeps its guest and CPU addresses. The overlap
    // ends at level 1 + 1 and layer 1 + 1, so it adds nothing to the 3 levels and 2 layers.
    EXPECT_EQ(merged->gpu_addr, ADDR);
    EXPECT_EQ(merged->cpu_addr, 0x1000u);
    EXPECT_EQ(merged->resources, (SubresourceCount{3, 2}));
    // Exactly layer_stride x layers after: layer K = layers at level 0.
    const ImageBase after(level0, ADDR + 2 * stride, 0);
    // The overlap sits right behind the last layer, so it becomes layer 2 and the array grows to
    // 3. Past the end only level 0 is accepted this way, which is why the next case, at level 1 of
    // that layer, resolves to nothing.
    EXPECT_EQ(ResolveOverlap(array, ADDR, 0, after, true, false, true)->resources, (SubresourceCount{3, 3}));
    const ImageBase beyond(level0, ADDR + 2 * stride + offsets[1], 0);
    EXPECT_FALSE(ResolveOverlap(array, ADDR, 0, beyond, true, false, true));
    // No level start, another block shape, an incompatible format.
    const ImageBase inside(level1, ADDR + offsets[1] + 0x200, 0);
    EXPECT_FALSE(ResolveOverlap(array, ADDR, 0, inside, true, false, true));
    ImageInfo tall = level1;
    // Size, format and address still match, so the block height alone causes the refusal.
    tall.block.height += 1;
    EXPECT_FALSE(ResolveOverlap(array, ADDR, 0, ImageBase(tall, ADDR + offsets[1], 0), true, false, true));
    ImageInfo depth = level1;
    // The texel size is the same 4 bytes, but nothing here relaxes the format, so the images do
    // not merge.
    depth.format = PixelFormat::D32_FLOAT;
    EXPECT_FALSE(ResolveOverlap(array, ADDR, 0, ImageBase(depth, ADDR + offsets[1], 0), true, false, true));

    // The overlap starts earlier: the merged image is the overlap, grown
    // only by what the new image adds past its end.
    const ImageBase big(Rgba(64, 64, 3, 4), ADDR - 2 * stride, 0x7000);
    const auto left = ResolveOverlap(level0, ADDR, 0x1000, big, true, false, true);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->gpu_addr, ADDR - 2 * stride);
    EXPECT_EQ(left->cpu_addr, 0x7000u);
    // One layer from layer 2 ends at 3, inside the existing 4, so nothing grows.
    EXPECT_EQ(left->resources, (SubresourceCount{3, 4}));
    ImageInfo two = level0;
    two.resources.layers = 3;
    // A multi-layer image needs the matching stride, or the strides would be compared as
    // different. Three layers from layer 2 then end at 5, one more than the overlap has.
    two.layer_stride = stride;
    EXPECT_EQ(ResolveOverlap(two, ADDR, 0, big, true, false, true)->resources, (SubresourceCount{3, 5}));
    // Level 1 of the overlap: compared with the new image's level 0.
    const auto at_level = ResolveOverlap(level1, ADDR + offsets[1], 0, big, true, false, true);
    ASSERT_TRUE(at_level);
    EXPECT_EQ(at_level->resources, (SubresourceCount{3, 4}));
    // The same address with the 64 x 64 image fails, because level 1 of the overlap is only 32 x
    // 32.
    EXPECT_FALSE(ResolveOverlap(level0, ADDR + offsets[1], 0, big, true, false, true));

    // Volumes resolve at slice starts.
    const ImageInfo volume = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {32, 32, 8}, {0, 1, 0});
    const auto slices = CalculateSliceOffsets(volume);
    const ImageInfo slab = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {32, 32, 2}, {0, 1, 0});
    EXPECT_TRUE(ResolveOverlap(volume, ADDR, 0, ImageBase(slab, ADDR + slices[6], 0), true, false, true));
    // Slice 7 plus two slices passes the depth of 8, and a volume does not grow the way an array
    // does.
    EXPECT_FALSE(ResolveOverlap(volume, ADDR, 0, ImageBase(slab, ADDR + slices[7], 0), true, false, true));
    // Not resolving is an ordinary answer for the caller, so none of the refusals above may report
    // anything.
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

TEST(ImageOverlap, BlitFormats) {
    const ImageBase depth(BlockImage(PixelFormat::D32_FLOAT, ImageType::e2D, {64, 64, 1}, {}), ADDR, 0);
    const ImageBase color(Rgba(64, 64), ADDR, 0);
    // A null image stands for an operand that has no cached image yet. A depth source decides the
    // format for both sides; a depth destination does so only while the source is null.
    const struct {
        const ImageBase* dst;
        const ImageBase* src;
        PixelFormat expected;
    } rows[] = {
        {&color, &depth, PixelFormat::D32_FLOAT},
        {nullptr, &depth, PixelFormat::D32_FLOAT},
        {&depth, nullptr, PixelFormat::D32_FLOAT},
        {&depth, &color, PixelFormat::R8_UNORM}, // a colour source keeps both
        {&color, &color, PixelFormat::R8_UNORM},
    };
    for (const auto& row : rows) {
        // Both infos are rebuilt for each row because DeduceBlitImages edits them in place; reused
        // ones would carry the format of the previous row.
        ImageInfo dst_info = Rgba(64, 64);
        ImageInfo src_info = Rgba(64, 64);
        dst_info.format = PixelFormat::R8_UNORM;
        src_info.format = PixelFormat::R8_UNORM;
        DeduceBlitImages(dst_info, src_info, row.dst, row.src);
        EXPECT_EQ(dst_info.format, row.expected);
        EXPECT_EQ(src_info.format, row.expected);
    }
}

TEST(ImageOverlap, ShrinkAndReinterpretCopies) {
    // Into a 3D destination each source lands at its slice through z.
    const ImageInfo volume = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {64, 32, 16}, {0, 1, 1}, 2);
    const ImageInfo slab = BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {64, 32, 4}, {0, 1, 1});
    // The base names level 1 and slice 5. For a 3D destination its layer member is read as z, so
    // it moves into the offset and the copy itself stays on layer 0.
    const ImageCopies into_volume = MakeShrinkImageCopies(volume, slab, {1, 5});
    ASSERT_EQ(into_volume.size(), 1u);
    EXPECT_EQ(into_volume[0].dst_subresource, (SubresourceLayers{1, 0, 1}));
    EXPECT_EQ(into_volume[0].dst_offset, (Offset3D{0, 0, 5}));
    // Width and height are the destination's at level 1, 64 >> 1 by 32 >> 1, while the depth of 4
    // is the slab's own.
    EXPECT_EQ(into_volume[0].extent, (Extent3D{32, 16, 4}));

    // A 2D array at layer 2, rescaled by 3/2, with 4 samples.
    ImageInfo dst = Rgba(256, 128, 3, 6);
    // With 4 samples the stored size counts samples, so the copy extents are halved on both axes
    // to get back to texels.
    dst.samples = 4;
    const ImageCopies copies = MakeShrinkImageCopies(dst, Rgba(128, 64, 2, 2), {1, 2}, 3, 1);
    // One copy per source level, each covering both source layers at once.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].src_subresource, (SubresourceLayers{0, 0, 2}));
    EXPECT_EQ(copies[0].dst_subresource, (SubresourceLayers{1, 2, 2}));
    EXPECT_EQ(copies[0].extent, (Extent3D{96, 48, 1})); // (128 >> 1) * 3 >> 1, (64 >> 1) * 3 >> 1
    // The next level is worked out afresh from the full size: 256 >> 2 = 64, 32 texels after the
    // sample shift, then 32 * 3 >> 1 = 48. The height goes from 128 over 32 and 16 to 24.
    EXPECT_EQ(copies[1].extent, (Extent3D{48, 24, 1}));

    LogCapture::Take();
    (void)MakeShrinkImageCopies(Rgba(64, 64, 1), Rgba(64, 64, 2), {});
    // The source has two levels and the destination only one, which the function reports.
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);

    const ImageCopies same = MakeReinterpretImageCopies(volume, 2, 0);
    ASSERT_EQ(same.size(), 2u);
    // The copy stays within the same subresource on both sides, one entry per level.
    EXPECT_EQ(same[1].src_subresource, (SubresourceLayers{1, 0, 1}));
    EXPECT_EQ(same[1].dst_subresource, same[1].src_subresource);
    // Level 1 measures 32 x 16 and the scale of 2 brings it back to 64 x 32.
    EXPECT_EQ(same[1].extent, (Extent3D{64, 32, 16})); // every level keeps the full depth
}

// Describes a 256 x 256 image with 4 bytes per texel, which covers 0x40000 bytes from the address.
// The mapping cases rely on that length, so changing the size also changes which of them count as
// valid. The address is split into its low 32 bits and the rest.
Tegra::Texture::TICEntry TicAt(u64 address) {
    Tegra::Texture::TICEntry tic;
    tic.format = Tegra::Texture::TextureFormat::A8R8G8B8;
    tic.r_type = Tegra::Texture::ComponentType::UNORM;
    tic.g_type = Tegra::Texture::ComponentType::UNORM;
    tic.b_type = Tegra::Texture::ComponentType::UNORM;
    tic.a_type = Tegra::Texture::ComponentType::UNORM;
    tic.header_version = Tegra::Texture::TICHeaderVersion::BlockLinear;
    tic.texture_type = Tegra::Texture::TextureType::Texture2D;
    tic.width_minus_one = 255;
    tic.height_minus_one = 255;
    tic.normalized_coords = true;
    tic.address_low = static_cast<u32>(address);
    tic.address_high = static_cast<u32>(address >> 32);
    return tic;
}

TEST(ImageOverlap, DescriptorReads) {
    TextureCacheTest::FakeGpuMemory memory;
    constexpr u64 LIMIT = u64{1} << 40;
    // One page is enough for an image that starts on it; the remaining bytes of the image may be
    // unmapped.
    memory.Map(0x100000, 0x1000);
    memory.Map(LIMIT - 0x1000, 0x2000); // across the end of the address space
    memory.Map(0x300000 + 0x10000, 0x1000); // inside a 256 KiB image only
    // 0x300000 is valid because its range reaches the page at 0x310000, while 0x200000 ends at
    // 0x240000 and touches none. LIMIT is refused although memory is mapped there, since it lies
    // outside the address space; an image that starts just below it is accepted even though it
    // runs past the end.
    const struct {
        u64 address;
        bool valid;
    } rows[] = {
        {0, false},        {0x100000, true},        {0x200000, false},
        {0x300000, true},  {LIMIT - 0x1000, true}, {LIMIT, false},
        {0xFFFF00000000, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsValidEntry(memory, TicAt(row.address)), row.valid) << std::hex << row.address;
    }

    Tegra::Texture::TICEntry tic = TicAt(0x100000);
    EXPECT_EQ(PixelFormatFromTIC(tic), PixelFormat::A8B8G8R8_UNORM);
    // The flag alone switches the result to the sRGB variant; the format code and component types
    // stay the same.
    tic.srgb_conversion = true;
    EXPECT_EQ(PixelFormatFromTIC(tic), PixelFormat::A8B8G8R8_SRGB);

    EXPECT_EQ(RenderTargetImageViewType(Rgba(8, 8)), ImageViewType::e2D);
    EXPECT_EQ(RenderTargetImageViewType(Rgba(8, 8, 1, 2)), ImageViewType::e2DArray);
    // A volume is rendered through a 2D array view, with its slices as the layers, even though it
    // has a single layer.
    EXPECT_EQ(RenderTargetImageViewType(BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {8, 8, 8}, {})),
              ImageViewType::e2DArray);
    EXPECT_EQ(RenderTargetImageViewType(BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::Linear, {8, 8, 1}, {})),
              ImageViewType::e2D);
    LogCapture::Take();
    // The 1D case still returns a matching view type, but it is reported as well.
    EXPECT_EQ(RenderTargetImageViewType(BlockImage(PixelFormat::A8B8G8R8_UNORM, ImageType::e1D, {8, 1, 1}, {})),
              ImageViewType::e1D);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Unimplemented image type=1D"), std::string::npos) << lines[0];
}

TEST(ImageAliases, CompressedAndPlainImages) {
    // A compressed block holds 4 x 4 texels in 8 bytes, the size of one R32G32 texel, so 64 x 64
    // compressed texels and 16 x 16 plain texels occupy the same memory.
    ImageBase bc1(BlockImage(PixelFormat::BC1_RGBA_UNORM, ImageType::e2D, {64, 64, 1}, {0, 1, 0}, 3), ADDR, 0);
    ImageBase rg32(BlockImage(PixelFormat::R32G32_UINT, ImageType::e2D, {16, 16, 1}, {0, 1, 0}, 3), ADDR, 0);
    // Set on both images beforehand so that the checks at the end can see the link clear it.
    bc1.flags |= ImageFlagBits::RescaleVerified;
    rg32.flags |= ImageFlagBits::RescaleVerified;
    ASSERT_TRUE(AddImageAlias(bc1, rg32, ImageId{1}, ImageId{2}));
    ASSERT_EQ(bc1.aliases.size(), 1u);
    ASSERT_EQ(rg32.aliases.size(), 1u);
    // Each image stores the id of the other one, so the ids are crossed.
    EXPECT_EQ(bc1.aliases[0].id, ImageId{2});
    EXPECT_EQ(rg32.aliases[0].id, ImageId{1});
    const auto& to_bc1 = bc1.aliases[0].copies;
    ASSERT_EQ(to_bc1.size(), 3u);
    // Extents count 8-byte elements, not compressed texels: 64 / 4 = 16 at level 0 and (64 >> 2) /
    // 4 = 4 at level 2.
    EXPECT_EQ(to_bc1[0].extent, (Extent3D{16, 16, 1}));
    EXPECT_EQ(to_bc1[2].extent, (Extent3D{4, 4, 1}));
    EXPECT_EQ(rg32.aliases[0].copies[1].src_subresource, (SubresourceLayers{1, 0, 1}));
    EXPECT_FALSE(bc1.HasFlag(ImageFlagBits::RescaleVerified));
    EXPECT_FALSE(rg32.HasFlag(ImageFlagBits::RescaleVerified));
}

TEST(ImageAliases, LevelsLayersAndFailures) {
    // rhs at level 1 and layer 1 of lhs: one copy per remaining level.
    ImageBase lhs(Rgba(64, 64, 3, 2), ADDR, 0);
    ImageInfo rhs_info = Rgba(32, 32, 2);
    // The block has to be the one lhs uses at level 1, or the images would not be recognised as
    // sharing a layout there.
    rhs_info.block = MipBlockSize(lhs.info, 1);
    ImageBase rhs(rhs_info, ADDR + lhs.info.layer_stride + lhs.mip_level_offsets[1], 0);
    LogCapture::Take();
    ASSERT_TRUE(AddImageAlias(lhs, rhs, ImageId{1}, ImageId{2}));
    const auto& copies = lhs.aliases[0].copies;
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].src_subresource, (SubresourceLayers{1, 0, 1}));
    // The destination adds the base to the index: level 1 + 1 = 2 and layer 1. Its size is 64 >> 2
    // = 16.
    EXPECT_EQ(copies[1].dst_subresource, (SubresourceLayers{2, 1, 1}));
    EXPECT_EQ(copies[1].extent, (Extent3D{16, 16, 1}));
    // The list kept by rhs describes the opposite direction, so here the destination is its own
    // level 1 of layer 0.
    EXPECT_EQ(rhs.aliases[0].copies[1].dst_subresource, (SubresourceLayers{1, 0, 1}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);

    // No base: false, the Error line, both images unchanged.
    ImageBase first(Rgba(64, 64), ADDR, 0);
    ImageBase second(Rgba(64, 64), ADDR + 0x100, 0);
    // Set so that the last check can tell a failure that changed nothing from one that had already
    // begun to update the images.
    first.flags |= ImageFlagBits::RescaleVerified;
    EXPECT_FALSE(AddImageAlias(first, second, ImageId{1}, ImageId{2}));
    // The whole capture is compared, so the failed call must log this one line and nothing else.
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Image alias should have been flipped"});
    EXPECT_TRUE(first.aliases.empty());
    EXPECT_TRUE(second.aliases.empty());
    EXPECT_TRUE(first.HasFlag(ImageFlagBits::RescaleVerified));
}

} // namespace
