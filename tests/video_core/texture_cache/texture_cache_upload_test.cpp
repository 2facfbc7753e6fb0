// The texture cache's uploads over the fake host side: refreshing
// CPU-written images from guest memory, CPU decodes on the worker thread,
// huge volumes streamed over frames, and staging buffers handed back at the
// frame tick.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_texture_cache.h"
#include "log_capture.h"

namespace FakeTextureCache::UploadTests {

using ZirerOvod::Surface::PixelFormat;

constexpr u64 kKiB = 1ULL << 10;

// Sets the asynchronous unswizzle settings for one test and puts the
// defaults back afterwards.
struct UnswizzleSettings {
    // Each number is cast straight to its settings enum, so callers pass enum indices, not byte
    // counts. The object has to be declared before the Fixture, because the cache works out its
    // limits from these settings when it is built; a later change would not reach it.
    UnswizzleSettings(bool enabled, u32 size, u32 stream, u32 chunk) {
        Settings::values.gpu_unswizzle_enabled.SetValue(enabled);
        Settings::values.gpu_unswizzle_texture_size.SetValue(static_cast<Settings::GpuUnswizzleSize>(size));
        Settings::values.gpu_unswizzle_stream_size.SetValue(static_cast<Settings::GpuUnswizzle>(stream));
        Settings::values.gpu_unswizzle_chunk_size.SetValue(static_cast<Settings::GpuUnswizzleChunk>(chunk));
    }
    // Writes fixed defaults instead of the values found on entry. Two objects alive at once are
    // therefore fine at the end of a test, but destroying an inner one would not bring the outer
    // one's settings back.
    ~UnswizzleSettings() {
        Settings::values.gpu_unswizzle_enabled.SetValue(false);
        Settings::values.gpu_unswizzle_texture_size.SetValue(Settings::GpuUnswizzleSize::Large);
        Settings::values.gpu_unswizzle_stream_size.SetValue(Settings::GpuUnswizzle::Medium);
        Settings::values.gpu_unswizzle_chunk_size.SetValue(Settings::GpuUnswizzleChunk::Medium);
    }
};

// Inserts and registers an image without joining or refreshing it.
ImageId AddRaw(Fixture& f, const ImageInfo& info, GPUVAddr gpu_addr) {
    // The new image comes out with CpuDirty set, which is why most tests can call RefreshContents
    // straight afterwards and get an upload without setting the flag themselves.
    TestCache& cache = *f.cache;
    const ImageId id = cache.image_slots.Insert(f.runtime, info, gpu_addr, gpu_addr);
    // An existing entry for the address is left as it is, so a second image at the same address
    // joins the first one's allocation; only a new entry needs a slot of its own.
    auto [it, is_new] = cache.alloc_by_gpu_addr.try_emplace(gpu_addr);
    if (is_new) {
        it->second = cache.alloc_slots.Insert();
    }
    cache.alloc_slots[it->second].images.push_back(id);
    cache.RegisterImage(id);
    return id;
}

// Takes an image out by hand in the order untrack, unregister, delete. Untracking is conditional
// because an image that was never refreshed is not tracked yet. References to the image must not
// be used after this call, since its slot can be handed to the next image inserted.
void Remove(TestCache& cache, ImageId id) {
    Image& image = cache.image_slots[id];
    if (image.HasFlag(ImageFlagBits::Tracked)) {
        cache.UntrackImage(image, id);
    }
    cache.UnregisterImage(id);
    cache.DeleteImage(id, true);
}

// Waits (bounded) until the worker has finished every queued decode.
bool WaitForDecodes(TestCache& cache) {
    // Polls at least 5 seconds in total (5000 sleeps of 1 ms) before giving up, so a stuck worker
    // fails the test instead of hanging it. An empty job list counts as finished. Finished jobs
    // stay in the list, because it is TickFrame that uploads and removes them.
    for (int i = 0; i < 5000; ++i) {
        if (std::ranges::all_of(cache.decode_jobs, [](const auto& job) { return job->complete.load(); })) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// One BC1 block whose sixteen texels are all opaque white.
void WriteWhiteBc1Block(Fixture& f, GPUVAddr addr) {
    const std::array<u8, 8> block{0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    f.world.gmmu->WriteBlockUnsafe(addr, block.data(), block.size());
}

// A depth of 1 keeps the 2D type from BlockInfo; anything larger turns the image into a volume,
// which is one of the conditions for streaming it over frames.
ImageInfo Bc1Info(u32 width, u32 height, u32 depth = 1, s32 levels = 1) {
    ImageInfo info = BlockInfo(PixelFormat::BC1_RGBA_UNORM, width, height, levels);
    if (depth > 1) {
        info.type = ImageType::e3D;
        info.size.depth = depth;
    }
    return info;
}

// Byte i is i * 7 + seed modulo 256: seed 1 gives 1, 8, 15 and so on. Two different seeds below
// 256 differ at every position, so stale bytes from an earlier pattern cannot pass for the new
// ones.
std::vector<u8> Pattern(size_t size, u8 seed) {
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<u8>(i * 7 + seed);
    }
    return bytes;
}

TEST(TextureCacheStaging, DeliveredStagingBuffersGoBackAtTheNextFrameTickOldestFirst) {
    Fixture f;
    f.cache->staging_to_free.push_back(f.runtime.DownloadStagingBuffer(64, true));
    f.cache->staging_to_free.push_back(f.runtime.DownloadStagingBuffer(128, true));
    EXPECT_TRUE(f.runtime.freed_staging.empty());
    f.cache->TickFrame();
    // The fake runtime numbers its staging buffers from 1, so {1, 2} is the order in which they
    // were requested.
    EXPECT_EQ(f.runtime.freed_staging, (std::vector<u64>{1, 2}));
    EXPECT_TRUE(f.cache->staging_to_free.empty());
    // A second tick with an empty list must not free the same buffers again.
    f.cache->TickFrame();
    EXPECT_EQ(f.runtime.freed_staging.size(), 2u);
}

// One row of expected limits. The index is used for the size, stream and chunk settings together,
// so a row checks three mappings at once.
struct LimitsCase {
    bool enabled;
    u32 index; // of all three settings
    u64 min_size;
    u64 stream_bytes;
    u32 chunk_slices;
};

class UnswizzleLimits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(UnswizzleLimits, FollowTheSettingsWhenTheCacheIsBuilt) {
    const LimitsCase& c = GetParam();
    UnswizzleSettings settings{c.enabled, c.index, c.index, c.index};
    Fixture f;
    EXPECT_EQ(f.cache->unswizzle_min_size, c.min_size);
    EXPECT_EQ(f.cache->unswizzle_stream_bytes, c.stream_bytes);
    EXPECT_EQ(f.cache->unswizzle_chunk_slices, c.chunk_slices);
}

// The disabled row uses index 4, which gives the largest limits here when enabled, so its zeros
// can come only from the switch being off.
INSTANTIATE_TEST_SUITE_P(TextureCache, UnswizzleLimits,
                         ::testing::Values(LimitsCase{false, 4, 0, 0, 0}, LimitsCase{true, 0, 16 * kMiB, 4 * kMiB, 32},
                                           LimitsCase{true, 1, 32 * kMiB, 8 * kMiB, 64},
                                           LimitsCase{true, 3, 256 * kMiB, 32 * kMiB, 256},
                                           LimitsCase{true, 4, 512 * kMiB, 64 * kMiB, 512}));

TEST(TextureCacheRefresh, AnImageNotWrittenByTheCpuIsLeftAloneAndUntracked) {
    Fixture f;
    const ImageId id = AddRaw(f, LinearInfo(256, 16), kGpuBase);
    Image& image = f.cache->image_slots[id];
    // A fresh image starts dirty, so the flag is cleared to reach the early exit. That exit must
    // also leave the image untracked.
    image.flags &= ~ImageFlagBits::CpuDirty;
    f.cache->RefreshContents(image, id);
    EXPECT_TRUE(image.uploads.empty());
    EXPECT_FALSE(image.HasFlag(ImageFlagBits::Tracked));
}

TEST(TextureCacheRefresh, APitchImageTakesTheGuestBytesOnInsertionAndAgainAfterACpuWrite) {
    Fixture f;
    const GPUVAddr addr = kGpuBase + 3 * kMiB + 4 * kKiB;
    const std::vector<u8> first = Pattern(256 * 16, 1);
    f.world.gmmu->WriteBlockUnsafe(addr, first.data(), first.size());
    // FindOrInsertImage refreshes the image itself, which accounts for the single upload expected
    // below without any explicit refresh.
    const ImageId id = f.cache->FindOrInsertImage(LinearInfo(256, 16), addr);
    ASSERT_TRUE(id);
    Image& image = f.cache->image_slots[id];
    ASSERT_EQ(image.uploads.size(), 1u);
    // Only the first 4096 bytes are compared, as the staging data is allowed to be longer than the
    // guest image.
    EXPECT_EQ(std::vector<u8>(image.uploads[0].data.begin(), image.uploads[0].data.begin() + first.size()), first);
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::Tracked));
    EXPECT_FALSE(image.HasFlag(ImageFlagBits::CpuDirty));

    // The insertion cleared CpuDirty, so preparing the image again finds nothing to upload.
    f.cache->PrepareImage(id, false, false);
    EXPECT_EQ(image.uploads.size(), 1u) << "nothing changed in guest memory";

    const std::vector<u8> second = Pattern(256 * 16, 9);
    f.world.gmmu->WriteBlockUnsafe(addr, second.data(), second.size());
    // The write above goes directly to guest memory, so the test puts the image into the written
    // state by hand: untracked and dirty. The next PrepareImage then has to upload the new bytes
    // and track the image again, ready for a further write.
    f.cache->UntrackImage(image, id); // what a CPU write does
    image.flags |= ImageFlagBits::CpuDirty;
    f.cache->PrepareImage(id, false, false);
    ASSERT_EQ(image.uploads.size(), 2u);
    EXPECT_EQ(std::vector<u8>(image.uploads[1].data.begin(), image.uploads[1].data.begin() + second.size()), second);
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::Tracked));
}

TEST(TextureCacheRefresh, AConvertedImageIsDecodedOnTheCpu) {
    Fixture f;
    const GPUVAddr addr = kGpuBase + kMiB;
    WriteWhiteBc1Block(f, addr);
    const ImageId id = AddRaw(f, Bc1Info(4, 4), addr);
    Image& image = f.cache->image_slots[id];
    image.flags |= ImageFlagBits::Converted;
    f.cache->RefreshContents(image, id);
    ASSERT_EQ(image.uploads.size(), 1u);
    const Image::Upload& upload = image.uploads[0];
    // Sixteen texels at four bytes each make 64 bytes, against 8 bytes for the compressed block,
    // so the size alone shows that the upload holds decoded texels.
    ASSERT_EQ(upload.data.size(), 64u);
    EXPECT_TRUE(std::ranges::all_of(upload.data, [](u8 b) { return b == 0xFF; }));
    ASSERT_EQ(upload.copies.size(), 1u);
    // The row length is counted in texels of the decoded image, here its full width of 4.
    EXPECT_EQ(upload.copies[0].buffer_row_length, 4u);
}

TEST(TextureCacheRefresh, AGpuDecodedImageTakesTheGuestBytesAsTheyAre) {
    Fixture f;
    const GPUVAddr addr = kGpuBase + 2 * kMiB;
    const std::vector<u8> guest = Pattern(512, 3); // one GOB: the 4x4 BC1 image's guest size
    f.world.gmmu->WriteBlockUnsafe(addr, guest.data(), guest.size());
    const ImageId id = AddRaw(f, Bc1Info(4, 4), addr);
    Image& image = f.cache->image_slots[id];
    image.flags |= ImageFlagBits::GpuDecodeUpload;
    f.cache->RefreshContents(image, id);
    EXPECT_TRUE(image.uploads.empty());
    ASSERT_EQ(f.runtime.accelerated.size(), 1u);
    const Runtime::AcceleratedUpload& upload = f.runtime.accelerated[0];
    // All 512 guest bytes arrive, still swizzled and compressed; neither step has been done on the
    // CPU.
    EXPECT_EQ(upload.data, guest);
    EXPECT_EQ(upload.z_start, 0u);
    // A z_count of 0 goes with an upload of the whole image in one call. The streamed volumes
    // further down pass the slice count of each band instead.
    EXPECT_EQ(upload.z_count, 0u);
    EXPECT_EQ(upload.levels, 1u);
}

TEST(TextureCacheRefresh, MultisampledImagesUploadOnlyWhereTheRuntimeCan) {
    for (const bool can : {false, true}) {
        Fixture f;
        f.runtime.msaa_uploads = can;
        ImageInfo info = BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64);
        info.samples = 4;
        const ImageId id = AddRaw(f, info, kGpuBase);
        Image& image = f.cache->image_slots[id];
        // Drops the lines logged so far, so that the count below covers this refresh alone.
        LogCapture::Take();
        f.cache->RefreshContents(image, id);
        const std::vector<std::string> lines = LogCapture::Take();
        const bool warned =
            std::ranges::count(lines, std::string{"Warning: MSAA image uploads are not implemented"}) == 1;
        EXPECT_EQ(warned, !can);
        // Where the runtime cannot upload, the image gets one transition in place of its contents.
        // It ends up tracked in both cases.
        EXPECT_EQ(f.runtime.transitions.size(), can ? 0u : 1u);
        EXPECT_EQ(image.uploads.size(), can ? 1u : 0u);
        EXPECT_TRUE(image.HasFlag(ImageFlagBits::Tracked));
    }
}

TEST(TextureCacheAsyncDecode, TheWorkersResultIsUploadedAtTheNextFrameTick) {
    Fixture f;
    const GPUVAddr addr = kGpuBase + kMiB;
    WriteWhiteBc1Block(f, addr);
    const ImageId id = AddRaw(f, Bc1Info(4, 4), addr);
    Image& image = f.cache->image_slots[id];
    // Converted asks for the CPU decode and AsyncDecode moves it to the worker thread; with
    // Converted alone, the refresh decodes and uploads before it returns.
    image.flags |= ImageFlagBits::Converted | ImageFlagBits::AsyncDecode;
    LogCapture::Take();
    f.cache->RefreshContents(image, id);
    EXPECT_EQ(std::ranges::count(LogCapture::Take(), std::string{"Info: Queuing async texture decode"}), 1);
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::Decoding));
    EXPECT_TRUE(image.uploads.empty());
    ASSERT_TRUE(WaitForDecodes(*f.cache));
    EXPECT_TRUE(image.uploads.empty()) << "uploads happen on the frame tick only";

    f.cache->TickFrame();
    ASSERT_EQ(image.uploads.size(), 1u);
    ASSERT_EQ(image.uploads[0].data.size(), 64u);
    EXPECT_TRUE(std::ranges::all_of(image.uploads[0].data, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(image.uploads[0].copies.size(), 1u);
    EXPECT_FALSE(image.HasFlag(ImageFlagBits::Decoding));
    EXPECT_TRUE(f.cache->decode_jobs.empty());
}

TEST(TextureCacheAsyncDecode, ADecodeOfADeletedImageNeverReachesTheSlotsNextImage) {
    Fixture f;
    const GPUVAddr addr = kGpuBase + kMiB;
    // No block is written to guest memory here, since the test looks only at whether an upload
    // happens and not at its contents.
    const ImageId id = AddRaw(f, Bc1Info(4, 4), addr);
    Image& image = f.cache->image_slots[id];
    image.flags |= ImageFlagBits::Converted | ImageFlagBits::AsyncDecode;
    f.cache->RefreshContents(image, id);
    // The job may be waiting, running or finished at this point. The outcome has to be the same in
    // each case: the result is thrown away at the next tick.
    Remove(*f.cache, id);
    const ImageId reused = AddRaw(f, Bc1Info(4, 4), addr);
    // With the slot reused, the old job's image id now names a live image. Checking that the id is
    // still valid would not be enough to drop the stale result.
    ASSERT_EQ(reused, id) << "the test needs the slot reused";
    ASSERT_TRUE(WaitForDecodes(*f.cache));
    f.cache->TickFrame();
    EXPECT_TRUE(f.cache->image_slots[reused].uploads.empty());
    EXPECT_TRUE(f.cache->decode_jobs.empty());
}

TEST(TextureCacheAsyncDecode, ASecondDecodeOfAnImageDeletedAfterTheFirstUploadIsDropped) {
    Fixture f;
    const GPUVAddr addr = kGpuBase + kMiB;
    const ImageId id = AddRaw(f, Bc1Info(4, 4), addr);
    Image& image = f.cache->image_slots[id];
    image.flags |= ImageFlagBits::Converted | ImageFlagBits::AsyncDecode;
    f.cache->RefreshContents(image, id);
    ASSERT_TRUE(WaitForDecodes(*f.cache));
    // The first refresh cleared CpuDirty, so it must be set again for the second one to do
    // anything. No tick has run in between, and the image is still marked Decoding.
    image.flags |= ImageFlagBits::CpuDirty;
    f.cache->RefreshContents(image, id); // queued again: no guard
    ASSERT_TRUE(WaitForDecodes(*f.cache));
    // The second decode is held back as if the worker were still at it.
    ASSERT_EQ(f.cache->decode_jobs.size(), 2u);
    // The context is owned through a pointer, so this reference stays valid when the tick removes
    // the first job from the list. The flag may be reset only after the wait above; otherwise the
    // worker could set it again.
    AsyncDecodeContext& second = *f.cache->decode_jobs[1];
    second.complete = false;
    f.cache->TickFrame();
    EXPECT_EQ(image.uploads.size(), 1u);
    EXPECT_FALSE(image.HasFlag(ImageFlagBits::Decoding)) << "the first upload clears the flag";
    // The image is deleted with a decode outstanding but its Decoding flag already clear. Deletion
    // therefore cannot use that flag to decide whether jobs need cancelling.
    Remove(*f.cache, id);
    const ImageId reused = AddRaw(f, Bc1Info(4, 4), addr);
    ASSERT_EQ(reused, id);
    // The job must still exist after Remove, since this writes into its context; the tick below is
    // what discards it.
    second.complete = true;
    f.cache->TickFrame();
    EXPECT_TRUE(f.cache->decode_jobs.empty());
    EXPECT_TRUE(f.cache->image_slots[reused].uploads.empty());
}

TEST(TextureCacheAsyncDecode, TheCacheCanGoWhileADecodeIsQueued) {
    Fixture f;
    const ImageId id = AddRaw(f, Bc1Info(256, 256), kGpuBase);
    Image& image = f.cache->image_slots[id];
    image.flags |= ImageFlagBits::Converted | ImageFlagBits::AsyncDecode;
    // Several decodes of a larger image make it likely that some are still waiting or running when
    // the cache is destroyed.
    for (int i = 0; i < 4; ++i) {
        image.flags |= ImageFlagBits::CpuDirty;
        f.cache->RefreshContents(image, id);
    }
    EXPECT_EQ(f.cache->decode_jobs.size(), 4u) << "each refresh queues its own decode";
    f.cache.reset(); // ASan reports a job that outlives its context
}

// A BC1 volume of 1024x512 texels per slice: 256 KiB per slice.
constexpr u64 kSliceBytes = 256 * kKiB;

TEST(TextureCacheAsyncUnswizzle, AHugeVolumeStreamsInWholeSlicesOverFrames) {
    UnswizzleSettings settings{true, 0, 0, 0}; // 16 MiB images, 4 MiB a frame, 32 slices a frame
    Fixture f;
    const std::vector<u8> guest = Pattern(GpuMemoryFixture::kDeviceSize - kMiB, 5);
    f.world.gmmu->WriteBlockUnsafe(kGpuBase + kMiB, guest.data(), guest.size());
    const ImageId id = AddRaw(f, Bc1Info(1024, 512, 100), kGpuBase + kMiB);
    Image& image = f.cache->image_slots[id];
    // 100 slices of 256 KiB are 25 MiB, above the 16 MiB from which volumes are streamed.
    ASSERT_EQ(MapSizeBytes(image), 100 * kSliceBytes);
    f.cache->RefreshContents(image, id);
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::Decoding));
    // The image is made dirty again so that the second refresh gets as far as the queue. Unlike a
    // worker decode, a volume still marked Decoding is not queued twice.
    image.flags |= ImageFlagBits::CpuDirty;
    f.cache->RefreshContents(image, id);
    EXPECT_EQ(f.cache->unswizzle_queue.size(), 1u) << "queued once";

    // Reads of 16 slices a frame, the seventh of the last 4; bands of 32
    // slices once 32 are read, the rest when all is read.
    std::vector<std::pair<u32, u32>> bands;
    std::vector<int> band_frames;
    for (int frame = 1; frame <= 7; ++frame) {
        const size_t before = f.runtime.accelerated.size();
        f.cache->TickFrame();
        for (size_t i = before; i < f.runtime.accelerated.size(); ++i) {
            bands.emplace_back(f.runtime.accelerated[i].z_start, f.runtime.accelerated[i].z_count);
            band_frames.push_back(frame);
        }
    }
    // At 4 MiB a frame, 16 slices are read each time. Frame 2 reaches 32 slices and sends the
    // first band, frames 4 and 6 send the next two, and frame 7 reads the last 4 slices and sends
    // them as a short band.
    EXPECT_EQ(bands, (std::vector<std::pair<u32, u32>>{{0, 32}, {32, 32}, {64, 32}, {96, 4}}));
    EXPECT_EQ(band_frames, (std::vector<int>{2, 4, 6, 7}));
    EXPECT_FALSE(image.HasFlag(ImageFlagBits::Decoding));
    EXPECT_TRUE(f.cache->unswizzle_queue.empty());
    // A single staging buffer serves the whole volume across all seven frames, and is given back
    // once the last band has been sent.
    ASSERT_EQ(f.runtime.deferred_staging.size(), 1u);
    EXPECT_EQ(f.runtime.freed_staging, f.runtime.deferred_staging);
    // The staging buffer holds the guest bytes as they are.
    const std::vector<u8>& data = f.runtime.accelerated.back().data;
    ASSERT_EQ(data.size(), 100 * kSliceBytes);
    // The pattern may end before the volume does, so the comparison runs over the pattern's
    // length; it must never be longer than the 25 MiB of staging data.
    EXPECT_TRUE(std::equal(guest.begin(), guest.end(), data.begin()));

    // The next volume starts after four idle frames.
    const ImageId next = AddRaw(f, Bc1Info(1024, 512, 100), kGpuBase + 64 * kMiB);
    f.cache->RefreshContents(f.cache->image_slots[next], next);
    // Streaming a volume begins by requesting its staging buffer, so this counter shows the frame
    // in which the work starts: unchanged for four ticks, one higher after the fifth.
    const u64 staging_before = f.runtime.staging_count;
    for (int frame = 0; frame < 4; ++frame) {
        f.cache->TickFrame();
    }
    EXPECT_EQ(f.runtime.staging_count, staging_before);
    f.cache->TickFrame();
    EXPECT_EQ(f.runtime.staging_count, staging_before + 1);
}

TEST(TextureCacheAsyncUnswizzle, ADeletedVolumeLeavesTheQueueWithItsStagingBuffer) {
    UnswizzleSettings settings{true, 0, 0, 0};
    Fixture f;
    const ImageId id = AddRaw(f, Bc1Info(1024, 512, 100), kGpuBase + kMiB);
    f.cache->RefreshContents(f.cache->image_slots[id], id);
    // One tick requests the staging buffer and reads 16 of the 100 slices, so the volume is
    // deleted halfway through streaming.
    f.cache->TickFrame();
    ASSERT_EQ(f.runtime.deferred_staging.size(), 1u);
    Remove(*f.cache, id);
    EXPECT_TRUE(f.cache->unswizzle_queue.empty());
    // Deletion itself gives the buffer back, without waiting for a tick.
    EXPECT_EQ(f.runtime.freed_staging, f.runtime.deferred_staging);
    f.cache->TickFrame(); // nothing left to stream
}

struct SyncCase {
    const char* name;
    ImageInfo info;
    bool gpu_written;
};

TEST(TextureCacheAsyncUnswizzle, OtherImagesUploadAtOnce) {
    UnswizzleSettings settings{true, 0, 0, 0};
    // Each case breaks exactly one condition for streaming: being a volume, having a single level,
    // or not being written by the GPU. The 2D image is 2048 x 1024 blocks of 8 bytes, exactly 16
    // MiB.
    const SyncCase cases[] = {
        {"a 2D BCn image of 16 MiB", Bc1Info(8192, 4096), false},
        {"a volume with two levels", Bc1Info(1024, 512, 100, 2), false},
        {"a GPU-written volume", Bc1Info(1024, 512, 100), true},
    };
    for (const SyncCase& c : cases) {
        Fixture f;
        const ImageId id = AddRaw(f, c.info, kGpuBase);
        Image& image = f.cache->image_slots[id];
        // Makes sure that size is not the reason an image stays out of the queue.
        ASSERT_GE(MapSizeBytes(image), 16 * kMiB) << c.name;
        if (c.gpu_written) {
            f.cache->MarkModification(id);
        }
        f.cache->RefreshContents(image, id);
        EXPECT_TRUE(f.cache->unswizzle_queue.empty()) << c.name;
        EXPECT_EQ(image.uploads.size(), 1u) << c.name;
    }
    // With the setting off, the volume uploads at once too.
    UnswizzleSettings disabled{false, 0, 0, 0};
    Fixture f;
    const ImageId id = AddRaw(f, Bc1Info(1024, 512, 100), kGpuBase);
    f.cache->RefreshContents(f.cache->image_slots[id], id);
    EXPECT_EQ(f.cache->image_slots[id].uploads.size(), 1u);
}

TEST(TextureCacheAsyncUnswizzle, ThreeHundredSlicesStreamAtTheDefaultLimits) {
    UnswizzleSettings settings{true, 3, 3, 3}; // 256 MiB images, 32 MiB a frame, 256 slices a frame
    Fixture f;
    // Only offsets and slice counts are checked here, so the fake runtime is told not to keep the
    // upload bytes of this 300 MiB volume.
    f.runtime.keep_upload_data = false;
    // 2048x1024 BC1 slices of 1 MiB, without guest memory (they read as zeros).
    const GPUVAddr addr = kGpuBase + (1ULL << 30);
    const ImageId id = AddRaw(f, Bc1Info(2048, 1024, 300), addr);
    Image& image = f.cache->image_slots[id];
    // A slice is 512 x 256 blocks of 8 bytes, or 1 MiB, so 300 slices pass the 256 MiB minimum.
    ASSERT_EQ(MapSizeBytes(image), 300 * kMiB);
    f.cache->RefreshContents(image, id);
    ASSERT_EQ(f.cache->unswizzle_queue.size(), 1u);

    std::vector<u64> reads;
    std::vector<std::pair<int, u32>> bands; // frame, slices
    u64 read_before = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        const size_t uploads_before = f.runtime.accelerated.size();
        f.cache->TickFrame();
        // The entry leaves the queue in the frame that finishes it and its counter goes with it,
        // so an empty queue is taken as all 300 MiB read.
        const u64 read_now = f.cache->unswizzle_queue.empty() ? 300 * kMiB : f.cache->unswizzle_queue.front().bytes_read;
        reads.push_back(read_now - read_before);
        read_before = read_now;
        for (size_t i = uploads_before; i < f.runtime.accelerated.size(); ++i) {
            bands.emplace_back(frame, f.runtime.accelerated[i].z_count);
        }
    }
    // Nine full frames read 288 MiB, which leaves 12 MiB for the tenth.
    std::vector<u64> expected_reads(9, 32 * kMiB);
    expected_reads.push_back(12 * kMiB);
    EXPECT_EQ(reads, expected_reads);
    // The first band waits until 256 slices are in, at frame 8 (8 x 32). Frame 9 reads without
    // sending, and frame 10 sends the remaining 44 slices from slice 256.
    EXPECT_EQ(bands, (std::vector<std::pair<int, u32>>{{8, 256}, {10, 44}}));
    EXPECT_EQ(f.runtime.accelerated.back().z_start, 256u);
    EXPECT_TRUE(f.cache->unswizzle_queue.empty());
    EXPECT_FALSE(image.HasFlag(ImageFlagBits::Decoding));
    // Finishing a volume sets the number of idle frames before the next one may start.
    EXPECT_EQ(f.cache->unswizzle_pause, 4u);
}

TEST(TextureCacheAsyncDecode, DecodesAreUploadedInTheOrderTheyComplete) {
    Fixture f;
    const ImageId first = AddRaw(f, Bc1Info(4, 4), kGpuBase);
    const ImageId second = AddRaw(f, Bc1Info(4, 4), kGpuBase + 0x1000);
    // Builds a job by hand and never gives it to the worker, so the test alone decides when it
    // completes. The list owns the context; the returned pointer stays valid until a tick removes
    // that job, even if the list reallocates.
    const auto queue = [&](ImageId id, u8 byte) {
        f.cache->image_slots[id].flags |= ImageFlagBits::Decoding;
        auto context = std::make_unique<AsyncDecodeContext>();
        context->image_id = id;
        context->decoded.resize_destructive(8);
        std::fill_n(context->decoded.data(), 8, byte);
        BufferImageCopy copy{};
        copy.buffer_size = 8;
        copy.image_extent = {4, 4, 1};
        context->copies.push_back(copy);
        return f.cache->decode_jobs.emplace_back(std::move(context)).get();
    };
    AsyncDecodeContext* const first_job = queue(first, 0x11);
    // The second job sits behind an unfinished one. The tick must skip over the first and still
    // upload this one, rather than stop at the head of the list.
    queue(second, 0x22)->complete = true; // the second finishes first
    f.cache->TickFrame();
    ASSERT_EQ(f.cache->image_slots[second].uploads.size(), 1u);
    EXPECT_EQ(f.cache->image_slots[second].uploads[0].data, std::vector<u8>(8, 0x22));
    EXPECT_FALSE(f.cache->image_slots[second].HasFlag(ImageFlagBits::Decoding));
    EXPECT_TRUE(f.cache->image_slots[first].uploads.empty());
    EXPECT_TRUE(f.cache->image_slots[first].HasFlag(ImageFlagBits::Decoding));
    ASSERT_EQ(f.cache->decode_jobs.size(), 1u);
    EXPECT_EQ(f.cache->decode_jobs[0].get(), first_job);

    first_job->complete = true;
    f.cache->TickFrame();
    ASSERT_EQ(f.cache->image_slots[first].uploads.size(), 1u);
    EXPECT_EQ(f.cache->image_slots[first].uploads[0].data, std::vector<u8>(8, 0x11));
    EXPECT_TRUE(f.cache->decode_jobs.empty());
}

TEST(TextureCacheDma, ABufferImageCopyCountsInTheImagesBlocks) {
    Fixture f;
    const ImageId id = AddRaw(f, BlockInfo(PixelFormat::BC3_UNORM, 512, 64), kGpuBase);
    // Leaves no CPU write pending on the image before the copy.
    f.cache->image_slots[id].flags &= ~ImageFlagBits::CpuDirty;
    const Tegra::DMA::ImageCopy copy{.length_x = 256, .length_y = 4};
    const Tegra::DMA::BufferOperand buffer{.pitch = 1024, .width = 1024, .height = 4, .address = kGpuBase + kMiB};
    Tegra::DMA::ImageOperand operand{};
    // With one byte per pixel, the x position and length are byte counts. BC3 blocks take 16
    // bytes, so x = 64 becomes block 4 and a length of 256 becomes 16 blocks, while y and the
    // height already count rows of blocks.
    operand.bytes_per_pixel = 1;
    operand.x = 64;
    operand.y = 2;
    operand.address = kGpuBase;
    const auto [image, region] = f.cache->DmaBufferImageCopy(copy, buffer, operand, id, true);
    EXPECT_EQ(image, &f.cache->image_slots[id]);
    EXPECT_EQ(region.image_offset.x, 4);
    EXPECT_EQ(region.image_offset.y, 2);
    EXPECT_EQ(region.image_extent, (Extent3D{16, 4, 1}));
    // The pitch of 1024 bytes divided by 16 gives 64 blocks a row, and four such rows make the
    // 4096 bytes expected below.
    EXPECT_EQ(region.buffer_row_length, 64u);
    EXPECT_EQ(region.buffer_image_height, 4u);
    EXPECT_EQ(region.buffer_size, 4096u);
    // The operand's address is the start of the image, which resolves to its first level.
    EXPECT_EQ(region.image_subresource.base_level, 0);
    EXPECT_EQ(region.image_subresource.num_layers, 1);
    EXPECT_TRUE(image->HasFlag(ImageFlagBits::GpuDirty)) << "the copy writes the image";
}

} // namespace FakeTextureCache::UploadTests
