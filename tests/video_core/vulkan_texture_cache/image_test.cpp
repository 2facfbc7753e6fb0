// The texture cache's host images on lavapipe with the validation layers:
// uploads and downloads with their barriers and copies, the ASTC and BCn
// policies, storage views and the unswizzle scratch buffer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "texture_cache_fixture.h"

namespace {

using namespace Vulkan;
using VkBench::SeenBarrier;
using VkBench::SeenImage;
using VkBench::SeenSampler;
using VkBench::SeenView;
using VideoCommon::ImageFlagBits;
using VideoCommon::ImageType;
using ZirerOvod::Surface::PixelFormat;

// Ties the images a test makes to what the Vulkan spies recorded about them. A test makes the
// runtime, builds an Image, calls Finish where recorded commands have to run, then reads the spy
// lists. The lookups by VkImage work only while the image's records are still in those lists.
class ImageTest : public VkBench::TextureCacheTest {
protected:
    // The flag bits construction added to the generic image's own.
    static u32 GainedFlags(const Image& image) {
        // A plain ImageBase built from the same info supplies the flags the generic code sets by
        // itself, and masking them out leaves what Image added. A bit that Image cleared would not
        // show here.
        const VideoCommon::ImageBase base{image.info, 0, 0};
        return static_cast<u32>(image.flags) & ~static_cast<u32>(base.flags);
    }

    // The views made of one Vulkan image, in creation order.
    static std::vector<SeenView> ViewsOf(VkImage image) {
        std::vector<SeenView> views;
        // Vulkan may hand out the handle of a destroyed image again, so a test that makes several
        // images in turn has to reset the spies between them to keep old views out of this match.
        std::ranges::copy_if(CreatedViews(), std::back_inserter(views),
                             [image](const SeenView& view) { return view.info.image == image; });
        return views;
    }

    static const SeenImage& CreatedImage(VkImage image) {
        // The helper returns a value, so it has to use EXPECT_NE: gtest's fatal ASSERT macros work
        // only in functions returning void.
        const auto it = std::ranges::find(CreatedImages(), image, &SeenImage::handle);
        EXPECT_NE(it, CreatedImages().end());
        return *it;
    }
};

// Describes level 0, layer 0 as tightly packed rows: the row length in texels equals the width, so
// no padding is skipped. Fields not set here keep their value-initialised defaults, and the
// download test relies on that when it expects each region's offset to be the bare buffer offset.
VideoCommon::BufferImageCopy FullCopy(u32 width, u32 height) {
    VideoCommon::BufferImageCopy copy{};
    copy.buffer_row_length = width;
    copy.buffer_image_height = height;
    copy.image_subresource = {.base_level = 0, .base_layer = 0, .num_layers = 1};
    copy.image_extent = {width, height, 1};
    return copy;
}

TEST_F(ImageTest, UploadThenDownloadIntoThreeBuffers) {
    MakeRuntime();
    constexpr u32 SIZE = 64 * 64 * 4;
    Image image(*runtime,
                VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 64, 64), 0, 0);
    ASSERT_EQ(CreatedImage(image.Handle()).info.format, VK_FORMAT_A8B8G8R8_UNORM_PACK32);
    std::vector<u8> pattern(SIZE);
    for (u32 i = 0; i < SIZE; ++i) {
        // One row is 64 * 4 = 256 bytes, and i * 7 alone repeats every 256 bytes, which would make
        // all rows equal. Adding i / 256 shifts each row by one: row 0 starts with 0, row 1 with
        // 1793 mod 256 = 1. Swapped or shifted rows therefore fail the comparison.
        pattern[i] = static_cast<u8>(i * 7 + i / 256);
    }
    const auto upload = runtime->UploadStagingBuffer(SIZE);
    std::memcpy(upload.mapped_span.data(), pattern.data(), SIZE);
    const std::array copies{FullCopy(64, 64)};
    image.UploadMemory(upload, copies);
    // The repeat starts from an image that is already initialised, so the download below also
    // proves that a second upload leaves the contents intact.
    image.UploadMemory(upload, copies);
    EXPECT_TRUE(image.IsInitialized());

    // Three different offsets, so that a mix-up between buffers shows. Each is a multiple of the
    // 4-byte texel, as Vulkan requires of a buffer offset in an image copy.
    const std::array<VkDeviceSize, 3> offsets{0, 256, 4096};
    std::vector<vk::Buffer> buffers;
    std::vector<VkBuffer> handles;
    for (const VkDeviceSize offset : offsets) {
        VkBufferCreateInfo buffer_info = VkBench::TransferSourceBuffer(offset + SIZE);
        // The helper describes a copy source, but these buffers receive the download, so the usage
        // has to be replaced or the validation layers would object.
        buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        buffers.push_back(Allocator().CreateBuffer(buffer_info, MemoryUsage::Download));
        handles.push_back(*buffers.back());
    }
    // The uploads have to be finished before the spies are cleared, so that the lists checked
    // below hold the download alone.
    Finish();
    ResetSpies();
    std::vector<VkDeviceSize> offset_list(offsets.begin(), offsets.end());
    image.DownloadMemory(handles, offset_list, copies);
    Finish();

    // One recorded command: a barrier, the three copies, a barrier (then
    // the submission's own barrier).
    ASSERT_GE(RecordedCommands().size(), 5u);
    // Cuts off whatever the submission recorded after the download. The size check above comes
    // first because resize on a shorter list would pad it with empty strings.
    RecordedCommands().resize(5);
    EXPECT_EQ(RecordedCommands(),
              (std::vector<std::string>{"barrier", "vkCmdCopyImageToBuffer",
                                        "vkCmdCopyImageToBuffer", "vkCmdCopyImageToBuffer",
                                        "barrier"}));
    ASSERT_EQ(Copies().size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Copies()[i].buffer, handles[i]);
        ASSERT_EQ(Copies()[i].regions.size(), 1u);
        EXPECT_EQ(Copies()[i].regions[0].bufferOffset, offsets[i]);
        // Download memory need not be host-coherent; invalidating makes the device's writes
        // visible before the mapped bytes are read.
        buffers[i].Invalidate();
        const auto mapped = buffers[i].Mapped();
        EXPECT_EQ(std::memcmp(mapped.data() + offsets[i], pattern.data(), SIZE), 0) << i;
    }
    // The barriers around the copies: from and back to the general layout.
    ASSERT_GE(Barriers().size(), 2u);
    EXPECT_EQ(Barriers()[0].old_layout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(Barriers()[0].new_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(Barriers()[1].new_layout, VK_IMAGE_LAYOUT_GENERAL);
}

TEST_F(ImageTest, FirstUploadLeavesUndefinedAndTheSecondGeneral) {
    MakeRuntime();
    Image image(*runtime, VkBench::MakeInfo(PixelFormat::R8_UNORM, ImageType::e2D, 16, 16), 0, 0);
    const auto upload = runtime->UploadStagingBuffer(256);
    std::memset(upload.mapped_span.data(), 0x5a, 256);
    const std::array copies{FullCopy(16, 16)};
    image.UploadMemory(upload, copies);
    image.UploadMemory(upload, copies);
    Finish();
    std::vector<SeenBarrier> to_transfer;
    // Keeps only the transitions into the copy layout, one per upload, and drops those that lead
    // back to the general layout.
    std::ranges::copy_if(Barriers(), std::back_inserter(to_transfer), [](const SeenBarrier& b) {
        return b.new_layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    });
    ASSERT_EQ(to_transfer.size(), 2u);
    EXPECT_EQ(to_transfer[0].old_layout, VK_IMAGE_LAYOUT_UNDEFINED);
    // Leaving UNDEFINED lets the driver discard the contents, which is harmless only for the first
    // upload. Later ones have to name GENERAL, or texels outside their copies could be lost.
    EXPECT_EQ(to_transfer[1].old_layout, VK_IMAGE_LAYOUT_GENERAL);
    ASSERT_EQ(Copies().size(), 2u);
    EXPECT_EQ(Copies()[0].command, "vkCmdCopyBufferToImage");
}

TEST_F(ImageTest, DepthStencilUploadCopiesEachAspect) {
    MakeRuntime();
    Image image(*runtime,
                VkBench::MakeInfo(PixelFormat::D32_FLOAT_S8_UINT, ImageType::e2D, 16, 16), 0, 0);
    // Depth words, then the stencil bytes, from the same offset.
    const auto upload = runtime->UploadStagingBuffer(16 * 16 * 4);
    std::memset(upload.mapped_span.data(), 0, 16 * 16 * 4);
    const std::array copies{FullCopy(16, 16)};
    image.UploadMemory(upload, copies);
    Finish();
    ASSERT_EQ(Copies().size(), 1u);
    // The single copy passed in becomes two regions, because Vulkan accepts only one aspect bit
    // per region of a buffer-to-image copy.
    ASSERT_EQ(Copies()[0].regions.size(), 2u);
    EXPECT_EQ(Copies()[0].regions[0].imageSubresource.aspectMask,
              VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT});
    EXPECT_EQ(Copies()[0].regions[1].imageSubresource.aspectMask,
              VkImageAspectFlags{VK_IMAGE_ASPECT_STENCIL_BIT});
    // 6 is the depth bit (2) plus the stencil bit (4): unlike the copy regions, the barrier moves
    // both aspects together.
    EXPECT_EQ(Barriers().front().aspect, 6u);
}

// One combination of guest format and settings, with the host image expected from it. An empty
// storage_view_format means construction must make no view at all.
struct AstcCase {
    const char* what;
    PixelFormat format;
    Settings::AstcDecodeMode decode;
    Settings::AstcDecompression decompression;
    VkFormat image_format;
    bool has_format_list;
    u32 gained_flags;
    std::optional<VkFormat> storage_view_format; // of every level, made at construction
};

TEST_F(ImageTest, AstcWithoutNativeSupportFollowsTheSettings) {
    using Settings::AstcDecodeMode;
    using Settings::AstcDecompression;
    // All cases run on one runtime. The uncompressed ones gain 0x1003 and get storage views; the
    // BC1 ones lack the lowest bit and get none. Asynchronous decoding adds 0x10000 on top of the
    // 0x1002 of plain BC1.
    const std::vector<AstcCase> cases{
        {"widened", PixelFormat::ASTC_2D_4X4_UNORM, AstcDecodeMode::Gpu,
         AstcDecompression::Uncompressed, VK_FORMAT_R32G32B32A32_SFLOAT, false, 0x1003,
         VK_FORMAT_R32G32B32A32_SFLOAT},
        {"sRGB", PixelFormat::ASTC_2D_4X4_SRGB, AstcDecodeMode::Gpu,
         AstcDecompression::Uncompressed, VK_FORMAT_A8B8G8R8_UNORM_PACK32, true, 0x1003,
         VK_FORMAT_A8B8G8R8_UNORM_PACK32},
        // Stored compressed: no format of the list is compatible with BC1.
        {"BC1", PixelFormat::ASTC_2D_4X4_UNORM, AstcDecodeMode::Gpu, AstcDecompression::Bc1,
         VK_FORMAT_BC1_RGBA_UNORM_BLOCK, false, 0x1002, std::nullopt},
        {"asynchronous BC1", PixelFormat::ASTC_2D_4X4_UNORM, AstcDecodeMode::CpuAsynchronous,
         AstcDecompression::Bc1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, false, 0x11002, std::nullopt},
    };
    MakeRuntime();
    // Every expectation in the table assumes the device cannot sample ASTC itself, so native
    // support has to stop the test here.
    ASSERT_FALSE(device->Features().features.textureCompressionASTC_LDR)
        << "lavapipe gained native ASTC";
    for (const AstcCase& c : cases) {
        // The settings change after MakeRuntime, so the differing results show that they are read
        // when the image is constructed. They must be set before the Image line.
        Settings::values.accelerate_astc.SetValue(c.decode);
        Settings::values.astc_decompression.SetValue(c.decompression);
        ResetSpies();
        // The last two arguments are depth 1 and 3 levels, hence the three storage views expected
        // below.
        Image image(*runtime, VkBench::MakeInfo(c.format, ImageType::e2D, 64, 64, 1, 3), 0, 0);
        const SeenImage& created = CreatedImage(image.Handle());
        if (c.image_format != VK_FORMAT_UNDEFINED) {
            EXPECT_EQ(created.info.format, c.image_format) << c.what;
        }
        EXPECT_EQ(created.has_format_list, c.has_format_list) << c.what;
        EXPECT_EQ(GainedFlags(image), c.gained_flags) << c.what;
        const auto views = ViewsOf(image.Handle());
        if (!c.storage_view_format) {
            EXPECT_TRUE(views.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(views.size(), 3u) << c.what;
        for (u32 level = 0; level < 3; ++level) {
            EXPECT_EQ(views[level].info.format, *c.storage_view_format) << c.what;
            EXPECT_EQ(views[level].info.viewType, VK_IMAGE_VIEW_TYPE_2D_ARRAY) << c.what;
            EXPECT_EQ(views[level].info.subresourceRange.baseMipLevel, level) << c.what;
            // The view is limited to storage use, whatever else the image itself allows.
            EXPECT_EQ(views[level].usage, VkImageUsageFlags{VK_IMAGE_USAGE_STORAGE_BIT});
        }
        // Asking again returns the view made at construction.
        const VkImageView level_one = image.StorageImageView(1);
        EXPECT_EQ(level_one, views[1].handle) << c.what;
    }
    EXPECT_TRUE(VkBench::TakeLoggedMessages().empty());
}

TEST_F(ImageTest, BcnWithoutNativeSupportIsConvertedOnTheCpu) {
    VkBench::DeviceRestrictions restrictions;
    // Restrictions shape the device, so they have to be filled in before MakeRuntime.
    restrictions.no_bc_compression = true;
    MakeRuntime(restrictions);
    Image image(*runtime, VkBench::MakeInfo(PixelFormat::BC1_RGBA_UNORM, ImageType::e2D, 64, 64),
                0, 0);
    EXPECT_EQ(GainedFlags(image), 0x1002u);
    Image native(*runtime, VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 8, 8),
                 0, 0);
    // The control: on the same restricted device a format that needs no conversion gains no flag.
    EXPECT_EQ(GainedFlags(native), 0u);
    VkBench::ClearCapturedLines();
}

TEST_F(ImageTest, UnswizzleBufferGrowsAndIsClampedToTheDepth) {
    MakeRuntime();
    Image image(*runtime,
                VkBench::MakeInfo(PixelFormat::BC1_RGBA_UNORM, ImageType::e3D, 64, 64, 64), 0, 0);
    // Clears what making the image recorded, so that the buffer sizes below are those of the
    // unswizzle buffer alone.
    ResetSpies();
    // 16 x 16 blocks of 8 bytes per slice.
    constexpr VkDeviceSize SLICE = 16 * 16 * 8;
    image.AllocateComputeUnswizzleBuffer(16);
    const VkBuffer first = image.UnswizzleBuffer();
    image.AllocateComputeUnswizzleBuffer(16);
    EXPECT_EQ(image.UnswizzleBuffer(), first);
    // One entry after two equal requests: the second reused the buffer. 16 slices of 2048 bytes
    // make 32768.
    EXPECT_EQ(CreatedBufferSizes(), std::vector<VkDeviceSize>{16 * SLICE});
    image.AllocateComputeUnswizzleBuffer(32);
    EXPECT_EQ(image.UnswizzleBufferSize(), 32 * SLICE);
    image.AllocateComputeUnswizzleBuffer(1000);
    // The image is 64 slices deep, so a request for 1000 is cut to 64 * 2048 = 131072 bytes.
    EXPECT_EQ(image.UnswizzleBufferSize(), 64 * SLICE);
    // Each growth makes a new buffer of exactly the requested slices, so a handle taken before a
    // larger request must not be kept.
    EXPECT_EQ(CreatedBufferSizes(), (std::vector<VkDeviceSize>{16 * SLICE, 32 * SLICE, 64 * SLICE}));
    // Fewer slices than held keep the buffer; none make none.
    image.AllocateComputeUnswizzleBuffer(8);
    image.AllocateComputeUnswizzleBuffer(0);
    EXPECT_EQ(CreatedBufferSizes().size(), 3u);
    EXPECT_TRUE(image.HasUnswizzleBuffer());
}

TEST_F(ImageTest, StorageViewLevelOutsideTheImageIsRefused) {
    MakeRuntime();
    Image image(*runtime,
                VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, 16, 16, 1, 2), 0, 0);
    EXPECT_NE(image.StorageImageView(1), nullptr);
    EXPECT_EQ(image.StorageImageView(1), image.StorageImageView(1));
    EXPECT_TRUE(VkBench::TakeLoggedMessages().empty());
    // Valid levels here are 0 and 1. The level is signed, so both ends are tested: one past the
    // last, and below zero. Each refusal returns null and logs one message.
    EXPECT_EQ(image.StorageImageView(2), nullptr);
    EXPECT_EQ(image.StorageImageView(-1), nullptr);
    const auto messages = VkBench::TakeLoggedMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Storage view level 2 outside the image's 2 levels"),
              std::string::npos);
}

TEST_F(ImageTest, NullImageOwnsNothing) {
    MakeRuntime();
    // Built without a runtime, so there is no device from which it could make anything.
    const Image image{VideoCommon::NullImageParams{}};
    EXPECT_EQ(image.Handle(), nullptr);
    EXPECT_EQ(image.AspectMask(), 0u);
    EXPECT_FALSE(image.IsInitialized());
}

} // namespace
