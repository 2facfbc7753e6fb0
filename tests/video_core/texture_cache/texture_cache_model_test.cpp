// Random inserts, lookups, tracking changes, uses, removals, CPU writes,
// unmaps and frame ticks; after every step the cache's page maps, map
// views, LRU list, memory estimate and the device pages' cached-use counts
// must equal what a brute force over the live images gives.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fake_texture_cache.h"
#include "log_capture.h"

namespace FakeTextureCache {
namespace {

using ZirerOvod::Surface::PixelFormat;

using PageEntries = std::vector<std::pair<u64, u32>>; // (page, id), sorted

// Calls func for the first to the last page touched, both ends included. With 20 page bits, addr
// 0x1FF000 and size 0x2000 give pages 1 and 2. The size must be at least 1, because the last page
// is taken from addr + size - 1.
template <typename Func>
void ForPages(u64 addr, u64 size, u64 page_bits, Func&& func) {
    for (u64 page = addr >> page_bits; page <= (addr + size - 1) >> page_bits; ++page) {
        func(page);
    }
}

// Turns a page map into sorted (page, id) pairs, so neither the map's iteration order nor the
// order within a page matters. Duplicates are kept: an entry listed twice under a page makes the
// comparison fail.
template <typename Map>
PageEntries Flatten(const Map& map) {
    PageEntries flat;
    for (const auto& [page, entries] : map) {
        for (const auto& entry : entries) {
            flat.emplace_back(page, entry.index);
        }
    }
    std::ranges::sort(flat);
    return flat;
}

// Rebuilds the expected tables from the live images, then compares them with the cache's own. A
// failing ASSERT returns from this function and not from the test, so the caller has to look for a
// fatal failure itself.
void CheckAgainstModel(Fixture& f, int step) {
    TestCache& cache = *f.cache;
    PageEntries gpu_pages;
    PageEntries cpu_pages;
    std::vector<u64> tracked_pages;
    u64 memory = 0;
    size_t registered = 0;
    for (const auto& [id, image] : cache.image_slots) {
        // Slot 0 holds the null image, which is in none of the tables.
        if (id == ImageId{0}) {
            continue;
        }
        ASSERT_TRUE(image->HasFlag(ImageFlagBits::Registered)) << "step " << step;
        // The model gives an image one map view and one contiguous CPU range, which would not hold
        // for a sparse image.
        ASSERT_FALSE(image->HasFlag(ImageFlagBits::Sparse));
        ++registered;
        memory += TestCache::ImageFootprint(*image);
        const u64 size = image->guest_size_bytes;
        // Both tables use 1 MiB pages, but the GPU one lists image ids and the CPU one lists map
        // view ids.
        ForPages(image->gpu_addr, size, 20, [&](u64 page) { gpu_pages.emplace_back(page, id.index); });
        ForPages(image->cpu_addr, size, 20, [&](u64 page) { cpu_pages.emplace_back(page, image->map_view); });
        const ImageMapView& map = cache.map_view_slots[MapViewId{image->map_view}];
        ASSERT_EQ(map.image_id, id);
        ASSERT_EQ(map.cpu_addr, image->cpu_addr);
        ASSERT_EQ(map.size, size);
        // Tracking is counted in 4 KiB device pages. Images at or above UNBACKED_BASE have no
        // device memory behind them and must add nothing. A page under two tracked images is
        // pushed twice and so stands for a count of 2.
        if (image->HasFlag(ImageFlagBits::Tracked) && image->cpu_addr < TestCache::UNBACKED_BASE) {
            ForPages(image->cpu_addr, size, 12, [&](u64 page) { tracked_pages.push_back(page); });
        }
    }
    std::ranges::sort(gpu_pages);
    std::ranges::sort(cpu_pages);
    std::ranges::sort(tracked_pages);
    ASSERT_EQ(Flatten(*cache.channel_state->gpu_page_table), gpu_pages) << "step " << step;
    ASSERT_EQ(Flatten(cache.cpu_page_table), cpu_pages) << "step " << step;
    ASSERT_EQ(cache.map_view_slots.size(), registered) << "step " << step;
    ASSERT_EQ(cache.lru.LiveCount(), registered) << "step " << step;
    ASSERT_EQ(cache.used_memory, memory) << "step " << step;
    // Spreads the counts out to match tracked_pages: page 5 with count 2 becomes 5, 5. The result
    // is not sorted here, so the comparison relies on counts being iterated in ascending page
    // order. A page whose count fell to zero must be gone from the map.
    std::vector<u64> counted;
    for (const auto& [page, count] : f.device_memory.counts) {
        ASSERT_GT(count, 0);
        counted.insert(counted.end(), static_cast<size_t>(count), page);
    }
    ASSERT_EQ(counted, tracked_pages) << "step " << step;
}

// A quarter of the infos are linear, with a pitch of 256 to 2048 bytes and 1 to 256 rows. The
// others are block linear with sides of 16 to 256 and one to three levels. Small sizes in a small
// range make overlaps frequent.
ImageInfo RandomInfo(std::mt19937& random) {
    static constexpr std::array formats{PixelFormat::A8B8G8R8_UNORM, PixelFormat::R32_FLOAT, PixelFormat::R8_UNORM,
                                        PixelFormat::R16G16B16A16_FLOAT};
    if (random() % 4 == 0) {
        return LinearInfo(256 * (1 + random() % 8), 1 + random() % 256);
    }
    const u32 width = 16u << (random() % 5);
    const u32 height = 16u << (random() % 5);
    return BlockInfo(formats[random() % formats.size()], width, height, 1 + static_cast<s32>(random() % 3));
}

GPUVAddr RandomAddress(std::mt19937& random) {
    if (random() % 10 == 0) {
        return 0x40000000 + (random() % 64) * 0x1000; // never mapped
    }
    // The highest start is 3799 * 0x800 = 0x76B800, which leaves 0x94800 bytes of the mapping. A
    // 256x256 image with 8-byte texels needs 0x80000 for level 0 and 0x20000 for level 1, so some
    // images run past the end.
    return kGpuBase + (random() % 3800) * 0x800; // inside the mapped 8 MiB, near its end too
}

// TEXTURE_CACHE_MODEL_STEPS sets the number of steps (10^4 takes minutes
// under the sanitizers; the default keeps the suite short).
int ModelSteps() {
    const char* steps = std::getenv("TEXTURE_CACHE_MODEL_STEPS");
    return steps != nullptr ? std::atoi(steps) : 1500;
}

TEST(TextureCacheModel, StructuresFollowTheLiveImages) {
    Fixture f;
    const int steps = ModelSteps();
    // The fixed seed lets the same build repeat a failing step. Calls that draw in two arguments
    // leave the order of the draws to the compiler, so another compiler may produce a different
    // sequence.
    std::mt19937 random(1234);
    std::vector<ImageId> known;
    const auto live = [&](ImageId id) {
        for (const auto& [live_id, image] : f.cache->image_slots) {
            if (live_id == id) {
                return true;
            }
        }
        return false;
    };
    for (int step = 0; step < steps; ++step) {
        // Inserts can absorb images and ticks can collect them, so ids kept from earlier steps may
        // be dead. They are dropped before a branch indexes image_slots with one.
        std::erase_if(known, [&](ImageId id) { return !live(id); });
        const u32 op = random() % 100;
        // The bounds are cumulative percentages. While known is empty, draws from 50 to 84 fail
        // their second condition and fall through to the CPU write.
        if (op < 35) {
            const ImageId id = f.cache->FindOrInsertImage(RandomInfo(random), RandomAddress(random));
            if (id && std::ranges::find(known, id) == known.end()) {
                known.push_back(id);
            }
        } else if (op < 50) {
            void(f.cache->FindImage(RandomInfo(random), RandomAddress(random), RelaxedOptions::Format));
        } else if (op < 62 && !known.empty()) {
            const ImageId id = known[random() % known.size()];
            Image& image = f.cache->image_slots[id];
            image.HasFlag(ImageFlagBits::Tracked) ? f.cache->UntrackImage(image, id) : f.cache->TrackImage(image, id);
        } else if (op < 75 && !known.empty()) {
            f.cache->PrepareImage(known[random() % known.size()], random() % 2 == 0, random() % 4 == 0);
        } else if (op < 85 && !known.empty()) {
            const ImageId id = known[random() % known.size()];
            Image& image = f.cache->image_slots[id];
            // Tracking ends before the image is unregistered, and deletion comes last, so the page
            // counts and tables are settled while the slot still exists.
            if (image.HasFlag(ImageFlagBits::Tracked)) {
                f.cache->UntrackImage(image, id);
            }
            f.cache->UnregisterImage(id);
            f.cache->DeleteImage(id, random() % 2 == 0);
        } else if (op < 90) {
            f.cache->WriteMemory(RandomAddress(random), 1 + random() % 0x10000); // device = GPU address here
        } else if (op < 93) {
            f.cache->UnmapMemory(RandomAddress(random), 1 + random() % 0x10000);
        } else {
            f.cache->TickFrame();
        }
        CheckAgainstModel(f, step);
        // Stops at the first bad step; going on would only repeat the mismatch in later steps.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    LogCapture::Take();
}

} // namespace
} // namespace FakeTextureCache
