// Cached image records: which subresource starts at an address, the view
// list, the download guard and the flag clean-ups.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "video_core/texture_cache/image_base.h"

namespace {

using namespace VideoCommon;
using ZirerOvod::Surface::PixelFormat;

// Nonzero, so a guest address and an offset into the image are never the same number here, and
// there is room below it for the lookup at BASE - 0x8000.
constexpr GPUVAddr BASE = 0x100000;

// A 2D array of 64x128 RGBA8 with two levels: level 1 starts at 0x8000;
// the layers are 0x10000 apart.
ImageInfo TwoLevelArray() {
    // The stride is set by hand, not calculated, so the offsets in the tests follow from it: layer
    // 1, level 1 starts at 0x10000 + 0x8000 = 0x18000.
    ImageInfo info;
    info.format = PixelFormat::A8B8G8R8_UNORM;
    info.type = ImageType::e2D;
    info.size = {64, 128, 1};
    info.block = {0, 4, 0};
    info.resources = {.levels = 2, .layers = 2};
    info.layer_stride = 0x10000;
    return info;
}

TEST(ImageRecords, TryFindBaseOfAnArray) {
    const ImageBase image(TwoLevelArray(), BASE, 0x5000);
    // These are fatal checks because the offsets in the table below are written for exactly this
    // layout. Two layers of 0x10000 bytes give the guest size 0x20000.
    ASSERT_EQ(image.mip_level_offsets[1], 0x8000u);
    ASSERT_EQ(image.guest_size_bytes, 0x20000u);
    EXPECT_EQ(image.cpu_end_addr, 0x5000u + 0x20000u);
    const struct {
        u64 offset;
        std::optional<SubresourceBase> base;
    } cases[] = {
        {0, SubresourceBase{0, 0}},
        {0x8000, SubresourceBase{1, 0}},
        {0x10000, SubresourceBase{0, 1}},
        {0x18000, SubresourceBase{1, 1}},
        {0x4000, std::nullopt},  // between two level starts
        {0x1C000, std::nullopt}, // inside level 1 of layer 1
        {0x20000, std::nullopt}, // the end address
        {0x28000, std::nullopt}, // past the end
    };
    for (const auto& test : cases) {
        EXPECT_EQ(image.TryFindBase(BASE + test.offset), test.base) << std::hex << test.offset;
    }
    // An address below the image needs its own check: its distance from the start, 0x8000, is also
    // the offset of level 1, so a lookup that lost the sign would find a match.
    EXPECT_EQ(image.TryFindBase(BASE - 0x8000), std::nullopt);
}

TEST(ImageRecords, TryFindBaseOfAVolumeResolvesSliceStarts) {
    ImageInfo info;
    info.format = PixelFormat::R8_UNORM;
    info.type = ImageType::e3D;
    info.size = {64, 16, 8};
    // The volume has 8 slices in level 0 and 4 in level 1, hence the 12 entries that the slice
    // tables must hold.
    info.block = {0, 1, 2};
    info.resources = {.levels = 2, .layers = 1};
    const ImageBase image(info, BASE, 0);
    ASSERT_EQ(image.slice_offsets.size(), 8u + 4u);
    for (size_t index = 0; index < image.slice_offsets.size(); ++index) {
        EXPECT_EQ(image.TryFindBase(BASE + image.slice_offsets[index]), image.slice_subresources[index]);
        // 64 bytes further on is still inside the slice, so only the exact start of a slice may
        // resolve.
        EXPECT_EQ(image.TryFindBase(BASE + image.slice_offsets[index] + 64), std::nullopt);
    }
    // Entry 9 comes after the 8 slices of level 0, so it is slice 1 of level 1. For a volume the
    // layer field of the result carries the slice index.
    EXPECT_EQ(image.slice_subresources[9], (SubresourceBase{1, 1}));
}

TEST(ImageRecords, SafeDownloads) {
    ImageInfo info = TwoLevelArray();
    ImageBase image(info, BASE, 0);
    // A new record starts out CpuDirty, which alone refuses a download. GpuDirty permits one only
    // while CpuDirty is clear.
    EXPECT_EQ(image.flags, ImageFlagBits::CpuDirty);
    EXPECT_FALSE(image.IsSafeDownload());
    image.flags = ImageFlagBits::GpuDirty;
    EXPECT_TRUE(image.IsSafeDownload());
    image.flags = ImageFlagBits::GpuDirty | ImageFlagBits::CpuDirty;
    EXPECT_FALSE(image.IsSafeDownload());
    // Empties the capture, so that the exact comparison at the end sees only what the multisampled
    // image logs.
    LogCapture::Take();

    info.samples = 4;
    ImageBase msaa(info, BASE, 0);
    // The same flag that allowed the download above, so the refusal can only come from the sample
    // count.
    msaa.flags = ImageFlagBits::GpuDirty;
    EXPECT_FALSE(msaa.IsSafeDownload());
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Warning: MSAA image downloads are not implemented"});
}

TEST(ImageRecords, ViewsAndFlagCleanups) {
    ImageBase image(TwoLevelArray(), BASE, 0);
    const ImageViewInfo view(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {{1, 0}, {1, 1}});
    EXPECT_FALSE(image.FindView(view));
    image.InsertView(view, ImageViewId{7});
    EXPECT_EQ(image.FindView(view), ImageViewId{7});
    ImageViewInfo swizzled = view;
    // The swizzle is part of the key: a view that differs in one component source is not found.
    swizzled.x_source = 2;
    EXPECT_FALSE(image.FindView(swizzled));

    image.flags = ImageFlagBits::OverlapConflict | ImageFlagBits::Aliased;
    // Only the overlap list gets an entry; the alias list stays empty. Each check clears its flag
    // only when its own list is empty, so Aliased goes and OverlapConflict stays until the
    // overlaps are cleared.
    image.overlaps.push_back(ImageId{3});
    image.CheckBadOverlapState();
    image.CheckAliasState();
    EXPECT_EQ(image.flags, ImageFlagBits::OverlapConflict);
    image.overlaps.clear();
    image.CheckBadOverlapState();
    EXPECT_EQ(image.flags, ImageFlagBits{});
}

TEST(ImageRecords, StagingSizes) {
    ImageInfo info = TwoLevelArray();
    info.format = PixelFormat::ASTC_2D_8X8_UNORM;
    ImageBase image(info, BASE, 0);
    // The three sizes must differ, or the checks below could not tell which one MapSizeBytes
    // picked.
    ASSERT_NE(image.guest_size_bytes, image.unswizzled_size_bytes);
    ASSERT_NE(image.converted_size_bytes, image.unswizzled_size_bytes);
    EXPECT_EQ(MapSizeBytes(image), image.unswizzled_size_bytes);
    image.flags |= ImageFlagBits::Converted;
    EXPECT_EQ(MapSizeBytes(image), image.converted_size_bytes);
    // Flags add up here, so Converted is still set. The result shows the precedence:
    // GpuDecodeUpload wins over Converted, which wins over the plain unswizzled size.
    image.flags |= ImageFlagBits::GpuDecodeUpload;
    EXPECT_EQ(MapSizeBytes(image), image.guest_size_bytes);
}

TEST(ImageRecords, NullImageAndMapView) {
    // The null image has a 1x1x1 extent but occupies no guest bytes, and its slot and map view
    // start as all ones, not as index 0.
    const ImageBase null_image(NullImageParams{});
    EXPECT_EQ(null_image.info.format, PixelFormat::Invalid);
    EXPECT_EQ(null_image.info.size, (Extent3D{1, 1, 1}));
    EXPECT_EQ(null_image.guest_size_bytes, 0u);
    EXPECT_EQ(null_image.flags, ImageFlagBits::CpuDirty);
    EXPECT_EQ(null_image.lru_slot, ~u64{0});
    EXPECT_EQ(null_image.map_view, ~u32{0});

    const ImageMapView map_view(0x1000, 0x2000, 0x300, ImageId{4});
    EXPECT_EQ(map_view.size, 0x300u);
    EXPECT_FALSE(map_view.marked);
}

} // namespace
