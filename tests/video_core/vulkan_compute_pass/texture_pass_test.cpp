// The texture passes on lavapipe: the 3D BCn unswizzle against the CPU
// unswizzle, and copies between sample counts.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compute_pass_fixture.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/textures/decoders.h"

namespace VkBench {
namespace TexturePassTests {

using PixelFormat = ZirerOvod::Surface::PixelFormat;

// Runs the 3D unswizzle and the sample-count copies on the GPU and compares the texels read back
// with CPU results or with the texels put in. SetUp makes the runtime; each test then builds the
// pass it needs, or uses the one the runtime owns, and creates its images on that runtime. Passes
// only record work, so results are valid after a read-back or Finish has run it. TearDown waits
// for the GPU before it destroys the passes.
class TexturePassTest : public ComputePassTest {
protected:
    void SetUp() override {
        ComputePassTest::SetUp();
        MakeRuntime();
    }
    void TearDown() override {
        // Recorded work may still use the passes' objects, so it is finished before they are
        // reset. The check allows for a scheduler that was never made.
        if (scheduler) {
            scheduler->Finish();
        }
        unswizzle_pass.reset();
        msaa_pass.reset();
        ComputePassTest::TearDown();
    }

    std::optional<Vulkan::BlockLinearUnswizzle3DPass> unswizzle_pass;
    std::optional<Vulkan::MSAACopyPass> msaa_pass;
};

// 16 x 16 x 64 texels of BC1: 4 x 4 blocks of 8 bytes per slice.
constexpr u32 SLICE_BYTES = 4 * 4 * 8;

TEST_F(TexturePassTest, Bc1SliceBatchesMatchTheCpuUnswizzle) {
    unswizzle_pass.emplace(*device, *scheduler, *descriptor_pool, *staging_pool, *update_queue);
    const auto info = MakeInfo(PixelFormat::BC1_RGBA_UNORM, VideoCommon::ImageType::e3D, 16, 16, 64);
    Vulkan::Image image(*runtime, info, 0, 0);
    std::vector<u8> guest(image.guest_size_bytes);
    for (std::size_t i = 0; i < guest.size(); ++i) {
        // Bytes that vary with their position, so a block written to the wrong place does not
        // match.
        guest[i] = static_cast<u8>((i * 2654435761u) >> 13);
    }
    const auto swizzle_list = VideoCommon::FullUploadSwizzles(info);
    const std::span<const VideoCommon::SwizzleParameters> swizzles(swizzle_list.data(),
                                                                   swizzle_list.size());
    // The image has one level, hence one entry; the test stops here otherwise, as swizzles[0] is
    // read below.
    ASSERT_EQ(swizzles.size(), 1u);
    std::vector<u8> expected(SLICE_BYTES * 64);
    // Sizes are in blocks, not texels: 16 / 4 = 4 each way, 8 bytes per block, and all 64 slices.
    Tegra::Texture::UnswizzleTexture(expected, guest, 8, 4, 4, 64, swizzles[0].block.height,
                                     swizzles[0].block.depth, 0);
    const auto map = UploadBytes(guest);

    // Clears what the spies have seen so far, so the barriers examined below start with the first
    // batch.
    ResetSpies();
    unswizzle_pass->Unswizzle(image, map, swizzles, 0, 16);
    unswizzle_pass->Unswizzle(image, map, swizzles, 16, 16);
    // Only slices 0 to 31 have been written by the two batches, so 4,096 of the 8,192 expected
    // bytes are compared.
    const std::vector<u8> slices = ReadSlices(image.Handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_ASPECT_COLOR_BIT, 16, 16, 0, 32,
                                              SLICE_BYTES * 32);
    EXPECT_TRUE(std::equal(slices.begin(), slices.end(), expected.begin()));

    // Into the transfer layout: the first batch from UNDEFINED, the next
    // from the general layout the first left.
    std::vector<VkImageLayout> old_layouts;
    for (const SeenBarrier& barrier : Barriers()) {
        // Other images and other target layouts are passed over, which leaves one entry per batch
        // in recording order. An extra transition of this image into the transfer layout would
        // fail the comparison.
        if (barrier.image == image.Handle() &&
            barrier.new_layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
            old_layouts.push_back(barrier.old_layout);
        }
    }
    EXPECT_EQ(old_layouts,
              (std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL}));
}

TEST_F(TexturePassTest, SliceCountZeroIsTheWholeDepthAndSlicesPastItAreRefused) {
    unswizzle_pass.emplace(*device, *scheduler, *descriptor_pool, *staging_pool, *update_queue);
    const auto info = MakeInfo(PixelFormat::BC1_RGBA_UNORM, VideoCommon::ImageType::e3D, 16, 16, 64);
    Vulkan::Image image(*runtime, info, 0, 0);
    std::vector<u8> guest(image.guest_size_bytes);
    for (std::size_t i = 0; i < guest.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; the second term shifts the pattern by one every
        // 512, so byte 512 is 1 where byte 0 is 0.
        guest[i] = static_cast<u8>(i * 7 + (i >> 9));
    }
    const auto swizzle_list = VideoCommon::FullUploadSwizzles(info);
    const std::span<const VideoCommon::SwizzleParameters> swizzles(swizzle_list.data(),
                                                                   swizzle_list.size());
    std::vector<u8> expected(SLICE_BYTES * 64);
    Tegra::Texture::UnswizzleTexture(expected, guest, 8, 4, 4, 64, swizzles[0].block.height,
                                     swizzles[0].block.depth, 0);
    const auto map = UploadBytes(guest);
    unswizzle_pass->Unswizzle(image, map, swizzles, 0, 0);
    EXPECT_EQ(ReadSlices(image.Handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                         16, 16, 0, 64, SLICE_BYTES * 64),
              expected);
    // Taking the messages also empties the list, so the two counted further down come from the
    // last two calls alone.
    EXPECT_TRUE(TakeLoggedMessages().empty());

    // The last slice is inside; one past it and a count reaching past the
    // depth are reported (the count is cut to the depth).
    unswizzle_pass->Unswizzle(image, map, swizzles, 63, 1);
    EXPECT_TRUE(TakeLoggedMessages().empty());
    unswizzle_pass->Unswizzle(image, map, swizzles, 64, 1);
    // Slices 60 to 67 are asked for and 60 to 63 exist, so four are left after the cut. The
    // message names the range as requested.
    unswizzle_pass->Unswizzle(image, map, swizzles, 60, 8);
    const auto logged = TakeLoggedMessages();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Unswizzle of slice 64 of an image of 64 slices");
    EXPECT_EQ(logged[1], "Unswizzle of slices 60..67 of an image of 64 slices");
    // The tail of the image must still match after the refused and the shortened call: 512 bytes
    // from offset 128 * 60 = 7,680.
    EXPECT_EQ(ReadSlices(image.Handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                         16, 16, 60, 4, SLICE_BYTES * 4),
              std::vector<u8>(expected.begin() + SLICE_BYTES * 60, expected.end()));
}

TEST_F(TexturePassTest, SamplesRoundTripThroughTheSideBySideImage) {
    msaa_pass.emplace(*device, *scheduler, *descriptor_pool, *staging_pool, *update_queue);
    Vulkan::Image single(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM,
                                            VideoCommon::ImageType::e2D, 8, 8),
                         0, 0);
    // A 4-sample guest image of 8 x 8 is a host image of 4 x 4 texels.
    Vulkan::Image msaa(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM, VideoCommon::ImageType::e2D,
                                          8, 8, 1, 1, 1, 4),
                       0, 0);
    Vulkan::Image back(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM,
                                          VideoCommon::ImageType::e2D, 8, 8),
                       0, 0);
    // FillImage and the copies work on images in the general layout, so all three are brought
    // there first.
    for (Vulkan::Image* image : {&single, &msaa, &back}) {
        runtime->TransitionImageLayout(*image);
    }
    std::vector<u8> texels;
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            // Each texel stores its own coordinates, so one that lands in the wrong sample names
            // where it came from: (3, 5) is 3, 5, 7, 255.
            texels.insert(texels.end(), {static_cast<u8>(x), static_cast<u8>(y), 7, 255});
        }
    }
    FillImage(single.Handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8,
              texels);
    VideoCommon::ImageCopy copy{};
    // Counted in texels of the multisampled host image: 4 x 4 with 4 samples each covers all 64
    // texels of the 8 x 8 images.
    copy.extent = {4, 4, 1};
    // The destination comes first. The flag is false when writing into the multisampled image and
    // true when reading out of it.
    msaa_pass->CopyImage(msaa, single, std::span(&copy, 1), false);
    msaa_pass->CopyImage(back, msaa, std::span(&copy, 1), true);
    EXPECT_EQ(ReadImage(back.Handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_COLOR_BIT, 8, 8,
                        4),
              texels);
}

// The image's own transfers of a multisampled colour image: an upload goes
// through a single-sampled temporary and the copy pass, a download back the
// same way; the download's temporary is kept until the GPU is past it.
TEST_F(TexturePassTest, MultisampledUploadThenDownloadReturnsTheTexels) {
    // The image's own transfers use the runtime's copy pass, so the fixture's `msaa_pass` stays
    // empty here.
    ASSERT_TRUE(runtime->HasMsaaCopyPass());
    Vulkan::Image msaa(*runtime, MakeInfo(PixelFormat::A8B8G8R8_UNORM, VideoCommon::ImageType::e2D,
                                          8, 8, 1, 1, 1, 4),
                       0, 0);
    std::vector<u8> texels;
    for (u32 i = 0; i < 8 * 8; ++i) {
        texels.insert(texels.end(), {static_cast<u8>(i), static_cast<u8>(i * 3),
                                     static_cast<u8>(255 - i), static_cast<u8>(i ^ 0x5A)});
    }
    VideoCommon::BufferImageCopy copy{};
    copy.buffer_size = texels.size();
    // The extent is that of the 8 x 8 single-sampled texels in the buffer, not the 4 x 4 host
    // size.
    copy.image_extent = {8, 8, 1};
    const std::array copies{copy};
    msaa.UploadMemory(UploadBytes(texels), copies);
    EXPECT_TRUE(msaa.IsInitialized());

    const auto download = staging_pool->Request(texels.size(), Vulkan::MemoryUsage::Download);
    // Filled with another value first, so a download that writes nothing cannot pass.
    std::fill(download.mapped_span.begin(), download.mapped_span.end(), u8{0xEE});
    // Counted relative to this point, since the upload may have left images of its own in the
    // list.
    const std::size_t kept_before = runtime->in_flight_images.Count();
    msaa.DownloadMemory(download, copies);
    EXPECT_EQ(runtime->in_flight_images.Count(), kept_before + 1);
    // The count above is read before this wait, while the download is still pending; the mapped
    // bytes are valid only after it.
    Finish();
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), download.mapped_span.begin()));
}

} // namespace TexturePassTests
} // namespace VkBench
