// Upload and download copy lists, and how guest memory is reached: layers
// a stride apart, compressed and 12-byte formats, split and contiguous
// mappings, pitch-linear images, and spans shorter than the copies.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "common/scratch_buffer.h"
#include "fake_gpu_memory.h"
#include "log_capture.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/util.h"

namespace {

using namespace VideoCommon;
using TextureCacheTest::FakeGpuMemory;
using ZirerOvod::Surface::PixelFormat;

std::span<const BufferImageCopy> AsSpan(const BufferImageCopies& copies) {
    return {copies.data(), copies.size()};
}

constexpr GPUVAddr GPU_ADDR = 0x10000000;

ImageInfo Image(PixelFormat format, ImageType type, Extent3D size, Extent3D block, s32 levels = 1,
                s32 layers = 1) {
    ImageInfo info;
    info.format = format;
    info.type = type;
    info.size = size;
    info.block = block;
    info.resources = {.levels = levels, .layers = layers};
    if (type != ImageType::Linear) {
        info.layer_stride = CalculateLayerStride(info);
    }
    return info;
}

TEST(ImageSwizzle, LayersAreAStrideApart) {
    const ImageInfo info = Image(PixelFormat::R32_UINT, ImageType::e2D, {32, 8, 1}, {0, 0, 0}, 1, 6);
    const u64 stride = info.layer_stride;
    const u64 layer_size = CalculateLayerSize(info);
    ASSERT_EQ(layer_size, 1024u);
    ASSERT_EQ(stride, 1024u);
    // Layer k's bytes are k + 1; anything between layers would be 0xEE.
    std::vector<u8> guest(CalculateGuestSizeInBytes(info), 0xEE);
    for (u64 layer = 0; layer < 6; ++layer) {
        std::fill_n(guest.begin() + static_cast<std::ptrdiff_t>(layer * stride), layer_size, static_cast<u8>(layer + 1));
    }
    std::vector<u8> host(CalculateUnswizzledSizeBytes(info));
    FakeGpuMemory memory;
    const BufferImageCopies copies = UnswizzleImage(memory, GPU_ADDR, info, guest, host);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].image_subresource, (SubresourceLayers{0, 0, 6}));
    EXPECT_EQ(copies[0].buffer_size, 6u * 32 * 8 * 4);
    EXPECT_EQ(copies[0].image_extent, (Extent3D{32, 8, 1}));
    for (u64 layer = 0; layer < 6; ++layer) {
        const auto first = host.begin() + static_cast<std::ptrdiff_t>(layer * 1024);
        EXPECT_TRUE(std::all_of(first, first + 1024, [&](u8 value) { return value == layer + 1; })) << layer;
    }
    EXPECT_EQ(memory.reads, 0); // the caller passes the guest bytes
}

TEST(ImageSwizzle, CompressedAndTwelveByteFormats) {
    const ImageInfo bc1 = Image(PixelFormat::BC1_RGBA_UNORM, ImageType::e2D, {10, 10, 1}, {0, 0, 0}, 2, 2);
    std::vector<u8> guest(CalculateGuestSizeInBytes(bc1));
    std::vector<u8> host(CalculateUnswizzledSizeBytes(bc1));
    FakeGpuMemory memory;
    const BufferImageCopies copies = UnswizzleImage(memory, GPU_ADDR, bc1, guest, host);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].buffer_row_length, 12u);
    EXPECT_EQ(copies[0].buffer_image_height, 12u);
    EXPECT_EQ(copies[0].buffer_size, 2u * 72);
    EXPECT_EQ(copies[0].image_extent, (Extent3D{10, 10, 1}));
    EXPECT_EQ(copies[1].buffer_offset, 144u);
    EXPECT_EQ(copies[1].buffer_row_length, 8u); // 5 texels in 2 blocks
    EXPECT_EQ(copies[1].buffer_size, 2u * 4 * 8);

    // 12-byte texels are unswizzled as 8-byte elements and swizzled back as
    // 12-byte ones.
    const ImageInfo rgb32 = Image(PixelFormat::R32G32B32_FLOAT, ImageType::e2D, {16, 8, 1}, {0, 0, 0});
    std::vector<u8> rgb_guest(CalculateGuestSizeInBytes(rgb32));
    std::iota(rgb_guest.begin(), rgb_guest.end(), u8{0});
    std::vector<u8> rgb_host(16 * 8 * 12, 0xCD);
    const BufferImageCopies rgb_copies = UnswizzleImage(memory, GPU_ADDR, rgb32, rgb_guest, rgb_host);
    ASSERT_EQ(rgb_copies.size(), 1u);
    EXPECT_EQ(rgb_copies[0].buffer_size, 16u * 8 * 8);
    EXPECT_EQ(rgb_host[16 * 8 * 8], 0xCD);
    const BufferImageCopies download = FullDownloadCopies(rgb32);
    EXPECT_EQ(download[0].buffer_size, 16u * 8 * 12);
}

// A 256x64 RGBA8 image with two levels and three layers.
ImageInfo Mipmapped() {
    return Image(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, {256, 64, 1}, {0, 3, 0}, 2, 3);
}

TEST(ImageSwizzle, SplitMappingsGoThroughTheScratchBuffer) {
    const ImageInfo info = Mipmapped();
    const u64 guest_size = CalculateGuestSizeInBytes(info);
    std::vector<u8> host(CalculateUnswizzledSizeBytes(info));
    std::iota(host.begin(), host.end(), u8{1});
    const BufferImageCopies copies = FullDownloadCopies(info);
    ASSERT_EQ(copies.size(), 2u);

    FakeGpuMemory contiguous;
    contiguous.Map(GPU_ADDR, guest_size);
    FakeGpuMemory split;
    split.Map(GPU_ADDR, guest_size, 0x1000);
    Common::ScratchBuffer<u8> scratch;
    SwizzleImage(contiguous, GPU_ADDR, info, AsSpan(copies), std::span<const u8>(host), scratch);
    EXPECT_EQ(contiguous.writes, 0);
    EXPECT_EQ(contiguous.reads, 0);
    EXPECT_EQ(scratch.capacity(), 0u);
    SwizzleImage(split, GPU_ADDR, info, AsSpan(copies), std::span<const u8>(host), scratch);
    EXPECT_EQ(split.writes, 6); // one per layer of each level
    EXPECT_EQ(split.reads, 6);
    EXPECT_EQ(scratch.capacity(), CalculateMipLevelSizes(info)[0]);
    EXPECT_EQ(contiguous.Bytes(GPU_ADDR, guest_size), split.Bytes(GPU_ADDR, guest_size));

    // Unmapped pages read as zeros and drop their writes.
    FakeGpuMemory holes;
    holes.Map(GPU_ADDR, 0x2000);
    SwizzleImage(holes, GPU_ADDR, info, AsSpan(copies), std::span<const u8>(host), scratch);
    EXPECT_EQ(holes.Bytes(GPU_ADDR, 0x2000), split.Bytes(GPU_ADDR, 0x2000));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

TEST(ImageSwizzle, UploadAndDownloadLists) {
    const ImageInfo info = Mipmapped();
    const SwizzleParametersList params = FullUploadSwizzles(info);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[1].num_tiles, (Extent3D{128, 32, 1}));
    EXPECT_EQ(params[1].block, MipBlockSize(info, 1));
    EXPECT_EQ(params[1].buffer_offset, CalculateMipLevelSizes(info)[0]);
    EXPECT_EQ(params[1].level, 1);

    const BufferImageCopies copies = FullDownloadCopies(info);
    EXPECT_EQ(copies[1].buffer_offset, 3u * 256 * 64 * 4);
    EXPECT_EQ(copies[1].buffer_size, 3u * 128 * 32 * 4);
    EXPECT_EQ(copies[1].buffer_row_length, 128u);
    EXPECT_EQ(copies[1].image_subresource, (SubresourceLayers{1, 0, 3}));

    // Padded rows change where texels lie in guest memory, not the host
    // data: the same copies, and nothing to report.
    ImageInfo spaced = info;
    spaced.tile_width_spacing = 1;
    LogCapture::Take();
    const BufferImageCopies spaced_copies = FullDownloadCopies(spaced);
    ASSERT_EQ(spaced_copies.size(), 2u);
    EXPECT_EQ(spaced_copies[1].buffer_size, copies[1].buffer_size);
    EXPECT_TRUE(LogCapture::Take().empty());

    ImageInfo bc1 = Image(PixelFormat::BC1_RGBA_UNORM, ImageType::e2D, {10, 10, 1}, {}, 1);
    const BufferImageCopies bc1_copies = FullDownloadCopies(bc1);
    EXPECT_EQ(bc1_copies[0].buffer_row_length, 10u); // texels, not rounded to the tile
    EXPECT_EQ(bc1_copies[0].buffer_size, 72u);
}

ImageInfo Linear(u32 pitch) {
    ImageInfo info = Image(PixelFormat::A8B8G8R8_UNORM, ImageType::Linear, {30, 4, 1}, {});
    info.pitch = pitch;
    return info;
}

TEST(ImageSwizzle, PitchLinearImages) {
    FakeGpuMemory memory;
    memory.Map(GPU_ADDR, 0x1000);
    std::vector<u8> rows(128 * 4);
    std::iota(rows.begin(), rows.end(), u8{0});
    memory.WriteBlockUnsafe(GPU_ADDR, rows.data(), rows.size());

    const ImageInfo info = Linear(128);
    const std::vector<u8> unused(CalculateGuestSizeInBytes(info), 0xAB);
    std::vector<u8> host(unused.size());
    const BufferImageCopies copies = UnswizzleImage(memory, GPU_ADDR, info, unused, host);
    EXPECT_EQ(host, rows); // read from guest memory, not from the input
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].buffer_row_length, 32u);
    EXPECT_EQ(copies[0].buffer_size, 512u);
    EXPECT_EQ(copies[0].image_extent, (Extent3D{30, 4, 1}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);

    // A pitch that is no multiple of the texel still gives one copy.
    const ImageInfo odd = Linear(122);
    std::vector<u8> odd_host(CalculateGuestSizeInBytes(odd));
    EXPECT_EQ(UnswizzleImage(memory, GPU_ADDR, odd, std::span<const u8>(odd_host), odd_host).size(), 1u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);

    // Download: rows of 30 texels, the padding of each row untouched.
    FakeGpuMemory target;
    target.Map(GPU_ADDR, 0x1000, 0, 0x55);
    Common::ScratchBuffer<u8> scratch;
    const BufferImageCopies download = FullDownloadCopies(info);
    SwizzleImage(target, GPU_ADDR, info, AsSpan(download), std::span<const u8>(rows), scratch);
    const std::vector<u8> written = target.Bytes(GPU_ADDR, 512);
    for (size_t offset = 0; offset < 512; ++offset) {
        EXPECT_EQ(written[offset], offset % 128 < 120 ? rows[offset] : 0x55) << offset;
    }
    EXPECT_EQ(target.writes, 4);

    // A 3D region: the z and depth checks fail and only the first slice's
    // rows are written.
    BufferImageCopy volume = download[0];
    volume.image_offset.z = 1;
    volume.image_extent.depth = 2;
    LogCapture::Take();
    SwizzleImage(target, GPU_ADDR, info, std::span<const BufferImageCopy>(&volume, 1), std::span<const u8>(rows),
                 scratch);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 2);
    EXPECT_EQ(target.writes, 8);
}

TEST(ImageSwizzle, ShortSpansAreFilledAsFarAsTheyGo) {
    FakeGpuMemory memory;
    memory.Map(GPU_ADDR, 0x1000, 0, 0x77);
    const ImageInfo linear = Linear(128);
    const std::vector<u8> input(CalculateGuestSizeInBytes(linear));
    std::vector<u8> output(input.size() + 1, 0);
    LogCapture::Take();
    // Just inside: room for every byte and one more, which stays.
    (void)UnswizzleImage(memory, GPU_ADDR, linear, input, std::span<u8>(output));
    EXPECT_EQ(output[input.size() - 1], 0x77);
    EXPECT_EQ(output.back(), 0);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    // Just outside: one byte short is reported and filled up to its end.
    std::vector<u8> short_output(input.size() - 1, 0);
    (void)UnswizzleImage(memory, GPU_ADDR, linear, input, std::span<u8>(short_output));
    EXPECT_EQ(short_output.back(), 0x77);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("output.size_bytes() >= guest_size_bytes"), std::string::npos) << lines[0];

    // A pitch-linear download from host data short of its last row writes
    // what there is of it.
    FakeGpuMemory rows_target;
    rows_target.Map(GPU_ADDR, 0x1000, 0, 0x55);
    const std::vector<u8> three_rows(128 * 3 + 10, 0x11);
    Common::ScratchBuffer<u8> row_scratch;
    SwizzleImage(rows_target, GPU_ADDR, linear, AsSpan(FullDownloadCopies(linear)), std::span<const u8>(three_rows),
                 row_scratch);
    const std::vector<u8> last_row = rows_target.Bytes(GPU_ADDR + 3 * 128, 128);
    EXPECT_EQ(std::count(last_row.begin(), last_row.end(), 0x11), 10);
    EXPECT_EQ(rows_target.writes, 4);

    // A download copy that does not cover its level is reported and reads
    // only its own host range.
    const ImageInfo info = Mipmapped();
    BufferImageCopies copies = FullDownloadCopies(info);
    copies[0].image_extent.width = 128;
    copies[0].buffer_size /= 2;
    const std::vector<u8> host(copies[0].buffer_size, 0x99); // the copy's bytes, nothing after them
    FakeGpuMemory guest;
    guest.Map(GPU_ADDR, CalculateGuestSizeInBytes(info));
    Common::ScratchBuffer<u8> scratch;
    SwizzleImage(guest, GPU_ADDR, info, std::span<const BufferImageCopy>(copies.data(), 1), std::span<const u8>(host),
                 scratch);
    const auto reports = LogCapture::Take();
    ASSERT_EQ(reports.size(), 2u); // the extent, then the host bytes consumed
    EXPECT_NE(reports[0].find("copy.image_extent != level_size"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("host_offset - copy.buffer_offset == copy.buffer_size"), std::string::npos)
        << reports[1];
    const std::vector<u8> written = guest.Bytes(GPU_ADDR, CalculateGuestSizeInBytes(info));
    EXPECT_EQ(std::count(written.begin(), written.end(), 0x99), static_cast<std::ptrdiff_t>(host.size()));

    // A copy of a level the image does not have is reported and skipped.
    for (const s32 level : {-1, 2, 16}) {
        BufferImageCopy stray = copies[0];
        stray.image_subresource.base_level = level;
        const int writes = guest.writes;
        LogCapture::Take();
        SwizzleImage(guest, GPU_ADDR, info, std::span<const BufferImageCopy>(&stray, 1), std::span<const u8>(host),
                     scratch);
        EXPECT_EQ(LogCapture::SoftAssertCount(), 1) << level;
        EXPECT_EQ(guest.writes, writes);
    }
}

} // namespace
