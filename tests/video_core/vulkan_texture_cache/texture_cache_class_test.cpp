// The texture cache class over the Vulkan runtime on lavapipe with the
// validation layers: images found or inserted from guest memory, uploaded
// through staging buffers, joined by image copies and read back.
#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_memory_fixture.h"
#include "texture_cache_fixture.h"
#include "common/settings.h"
#include "video_core/control/channel_state.h"
#include "video_core/texture_cache/texture_cache.h"

namespace VulkanTextureCacheClass {

using Cache = VideoCommon::TextureCache<Vulkan::TextureCacheParams>;
using VideoCommon::GPUVAddr;
using VideoCommon::ImageFlagBits;
using VideoCommon::ImageId;
using VideoCommon::ImageInfo;
using VideoCommon::ImageType;
using ZirerOvod::Surface::PixelFormat;

constexpr u64 kGpuBase = GpuMemoryFixture::kDeviceBase; // mapped 1:1 onto device addresses
constexpr u64 kMiB = 1ULL << 20;

class TextureCacheClassTest : public VkBench::TextureCacheTest {
protected:
    void MakeCache() {
        MakeRuntime();
        world.emplace();
        world->gmmu->Map(kGpuBase, GpuMemoryFixture::kDeviceBase, GpuMemoryFixture::kDeviceSize);
        channel.emplace(0);
        channel->memory_manager = world->gmmu.get();
        cache.emplace(*runtime, *world->dmm);
        cache->CreateChannel(*channel);
        cache->BindToChannel(0);
    }

    void TearDown() override {
        if (runtime) {
            Finish();
        }
        cache.reset();
        channel.reset();
        Settings::values.resolution_info.active = false;
        TextureCacheTest::TearDown();
        world.reset();
    }

    std::vector<u8> WriteGuest(GPUVAddr addr, size_t size, u8 seed) {
        std::vector<u8> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<u8>(i * 13 + i / 251 + seed);
        }
        world->gmmu->WriteBlockUnsafe(addr, bytes.data(), bytes.size());
        return bytes;
    }

    // The whole image downloaded into host data, levels one after another.
    std::vector<u8> ReadBack(Vulkan::Image& image) {
        const VideoCommon::BufferImageCopies copies = VideoCommon::FullDownloadCopies(image.info);
        const Vulkan::StagingBufferRef staging = runtime->DownloadStagingBuffer(image.unswizzled_size_bytes);
        image.DownloadMemory(staging, std::span<const VideoCommon::BufferImageCopy>{copies.data(), copies.size()});
        Finish();
        return {staging.mapped_span.begin(), staging.mapped_span.begin() + image.unswizzled_size_bytes};
    }

    // The host data the CPU unswizzle makes of the guest bytes.
    std::vector<u8> Unswizzled(const ImageInfo& info, GPUVAddr addr, std::span<const u8> guest) {
        std::vector<u8> host(VideoCommon::CalculateUnswizzledSizeBytes(info));
        void(VideoCommon::UnswizzleImage(*world->gmmu, addr, info, guest, host));
        return host;
    }

    std::optional<GpuMemoryFixture::World> world;
    std::optional<Tegra::Control::ChannelState> channel;
    std::optional<Cache> cache;
};

ImageInfo BlockLinear(u32 width, u32 height, s32 levels = 1) {
    ImageInfo info = VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::e2D, width, height, 1, levels);
    info.block = {0, 0, 0};
    return info;
}

TEST_F(TextureCacheClassTest, InsertedImagesHoldTheirGuestTexels) {
    MakeCache();
    ImageInfo pitch = VkBench::MakeInfo(PixelFormat::A8B8G8R8_UNORM, ImageType::Linear, 64, 16);
    pitch.pitch = 256;
    const GPUVAddr pitch_addr = kGpuBase + kMiB;
    const std::vector<u8> pitch_guest = WriteGuest(pitch_addr, 256 * 16, 1);
    const ImageId pitch_id = cache->FindOrInsertImage(pitch, pitch_addr);
    ASSERT_TRUE(pitch_id);
    Vulkan::Image& pitch_image = cache->GetImage(pitch_id);
    EXPECT_TRUE(pitch_image.IsInitialized());
    EXPECT_FALSE(pitch_image.HasFlag(ImageFlagBits::CpuDirty));
    EXPECT_EQ(ReadBack(pitch_image), pitch_guest);

    const ImageInfo block = BlockLinear(64, 64);
    const GPUVAddr block_addr = kGpuBase + 2 * kMiB;
    const std::vector<u8> block_guest = WriteGuest(block_addr, 64 * 64 * 4, 2);
    const ImageId block_id = cache->FindOrInsertImage(block, block_addr);
    ASSERT_TRUE(block_id);
    EXPECT_EQ(ReadBack(cache->GetImage(block_id)), Unswizzled(block, block_addr, block_guest));
    EXPECT_EQ(cache->FindOrInsertImage(block, block_addr), block_id) << "found again, not inserted";
}

TEST_F(TextureCacheClassTest, AMipChainTakesItsGpuWrittenLevelZeroByImageCopy) {
    MakeCache();
    const GPUVAddr addr = kGpuBase + 3 * kMiB;
    const ImageInfo level0 = BlockLinear(64, 64);
    void(WriteGuest(addr, 64 * 64 * 4, 3));
    const ImageId old_id = cache->FindOrInsertImage(level0, addr);
    ASSERT_TRUE(old_id);
    const std::vector<u8> drawn = ReadBack(cache->GetImage(old_id));
    // The GPU "draws" into it: guest memory no longer holds its texels.
    cache->MarkModification(old_id);
    const ImageInfo chain = BlockLinear(64, 64, 3);
    const std::vector<u8> guest = WriteGuest(addr, VideoCommon::CalculateGuestSizeInBytes(chain), 9);

    const ImageId new_id = cache->FindOrInsertImage(chain, addr);
    ASSERT_TRUE(new_id);
    ASSERT_NE(new_id, old_id);
    Vulkan::Image& image = cache->GetImage(new_id);
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::GpuDirty));
    const std::vector<u8> host = ReadBack(image);
    const std::vector<u8> from_guest = Unswizzled(chain, addr, guest);
    ASSERT_EQ(host.size(), from_guest.size());
    const size_t level0_size = drawn.size();
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), host.begin())) << "level 0 is the drawn image";
    EXPECT_TRUE(std::equal(host.begin() + level0_size, host.end(), from_guest.begin() + level0_size))
        << "the other levels come from guest memory";
}

TEST_F(TextureCacheClassTest, FrameTicksRetireDeletedImagesAndTheCacheGoesCleanly) {
    MakeCache();
    const GPUVAddr addr = kGpuBase + 4 * kMiB;
    void(WriteGuest(addr, 64 * 64 * 4, 4));
    ASSERT_TRUE(cache->FindOrInsertImage(BlockLinear(64, 64), addr));
    // A mip chain replaces it by an image copy; the retired image is
    // destroyed by the ticks, each after a frame's work went to the GPU
    // (the validation layers report a copy from a destroyed image).
    ASSERT_TRUE(cache->FindOrInsertImage(BlockLinear(64, 64, 2), addr));
    for (int frame = 0; frame < 9; ++frame) {
        Finish();
        cache->TickFrame();
    }
    Finish();
}

TEST_F(TextureCacheClassTest, ScalingSwitchesToADoubleSizeCopyAndBringsItsTexelsBack) {
    MakeCache();
    const GPUVAddr addr = kGpuBase + 5 * kMiB;
    const std::vector<u8> guest = WriteGuest(addr, 64 * 64 * 4, 5);
    // An integer format: its rescaling blits sample the nearest texel, so
    // the round trip brings the texels back exactly (float colour formats
    // are filtered linearly).
    ImageInfo info = BlockLinear(64, 64);
    info.format = PixelFormat::A8B8G8R8_UINT;
    const ImageId id = cache->FindOrInsertImage(info, addr);
    ASSERT_TRUE(id);
    Vulkan::Image& image = cache->GetImage(id);
    const std::vector<u8> drawn = ReadBack(image);

    EXPECT_FALSE(image.ScaleUp(false)) << "scaling is off";
    Settings::values.resolution_info.up_scale = 2;
    Settings::values.resolution_info.active = true;
    const VkImage unscaled = image.Handle();
    ASSERT_TRUE(image.ScaleUp(false));
    EXPECT_FALSE(image.ScaleUp(false)) << "already scaled";
    EXPECT_TRUE(image.IsRescaled());
    EXPECT_TRUE(image.was_rescaled);
    ASSERT_NE(image.Handle(), unscaled);
    const auto created = std::ranges::find(CreatedImages(), image.Handle(), &VkBench::SeenImage::handle);
    ASSERT_NE(created, CreatedImages().end());
    EXPECT_EQ(created->info.extent.width, 128u);
    EXPECT_EQ(created->info.extent.height, 128u);

    // New texels reach the guest-size image only; scaling down copies the
    // scaled image's texels back over them.
    const std::vector<u8> other(64 * 64 * 4, 0x5A);
    const Vulkan::StagingBufferRef upload = runtime->UploadStagingBuffer(other.size());
    std::ranges::copy(other, upload.mapped_span.begin());
    const VideoCommon::BufferImageCopies copies = VideoCommon::FullDownloadCopies(image.info);
    image.UploadMemory(upload, std::span<const VideoCommon::BufferImageCopy>{copies.data(), copies.size()});
    ASSERT_TRUE(image.ScaleDown(false));
    EXPECT_FALSE(image.IsRescaled());
    EXPECT_EQ(image.Handle(), unscaled);
    EXPECT_EQ(ReadBack(image), drawn);
}

} // namespace VulkanTextureCacheClass
