// Image descriptors from texture descriptors, render targets, the depth
// buffer, 2D surfaces and copy operands; the multisample tables and the
// view key.
#include <gtest/gtest.h>

#include "common/settings.h"
#include "log_capture.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/image_view_info.h"
#include "video_core/texture_cache/samples_helper.h"
#include "video_core/texture_cache/util.h"

namespace {

using namespace VideoCommon;
using Tegra::Texture::ComponentType;
using Tegra::Texture::MsaaMode;
using Tegra::Texture::TextureFormat;
using Tegra::Texture::TextureType;
using Tegra::Texture::TICEntry;
using Tegra::Texture::TICHeaderVersion;
using ZirerOvod::Surface::PixelFormat;
using Regs = Tegra::Engines::Maxwell3D::Regs;

// Builds guest descriptors by hand, constructs an ImageInfo or a view key from them and compares
// the derived fields with worked values. The two builder functions supply block-linear baselines,
// and the tests then override the fields their case is about before they construct. Reports are
// observed through the static LogCapture: Take returns and drops what was logged so far, so it has
// to run just before the step under test, or lines from earlier steps would be counted too. Bad
// guest input is expected to give a report and a usable fallback object, not an abort.
TICEntry Tic(TextureType type, u32 width, u32 height, u32 depth = 1, u32 base_layer = 0) {
    TICEntry tic;
    tic.format = TextureFormat::A8R8G8B8;
    tic.r_type = ComponentType::UNORM;
    tic.g_type = ComponentType::UNORM;
    tic.b_type = ComponentType::UNORM;
    tic.a_type = ComponentType::UNORM;
    tic.header_version = TICHeaderVersion::BlockLinear;
    tic.block_height = 4;
    tic.texture_type = type;
    // Sizes are stored minus one, so 300 becomes 299. Arguments must be at least 1, because 0
    // would wrap to a huge unsigned value.
    tic.width_minus_one = width - 1;
    tic.height_minus_one = height - 1;
    tic.depth_minus_one = depth - 1;
    // The base layer is spread over three fields of 3, 5 and 3 bits: 1528 gives 0, 31 and 5. The
    // last shift is not masked, so the value has to fit in eleven bits.
    tic.layer_base_0_2 = base_layer & 7;
    tic.layer_base_3_7 = (base_layer >> 3) & 31;
    tic.layer_base_8_10 = base_layer >> 8;
    return tic;
}

TEST(ImageInfo, Defaults) {
    const ImageInfo info{};
    EXPECT_EQ(info.format, PixelFormat::Invalid);
    EXPECT_EQ(info.type, ImageType::e1D);
    // Counts and extents start at 1, so products of them never collapse to zero, while the block
    // fields below are shifts, where 0 means a single unit.
    EXPECT_EQ(info.resources, (SubresourceCount{1, 1}));
    EXPECT_EQ(info.size, (Extent3D{1, 1, 1}));
    EXPECT_EQ(info.block, (Extent3D{0, 0, 0}));
    EXPECT_EQ(info.samples, 1u);
    EXPECT_FALSE(info.can_rescale || info.can_downscale || info.forced_flush || info.dma_download || info.sparse);
}

TEST(ImageInfo, TextureDescriptorFields) {
    TICEntry tic = Tic(TextureType::Texture2D, 300, 200);
    // ORed in, not assigned, so the bits Tic already placed in this word stay.
    tic.raw[0] |= 0x688u << 19; // swizzle sources
    tic.address_low = 0x1000;
    tic.address_high = 0x12;
    tic.layer_base_3_7 = 0x1F;
    tic.layer_base_8_10 = 5;
    // The high part is shifted up by 32 and joined to the low part: 0x12 and 0x00001000.
    EXPECT_EQ(tic.Address(), 0x1200001000u);
    // The lowest three bits stay 0 because Tic was called with base layer 0, so the result is 1280
    // + 248 = 1528.
    EXPECT_EQ(tic.BaseLayer(), 5u << 8 | 0x1Fu << 3);
    EXPECT_EQ(tic.Width(), 300u);
    // The one-dimensional buffer header holds 32 bits of width.
    TICEntry buffer;
    buffer.header_version = TICHeaderVersion::OneDBuffer;
    buffer.width_minus_one_16_31 = 0x2;
    buffer.width_minus_one = 0xFFFF;
    // The two halves join to 0x2FFFF before the one is added, so the carry reaches the upper half.
    EXPECT_EQ(buffer.Width(), 0x30000u);
    LogCapture::Take();
    // The width's upper half shares its storage with the pitch. Reading it as a pitch on a buffer
    // header is reported, yet the shifted value, 64, is still returned.
    EXPECT_EQ(buffer.Pitch(), 0x2u << 5); // the same bits, reported
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST(ImageInfo, TextureDescriptorLayers) {
    struct Case {
        TextureType type;
        u32 depth;
        u32 base_layer;
        ImageType image_type;
        s32 layers;
    };
    // Layers are counted from layer 0 of the address, so the base layer adds to the depth: base 1
    // with depth 4 gives 5. Cubes multiply by six faces, so depth 2 gives 12. A volume keeps one
    // layer, since its depth goes into the size instead.
    const Case cases[] = {
        {TextureType::Texture2D, 3, 0, ImageType::e2D, 3},
        {TextureType::Texture2D, 1, 2, ImageType::e2D, 3},
        {TextureType::Texture2D, 1, 0, ImageType::e2D, 1},
        {TextureType::TextureCubemap, 1, 0, ImageType::e2D, 6},
        {TextureType::TextureCubeArray, 2, 0, ImageType::e2D, 12},
        {TextureType::Texture2DArray, 4, 1, ImageType::e2D, 5},
        {TextureType::Texture1D, 3, 0, ImageType::e1D, 3},
        {TextureType::Texture3D, 5, 0, ImageType::e3D, 1},
        {TextureType::Texture1DBuffer, 1, 0, ImageType::Buffer, 1},
    };
    LogCapture::Take();
    for (const Case& c : cases) {
        const ImageInfo info(Tic(c.type, 64, 64, c.depth, c.base_layer));
        EXPECT_EQ(info.type, c.image_type) << static_cast<u32>(c.type);
        EXPECT_EQ(info.resources.layers, c.layers) << static_cast<u32>(c.type);
        EXPECT_EQ(info.format, PixelFormat::A8B8G8R8_UNORM);
    }
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    const ImageInfo volume(Tic(TextureType::Texture3D, 64, 32, 5));
    EXPECT_EQ(volume.size, (Extent3D{64, 32, 5}));
    // Recomputing from the finished object shows that the constructor had set size, block and
    // format before it worked out the layout.
    EXPECT_EQ(volume.layer_size, CalculateLayerSize(volume));
    const ImageInfo array(Tic(TextureType::Texture2DArray, 256, 256, 4));
    EXPECT_EQ(array.layer_stride, CalculateLayerStride(array));

    LogCapture::Take();
    // No case handles type 9, so the constructor reports it and leaves the default 1 x 1 x 1 size;
    // the 64 x 64 of the descriptor is not taken over.
    const ImageInfo invalid(Tic(static_cast<TextureType>(9), 64, 64));
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("assert Invalid texture_type=9")) << lines[0];
    EXPECT_EQ(invalid.size, (Extent3D{1, 1, 1}));
}

TEST(ImageInfo, TextureDescriptorSamplesAndRescaling) {
    TICEntry msaa = Tic(TextureType::Texture2D, 100, 50);
    msaa.msaa_mode = MsaaMode::Msaa4x4;
    const ImageInfo multisampled(msaa);
    EXPECT_EQ(multisampled.samples, 16u);
    // For textures the size is counted in samples: a 4 x 4 grid turns 100 x 50 into 400 x 200.
    EXPECT_EQ(multisampled.size, (Extent3D{400, 200, 1}));

    // A colour texture needs more than 288 rows before it may be rescaled; these two lines pin
    // both sides of that limit.
    EXPECT_FALSE(ImageInfo(Tic(TextureType::Texture2D, 64, 288)).can_rescale);
    EXPECT_TRUE(ImageInfo(Tic(TextureType::Texture2D, 64, 289)).can_rescale);
    TICEntry depth = Tic(TextureType::Texture2D, 16, 16);
    depth.format = TextureFormat::D32;
    depth.r_type = ComponentType::FLOAT;
    depth.g_type = ComponentType::FLOAT;
    depth.b_type = ComponentType::FLOAT;
    depth.a_type = ComponentType::FLOAT;
    const ImageInfo depth_info(depth);
    EXPECT_EQ(depth_info.format, PixelFormat::D32_FLOAT);
    // Only 16 rows, far below the colour limit, yet a depth format qualifies.
    EXPECT_TRUE(depth_info.can_rescale);

    TICEntry mipped = Tic(TextureType::Texture2D, 64, 1024);
    // The field holds the highest level index, so 1 means two levels. Having mips rules out
    // can_rescale even at 1024 rows, but not can_downscale.
    mipped.max_mip_level = 1;
    const ImageInfo mipped_info(mipped);
    EXPECT_EQ(mipped_info.resources.levels, 2);
    EXPECT_FALSE(mipped_info.can_rescale);
    EXPECT_TRUE(mipped_info.can_downscale);
    EXPECT_FALSE(ImageInfo(Tic(TextureType::Texture2D, 64, 512)).can_downscale);
    // Tall enough, but volumes are not rescaled whatever their height.
    EXPECT_FALSE(ImageInfo(Tic(TextureType::Texture3D, 64, 1024, 2)).can_rescale);
}

TEST(ImageInfo, PitchLinearTextureDescriptor) {
    TICEntry tic = Tic(TextureType::Texture2D, 100, 20);
    tic.header_version = TICHeaderVersion::Pitch;
    // The field counts units of 32 bytes: 13 * 32 = 416, the first multiple that holds 100 texels
    // of 4 bytes.
    tic.pitch_high = 0x0D; // 416 bytes
    auto& reactive = Settings::values.use_reactive_flushing;
    // The setting is read while the ImageInfo is constructed, so it has to be set before each
    // construction; changing it later does not alter an existing object.
    reactive.SetValue(false);
    const ImageInfo eager(tic);
    EXPECT_EQ(eager.type, ImageType::Linear);
    EXPECT_EQ(eager.pitch, 416u);
    EXPECT_TRUE(eager.forced_flush && eager.dma_download);
    EXPECT_FALSE(eager.can_rescale || eager.can_downscale);
    EXPECT_EQ(eager.layer_stride, 0u);
    reactive.SetValue(true);
    const ImageInfo reactive_info(tic);
    EXPECT_FALSE(reactive_info.forced_flush || reactive_info.dma_download);

    // A pitch descriptor of another type reports and still builds.
    tic.texture_type = TextureType::Texture3D;
    LogCapture::Take();
    const ImageInfo odd(tic);
    const auto lines = LogCapture::Take();
    // Only the first line is checked and further ones are allowed. The fatal check guards the
    // index below against an empty list.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].ends_with("assert !config.IsPitchLinear()")) << lines[0];
    EXPECT_EQ(odd.type, ImageType::e3D);
}

// Builds a block-linear colour target of one layer. The array pitch counts units of 4 bytes, so
// 0x4000 becomes a layer stride of 0x10000. Width means texels here, but once a test sets
// is_pitch_linear the same field is read as bytes per row.
Regs::RenderTargetConfig RenderTarget(u32 width, u32 height) {
    Regs::RenderTargetConfig rt{};
    rt.width = width;
    rt.height = height;
    rt.format = Tegra::RenderTargetFormat::A8B8G8R8_UNORM;
    rt.tile_mode.block_height = 4;
    rt.depth = 1;
    rt.array_pitch = 0x4000;
    return rt;
}

TEST(ImageInfo, RenderTargets) {
    Regs::RenderTargetConfig pitch = RenderTarget(1024, 64);
    pitch.tile_mode.is_pitch_linear = true;
    const ImageInfo linear(pitch, MsaaMode::Msaa1x1);
    EXPECT_EQ(linear.type, ImageType::Linear);
    EXPECT_EQ(linear.pitch, 1024u);
    // 1024 bytes per row divided by 4 bytes per texel gives 256 texels.
    EXPECT_EQ(linear.size, (Extent3D{256, 64, 1}));

    Regs::RenderTargetConfig array = RenderTarget(1280, 720);
    array.depth = 3;
    const ImageInfo layered(array, MsaaMode::Msaa2x2);
    EXPECT_EQ(layered.type, ImageType::e2D);
    EXPECT_EQ(layered.resources.layers, 3);
    EXPECT_EQ(layered.layer_stride, 0x10000u);
    EXPECT_EQ(layered.samples, 4u);
    // Unlike the texture descriptor case, the size is taken as it stands and not multiplied by the
    // 2 x 2 sample grid.
    EXPECT_EQ(layered.size, (Extent3D{1280, 720, 1}));
    EXPECT_EQ(layered.block, (Extent3D{0, 4, 0}));
    EXPECT_TRUE(layered.can_rescale && layered.can_downscale);
    EXPECT_FALSE(ImageInfo(RenderTarget(64, 100), MsaaMode::Msaa1x1).can_rescale);

    Regs::RenderTargetConfig volume = RenderTarget(64, 64);
    // The depth register has two meanings, and this control picks one: a count of layers, as for
    // the array above, or the depth of a volume.
    volume.tile_mode.dim_control = Regs::TileMode::DimensionControl::DefineDepthSize;
    volume.depth = 8;
    const ImageInfo volume_info(volume, MsaaMode::Msaa1x1);
    EXPECT_EQ(volume_info.type, ImageType::e3D);
    EXPECT_EQ(volume_info.size.depth, 8u);

    // The array pitch register times 4 does not wrap.
    Regs::RenderTargetConfig wide = RenderTarget(64, 64);
    wide.array_pitch = 0xFFFFFFFF;
    // The result needs 34 bits, so the widening to 64 bits has to happen before the
    // multiplication.
    EXPECT_EQ(ImageInfo(wide, MsaaMode::Msaa1x1).layer_stride, u64{0xFFFFFFFF} * 4);
}

TEST(ImageInfo, DepthBuffers) {
    Regs::Zeta zeta{};
    zeta.format = Tegra::DepthFormat::Z32_FLOAT;
    zeta.tile_mode.block_height = 3;
    zeta.array_pitch = 0x100;
    Regs::ZetaSize zeta_size{};
    zeta_size.width = 64;
    zeta_size.height = 100;
    zeta_size.depth = 4;
    const ImageInfo layered(zeta, zeta_size, MsaaMode::Msaa1x1);
    EXPECT_EQ(layered.format, PixelFormat::D32_FLOAT);
    EXPECT_EQ(layered.type, ImageType::e2D);
    EXPECT_EQ(layered.resources.layers, 4);
    // 100 rows are enough for depth, while the colour target of the same height was refused.
    EXPECT_TRUE(layered.can_rescale);
    EXPECT_EQ(layered.layer_stride, 0x400u);
    // The depth field still holds 4, but this control makes the constructor ignore it for the
    // layer count.
    zeta_size.dim_control = Regs::ZetaSize::DimensionControl::ArraySizeIsOne;
    EXPECT_EQ(ImageInfo(zeta, zeta_size, MsaaMode::Msaa1x1).resources.layers, 1);

    zeta.tile_mode.is_pitch_linear = true;
    const ImageInfo linear(zeta, zeta_size, MsaaMode::Msaa1x1);
    EXPECT_EQ(linear.type, ImageType::Linear);
    // Depth widths are texels even when linear, so the pitch is derived: 64 * 4 = 256 bytes.
    // Colour targets go the other way, from bytes to texels.
    EXPECT_EQ(linear.pitch, 256u);

    zeta.tile_mode.is_pitch_linear = false;
    zeta.tile_mode.dim_control = Regs::TileMode::DimensionControl::DefineDepthSize;
    // A volume is expected to come with ArraySizeIsOne. Any other control is reported, but the
    // depth of 4 is still used as the volume's depth.
    zeta_size.dim_control = Regs::ZetaSize::DimensionControl::DepthDefinesArray;
    LogCapture::Take();
    const ImageInfo volume(zeta, zeta_size, MsaaMode::Msaa1x1);
    EXPECT_EQ(volume.type, ImageType::e3D);
    EXPECT_EQ(volume.size.depth, 4u);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(
        "assert zt_size.dim_control == Maxwell3D::Regs::ZetaSize::DimensionControl::ArraySizeIsOne"))
        << lines[0];
}

TEST(ImageInfo, TwoDimensionalSurfaces) {
    Tegra::Engines::Fermi2D::Surface surface{};
    surface.format = Tegra::RenderTargetFormat::R16G16B16A16_FLOAT;
    surface.linear = Tegra::Engines::Fermi2D::MemoryLayout::Pitch;
    surface.pitch = 2048;
    surface.width = 100;
    surface.height = 300;
    const ImageInfo linear(surface);
    EXPECT_EQ(linear.type, ImageType::Linear);
    // The width comes from the pitch, 2048 / 8 bytes per texel = 256; the width field of 100 plays
    // no part when the surface is linear.
    EXPECT_EQ(linear.size, (Extent3D{256, 300, 1}));

    surface.linear = Tegra::Engines::Fermi2D::MemoryLayout::BlockLinear;
    surface.block_height = 2;
    // A block depth above zero is what makes the surface a volume, although its size is only one
    // slice deep.
    surface.block_depth = 1;
    surface.layer = 1;
    LogCapture::Take();
    const ImageInfo block(surface);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("assert Surface layer is not zero")) << lines[0];
    EXPECT_EQ(block.type, ImageType::e3D);
    EXPECT_EQ(block.size, (Extent3D{100, 300, 1}));
    EXPECT_EQ(block.block, (Extent3D{0, 2, 1}));
    // 300 rows would pass the colour height limit, so it is the 3D type that decides here.
    EXPECT_FALSE(block.can_rescale);
}

TEST(ImageInfo, CopyOperands) {
    Tegra::DMA::ImageOperand operand{};
    operand.bytes_per_pixel = 4;
    operand.params.block_height = 4;
    operand.width = 256;
    operand.height = 300;
    operand.depth = 1;
    const ImageInfo info(operand);
    EXPECT_EQ(info.format, PixelFormat::A8B8G8R8_UINT);
    EXPECT_EQ(info.type, ImageType::e2D);
    EXPECT_EQ(info.layer_size, CalculateLayerSize(info));
    EXPECT_EQ(info.layer_stride, CalculateLayerStride(info));
    EXPECT_TRUE(info.can_rescale);
    EXPECT_FALSE(info.forced_flush || info.dma_download);

    // An element size without a format reports, keeps Invalid and computes
    // no layout (the guest chose it; nothing may abort).
    for (const u32 bytes : {0u, 3u, 5u, 32u}) {
        operand.bytes_per_pixel = bytes;
        LogCapture::Take();
        const ImageInfo invalid(operand);
        const auto lines = LogCapture::Take();
        // Exactly one line also shows that no layout helper went on to report the Invalid format a
        // second time.
        ASSERT_EQ(lines.size(), 1u) << bytes;
        EXPECT_TRUE(lines[0].ends_with("assert false && \"Unimplemented!\"")) << lines[0];
        EXPECT_EQ(invalid.format, PixelFormat::Invalid);
        EXPECT_EQ(invalid.layer_stride, 0u);
        EXPECT_EQ(invalid.layer_size, 0u);
    }
    // Together with the 4 above, these are the element sizes that map to a format; the check reads
    // the size back from the chosen format.
    for (const u32 bytes : {1u, 2u, 8u, 16u}) {
        operand.bytes_per_pixel = bytes;
        EXPECT_EQ(ZirerOvod::Surface::BytesPerBlock(ImageInfo(operand).format), bytes);
    }
}

TEST(ImageInfo, SampleTables) {
    struct Case {
        u32 mode;
        int samples, x, y;
    };
    // Samples equal x times y in each row. Several modes share a grid, and 7 is left out because
    // it is a gap in the numbering.
    const Case cases[] = {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 4, 2, 2},  {3, 8, 4, 2},  {4, 8, 4, 2},  {5, 2, 2, 1},
                          {6, 16, 4, 4}, {8, 4, 2, 2}, {9, 4, 2, 2}, {10, 8, 4, 2}, {11, 8, 4, 2}};
    LogCapture::Take();
    for (const Case& c : cases) {
        const auto mode = static_cast<MsaaMode>(c.mode);
        EXPECT_EQ(NumSamples(mode), c.samples) << c.mode;
        EXPECT_EQ(NumSamplesX(mode), c.x) << c.mode;
        EXPECT_EQ(NumSamplesY(mode), c.y) << c.mode;
        // The pair holds the shifts for each axis: 8 samples form a 4 x 2 grid, which gives (2,
        // 1).
        EXPECT_EQ(SamplesLog2(c.samples), std::make_pair(std::countr_zero(unsigned(c.x)),
                                                         std::countr_zero(unsigned(c.y))));
    }
    EXPECT_TRUE(LogCapture::Take().empty());
    // An unknown mode counts as one sample, so sizes multiplied by it stay as they were.
    EXPECT_EQ(NumSamples(static_cast<MsaaMode>(7)), 1);
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("assert Invalid MSAA mode=7")) << lines[0];
    EXPECT_EQ(NumSamplesX(static_cast<MsaaMode>(12)), 1);
    EXPECT_EQ(SamplesLog2(3), std::make_pair(0, 0));
    lines = LogCapture::Take();
    // Two calls, two reports in call order, so index 1 belongs to SamplesLog2, whose fallback is a
    // shift of zero on both axes.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("assert Invalid number of samples=3")) << lines[1];
}

TEST(ImageInfo, ViewKeys) {
    const SubresourceRange range{.base = {0, 1}, .extent = {1, 2}};
    const ImageViewInfo target(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, range);
    // A view built without a texture descriptor has no swizzle of its own, and that is how it is
    // recognised as a render target.
    EXPECT_TRUE(target.IsRenderTarget());
    ImageViewInfo texture = target;
    texture.x_source = 2;
    texture.y_source = 3;
    texture.z_source = 4;
    texture.w_source = 5;
    EXPECT_FALSE(texture.IsRenderTarget());
    // The sources take part in the comparison; otherwise a swizzled texture view and a plain
    // target view would share one key.
    EXPECT_NE(texture, target);
    // A second key built from the same arguments must compare equal, or a lookup would never find
    // an existing view.
    EXPECT_EQ(ImageViewInfo(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, range), target);
}

} // namespace
