// The texture cache class over the fake host side: budgets and the
// collector, registration and deletion, lookup and joining, aliases.
#include <dirent.h>

#include <chrono>

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_texture_cache.h"
#include "log_capture.h"

namespace FakeTextureCache {
namespace {

using ZirerOvod::Surface::PixelFormat;

// Walks the slots and compares ids instead of indexing, because the id asked about may belong to
// an object that is already erased.
template <typename Slots>
bool Live(Slots& slots, Common::SlotId id) {
    for (const auto& [live_id, object] : slots) {
        if (live_id == id) {
            return true;
        }
    }
    return false;
}

// Inserts and registers an image without joining it with its overlaps.
ImageId AddRaw(Fixture& f, const ImageInfo& info, GPUVAddr gpu_addr) {
    TestCache& cache = *f.cache;
    // The GPU address is also passed as the CPU address, so no address translation is involved.
    const ImageId id = cache.image_slots.Insert(f.runtime, info, gpu_addr, gpu_addr);
    // Images at one GPU address share one allocation record. A second call for the same address
    // appends to that record, as the lookup tests with two images at kGpuBase need.
    auto [it, is_new] = cache.alloc_by_gpu_addr.try_emplace(gpu_addr);
    if (is_new) {
        it->second = cache.alloc_slots.Insert();
    }
    cache.alloc_slots[it->second].images.push_back(id);
    cache.RegisterImage(id);
    return id;
}

// Takes an image out in the order the cache expects: untrack, unregister, delete. Images from
// AddRaw may never have been tracked, hence the flag check. Unless immediate is set, the object
// itself outlives this call by some ticks.
void Remove(TestCache& cache, ImageId id, bool immediate = false) {
    Image& image = cache.image_slots[id];
    if (image.HasFlag(ImageFlagBits::Tracked)) {
        cache.UntrackImage(image, id);
    }
    cache.UnregisterImage(id);
    cache.DeleteImage(id, immediate);
}

// Returns the pages whose list holds the id, in ascending order. A page appears once even if the
// id is in its list twice, so tests that care about duplicates have to compare the list itself.
std::vector<u64> PagesListing(const GpuPageMap& map, ImageId id) {
    std::vector<u64> pages;
    for (const auto& [page, ids] : map) {
        if (std::ranges::count(ids, id) > 0) {
            pages.push_back(page);
        }
    }
    std::ranges::sort(pages);
    return pages;
}

// One row: the device-local memory in bytes and the three limits the cache must derive from it.
struct BudgetCase {
    u64 device_local;
    u64 expected;
    u64 critical;
    u64 threshold;
};

class Budgets : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budgets, FollowTheDeviceLocalMemory) {
    Fixture f{GetParam().device_local};
    EXPECT_EQ(f.cache->expected_memory_limit, GetParam().expected);
    EXPECT_EQ(f.cache->critical_memory_limit, GetParam().critical);
    EXPECT_EQ(f.cache->gc_threshold, GetParam().threshold);
}

// For 4 GiB the limits come to about 40 and 80 percent of the memory, for 8 GiB to about 70 and 90
// percent. The rows for 2 GiB and for 0 share 1149 and 1649 MiB. A nonzero threshold, 2 GiB,
// appears in the 8 GiB row alone.
INSTANTIATE_TEST_SUITE_P(TextureCache, Budgets,
                         ::testing::Values(BudgetCase{2ULL << 30, 1204813824, 1729101824, 0},
                                           BudgetCase{4ULL << 30, 1717986919, 3435973837, 0},
                                           BudgetCase{8ULL << 30, 6012954215, 7730941133, 2147483648},
                                           BudgetCase{0, 1204813824, 1729101824, 0}));

// The threads of this process whose name is `wanted`.
int CountThreadsNamed(const std::string& wanted) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    // Without a readable /proc the answer is 0, which the caller sees as a worker that never
    // started.
    if (tasks == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(tasks)) {
        // A thread may end between readdir and this open. The file then cannot be read, and the
        // entry is simply not counted.
        std::ifstream comm{std::string{"/proc/self/task/"} + entry->d_name + "/comm"};
        std::string name;
        if (std::getline(comm, name) && name == wanted) {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

TEST(TextureCache, SlotZeroHoldsTheNullObjectsAndTheDecoderThreadRuns) {
    Fixture f;
    EXPECT_EQ(f.cache->image_slots[ImageId{0}].info.format, PixelFormat::Invalid);
    // The null image takes a slot, so the image counts in these tests are one higher than the
    // number of images inserted.
    EXPECT_EQ(f.cache->image_slots.size(), 1u);
    EXPECT_EQ(f.cache->view_slots.size(), 1u);
    const auto& sampler = f.cache->sampler_slots[SamplerId{0}];
    EXPECT_EQ(sampler.raw[1], 0x1E2u);
    EXPECT_EQ(sampler.raw[0], 0u);

    // The worker names itself once it runs: wait for it (at most 10 s).
    int decoders = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         decoders == 0 && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        // Linux keeps at most 15 characters of a thread name. This one has 14, so it can be
        // compared in full.
        decoders = CountThreadsNamed("TextureDecoder");
    }
    // Exactly one also means that no worker of an earlier fixture is still running under this
    // name.
    EXPECT_EQ(decoders, 1);
}

TEST(TextureCacheCollector, WaitsFiftyFramesBelowTheExpectedLimit) {
    Fixture f;
    const ImageId id = f.cache->InsertImage(LinearInfo(4096, 16), kGpuBase, {});
    // The image has not been used since its insertion. Fifty ticks must leave it alone, and the
    // fifty-first, below, collects it.
    for (int frame = 0; frame < 50; ++frame) {
        f.cache->TickFrame();
    }
    EXPECT_TRUE(Live(f.cache->image_slots, id));
    f.cache->TickFrame();
    EXPECT_FALSE(Live(f.cache->image_slots, id));
    EXPECT_EQ(f.cache->used_memory, 0u);
}

TEST(TextureCacheCollector, ADecodingImageIsSkippedYetCostsBudget) {
    Fixture f;
    std::vector<ImageId> ids;
    for (u64 i = 0; i < 11; ++i) {
        // 4096 bytes * 16 rows = 0x10000, the same as the step between addresses. The images touch
        // but do not overlap, so none is joined with another.
        ids.push_back(f.cache->InsertImage(LinearInfo(4096, 16), kGpuBase + i * 0x10000, {}));
    }
    f.cache->image_slots[ids[0]].flags |= ImageFlagBits::Decoding;
    // From 0 to 50 inclusive is 51 ticks, so just the last one finds the images old enough. A
    // further tick would bring a fresh budget and could take the eleventh image too.
    for (int frame = 0; frame <= 50; ++frame) {
        f.cache->TickFrame();
    }
    // Budget 10: the decoding image and nine others are visited.
    EXPECT_TRUE(Live(f.cache->image_slots, ids[0]));
    for (size_t i = 1; i < 10; ++i) {
        EXPECT_FALSE(Live(f.cache->image_slots, ids[i])) << i;
    }
    EXPECT_TRUE(Live(f.cache->image_slots, ids[10]));
}

TEST(TextureCacheCollector, BetweenTheLimitsGpuWrittenImagesAreWrittenBackFirst) {
    Fixture f;
    f.runtime.report_usage = true;
    // One byte above the expected limit is enough to change the collector's behaviour. The images
    // themselves take 128 KiB, so the pressure comes from the usage the fake reports.
    f.runtime.device_memory_usage = f.cache->expected_memory_limit + 1;
    ASSERT_LT(f.runtime.device_memory_usage, f.cache->critical_memory_limit);
    const ImageId written = f.cache->InsertImage(LinearInfo(4096, 16), kGpuBase, {});
    const ImageId clean = f.cache->InsertImage(LinearInfo(4096, 16), kGpuBase + 0x100000, {});
    Image& image = f.cache->image_slots[written];
    // The image must hold GPU data and no pending CPU data, so that removing it means writing it
    // back first.
    image.flags &= ~ImageFlagBits::CpuDirty;
    f.cache->MarkModification(written);
    // Above the expected limit the wait is shorter: images survive 25 ticks and go on the 26th,
    // not on the 51st.
    for (int frame = 0; frame < 25; ++frame) {
        f.cache->TickFrame();
    }
    EXPECT_TRUE(Live(f.cache->image_slots, written));
    EXPECT_EQ(f.runtime.finishes, 0);
    f.cache->TickFrame();
    EXPECT_FALSE(Live(f.cache->image_slots, written));
    EXPECT_FALSE(Live(f.cache->image_slots, clean));
    // Two images went but the runtime was waited for once: the clean one has nothing to write
    // back.
    EXPECT_EQ(f.runtime.finishes, 1);
}

TEST(TextureCacheCollector, BelowTheExpectedLimitGpuWrittenImagesStay) {
    Fixture f;
    const ImageId written = f.cache->InsertImage(LinearInfo(4096, 16), kGpuBase, {});
    f.cache->image_slots[written].flags &= ~ImageFlagBits::CpuDirty;
    f.cache->MarkModification(written);
    // Sixty ticks are well past the 51 at which an unwritten image is collected, so it is the
    // GPU-written state that keeps this one alive.
    for (int frame = 0; frame < 60; ++frame) {
        f.cache->TickFrame();
    }
    EXPECT_TRUE(Live(f.cache->image_slots, written));
    EXPECT_EQ(f.runtime.finishes, 0);
}

TEST(TextureCacheCollector, ADeletedImageLivesSevenTicksAndDiesOnTheEighth) {
    Fixture f;
    // Counts are taken relative to this value, since the fixture's own null image is alive as
    // well.
    const int before = LiveCounter<Image>::live;
    const ImageId id = f.cache->InsertImage(LinearInfo(4096, 16), kGpuBase, {});
    ASSERT_EQ(LiveCounter<Image>::live, before + 1);
    f.cache->lru.Touch(f.cache->image_slots[id].lru_slot, 1000); // out of the collector's reach
    Remove(*f.cache, id);
    // Deletion is delayed by ticks because the GPU may still use the object. The count must stay
    // up for seven ticks and drop on the next one.
    for (int tick = 0; tick < 7; ++tick) {
        f.cache->TickFrame();
        EXPECT_EQ(LiveCounter<Image>::live, before + 1) << tick;
    }
    f.cache->TickFrame();
    EXPECT_EQ(LiveCounter<Image>::live, before);

    const ImageId now = f.cache->InsertImage(LinearInfo(4096, 16), kGpuBase, {});
    // An immediate deletion skips the delay, so the count is back without any tick.
    Remove(*f.cache, now, true);
    EXPECT_EQ(LiveCounter<Image>::live, before);
}

TEST(TextureCacheRegistry, AnImageIsListedUnderExactlyThePagesItCovers) {
    Fixture f;
    // The range runs from 0x1FF000 to 0x3FEFFF: one 4 KiB piece of page 1, all of page 2 and
    // nearly all of page 3.
    const GPUVAddr addr = 2 * kMiB - 0x1000; // 4 KiB below the end of page 1
    const ImageId id = f.cache->InsertImage(LinearInfo(4096, 512), addr, {});
    ASSERT_EQ(f.cache->image_slots[id].guest_size_bytes, 2 * kMiB);
    // Starts at 0x340000, inside page 3 and inside the first image's range. Both stay cached, so
    // page 3 has to list two images, in the order of insertion.
    const ImageId neighbour = f.cache->InsertImage(LinearInfo(4096, 16), 3 * kMiB + 0x40000, {});
    GpuPageMap& pages = *f.cache->channel_state->gpu_page_table;
    EXPECT_EQ(PagesListing(pages, id), (std::vector<u64>{1, 2, 3}));
    EXPECT_EQ(pages[3], (std::vector<ImageId>{id, neighbour}));
    const u32 map_view = f.cache->image_slots[id].map_view;
    for (u64 page : {1, 2, 3}) {
        // The CPU table lists map views, so the image is looked for through its map_view id,
        // exactly once per page.
        EXPECT_EQ(std::ranges::count(f.cache->cpu_page_table[page], MapViewId{map_view}), 1) << page;
    }
    Remove(*f.cache, id);
    EXPECT_TRUE(PagesListing(pages, id).empty());
    // Removal must take out the one id and leave the other entry of the shared page in place.
    EXPECT_EQ(pages[3], (std::vector<ImageId>{neighbour}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

TEST(TextureCacheRegistry, TrackingCountsBackedPagesOnlyAndSparseImagesPerRun) {
    Fixture f;
    // Unbacked: a GPU range without any device mapping.
    const ImageId unbacked = f.cache->InsertImage(LinearInfo(4096, 16), 0x40000000, {});
    Image& image = f.cache->image_slots[unbacked];
    EXPECT_GE(image.cpu_addr, TestCache::UNBACKED_BASE);
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::Tracked)) << "refreshed on insertion";
    // The insertion already tracked the image. Going through both directions by hand shows that
    // neither one calls into device memory for an unbacked address.
    f.cache->UntrackImage(image, unbacked);
    f.cache->TrackImage(image, unbacked);
    EXPECT_EQ(f.device_memory.calls, 0);

    // Three device runs behind one GPU range.
    const GPUVAddr sparse_addr = 0x80000000;
    for (u64 run = 0; run < 3; ++run) {
        // The GPU range is contiguous in steps of 0x10000, but the device addresses lie 0x30000
        // apart, so no two runs can be merged into one.
        f.world.gmmu->Map(sparse_addr + run * 0x10000, GpuMemoryFixture::kDeviceBase + 0x400000 + run * 0x30000,
                          0x10000);
    }
    ImageInfo info = LinearInfo(4096, 48); // 192 KiB
    info.sparse = true;
    const ImageId sparse = f.cache->InsertImage(info, sparse_addr, {});
    Image& sparse_image = f.cache->image_slots[sparse];
    ASSERT_TRUE(sparse_image.HasFlag(ImageFlagBits::Sparse));
    ASSERT_EQ(f.cache->sparse_views[sparse].size(), 3u);
    ASSERT_TRUE(sparse_image.HasFlag(ImageFlagBits::Tracked)) << "refreshed on insertion";
    // One call per run, three in all. Each run of 64 KiB has 16 pages of 4 KiB, which gives the 48
    // counted pages below.
    EXPECT_EQ(f.device_memory.calls, 3);
    EXPECT_EQ(f.device_memory.counts.size(), 3u * 16);
    f.cache->UntrackImage(sparse_image, sparse);
    // Untracking must visit the same three runs. A page whose count returns to zero is erased, so
    // the map ends empty.
    EXPECT_TRUE(f.device_memory.counts.empty());
    Remove(*f.cache, sparse);
    EXPECT_EQ(f.cache->map_view_slots.size(), 1u); // the unbacked image's
}

TEST(TextureCacheRegistry, DeletingTheDepthTargetsImageDropsItsFramebuffersAndViewCaches) {
    Fixture f;
    const ImageId depth = f.cache->InsertImage(BlockInfo(PixelFormat::D32_FLOAT, 64, 64), kGpuBase, {});
    const ImageId color = f.cache->InsertImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase + kMiB, {});
    const ImageViewInfo view_info(ImageViewType::e2D, PixelFormat::D32_FLOAT, {.base = {}, .extent = {1, 1}});
    const ImageViewId depth_view = f.cache->FindOrEmplaceImageView(depth, view_info);
    const ImageViewId color_view = f.cache->FindOrEmplaceImageView(
        color, ImageViewInfo(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {.base = {}, .extent = {1, 1}}));
    // Two keys that share the colour view and differ in the depth view, so that deleting the depth
    // image must hit just one of them.
    RenderTargets with_depth{};
    with_depth.color_buffer_ids[0] = color_view;
    with_depth.depth_buffer_id = depth_view;
    RenderTargets color_only{};
    color_only.color_buffer_ids[0] = color_view;
    f.cache->GetFramebufferId(with_depth);
    f.cache->GetFramebufferId(color_only);
    // Makes the doomed view part of the current targets too, so the deletion has to clear it there
    // as well as in the framebuffer map.
    f.cache->render_targets = with_depth;
    for (u32 key : {0u, 1u, 2u, DescriptorSlotKey(3, true)}) {
        f.cache->channel_state->view_id_cache[key] = ImageViewId{7};
    }
    // Marks 128 descriptors as already read. The deletion must reset these bits so that the
    // descriptors are read again.
    f.cache->channel_state->tic_table_3d.read_bits.assign(2, ~u64{0});

    Remove(*f.cache, depth);
    EXPECT_FALSE(f.cache->render_targets.depth_buffer_id);
    EXPECT_EQ(f.cache->render_targets.color_buffer_ids[0], color_view);
    EXPECT_EQ(f.cache->framebuffers.size(), 1u);
    EXPECT_TRUE(f.cache->framebuffers.contains(color_only));
    // The four keys stay in the cache, but their values are overwritten with an index no longer
    // pointing at the old view, so a later lookup cannot return it.
    EXPECT_EQ(f.cache->channel_state->view_id_cache.size(), 4u);
    for (const auto& [key, id] : f.cache->channel_state->view_id_cache) {
        EXPECT_EQ(id.index, 0xFFFFFFFEu);
    }
    EXPECT_EQ(f.cache->channel_state->tic_table_3d.read_bits, (std::vector<u64>{0, 0}));
    EXPECT_TRUE(f.cache->images_deleted);
    // The dirty flag makes the next target update look for a depth target again.
    EXPECT_TRUE(f.channel.maxwell_3d_dirty.flags.test(VideoCommon::Dirty::ZetaBuffer));
}

TEST(TextureCacheRegistry, BrokenLinksAreReportedWithTheirTexts) {
    Fixture f;
    LogCapture::Take();
    const ImageId a = AddRaw(f, LinearInfo(4096, 16), kGpuBase);
    // The null image has no link back to this one. On removal the cache finds 0 back links to take
    // out, and that number ends the expected message.
    f.cache->image_slots[a].overlaps.push_back(ImageId{0}); // one-sided link
    Remove(*f.cache, a);
    bool found = false;
    for (const std::string& line : LogCapture::Take()) {
        found |= line.find("Invalid number of removed overlapps: 0") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

TEST(TextureCacheInsert, ImagesWhoseSizesDoNotFit32BitsAreRefused) {
    Fixture f;
    LogCapture::Take();
    // 0x10000 * 0x10000 is 2 to the power of 32, one more than a 32-bit size can hold. With height
    // 0xFFFF below, the size is 0xFFFF0000 and fits.
    ImageInfo info = LinearInfo(0x10000, 0x10000); // exactly 4 GiB
    EXPECT_FALSE(f.cache->InsertImage(info, kGpuBase, {}));
    EXPECT_FALSE(f.cache->FindOrInsertImage(info, kGpuBase));
    const auto lines = LogCapture::Take();
    // One warning for each of the two refused calls, whether they came by InsertImage or by
    // FindOrInsertImage.
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("Warning"); }), 2);
    info.size.height = 0xFFFF; // just inside
    // Born clean, so that its 4 GiB are not uploaded.
    Image::cleared_at_birth = ImageFlagBits::CpuDirty;
    EXPECT_TRUE(f.cache->InsertImage(info, 0x100000000ULL, {}));
    // The field is static, so it has to be cleared again or images in later tests would be born
    // without CpuDirty too.
    Image::cleared_at_birth = {};
}

TEST(TextureCacheInsert, TwoInsertsAtOneUnmappedAddressGetDistinctFakeAddresses) {
    Fixture f;
    const ImageInfo info = LinearInfo(4096, 3); // 12 KiB
    const ImageId first = f.cache->InsertImage(info, 0x40000000, {});
    const ImageId second = f.cache->InsertImage(info, 0x40000000, {});
    ASSERT_NE(first, second);
    // The fake address moves on by the image's size, 4096 * 3 = 12288, so the two images never
    // overlap in CPU space although their GPU address is the same.
    EXPECT_EQ(f.cache->image_slots[second].cpu_addr - f.cache->image_slots[first].cpu_addr, 12288u);
    // An image at an unmapped address is not found again, which is why a repeated request inserts
    // a new one.
    EXPECT_FALSE(f.cache->FindImage(info, 0x40000000, {}));
    EXPECT_EQ(f.cache->alloc_by_gpu_addr.size(), 1u);
}

TEST(TextureCacheLookup, TheNewestOfSeveralLooseFormatMatchesWins) {
    Fixture f;
    // AddRaw keeps both images at one address. A regular insert would treat the first as an
    // overlap and could join it with the second.
    const ImageId older = AddRaw(f, BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase);
    const ImageId newer = AddRaw(f, BlockInfo(PixelFormat::R32_FLOAT, 64, 64), kGpuBase);
    f.cache->MarkModification(newer);
    const ImageInfo request = BlockInfo(PixelFormat::R32_UINT, 64, 64);
    EXPECT_EQ(f.cache->FindImage(request, kGpuBase, RelaxedOptions::Format), newer);
    // Without loose formats the older image, listed first in the exact
    // format, ends the page's search before the newer one is seen.
    EXPECT_EQ(f.cache->FindImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase, {}), older);
    // Newest means last modified and not last inserted: marking the older image gives it the
    // higher tick, and the same request now finds it.
    f.cache->MarkModification(older);
    EXPECT_EQ(f.cache->FindImage(request, kGpuBase, RelaxedOptions::Format), older);
}

TEST(TextureCacheLookup, PitchNeverMatchesBlockLinear) {
    Fixture f;
    // 256 * 64 and 64 * 64 * 4 are both 16 KiB, so the sizes cannot tell the images apart and the
    // layout alone must rule out the wrong one.
    const ImageId linear = f.cache->InsertImage(LinearInfo(256, 64), kGpuBase, {});
    const ImageId block = f.cache->InsertImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase + kMiB, {});
    EXPECT_EQ(f.cache->FindImage(LinearInfo(256, 64), kGpuBase, {}), linear);
    EXPECT_FALSE(f.cache->FindImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase, {}));
    EXPECT_EQ(f.cache->FindImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase + kMiB, {}), block);
    EXPECT_FALSE(f.cache->FindImage(LinearInfo(256, 64), kGpuBase + kMiB, {}));
}

TEST(TextureCacheLookup, AFirstDmaDownloadIsRefusedTheSecondAccelerated) {
    Fixture f;
    const ImageId id = f.cache->InsertImage(BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase, {});
    Tegra::DMA::ImageOperand operand{};
    operand.bytes_per_pixel = 4;
    operand.width = 64;
    operand.height = 64;
    operand.depth = 1;
    operand.address = kGpuBase;
    EXPECT_EQ(f.cache->DmaImageId(operand, false), ImageId{0}); // never GPU-written
    f.cache->MarkModification(id);
    // An upload is given the image at once. Calling it here also shows that it does not count as
    // the first download.
    EXPECT_EQ(f.cache->DmaImageId(operand, true), id);
    // The first download of a GPU-written image still gets the null image, and the request after
    // it gets the real one. The order of these calls is therefore part of the test.
    EXPECT_EQ(f.cache->DmaImageId(operand, false), ImageId{0});
    EXPECT_EQ(f.cache->DmaImageId(operand, false), id);
}

TEST(TextureCacheJoin, AMipChainAbsorbsItsCachedLevelZero) {
    Fixture f;
    const ImageInfo level0 = BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64);
    const ImageId old_id = f.cache->InsertImage(level0, kGpuBase, {});
    // Gives the old image GPU contents with tick 1, which the joined image has to take over.
    f.cache->MarkModification(old_id);
    const ImageInfo chain = BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64, 3);
    const ImageId new_id = f.cache->InsertImage(chain, kGpuBase, {});
    EXPECT_FALSE(Live(f.cache->image_slots, old_id));
    const Image& image = f.cache->image_slots[new_id];
    EXPECT_TRUE(image.HasFlag(ImageFlagBits::GpuDirty));
    // The tick is inherited from the absorbed image. A fresh one would make old contents look
    // newer than they are.
    EXPECT_EQ(image.modified_tick, 1u);
    ASSERT_EQ(f.runtime.copies_made.size(), 1u);
    // Works out the expected copies of the 64x64 image into level 0, layer 0 of the chain; extents
    // and target subresources are then compared one by one.
    const ImageCopies expected = MakeShrinkImageCopies(image.info, level0, SubresourceBase{0, 0});
    const std::vector<ImageCopy> expected_copies(expected.begin(), expected.end());
    const auto& got = f.runtime.copies_made[0].copies;
    ASSERT_EQ(got.size(), expected_copies.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].extent, expected_copies[i].extent);
        EXPECT_EQ(got[i].dst_subresource, expected_copies[i].dst_subresource);
    }
    // The absorbed image must give up its LRU entry, which leaves the chain's own.
    EXPECT_EQ(f.cache->lru.LiveCount(), 1u);
}

// Links one way only: the image lists the alias, not the reverse. The copy covers the full 64x64
// level. A test that needs a mutual link calls this twice.
void LinkAlias(TestCache& cache, ImageId image, ImageId alias) {
    ImageCopy copy{};
    copy.extent = {64, 64, 1};
    cache.image_slots[image].aliases.push_back({{copy}, alias});
}

struct AliasCase {
    u64 own_tick;
    std::vector<u64> alias_ticks;
    std::vector<size_t> copied; // alias indices in copy order
    u64 final_tick;
};

class Aliases : public ::testing::TestWithParam<AliasCase> {};

TEST_P(Aliases, OnlyNewerAliasesAreCopiedOldestFirst) {
    Fixture f;
    const AliasCase& c = GetParam();
    const ImageId image = AddRaw(f, BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), kGpuBase);
    f.cache->image_slots[image].modified_tick = c.own_tick;
    std::vector<ImageId> aliases;
    for (size_t i = 0; i < c.alias_ticks.size(); ++i) {
        // Aliases start at 1 MiB steps above the image, so the source address of a recorded copy
        // tells which alias it came from.
        const GPUVAddr addr = kGpuBase + (i + 1) * kMiB;
        aliases.push_back(AddRaw(f, BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64), addr));
        f.cache->image_slots[aliases.back()].modified_tick = c.alias_ticks[i];
        LinkAlias(*f.cache, image, aliases.back());
    }
    // Just the first alias is marked GpuDirty. It is copied in both cases that copy anything, so
    // the image must end up with the flag exactly when copies were made.
    f.cache->image_slots[aliases.front()].flags |= ImageFlagBits::GpuDirty;
    f.cache->SynchronizeAliases(image);
    ASSERT_EQ(f.runtime.copies_made.size(), c.copied.size());
    for (size_t i = 0; i < c.copied.size(); ++i) {
        EXPECT_EQ(f.runtime.copies_made[i].src, kGpuBase + (c.copied[i] + 1) * kMiB);
    }
    EXPECT_EQ(f.cache->image_slots[image].modified_tick, c.final_tick);
    EXPECT_EQ(f.cache->image_slots[image].HasFlag(ImageFlagBits::GpuDirty), !c.copied.empty());
}

// With own tick 6 and aliases 7 and 5, only the 7 is copied. With own tick 8 nothing is newer.
// With 12 and 9 the 9 goes first and the 12 last: the copies write the same area, so the newest
// contents have to land on top.
INSTANTIATE_TEST_SUITE_P(TextureCache, Aliases,
                         ::testing::Values(AliasCase{6, {7, 5}, {0}, 7}, AliasCase{8, {7, 5}, {}, 8},
                                           AliasCase{6, {12, 9}, {1, 0}, 12}));

TEST(TextureCacheAliases, DepthStencilIntoThirtyTwoBitColourDrawsThroughRgba8) {
    Fixture f;
    const ImageId src = AddRaw(f, BlockInfo(PixelFormat::S8_UINT_D24_UNORM, 64, 64), kGpuBase);
    const ImageId dst32 = AddRaw(f, BlockInfo(PixelFormat::R32_FLOAT, 64, 64), kGpuBase + kMiB);
    const ImageId dst16 = AddRaw(f, BlockInfo(PixelFormat::R16_UNORM, 64, 64), kGpuBase + 2 * kMiB);
    ImageCopy copy{};
    copy.extent = {64, 64, 1};
    // Both 32-bit formats have the same texel size, and the conversion is drawn through RGBA8. The
    // 16-bit target in the next call keeps its own format.
    f.cache->CopyImage(dst32, src, {copy});
    f.cache->CopyImage(dst16, src, {copy});
    ASSERT_EQ(f.runtime.conversions.size(), 2u);
    EXPECT_EQ(f.runtime.conversions[0].first, PixelFormat::A8B8G8R8_UNORM);
    EXPECT_EQ(f.runtime.conversions[1].first, PixelFormat::R16_UNORM);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    // When the runtime says it can reinterpret, the same copy takes that path instead of a drawn
    // conversion.
    f.runtime.reinterpret = true;
    f.cache->CopyImage(dst32, src, {copy});
    EXPECT_EQ(f.runtime.reinterpreted.size(), 1u);
}

TEST(TextureCacheAliases, PreparingAViewMarksItsImageAndScalingFollowsTheImage) {
    Fixture f;
    ImageInfo info = BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64);
    const ImageId id = f.cache->InsertImage(info, kGpuBase, {});
    const ImageViewId view = f.cache->FindOrEmplaceImageView(
        id, ImageViewInfo(ImageViewType::e2D, PixelFormat::A8B8G8R8_UNORM, {.base = {}, .extent = {1, 1}}));
    // An empty view id must do nothing, not even use up a tick: the real view prepared next still
    // gets tick 1.
    f.cache->PrepareImageView(ImageViewId{}, true, false); // nothing
    f.cache->PrepareImageView(view, true, false);
    EXPECT_EQ(f.cache->image_slots[id].modified_tick, 1u);
    EXPECT_TRUE(f.cache->image_slots[id].HasFlag(ImageFlagBits::GpuDirty));
    EXPECT_FALSE(f.cache->IsRescaling(f.cache->view_slots[view]));
    // The view itself is unchanged. The answer follows the flag on its image, so it flips as soon
    // as the flag is set.
    f.cache->image_slots[id].flags |= ImageFlagBits::Rescaled;
    EXPECT_TRUE(f.cache->IsRescaling(f.cache->view_slots[view]));
}

TEST(TextureCacheAliases, AnAliasCycleEndsAndTheAnswerIsKept) {
    Fixture f;
    ImageInfo info = BlockInfo(PixelFormat::A8B8G8R8_UNORM, 64, 64);
    info.can_rescale = true;
    const ImageId a = AddRaw(f, info, kGpuBase);
    const ImageId b = AddRaw(f, info, kGpuBase + kMiB);
    // Each image is the other's alias, so a check that follows aliases comes back to its start. It
    // has to notice that a check is already pending there, or it would never end.
    LinkAlias(*f.cache, a, b);
    LinkAlias(*f.cache, b, a);
    EXPECT_TRUE(f.cache->ImageCanRescale(f.cache->image_slots[a]));
    // The answer is stored on the image so that later checks need not walk the aliases, and the
    // pending mark must be gone once the check is done.
    EXPECT_TRUE(f.cache->image_slots[a].HasFlag(ImageFlagBits::RescaleVerified));
    EXPECT_FALSE(f.cache->image_slots[a].HasFlag(ImageFlagBits::RescaleCheckPending));

    ImageInfo fixed = info;
    fixed.can_rescale = false;
    const ImageId c = AddRaw(f, info, kGpuBase + 2 * kMiB);
    const ImageId d = AddRaw(f, fixed, kGpuBase + 3 * kMiB);
    LinkAlias(*f.cache, c, d);
    // Image c could be rescaled on its own, but one alias that cannot is enough to refuse it.
    EXPECT_FALSE(f.cache->ImageCanRescale(f.cache->image_slots[c]));
}

} // namespace
} // namespace FakeTextureCache
