// Views from texture descriptors, cached view records, debug names, the
// anisotropy rule of views and the sampler descriptor's reads.
#include <gtest/gtest.h>

#include <bit>

#include "common/settings.h"
#include "log_capture.h"
#include "video_core/texture_cache/debug_names.h"
#include "video_core/texture_cache/image_view_base.h"
#include "video_core/texture_cache/image_view_info.h"

namespace {

using namespace VideoCommon;
using Tegra::Texture::ComponentType;
using Tegra::Texture::TextureFormat;
using Tegra::Texture::TextureType;
using Tegra::Texture::TICEntry;
using Tegra::Texture::TSCEntry;
using ZirerOvod::Surface::PixelFormat;

// Builds a 64x64 RGBA8 descriptor. Extents are stored minus one, so depth must be at least 1;
// passing 0 would wrap. What depth means depends on the type: layers for 2D textures, cubes for
// cubemaps, slices for volumes.
TICEntry Tic(TextureType type, u32 depth = 1, bool normalized = true) {
    TICEntry tic;
    tic.format = TextureFormat::A8R8G8B8;
    tic.r_type = ComponentType::UNORM;
    tic.g_type = ComponentType::UNORM;
    tic.b_type = ComponentType::UNORM;
    tic.a_type = ComponentType::UNORM;
    tic.texture_type = type;
    tic.width_minus_one = 63;
    tic.height_minus_one = 63;
    tic.depth_minus_one = depth - 1;
    tic.normalized_coords = normalized;
    return tic;
}

// Each row gives a descriptor and a base layer, and the view type and layer count that must come
// out. The format is the same throughout, since Tic always sets the same texture format and
// component types.
TEST(ImageViews, TypesAndLayersFromDescriptors) {
    const struct {
        TextureType type;
        u32 depth;
        // A nonzero base layer is enough to turn a plain 2D texture into an array view, even when
        // the view has a single layer, as the first row shows.
        s32 base_layer;
        // Chooses between e2D and Rect for a single-layer 2D texture: unnormalized coordinates
        // give Rect.
        bool normalized;
        ImageViewType view;
        // Cubes count six layers each, so depth 2 gives 12 and depth 3 gives 18. A volume keeps
        // one layer whatever its depth, because its slices are not layers.
        s32 layers;
    } rows[] = {
        {TextureType::Texture2D, 1, 3, true, ImageViewType::e2DArray, 1},
        {TextureType::Texture2D, 4, 0, true, ImageViewType::e2DArray, 4},
        {TextureType::Texture2D, 1, 0, true, ImageViewType::e2D, 1},
        {TextureType::Texture2D, 1, 0, false, ImageViewType::Rect, 1},
        {TextureType::Texture2DNoMipmap, 1, 0, false, ImageViewType::Rect, 1},
        {TextureType::Texture2DNoMipmap, 1, 0, true, ImageViewType::e2D, 1},
        {TextureType::TextureCubemap, 1, 0, true, ImageViewType::Cube, 6},
        {TextureType::TextureCubemap, 2, 0, true, ImageViewType::CubeArray, 12},
        {TextureType::TextureCubeArray, 3, 0, true, ImageViewType::CubeArray, 18},
        {TextureType::Texture2DArray, 5, 0, true, ImageViewType::e2DArray, 5},
        {TextureType::Texture3D, 8, 0, true, ImageViewType::e3D, 1},
        {TextureType::Texture1DBuffer, 1, 0, true, ImageViewType::Buffer, 1},
    };
    for (const auto& row : rows) {
        const ImageViewInfo info(Tic(row.type, row.depth, row.normalized), row.base_layer);
        EXPECT_EQ(info.type, row.view) << static_cast<int>(row.type) << " depth " << row.depth;
        EXPECT_EQ(info.range.extent.layers, row.layers) << static_cast<int>(row.type);
        EXPECT_EQ(info.range.base.layer, row.base_layer);
        EXPECT_EQ(info.format, PixelFormat::A8B8G8R8_UNORM);
    }
}

TEST(ImageViews, LevelsSwizzleAndBrokenDescriptors) {
    TICEntry tic = Tic(TextureType::Texture2D);
    // Both mip bounds are inclusive: levels 2 to 5 make a base level of 2 and a count of 5 - 2 + 1
    // = 4.
    tic.res_min_mip_level = 2;
    tic.res_max_mip_level = 5;
    // The four component sources are three-bit fields of word 0, starting at bits 19, 22, 25 and
    // 28. Tic does not set them, so they can be ORed in.
    tic.raw[0] |= (2u << 19) | (3u << 22) | (4u << 25) | (5u << 28);
    const ImageViewInfo info(tic, 0);
    EXPECT_EQ(info.range.base.level, 2);
    EXPECT_EQ(info.range.extent.levels, 4);
    EXPECT_EQ(info.Swizzle(), (std::array<u8, 4>{2, 3, 4, 5}));
    // A view with any swizzle other than the identity does not count as a render target.
    EXPECT_FALSE(info.IsRenderTarget());
    // The three-argument key reads as the identity swizzle.
    EXPECT_TRUE(ImageViewInfo(ImageViewType::e2D, PixelFormat::R8_UNORM).IsRenderTarget());

    // Starts the count of soft asserts afresh; the counts below depend on it. The cubemap must add
    // none, so the single one expected after the 1D texture is its own.
    LogCapture::Take();
    EXPECT_EQ(ImageViewInfo(Tic(TextureType::TextureCubemap, 1), 0).type, ImageViewType::Cube);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    // Tic always sets a height of 64, which a 1D texture must not have. That is reported, yet the
    // view still becomes e1D.
    TICEntry bad = Tic(TextureType::Texture1D);
    EXPECT_EQ(ImageViewInfo(bad, 0).type, ImageViewType::e1D);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1); // height 64
    // Setting all four bits of the type field gives 15 whatever type was there before. The
    // constructor reports the unknown type and falls back to e1D.
    bad.raw[4] |= 0xFu << 23;                    // texture type 15
    EXPECT_EQ(ImageViewInfo(bad, 0).type, ImageViewType::e1D);
    const auto lines = LogCapture::Take();
    // The capture also holds the earlier report about the height, so the message is looked for in
    // the last line only.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Invalid texture_type=15"), std::string::npos) << lines.back();
}

// Resources, samples and pitch keep the defaults of ImageInfo; tests that depend on them set them
// afterwards.
ImageInfo Image(PixelFormat format, ImageType type, Extent3D size) {
    ImageInfo info;
    info.format = format;
    info.type = type;
    info.size = size;
    return info;
}

TEST(ImageViews, RecordsOfCachedImages) {
    ImageInfo image = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {100, 40, 1});
    // The view's size is that of its base level, shifted down and rounded down: 100 >> 3 = 12 and
    // 40 >> 3 = 5.
    const ImageViewInfo level3(ImageViewType::e2D, PixelFormat::A8B8G8R8_SRGB, {{3, 0}, {1, 1}});
    EXPECT_EQ(ImageViewBase(level3, image, ImageId{1}, 0x1000).size, (Extent3D{12, 5, 1}));
    // Here the shift would give 0 for both sides (100 >> 7 and 40 >> 7), so each is held at a
    // minimum of 1.
    const ImageViewInfo level7(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {{7, 0}, {1, 1}});
    EXPECT_EQ(ImageViewBase(level7, image, ImageId{1}, 0x1000).size, (Extent3D{1, 1, 1}));

    // A property of the image that the view takes over as a flag when it is constructed, so it has
    // to be set before the view is made.
    image.forced_flush = true;
    const ImageViewBase eager(level7, image, ImageId{1}, 0x1000);
    EXPECT_TRUE(eager.HasFlag(ImageViewFlagBits::EagerDownload));
    EXPECT_FALSE(eager.HasFlag(ImageViewFlagBits::SliceOf3D));

    const ImageInfo volume = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {32, 32, 32});
    // A 2D array view of a volume uses the layer count for slices, 32 here. The flag depends on
    // this mix of types; the e3D view of the same volume below does not get it.
    const ImageViewInfo slices(ImageViewType::e2DArray, PixelFormat::A8B8G8R8_UNORM, {{0, 0}, {1, 32}});
    EXPECT_TRUE(ImageViewBase(slices, volume, ImageId{2}, 0).HasFlag(ImageViewFlagBits::SliceOf3D));
    const ImageViewInfo whole(ImageViewType::e3D, PixelFormat::A8B8G8R8_UNORM, {{0, 0}, {1, 1}});
    EXPECT_FALSE(ImageViewBase(whole, volume, ImageId{2}, 0).HasFlag(ImageViewFlagBits::SliceOf3D));

    // Clears what the views above may have logged, so that exactly one line can be required.
    LogCapture::Take();
    // An incompatible format is only reported: construction goes on, and the message names the
    // view format first and then the image format.
    const ImageViewInfo depth_view(ImageViewType::e2D, PixelFormat::D32_FLOAT, {{0, 0}, {1, 1}});
    (void)ImageViewBase(depth_view, image, ImageId{1}, 0);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Image view format D32_FLOAT is incompatible with image format A8B8G8R8_UNORM"),
              std::string::npos)
        << lines[0];

    // The buffer constructor takes the image info first and no image id, so the id stays 0. The
    // size is the buffer's width in elements, with one level and one layer.
    const ImageViewBase buffer(Image(PixelFormat::R32_UINT, ImageType::Buffer, {4096, 1, 1}),
                               ImageViewInfo(ImageViewType::Buffer, PixelFormat::R32_UINT), 0x4000);
    EXPECT_EQ(buffer.size, (Extent3D{4096, 1, 1}));
    EXPECT_EQ(buffer.range, (SubresourceRange{{0, 0}, {1, 1}}));
    EXPECT_EQ(buffer.image_id, ImageId{0});
    // Counted since the capture was last taken, so this covers the buffer view alone.
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);

    // Unlike the null image, the null view has a size of zero, but its range still names one level
    // and one layer.
    const ImageViewBase null_view(NullImageViewParams{});
    EXPECT_EQ(null_view.type, ImageViewType::e1D);
    EXPECT_EQ(null_view.size, (Extent3D{0, 0, 0}));
    EXPECT_EQ(null_view.range, (SubresourceRange{{0, 0}, {1, 1}}));
}

// Three conditions must hold together: a 2D or 2D array view, more than one level, and a format
// that allows it. Each failing case below breaks one of them and keeps the others.
TEST(ImageViews, SupportsAnisotropy) {
    const ImageInfo image = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {64, 64, 1});
    const auto view = [&](ImageViewType type, PixelFormat format, s32 levels) {
        return ImageViewBase(ImageViewInfo(type, format, {{0, 0}, {levels, 1}}), image, ImageId{1}, 0)
            .SupportsAnisotropy();
    };
    // Seven levels are the full chain of a 64x64 image: 64, 32, 16, 8, 4, 2, 1.
    EXPECT_TRUE(view(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, 7));
    EXPECT_TRUE(view(ImageViewType::e2DArray, PixelFormat::A8B8G8R8_UNORM, 2));
    EXPECT_FALSE(view(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, 1));
    EXPECT_FALSE(view(ImageViewType::Cube, PixelFormat::A8B8G8R8_UNORM, 7));
    EXPECT_FALSE(view(ImageViewType::e2D, PixelFormat::R32_UINT, 7));
    // Drops anything these views logged, so it cannot show up in a later test's capture.
    LogCapture::Take();
}

TEST(ImageViews, Names) {
    ImageInfo msaa = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {200, 100, 1});
    // Four samples are stored as 2x2 per pixel, so the name shows 200x100 as 100x50 and adds the
    // sample count.
    msaa.samples = 4;
    EXPECT_EQ(Name(ImageBase(msaa, 0x1000, 0)), "Image 2D 0x1000 100x50:4xMSAA");
    ImageInfo array = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e3D, {16, 8, 4});
    // The level suffix appears only when there is more than one level; the names with a single
    // level carry none.
    array.resources = {.levels = 3, .layers = 1};
    EXPECT_EQ(Name(ImageBase(array, 0xabc000, 0)), "Image 3D 0xabc000 16x8x4:M3");
    ImageInfo linear = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::Linear, {64, 32, 1});
    linear.pitch = 256;
    EXPECT_EQ(Name(ImageBase(linear, 0x2000, 0)), "Image Linear 0x2000 64x32");

    const ImageInfo image = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {64, 64, 1});
    const ImageViewBase view(ImageViewInfo(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {{0, 0}, {1, 1}}),
                             image, ImageId{1}, 0x1000);
    // View names print the address in upper case, prefix included, whereas image names print it in
    // lower case. Anything that searches for these strings has to allow for that.
    EXPECT_EQ(Name(view, 0x1000), "ImageView 2D 0X1000 64x64");
    const ImageViewBase array_view(
        ImageViewInfo(ImageViewType::e2DArray, PixelFormat::A8B8G8R8_UNORM, {{1, 0}, {3, 6}}), image, ImageId{1},
        0xbeef00);
    // The size is that of base level 1, 64 >> 1 = 32. The suffix gives the number of levels, then
    // the number of layers.
    EXPECT_EQ(Name(array_view, 0xbeef00), "ImageView 2DArray 0XBEEF00 32x32:3|6");

    RenderTargets targets;
    targets.size = {1280, 720};
    targets.color_buffer_ids[0] = ImageViewId{1};
    // Slots 1 and 2 stay empty. The number in the name counts the bound colour buffers, so slots 0
    // and 3 give 2, not 4.
    targets.color_buffer_ids[3] = ImageViewId{2};
    EXPECT_EQ(Name(targets), "Framebuffer C2 1280x720");
    // The letter tells what is bound: C for colour only, R for colour and depth, Z for depth only,
    // X for nothing. The count is left out when no colour buffer is bound.
    targets.depth_buffer_id = ImageViewId{3};
    EXPECT_EQ(Name(targets), "Framebuffer R2 1280x720");
    targets.color_buffer_ids = {};
    EXPECT_EQ(Name(targets), "Framebuffer Z 1280x720");
    targets.depth_buffer_id = ImageViewId{};
    EXPECT_EQ(Name(targets), "Framebuffer X 1280x720");
}

// The filters are deliberately not trilinear, so that code 0 means plain 1x and does not pick up
// the setting's anisotropy as the trilinear case below does.
TSCEntry Sampler(u32 code) {
    TSCEntry tsc;
    tsc.max_anisotropy = code;
    tsc.min_filter = Tegra::Texture::TextureFilter::Nearest;
    tsc.mipmap_filter = Tegra::Texture::TextureMipmapFilter::None;
    return tsc;
}

TEST(ImageViews, SamplerAnisotropyAndBorder) {
    using Settings::AnisotropyMode;
    // The setting is global to the process, so its value is saved here and put back after the last
    // check that changes it.
    auto& setting = Settings::values.max_anisotropy;
    const AnisotropyMode saved = setting.GetValue();
    const struct {
        AnisotropyMode mode;
        u32 code;
        // The code is a power of two and the setting adds to the exponent: code 3 with X16 gives
        // 2^(3 + 4) = 128, and code 7 with X2 gives 2^(7 + 1) = 256. None forces 1.0 whatever the
        // code.
        float expected;
    } rows[] = {
        {AnisotropyMode::Default, 3, 8.0f},  {AnisotropyMode::X16, 3, 128.0f}, {AnisotropyMode::None, 3, 1.0f},
        {AnisotropyMode::Default, 0, 1.0f},  {AnisotropyMode::X64, 0, 1.0f},   {AnisotropyMode::X2, 7, 256.0f},
        {AnisotropyMode::Automatic, 2, 4.0f}, // scale 1
    };
    for (const auto& row : rows) {
        setting.SetValue(row.mode);
        EXPECT_EQ(Sampler(row.code).MaxAnisotropy(), row.expected)
            << static_cast<int>(row.mode) << " code " << row.code;
    }
    // Code 0 on a trilinear sampler with a maximum LOD of at least 1 takes
    // the setting's anisotropy.
    TSCEntry trilinear = Sampler(0);
    trilinear.min_filter = Tegra::Texture::TextureFilter::Linear;
    trilinear.mipmap_filter = Tegra::Texture::TextureMipmapFilter::Linear;
    // LOD clamps are fixed point with eight fraction bits, so this is exactly 1.0, the smallest
    // maximum that qualifies.
    trilinear.max_lod_clamp = 1u << 8;
    setting.SetValue(AnisotropyMode::X16);
    EXPECT_EQ(trilinear.MaxAnisotropy(), 16.0f);
    // The smallest nonzero minimum LOD, 1/256, already rules the sampler out, and code 0 falls
    // back to 1.0.
    trilinear.min_lod_clamp = 1;
    EXPECT_EQ(trilinear.MaxAnisotropy(), 1.0f);
    // A scale below 1 under Automatic gives a negative exponent: 1.0.
    trilinear.min_lod_clamp = 0;
    setting.SetValue(AnisotropyMode::Automatic);
    Settings::values.resolution_info.down_shift = 1;
    EXPECT_EQ(trilinear.MaxAnisotropy(), 1.0f);
    // Also global state: the Automatic row above relies on a scale of 1, so the shift must not
    // stay set when the test ends.
    Settings::values.resolution_info.down_shift = 0;
    setting.SetValue(saved);

    TSCEntry border;
    // Words 4 to 7 hold the border colour as raw float bits, red first. A bit cast keeps the
    // pattern, where a conversion would turn 0.25 into 0. The two words left alone read as 0.0.
    border.raw[4] = std::bit_cast<u32>(0.25f);
    border.raw[7] = std::bit_cast<u32>(-1.0f);
    EXPECT_EQ(border.BorderColor(), (std::array<float, 4>{0.25f, 0.0f, 0.0f, -1.0f}));
}

} // namespace
