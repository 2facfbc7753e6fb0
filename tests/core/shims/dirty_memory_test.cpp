// The record of CPU writes to GPU-cached memory: 64-byte lines of 2 KiB
// device pages, reported as runs and forgotten.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.h"
#include "core_shims/gpu_dirty_memory.h"
#include "core_shims/gpu_state.h"

namespace {

using Ranges = std::vector<std::pair<uint64_t, size_t>>;

Ranges Gathered(Core::GPUDirtyMemoryManager& dirty) {
    Ranges ranges;
    dirty.Gather([&](uint64_t address, size_t size) { ranges.emplace_back(address, size); });
    return ranges;
}

constexpr uint64_t kPage = 0x1234;

TEST(DirtyMemory, WritesInOnePageShareAnEntryAndLinesRunTogether) {
    Core::GPUDirtyMemoryManager dirty;
    EXPECT_TRUE(Gathered(dirty).empty()); // nothing recorded: no call
    dirty.Collect(kPage * 2048 + 0x100, 4);
    dirty.Collect(kPage * 2048 + 0x104, 4);
    EXPECT_EQ(Gathered(dirty), (Ranges{{kPage * 2048 + 0x100, 64}}));
    EXPECT_TRUE(Gathered(dirty).empty()); // forgotten

    // Lines 1 and 2 run together, line 5 apart; a later page follows.
    dirty.Collect(kPage * 2048 + 0x40, 0x80);
    dirty.Collect(kPage * 2048 + 0x140, 1);
    dirty.Collect((kPage + 3) * 2048 + 0x7C0, 0x40);
    EXPECT_EQ(Gathered(dirty), (Ranges{{kPage * 2048 + 0x40, 0x80},
                                       {kPage * 2048 + 0x140, 0x40},
                                       {(kPage + 3) * 2048 + 0x7C0, 0x40}}));
}

TEST(DirtyMemory, ARangeLeavingItsPageRecordsTheNextOneToo) {
    Core::GPUDirtyMemoryManager dirty;
    dirty.Collect(kPage * 2048 + 0x7FC, 8);
    EXPECT_EQ(Gathered(dirty), (Ranges{{kPage * 2048 + 0x7C0, 64}, {(kPage + 1) * 2048, 64}}));
    // A whole 4 KiB page: two full 2 KiB pages.
    dirty.Collect(kPage * 2048, 4096);
    EXPECT_EQ(Gathered(dirty), (Ranges{{kPage * 2048, 2048}, {(kPage + 1) * 2048, 2048}}));
}

TEST(DirtyMemory, ConcurrentWritersLoseNoLine) {
    Core::GPUDirtyMemoryManager dirty;
    std::vector<std::thread> writers;
    for (uint64_t t = 0; t < 8; ++t) {
        writers.emplace_back([&dirty, t] {
            for (uint64_t line = 0; line < 32; ++line) dirty.Collect((t % 2) * 2048 + line * 64 + t, 1);
        });
    }
    for (std::thread& writer : writers) writer.join();
    Ranges ranges = Gathered(dirty);
    uint64_t covered = 0;
    for (const auto& range : ranges) covered += range.second;
    // Entries of one page may repeat after the page changed hands; every line is there.
    std::vector<bool> lines(64, false);
    for (const auto& [address, size] : ranges) {
        for (uint64_t at = address; at < address + size; at += 64) lines[at / 64] = true;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), true), 64);
    EXPECT_GE(covered, 4096u);
}

TEST(DirtyMemory, TheSystemGathersWhatWasCollected) {
    rt::gpu::State().dirty_memory.Collect(kPage * 2048 + 0x100, 4);
    Ranges ranges;
    Core::System::GetInstance().GatherGPUDirtyMemory(
        [&](uint64_t address, size_t size) { ranges.emplace_back(address, size); });
    EXPECT_EQ(ranges, (Ranges{{kPage * 2048 + 0x100, 64}}));
}

} // namespace
