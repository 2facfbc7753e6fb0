// The texture cache kept coherent with guest memory over the fake host
// side: CPU writes, flush areas, synchronous write-backs, unmapping, and
// downloads delivered at fences by a fake fence driver.
#include <gtest/gtest.h>

#include "fake_texture_cache.h"
#include "log_capture.h"

namespace FakeTextureCache::CoherenceTests {

using ZirerOvod::Surface::PixelFormat;

// What the fence manager does with the cache: one commit per signalled
// fence and, once the GPU passed it, one pop, oldest first.
struct FakeFenceDriver {
    // Closes the current batch of queued downloads, even an empty one, so that Signal and Release
    // calls pair up one to one.
    void Signal() {
        std::scoped_lock lock{cache.mutex};
        cache.CommitAsyncFlushes();
    }
    void Release() {
        std::scoped_lock lock{cache.mutex};
        cache.PopAsyncFlushes();
    }
    TestCache& cache;
};

// Builds an image without InsertImage, so tests can stack overlapping images at one address. That
// address fills both address arguments, which lets tests pass the same number to GPU calls and to
// WriteMemory or DownloadMemory. The new image starts out CpuDirty, and callers clear the flag
// when they need it clean.
ImageId AddRaw(Fixture& f, const ImageInfo& info, GPUVAddr gpu_addr) {
    TestCache& cache = *f.cache;
    const ImageId id = cache.image_slots.Insert(f.runtime, info, gpu_addr, gpu_addr);
    // Images at one address share an allocation entry: the second one finds the key and is
    // appended to the same list.
    auto [it, is_new] = cache.alloc_by_gpu_addr.try_emplace(gpu_addr);
    if (is_new) {
        it->second = cache.alloc_slots.Insert();
    }
    cache.alloc_slots[it->second].images.push_back(id);
    cache.RegisterImage(id);
    return id;
}

// The order matters: tracking is undone while the image is still registered, and the slot is given
// up last, since image and id are needed until then. With immediate set, the next insert can reuse
// the slot.
void Remove(TestCache& cache, ImageId id, bool immediate) {
    Image& image = cache.image_slots[id];
    if (image.HasFlag(ImageFlagBits::Tracked)) {
        cache.UntrackImage(image, id);
    }
    cache.UnregisterImage(id);
    cache.DeleteImage(id, immediate);
}

// A GPU-written image holding download_byte, with one render-target view.
ImageId AddWritten(Fixture& f, const ImageInfo& info, GPUVAddr gpu_addr, u8 download_byte) {
    const ImageId id = AddRaw(f, info, gpu_addr);
    Image& image = f.cache->image_slots[id];
    // A CPU-dirty image is passed over by DownloadMemory, so the flag has to go before the image
    // can count as GPU-written.
    image.flags &= ~ImageFlagBits::CpuDirty;
    image.download_byte = download_byte;
    // Modifications are ordered, so of two overlapping images the one added later by this helper
    // is the newer.
    f.cache->MarkModification(id);
    // The view gives GetFlushArea something to flag EagerDownload and BindFlushedViews something
    // to bind; they reach it with view_ids.front(), which needs a non-empty list.
    void(f.cache->FindOrEmplaceImageView(id, ImageViewInfo(ImageViewType::e2D, info.format,
                                                           {.base = {}, .extent = {1, 1}})));
    return id;
}

// Reads through the first address space, whichever channel is bound.
std::vector<u8> Guest(Fixture& f, GPUVAddr addr, size_t size) {
    std::vector<u8> bytes(size);
    f.world.gmmu->ReadBlockUnsafe(addr, bytes.data(), size);
    return bytes;
}

TEST(TextureCacheCoherence, ACpuWriteMarksAndUntracksAnImageOnce) {
    Fixture f;
    const ImageId id = AddRaw(f, LinearInfo(256, 4), kGpuBase);
    Image& image = f.cache->image_slots[id];
    image.flags &= ~ImageFlagBits::CpuDirty;
    f.cache->TrackImage(image, id);
    const int calls = f.device_memory.calls;
    f.cache->WriteMemory(kGpuBase + 8, 4);
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::CpuDirty));
    EXPECT_FALSE(image.HasFlag(ImageFlagBits::Tracked));
    EXPECT_EQ(f.device_memory.calls, calls + 1);
    EXPECT_TRUE(f.device_memory.counts.empty());
    f.cache->WriteMemory(kGpuBase, 4);
    EXPECT_EQ(f.device_memory.calls, calls + 1) << "the second write changes nothing";
    f.cache->WriteMemory(kGpuBase + 1024, 4); // past the image
    EXPECT_FALSE(f.cache->IsRegionGpuModified(kGpuBase, 1024));
    f.cache->MarkModification(id);
    // 256 x 4 makes 1024 bytes: byte 1023 is the last one inside the image, 1024 the first one
    // past it.
    EXPECT_TRUE(f.cache->IsRegionGpuModified(kGpuBase + 1023, 1));
    EXPECT_FALSE(f.cache->IsRegionGpuModified(kGpuBase + 1024, 1));
}

TEST(TextureCacheCoherence, AFlushAreaSpansItsGpuWrittenImagesAndIsPreemptiveTheSecondTime) {
    Fixture f;
    const ImageId clean = AddRaw(f, LinearInfo(256, 4), kGpuBase);
    f.cache->image_slots[clean].flags &= ~ImageFlagBits::CpuDirty;
    void(f.cache->FindOrEmplaceImageView(clean, ImageViewInfo(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM,
                                                              {.base = {}, .extent = {1, 1}})));
    // The image is registered and has a view but was not written by the GPU, so there is no area
    // and its view is not flagged.
    EXPECT_FALSE(f.cache->GetFlushArea(kGpuBase, 16));
    const ImageViewId clean_view = f.cache->image_slots[clean].view_ids.front();
    EXPECT_FALSE(f.cache->view_slots[clean_view].HasFlag(ImageViewFlagBits::EagerDownload));

    const ImageId low = AddWritten(f, LinearInfo(256, 4), kGpuBase + 0x2000, 1);
    const ImageId high = AddWritten(f, LinearInfo(256, 4), kGpuBase + 0x2200, 2);
    // The query covers 0x2100 to 0x2280 and touches both images, at 0x2000-0x2400 and
    // 0x2200-0x2600. The area grows to their union, 0x2000-0x2600, so that both are covered whole.
    const auto first = f.cache->GetFlushArea(kGpuBase + 0x2100, 0x180);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start_address, kGpuBase + 0x2000);
    EXPECT_EQ(first->end_address, kGpuBase + 0x2600);
    EXPECT_FALSE(first->preemptive);
    for (const ImageId id : {low, high}) {
        const ImageViewId view = f.cache->image_slots[id].view_ids.front();
        EXPECT_TRUE(f.cache->view_slots[view].HasFlag(ImageViewFlagBits::EagerDownload));
    }
    // The first query flagged both views, so the same range now comes back as preemptive.
    const auto second = f.cache->GetFlushArea(kGpuBase + 0x2100, 0x180);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->preemptive);
}

TEST(TextureCacheCoherence, ASynchronousFlushWritesTheOlderImageFirst) {
    Fixture f;
    const ImageId older = AddWritten(f, LinearInfo(256, 4), kGpuBase, 0xA1);
    // Both images start at kGpuBase: older covers 1024 bytes, newer the first 512. Writing older
    // first lets 0xB2 land on top; the reverse order would leave 0xA1 everywhere.
    const ImageId newer = AddWritten(f, LinearInfo(256, 2), kGpuBase, 0xB2);
    const ImageId cpu_written = AddWritten(f, LinearInfo(256, 1), kGpuBase + 0x4000, 0xC3);
    // With both dirty flags set the image must be skipped, or its contents would overwrite what
    // the CPU wrote. Its range stays zero, GpuDirty stays set, and it adds nothing to the two
    // finishes.
    f.cache->image_slots[cpu_written].flags |= ImageFlagBits::CpuDirty;
    f.cache->DownloadMemory(kGpuBase, 0x8000);
    EXPECT_EQ(f.runtime.finishes, 2);
    const std::vector<u8> guest = Guest(f, kGpuBase, 1024);
    EXPECT_TRUE(std::all_of(guest.begin(), guest.begin() + 512, [](u8 b) { return b == 0xB2; }));
    EXPECT_TRUE(std::all_of(guest.begin() + 512, guest.end(), [](u8 b) { return b == 0xA1; }));
    EXPECT_EQ(Guest(f, kGpuBase + 0x4000, 256), std::vector<u8>(256, 0));
    EXPECT_FALSE(f.cache->image_slots[older].HasFlag(ImageFlagBits::GpuDirty));
    EXPECT_FALSE(f.cache->image_slots[newer].HasFlag(ImageFlagBits::GpuDirty));
    EXPECT_TRUE(f.cache->image_slots[cpu_written].HasFlag(ImageFlagBits::GpuDirty));
}

// Queues the image downloads of views flagged by a flush area, as binding
// them as render targets does.
void BindFlushedViews(Fixture& f, std::initializer_list<ImageId> images) {
    // A single target is enough, since the download is queued when a view is bound; each bind
    // replaces the one before. The list order becomes the queue order.
    ImageViewId target{};
    for (const ImageId id : images) {
        const ImageViewId view = f.cache->image_slots[id].view_ids.front();
        f.cache->BindRenderTarget(&target, view);
    }
}

TEST(TextureCacheAsyncFlush, ImageDownloadsShareOneStagingBufferAndArePoppedBackwards) {
    Fixture f;
    f.runtime.staging_offset = 4096; // staging buffers start inside their pool
    FakeFenceDriver driver{*f.cache};
    const ImageId big = AddWritten(f, LinearInfo(100, 1), kGpuBase, 0xA1);
    const ImageId small = AddWritten(f, LinearInfo(64, 1), kGpuBase, 0xB2);
    ASSERT_EQ(f.cache->image_slots[big].unswizzled_size_bytes, 100u);
    ASSERT_EQ(f.cache->image_slots[small].unswizzled_size_bytes, 64u);
    ASSERT_TRUE(f.cache->GetFlushArea(kGpuBase, 128));
    BindFlushedViews(f, {big, small});
    EXPECT_TRUE(f.cache->HasUncommittedFlushes());

    driver.Signal();
    EXPECT_FALSE(f.cache->HasUncommittedFlushes());
    EXPECT_TRUE(f.cache->ShouldWaitAsyncFlushes());
    // 100 bytes round up to 128 and the 64 follow, so one buffer of 192 serves both, with the
    // images at 0 and 128 from its start at 4096.
    EXPECT_EQ(f.runtime.staging_sizes, (std::vector<u64>{192}));
    const u64 staging = f.runtime.staging_count;
    EXPECT_EQ(f.cache->image_slots[big].download_targets, (std::vector<std::pair<u64, u64>>{{staging, 4096}}));
    EXPECT_EQ(f.cache->image_slots[small].download_targets,
              (std::vector<std::pair<u64, u64>>{{staging, 4096 + 128}}));
    EXPECT_EQ(Guest(f, kGpuBase, 100), std::vector<u8>(100, 0)) << "nothing before the fence";

    driver.Release();
    // The 64-byte image went first, so the 100-byte one covers it.
    EXPECT_EQ(Guest(f, kGpuBase, 100), std::vector<u8>(100, 0xA1));
    EXPECT_TRUE(f.cache->committed_downloads.empty());
    // The pop has read the buffer, but it is handed back at the next TickFrame.
    EXPECT_TRUE(f.runtime.freed_staging.empty());
    f.cache->TickFrame();
    EXPECT_EQ(f.runtime.freed_staging, (std::vector<u64>{staging}));
}

TEST(TextureCacheAsyncFlush, AFenceWithNothingPendingCommitsAndPopsAnEmptyBatch) {
    Fixture f;
    FakeFenceDriver driver{*f.cache};
    driver.Signal();
    driver.Signal();
    // Empty batches are kept in the queue. Without them the pop for such a fence would take the
    // batch of a later one.
    EXPECT_EQ(f.cache->committed_downloads.size(), 2u);
    // A front batch without downloads gives nothing to wait for, and its commit asked for no
    // staging memory.
    EXPECT_FALSE(f.cache->ShouldWaitAsyncFlushes());
    EXPECT_EQ(f.runtime.staging_count, 0u);
    driver.Release();
    EXPECT_EQ(f.cache->committed_downloads.size(), 1u);
    driver.Release();
    driver.Release(); // nothing committed: nothing happens
    EXPECT_TRUE(f.cache->committed_downloads.empty());
}

TEST(TextureCacheAsyncFlush, ABufferAndAnImageDownloadAreDeliveredByOnePop) {
    Fixture f;
    FakeFenceDriver driver{*f.cache};
    const ImageId source = AddWritten(f, LinearInfo(64, 1), kGpuBase, 0x5A);
    const ImageId target = AddWritten(f, LinearInfo(128, 1), kGpuBase + 0x1000, 0x77);
    BufferImageCopy copy{};
    copy.image_extent = {16, 1, 1};
    f.cache->DownloadImageIntoBuffer(&f.cache->image_slots[source], 99, 16, std::span{&copy, 1},
                                     kGpuBase + 0x3000, 48);
    // The source is copied twice: into the caller's buffer 99 at offset 16, and into a staging
    // buffer at offset 0, from which the guest is written later.
    EXPECT_EQ(f.cache->image_slots[source].download_targets,
              (std::vector<std::pair<u64, u64>>{{99, 16}, {f.runtime.staging_count, 0}}));
    ASSERT_TRUE(f.cache->GetFlushArea(kGpuBase + 0x1000, 1));
    BindFlushedViews(f, {target});
    driver.Signal();
    // The buffer download got its 48 bytes when it was queued; the commit adds 128 for the image.
    EXPECT_EQ(f.runtime.staging_sizes, (std::vector<u64>{48, 128}));
    EXPECT_EQ(f.cache->download_slots.size(), 1u);
    driver.Release();
    // One byte more than requested is read, to show that the write stops after 48 although the
    // source holds 64.
    EXPECT_EQ(Guest(f, kGpuBase + 0x3000, 49), [] {
        std::vector<u8> expected(48, 0x5A);
        expected.push_back(0);
        return expected;
    }());
    EXPECT_EQ(Guest(f, kGpuBase + 0x1000, 128), std::vector<u8>(128, 0x77));
    EXPECT_EQ(f.cache->download_slots.size(), 0u);
    f.cache->TickFrame();
    EXPECT_EQ(f.runtime.freed_staging.size(), 2u);
}

TEST(TextureCacheAsyncFlush, AnImageDeletedBeforeItsDeliveryGetsNothingWritten) {
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "deleted after the commit" : "deleted before the commit");
        Fixture f;
        FakeFenceDriver driver{*f.cache};
        const ImageId doomed = AddWritten(f, LinearInfo(64, 1), kGpuBase, 0xD0);
        const ImageId kept = AddWritten(f, LinearInfo(64, 1), kGpuBase + 0x1000, 0x11);
        ASSERT_TRUE(f.cache->GetFlushArea(kGpuBase, 0x2000));
        BindFlushedViews(f, {doomed, kept});
        if (committed) {
            driver.Signal();
        }
        // Immediate deletion frees the slot at once, so the next insert takes the same id. A
        // pending download that knew its image by id alone would now reach reuser and write to
        // kGpuBase + 0x2000.
        Remove(*f.cache, doomed, true);
        // The freed slot is taken by an image elsewhere.
        const ImageId reuser = AddWritten(f, LinearInfo(64, 1), kGpuBase + 0x2000, 0xEE);
        EXPECT_EQ(reuser, doomed);
        if (!committed) {
            driver.Signal();
            // A deletion before the commit drops the queued entry, so room is made for kept alone:
            // 64 bytes.
            EXPECT_EQ(f.runtime.staging_sizes, (std::vector<u64>{64}));
        }
        driver.Release();
        // After a commit the staging space for both exists already, and the pop has to skip doomed
        // while still delivering kept.
        EXPECT_EQ(Guest(f, kGpuBase, 64), std::vector<u8>(64, 0));
        EXPECT_EQ(Guest(f, kGpuBase + 0x2000, 64), std::vector<u8>(64, 0));
        EXPECT_EQ(Guest(f, kGpuBase + 0x1000, 64), std::vector<u8>(64, 0x11));
    }
}

TEST(TextureCacheCoherence, UnmappingDeletesOrMarksTheImages) {
    Fixture f;
    const ImageId device_side = AddRaw(f, LinearInfo(256, 4), kGpuBase);
    const ImageId gpu_side = AddRaw(f, LinearInfo(256, 4), kGpuBase + 0x10000);
    Image& remapped = f.cache->image_slots[gpu_side];
    f.cache->UnmapMemory(kGpuBase, 16);
    EXPECT_EQ(f.cache->image_slots.size(), 2u); // the null image and gpu_side
    EXPECT_TRUE(f.cache->images_deleted);

    // Already CPU-modified: only the remapped flag is added.
    f.cache->UnmapGPUMemory(f.world.gmmu->GetID() + 1000, kGpuBase + 0x10000, 16); // never registered
    EXPECT_FALSE(remapped.HasFlag(ImageFlagBits::Unmapped));
    // This call needs the address space's own id to find the image; it marks the image and leaves
    // it in its slot.
    f.cache->UnmapGPUMemory(f.world.gmmu->GetID(), kGpuBase + 0x10000, 16);
    EXPECT_TRUE(remapped.HasFlag(ImageFlagBits::Unmapped));
    EXPECT_TRUE(remapped.HasFlag(ImageFlagBits::CpuDirty));
    EXPECT_FALSE(remapped.HasFlag(ImageFlagBits::ScanMarked));
    (void)device_side;
}

// A second channel on its own GPU address space, where the first one's GPU
// addresses reach other device memory (4 MiB further on).
struct TwoSpaces : Fixture {
    static constexpr u64 kOtherDevice = GpuMemoryFixture::kDeviceBase + 4 * kMiB;
    // The mapping and memory_manager are set before CreateChannel, so the cache is given a
    // complete channel. Creating it does not bind it; tests call BindToChannel(1) for that.
    TwoSpaces() : other_channel{1} {
        other.Map(kGpuBase, kOtherDevice, kMiB);
        other_channel.memory_manager = &other;
        cache->CreateChannel(other_channel);
    }
    // Reads device bytes directly, past both GPU page tables, so a write that went through the
    // wrong address space shows up.
    std::vector<u8> Device(u64 device_addr, size_t size) {
        std::vector<u8> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = *world.DeviceByte(device_addr + i);
        }
        return bytes;
    }
    Tegra::MemoryManager other{world.system, *world.dmm, 37, u64{1} << 34, 16, 12};
    Tegra::Control::ChannelState other_channel;
};

// An image leaves the page table of its own address space, whichever
// channel is bound (or none): an id left behind would name a freed slot
// that an image of the other address space reuses.
TEST(TextureCacheAddressSpaces, AnImageLeavesItsOwnPageTableWhateverIsBound) {
    for (const bool unbound : {false, true}) {
        SCOPED_TRACE(unbound ? "no channel bound" : "the other address space bound");
        TwoSpaces f;
        LogCapture::Take();
        const ImageId first = AddRaw(f, LinearInfo(256, 4), kGpuBase);
        if (unbound) {
            // Erasing the bound channel leaves channel_state null, and the unmapping must still
            // find the page table the image was registered in.
            f.cache->EraseChannel(0);
            ASSERT_EQ(f.cache->channel_state, nullptr);
            f.cache->UnmapMemory(kGpuBase, 16);
        } else {
            f.cache->BindToChannel(1);
            Remove(*f.cache, first, true);
        }
        EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
        LogCapture::Take();
        EXPECT_EQ(f.cache->image_slots.size(), 1u) << "only the null image is left";
        f.cache->BindToChannel(1);
        const ImageId reuser = AddRaw(f, LinearInfo(256, 4), kGpuBase);
        EXPECT_EQ(reuser, first);
        Image& image = f.cache->image_slots[reuser];
        image.flags &= ~ImageFlagBits::CpuDirty;
        // reuser is registered in the other space. If the first space's table still held the freed
        // id, this call would mark reuser through it.
        f.cache->UnmapGPUMemory(f.world.gmmu->GetID(), kGpuBase, 1024);
        EXPECT_FALSE(image.HasFlag(ImageFlagBits::Unmapped)) << "unmapped in the other space";
        f.cache->UnmapGPUMemory(f.other.GetID(), kGpuBase, 1024);
        EXPECT_TRUE(image.HasFlag(ImageFlagBits::Unmapped));
    }
}

// Downloads reach the address space they were queued in, not the one bound
// when the fence is passed, and a write-back of a collected image goes to
// its own address space.
TEST(TextureCacheAddressSpaces, WriteBacksGoToTheImagesAddressSpace) {
    TwoSpaces f;
    FakeFenceDriver driver{*f.cache};
    const ImageId source = AddWritten(f, LinearInfo(64, 1), kGpuBase, 0x5A);
    const ImageId target = AddWritten(f, LinearInfo(128, 1), kGpuBase + 0x1000, 0x77);
    BufferImageCopy copy{};
    copy.image_extent = {16, 1, 1};
    f.cache->DownloadImageIntoBuffer(&f.cache->image_slots[source], 99, 16, std::span{&copy, 1},
                                     kGpuBase + 0x3000, 48);
    ASSERT_TRUE(f.cache->GetFlushArea(kGpuBase + 0x1000, 1));
    BindFlushedViews(f, {target});
    driver.Signal();
    // Switched between commit and pop, so the bound address space is the wrong one at delivery.
    f.cache->BindToChannel(1);
    driver.Release();
    EXPECT_EQ(Guest(f, kGpuBase + 0x3000, 48), std::vector<u8>(48, 0x5A));
    EXPECT_EQ(Guest(f, kGpuBase + 0x1000, 128), std::vector<u8>(128, 0x77));
    EXPECT_EQ(f.Device(TwoSpaces::kOtherDevice + 0x1000, 0x2100), std::vector<u8>(0x2100, 0))
        << "nothing written through the bound address space";

    // Channel 1 is still bound, so this image belongs to the other space. DownloadMemory finds it
    // by the second address AddRaw stored, and the data goes through the image's own page table to
    // kOtherDevice + 0x8000.
    const ImageId written = AddWritten(f, LinearInfo(64, 1), kGpuBase + 0x8000, 0x3C);
    f.cache->BindToChannel(0);
    f.cache->DownloadMemory(kGpuBase + 0x8000, 64);
    EXPECT_EQ(f.Device(TwoSpaces::kOtherDevice + 0x8000, 64), std::vector<u8>(64, 0x3C));
    EXPECT_EQ(Guest(f, kGpuBase + 0x8000, 64), std::vector<u8>(64, 0));
    (void)written;
}

} // namespace FakeTextureCache::CoherenceTests
