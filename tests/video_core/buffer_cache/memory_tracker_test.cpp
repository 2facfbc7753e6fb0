/*
 * Tests the tracker that remembers, page by page, who wrote memory last and which pages the device
 * must watch. A fake device records every batch of count changes, while walks over the tracker are
 * collected as lists of address and size, so both outputs can be compared exactly. Small cases fix
 * rounding, splitting, clipping and the effect of the watched state. The last test drives the
 * tracker and a plain per-page model with the same random operations, comparing each answer on the
 * way and every touched page's bits and count at the end.
 */
#include <map>
#include <random>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "video_core/buffer_cache/memory_tracker_base.h"

namespace {

using VideoCommon::DEVICE_ADDRESS_SPACE;
using VideoCommon::REGION_SIZE;
using VideoCommon::Type;
using Ranges = std::vector<std::pair<u64, u64>>;

// Records every batch and keeps the summed count of each page.
struct FakeDeviceTracker {
    // One call to the device: the ranges in the order received and the change applied to all of
    // them.
    struct Batch {
        Ranges ranges;
        s32 delta;
    };
    void UpdatePagesCachedBatch(std::span<const std::pair<u64, size_t>> ranges, s32 delta) {
        Batch& batch = batches.emplace_back();
        batch.delta = delta;
        for (const auto& [address, size] : ranges) {
            batch.ranges.emplace_back(address, size);
            // Expects ranges aligned to 4 KiB pages, as the end is exclusive and rounded down. The
            // range 0x10000 with size 0x6000 touches pages 0x10 to 0x15.
            for (u64 page = address >> 12; page < (address + size) >> 12; ++page) {
                counts[page] += delta;
            }
        }
    }
    std::vector<Batch> batches;
    // Sum of all changes per page. A page missing from the map reads as 0, the count of a page
    // nobody watches.
    std::unordered_map<u64, s64> counts;
};

using Tracker = VideoCommon::MemoryTrackerBase<FakeDeviceTracker>;

template <typename Walk>
Ranges Runs(Walk&& walk) {
    // Passes the walk a callback that stores each run in call order. Some tests drop the result
    // and call this just for the walk's effect on the tracker.
    Ranges runs;
    walk([&](u64 address, u64 size) { runs.emplace_back(address, size); });
    return runs;
}

TEST(MemoryTracker, TheFirstUploadWalkTakesTheWholeRangeAsOneRun) {
    FakeDeviceTracker device;
    Tracker tracker{device};
    // The range ends at 0x15100. Rounding outward to whole pages gives 0x10000 to 0x16000, hence
    // one run of 0x6000 bytes.
    const Ranges runs = Runs([&](auto f) { tracker.TakeUploadRanges(0x10100, 0x5000, f); });
    EXPECT_EQ(runs, (Ranges{{0x10000, 0x6000}}));
    ASSERT_EQ(device.batches.size(), 1u);
    // The pages go from unwatched to watched, so their count rises by one.
    EXPECT_EQ(device.batches[0].delta, 1);
    EXPECT_EQ(device.batches[0].ranges, (Ranges{{0x10000, 0x6000}}));
    // Nothing left to upload, nothing more to count.
    EXPECT_TRUE(Runs([&](auto f) { tracker.TakeUploadRanges(0x10000, 0x6000, f); }).empty());
    EXPECT_EQ(device.batches.size(), 1u);
}

TEST(MemoryTracker, RunsSplitAtRegionsButNotAtWords) {
    FakeDeviceTracker device;
    Tracker tracker{device};
    // 4 MiB region boundary: two runs; 256 KiB word boundary: one.
    EXPECT_EQ(Runs([&](auto f) { tracker.TakeUploadRanges(REGION_SIZE - 0x2000, 0x4000, f); }),
              (Ranges{{REGION_SIZE - 0x2000, 0x2000}, {REGION_SIZE, 0x2000}}));
    // Runs from 0x3D000 to 0x42000 and so crosses the word boundary at 0x40000, yet comes out in
    // one piece.
    EXPECT_EQ(Runs([&](auto f) { tracker.TakeUploadRanges(0x40000 - 0x3000, 0x5000, f); }),
              (Ranges{{0x3D000, 0x5000}}));
    // The two regions' count changes still go out as one joined batch each.
    ASSERT_EQ(device.batches.size(), 3u);
}

TEST(MemoryTracker, CountChangesOnlyWhenThePageChangesWatchedState) {
    FakeDeviceTracker device;
    Tracker tracker{device};
    // Brings 16 pages into the watched state; the batch this causes is cleared so that the checks
    // below see just the later changes.
    Runs([&](auto f) { tracker.TakeUploadRanges(0, 0x10000, f); });
    device.batches.clear();
    // The first write makes page 2 unwatched and lowers its count. The repeat finds it unwatched
    // already and sends no second batch.
    tracker.MarkCpuWritten(0x2000, 0x1000);
    tracker.MarkCpuWritten(0x2000, 0x1000); // already CPU-written
    ASSERT_EQ(device.batches.size(), 1u);
    EXPECT_EQ(device.batches[0].delta, -1);
    EXPECT_EQ(device.batches[0].ranges, (Ranges{{0x2000, 0x1000}}));
    device.batches.clear();
    // Clearing watched pages sends nothing; the CPU-written one comes back.
    EXPECT_EQ(Runs([&](auto f) { tracker.TakeUploadRanges(0, 0x10000, f); }), (Ranges{{0x2000, 0x1000}}));
    ASSERT_EQ(device.batches.size(), 1u);
    EXPECT_EQ(device.batches[0].ranges, (Ranges{{0x2000, 0x1000}}));
}

TEST(MemoryTracker, QueriesOverUntouchedMemory) {
    FakeDeviceTracker device;
    Tracker tracker{device};
    EXPECT_FALSE(tracker.AnyGpuWritten(0x800000, 0x1000));
    EXPECT_FALSE(tracker.AnyPreflush(0x800000, 0x1000));
    // Address 0x800000 lies in region 2 with regions of 4 MiB. The two queries above answer
    // without creating it, whereas AnyCpuWritten below does create it, since untouched memory
    // counts as written by the CPU.
    EXPECT_EQ(tracker.PeekRegion(2), nullptr);
    EXPECT_TRUE(tracker.AnyCpuWritten(0x800000, 0x1000));
    EXPECT_NE(tracker.PeekRegion(2), nullptr);
    EXPECT_FALSE(tracker.AnyCpuWritten(0x800000, 0)); // an empty range
    // Creating a region changes no counts, because its pages start unwatched.
    EXPECT_TRUE(device.batches.empty());
}

TEST(MemoryTracker, GpuWrittenPagesCountOnlyWhileWatched) {
    FakeDeviceTracker device;
    Tracker tracker{device};
    // The bit is stored but stays hidden from queries and download walks while the page is
    // unwatched.
    tracker.MarkGpuWritten(0x5000, 0x1000); // still CPU-written: unwatched
    EXPECT_FALSE(tracker.AnyGpuWritten(0x5000, 0x1000));
    EXPECT_TRUE(Runs([&](auto f) { tracker.TakeDownloadRanges(0, 0x10000, f); }).empty());
    // The upload walk makes the page watched, which brings the earlier GPU write into view without
    // marking it again.
    Runs([&](auto f) { tracker.TakeUploadRanges(0x5000, 0x1000, f); });
    EXPECT_TRUE(tracker.AnyGpuWritten(0x5000, 0x1000));
    // Visiting leaves the bit set, so the taking walk that follows reports the same page again and
    // then clears it.
    EXPECT_EQ(Runs([&](auto f) { tracker.VisitDownloadRanges(0, 0x10000, f); }), (Ranges{{0x5000, 0x1000}}));
    EXPECT_EQ(Runs([&](auto f) { tracker.TakeDownloadRanges(0, 0x10000, f); }), (Ranges{{0x5000, 0x1000}}));
    EXPECT_FALSE(tracker.AnyGpuWritten(0x5000, 0x1000));
}

TEST(MemoryTracker, WordWalksClipToTheRegion) {
    using Manager = VideoCommon::WordManager<FakeDeviceTracker>;
    std::vector<std::pair<size_t, u64>> words;
    const auto record = [&](size_t word, u64 mask) { words.emplace_back(word, mask); };
    // Offsets are relative to the region and may be negative. These three ranges start at its end,
    // are empty, or finish before its start, so no word is visited.
    Manager::IterateWords(REGION_SIZE, 0x1000, record);
    Manager::IterateWords(0x1000, 0, record);
    Manager::IterateWords(-0x3000, 0x2000, record);
    EXPECT_TRUE(words.empty());
    // Ends at 0x1001, one byte into page 1, so after clipping the start to 0 the mask covers two
    // pages.
    Manager::IterateWords(-0x1000, 0x2001, record); // pages 0 and 1
    // Just the last page is inside the region: page 1023 is bit 63 of word 15, as 15 * 64 + 63 =
    // 1023.
    Manager::IterateWords(REGION_SIZE - 0x1000, 0x10000, record);
    EXPECT_EQ(words, (std::vector<std::pair<size_t, u64>>{{0, 0x3}, {15, u64{1} << 63}}));
}

TEST(MemoryTracker, CollectedRangesAreSortedAndJoined) {
    FakeDeviceTracker device;
    // Deliberately out of order. The ranges at 0x1000 and 0x2000 touch and join into 0x3000 bytes
    // ending at 0x4000, which leaves a gap before 0x5000. Applying them also empties the list.
    VideoCommon::CollectedRanges ranges{{0x5000, 0x1000}, {0x1000, 0x1000}, {0x2000, 0x2000}, {0x9000, 0x1000}};
    VideoCommon::ApplyCollectedRanges(device, ranges, -1);
    EXPECT_TRUE(ranges.empty());
    ASSERT_EQ(device.batches.size(), 1u);
    EXPECT_EQ(device.batches[0].ranges, (Ranges{{0x1000, 0x3000}, {0x5000, 0x1000}, {0x9000, 0x1000}}));
}

TEST(MemoryTracker, RangesPastTheDeviceAddressSpaceAreClipped) {
    FakeDeviceTracker device;
    Tracker tracker{device};
    const u64 last_page = DEVICE_ADDRESS_SPACE - 0x1000;
    // Inside: the last page; outside: nothing at all.
    EXPECT_EQ(Runs([&](auto f) { tracker.TakeUploadRanges(last_page, ~u64{0}, f); }), (Ranges{{last_page, 0x1000}}));
    EXPECT_TRUE(Runs([&](auto f) { tracker.TakeUploadRanges(DEVICE_ADDRESS_SPACE, 0x1000, f); }).empty());
    // Starts in the middle of the last page, so that whole page is marked and the rest is cut off.
    // This undoes the count of 1 from the upload walk above, which is why the final count is 0.
    tracker.MarkCpuWritten(DEVICE_ADDRESS_SPACE - 0x800, 0x100000);
    tracker.MarkGpuWritten(DEVICE_ADDRESS_SPACE, 0x100000);
    EXPECT_FALSE(tracker.AnyCpuWritten(DEVICE_ADDRESS_SPACE, 0x1000));
    // The size reaches the top of the 64-bit range, so the query has to clip before it adds
    // address and size.
    EXPECT_TRUE(tracker.AnyCpuWritten(last_page, ~u64{0} - last_page));
    EXPECT_EQ(device.counts[last_page >> 12], 0);
}

// Five bits and a count per page, page by page.
class PageModel {
public:
    struct Page {
        // Listed in the order of the Type values, which index this array. A page starts out
        // written by the CPU and unwatched, with a count of 0 to match.
        bool bits[5] = {true, false, false, true, false};
        s64 count = 0;
        bool& operator[](Type type) {
            return bits[static_cast<size_t>(type)];
        }
    };

    Page& At(u64 page) {
        // Creates the page in its starting state on first use, so the map holds just the pages
        // that some operation has touched.
        return pages[page];
    }

    // func(page) for the range's pages below the end of the device space.
    template <typename Func>
    static void ForPages(u64 address, u64 size, Func&& func) {
        if (address >= DEVICE_ADDRESS_SPACE || size == 0) {
            return;
        }
        // Clips the size before adding, so a size near the top of the 64-bit range cannot wrap
        // around. The early return has made sure that the subtraction does not go below zero.
        const u64 end = address + std::min(size, DEVICE_ADDRESS_SPACE - address);
        // Rounds the end up: address 0x10100 with size 0x5000 ends at 0x15100 and visits pages
        // 0x10 to 0x15.
        for (u64 page = address >> 12; page < (end + 0xFFF) >> 12; ++page) {
            func(page);
        }
    }

    // Runs of selected pages, cut at region boundaries.
    static void AddToRuns(Ranges& runs, u64 page) {
        const u64 address = page << 12;
        // Relies on pages arriving in ascending order, as ForPages delivers them. Page 0x400 after
        // 0x3FF is adjacent but starts a new run, because 0x400000 is a region boundary.
        if (!runs.empty() && runs.back().first + runs.back().second == address && address % REGION_SIZE != 0) {
            runs.back().second += 0x1000;
        } else {
            runs.emplace_back(address, 0x1000);
        }
    }

    std::unordered_map<u64, Page> pages;
};

TEST(MemoryTracker, RandomOperationsFollowAPerPageModel) {
    FakeDeviceTracker device;
    Tracker tracker{device};
    PageModel model;
    // The fixed seed gives the same sequence on each run, so a step number in a failure message
    // can be reproduced.
    std::mt19937_64 random{91};
    int walks_with_runs = 0;
    // Windows near the start, a region boundary in the middle and the end.
    const u64 windows[] = {0, (u64{8} << 30) - (8 << 20), DEVICE_ADDRESS_SPACE - (16 << 20)};
    for (int step = 0; step < 100000; ++step) {
        const u64 window = windows[random() % 3];
        const u64 address = window + (random() % (16 << 20));
        // Most sizes stay below 256 KiB, the span of one 64-page word. About one in 32 can reach 5
        // MiB, more than a whole region, and a size of 0 can occur too.
        u64 size = random() % 32 == 0 ? random() % (5 << 20) : random() % 0x40000;
        if (window == windows[2] && random() % 16 == 0) {
            size = random() >> (random() % 40); // past the end of the device space
        }
        // Operation 0 is a CPU write, 1 and 2 set a bit, 3 to 5 are walks, and 6 to 8 are queries.
        const int op = static_cast<int>(random() % 9);
        Ranges runs;
        Ranges expected;
        switch (op) {
        case 0:
            tracker.MarkCpuWritten(address, size);
            PageModel::ForPages(address, size, [&](u64 page) {
                auto& state = model.At(page);
                // Has to be tested before the bits change below; a page that was unwatched already
                // keeps its count.
                if (!state[Type::Unwatched]) {
                    --state.count;
                }
                state[Type::CpuWritten] = state[Type::Unwatched] = true;
                state[Type::CpuDeferred] = false;
            });
            break;
        case 1:
        case 2:
            (op == 1 ? tracker.MarkGpuWritten(address, size) : tracker.MarkPreflush(address, size));
            PageModel::ForPages(address, size,
                                [&](u64 page) { model.At(page)[op == 1 ? Type::GpuWritten : Type::Preflush] = true; });
            break;
        case 3:
            runs = Runs([&](auto f) { tracker.TakeUploadRanges(address, size, f); });
            PageModel::ForPages(address, size, [&](u64 page) {
                auto& state = model.At(page);
                // Just the CPU-written pages are reported, but every page in the range becomes
                // watched, and the count rises for those that were not.
                if (state[Type::CpuWritten]) {
                    PageModel::AddToRuns(expected, page);
                }
                if (state[Type::Unwatched]) {
                    ++state.count;
                }
                state[Type::CpuWritten] = state[Type::Unwatched] = state[Type::CpuDeferred] = false;
            });
            break;
        case 4:
        case 5:
            runs = Runs([&](auto f) {
                op == 4 ? tracker.VisitDownloadRanges(address, size, f) : tracker.TakeDownloadRanges(address, size, f);
            });
            PageModel::ForPages(address, size, [&](u64 page) {
                auto& state = model.At(page);
                // An unwatched page is passed over and keeps its GPU bit, so a later upload walk
                // can reveal it.
                if (state[Type::GpuWritten] && !state[Type::Unwatched]) {
                    PageModel::AddToRuns(expected, page);
                    // Stays set when visiting, operation 4, and is cleared when taking, operation
                    // 5.
                    state[Type::GpuWritten] = op == 4;
                }
            });
            break;
        default: {
            const Type types[] = {Type::CpuWritten, Type::GpuWritten, Type::Preflush};
            const Type type = types[op - 6];
            bool any = false;
            PageModel::ForPages(address, size, [&](u64 page) {
                auto& state = model.At(page);
                // The GPU bit counts just on watched pages, while the other two types are answered
                // from the bit alone.
                any = any || (state[type] && !(type == Type::GpuWritten && state[Type::Unwatched]));
            });
            const bool answer = type == Type::CpuWritten   ? tracker.AnyCpuWritten(address, size)
                                : type == Type::GpuWritten ? tracker.AnyGpuWritten(address, size)
                                                           : tracker.AnyPreflush(address, size);
            ASSERT_EQ(answer, any) << "step " << step;
            break;
        }
        }
        walks_with_runs += runs.empty() ? 0 : 1;
        // For marks and queries both lists are empty, so this comparison matters for the walks.
        ASSERT_EQ(runs, expected) << "step " << step << " op " << op << std::hex << " at 0x" << address
                                  << " size 0x" << size;
    }
    // Guards against a run in which the walks find nothing and both lists agree merely by being
    // empty.
    EXPECT_GT(walks_with_runs, 10000);
    // Every page's bits and count.
    for (const auto& [page, state] : model.pages) {
        // Null when no operation created the region, for example if it was just queried for GPU
        // writes. The bits are then compared with those of an untouched page.
        const auto* manager = tracker.PeekRegion(static_cast<size_t>((page << 12) / REGION_SIZE));
        // Page 0x4C5 lies in region 1 as page 197 of it, which is bit 5 of word 3.
        const size_t word = static_cast<size_t>((page % VideoCommon::PAGES_PER_REGION) / 64);
        for (size_t type = 0; type < 5; ++type) {
            const bool bit = manager == nullptr ? PageModel::Page{}.bits[type]
                                                : ((manager->Bits(static_cast<Type>(type), word) >> (page % 64)) & 1) != 0;
            ASSERT_EQ(bit, state.bits[type]) << "page 0x" << std::hex << page << " type " << type;
        }
        ASSERT_EQ(device.counts[page], state.count) << "page 0x" << std::hex << page;
    }
}

} // namespace
