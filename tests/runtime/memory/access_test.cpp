// The guarded access path, the bridge's callbacks with the exclusive
// monitor and the counter, the fast-memory table and the GPU-cached pages.
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "../sanitizer.h"
#include "../gpu_access_counts.h"
#include "guest_abi.h"
#include "memory/memory.h"

namespace {

using rt::g_mem;

constexpr uint32_t R = rt::kRead;
constexpr uint32_t RW = rt::kRead | rt::kWrite;
constexpr uint64_t P = rt::kPageSize;
constexpr uint64_t kData = 0x100000;

class Access : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        static bool reserved = (g_mem.Init(), true);
        (void)reserved;
        g_mem.UnmapRange(0, rt::kWindowSize);
        g_mem.Map(kData, 4 * P, RW, rt::kind::kNormal, "data");
        bridge = {};
        rt::SetMemoryCallbacks(&bridge);
    }

    uint64_t Load(uint64_t address, uint32_t size) { return bridge.load(nullptr, address, size); }
    void Store(uint64_t address, uint32_t size, uint64_t value) { bridge.store(nullptr, address, size, value); }

    DudoriHostMem bridge{};
};

TEST_F(Access, ReadsAndWritesStayInsideRegions) {
    Store(kData, 8, 0x1122334455667788);
    EXPECT_EQ(Load(kData, 8), 0x1122334455667788u);
    EXPECT_EQ(Load(kData + 1, 2), 0x6677u);
    EXPECT_EQ(Load(kData, 1), 0x88u); // zero-extended
    // The upper 16 address bits are dropped.
    EXPECT_EQ(Load(0xabcd000000000000 | kData, 4), 0x55667788u);
    const uint64_t end = kData + 4 * P;
    Store(end - 8, 8, 7); // ends exactly at the region's end
    EXPECT_EQ(Load(end - 8, 8), 7u);
    g_mem.Write(kData + 0x10, "text\0more", 9);
    EXPECT_EQ(g_mem.ReadString(kData + 0x10, 64), "text");
    EXPECT_EQ(g_mem.ReadString(kData + 0x10, 2), "te");
}

TEST_F(Access, ViolationsAreFatalStops) {
    g_mem.Map(0x8001000, P, R, rt::kind::kCode, "image rodata");
    EXPECT_EXIT(Store(0x8001000, 4, 1), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: write of 4 bytes at 0x8001000 violates image rodata permissions");
    // One byte past the end, even with a region right behind it.
    g_mem.Map(kData + 4 * P, P, RW, rt::kind::kNormal, "next");
    EXPECT_EXIT(Load(kData + 4 * P - 4, 8), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: read of 8 bytes at unmapped 0x103ffc");
    // Above the window: bounded before it reaches the window's base.
    EXPECT_EXIT(Load(0x8000000000 + kData, 8), ::testing::ExitedWithCode(70),
                "read of 8 bytes at unmapped 0x8000100000");
    EXPECT_EXIT(Load(0xfffff000, 8), ::testing::ExitedWithCode(70), "read of 8 bytes at unmapped 0xfffff000");
}

TEST_F(Access, ProtectIsSeenByAThreadThatCachedTheRegion) {
    EXPECT_EQ(Load(kData, 8), 0u); // this thread caches "data"
    ASSERT_TRUE(g_mem.Protect(kData, 4 * P, 0));
    EXPECT_EXIT(Load(kData, 8), ::testing::ExitedWithCode(70), "read of 8 bytes at 0x100000 violates data permissions");
}

TEST_F(Access, ExclusiveMonitorTable) {
    Store(kData, 8, 5);
    // Load, then store with memory unchanged: stored.
    EXPECT_EQ(bridge.excl_load(nullptr, kData, 8), 5u);
    EXPECT_EQ(bridge.excl_store(nullptr, kData, 8, 6), 0u);
    EXPECT_EQ(Load(kData, 8), 6u);
    // A second store without a new load fails and writes nothing.
    EXPECT_EQ(bridge.excl_store(nullptr, kData, 8, 7), 1u);
    EXPECT_EQ(Load(kData, 8), 6u);
    // A store to another address fails and keeps the reservation.
    EXPECT_EQ(bridge.excl_load(nullptr, kData, 4), 6u);
    EXPECT_EQ(bridge.excl_store(nullptr, kData + 8, 4, 9), 1u);
    EXPECT_EQ(bridge.excl_store(nullptr, kData, 4, 9), 0u);
    EXPECT_EQ(Load(kData, 8), 9u);
    // Clear drops it.
    bridge.excl_load(nullptr, kData, 8);
    bridge.clear_excl(nullptr);
    EXPECT_EQ(bridge.excl_store(nullptr, kData, 8, 1), 1u);
    // Another thread's store of the same value does not break the pair;
    // of another value it does.
    bridge.excl_load(nullptr, kData, 2);
    std::thread([&] { Store(kData, 2, 9); }).join();
    EXPECT_EQ(bridge.excl_store(nullptr, kData, 2, 10), 0u);
    bridge.excl_load(nullptr, kData, 1);
    std::thread([&] { Store(kData, 1, 11); }).join();
    EXPECT_EQ(bridge.excl_store(nullptr, kData, 1, 12), 1u);
    EXPECT_EQ(Load(kData, 1), 11u);
}

TEST_F(Access, ExclusivePairs) {
    Store(kData, 4, 0xaaaa);
    Store(kData + 4, 4, 0xbbbb);
    uint64_t first = 0, second = 0;
    bridge.excl_load_pair(nullptr, kData, 4, &first, &second);
    EXPECT_EQ(first, 0xaaaau);
    EXPECT_EQ(second, 0xbbbbu);
    EXPECT_EQ(bridge.excl_store_pair(nullptr, kData, 4, 1, 2), 0u);
    EXPECT_EQ(Load(kData, 8), (2ull << 32) | 1); // compared and stored as (second << 32) | first
    bridge.excl_load_pair(nullptr, kData, 4, &first, &second);
    Store(kData + 4, 4, 3); // the second word changes
    EXPECT_EQ(bridge.excl_store_pair(nullptr, kData, 4, 5, 6), 1u);

    Store(kData + 16, 8, 0x1111);
    Store(kData + 24, 8, 0x2222);
    bridge.excl_load_pair(nullptr, kData + 16, 8, &first, &second);
    EXPECT_EQ(first, 0x1111u);
    EXPECT_EQ(second, 0x2222u);
    EXPECT_EQ(bridge.excl_store_pair(nullptr, kData + 16, 8, 0x3333, 0x4444), 0u);
    EXPECT_EQ(Load(kData + 16, 8), 0x3333u);
    EXPECT_EQ(Load(kData + 24, 8), 0x4444u);
    EXPECT_EQ(bridge.excl_store_pair(nullptr, kData + 16, 8, 0, 0), 1u);
}

// Load-exclusive/store-exclusive retry loops, as lifted code runs them.
TEST_F(Access, TwoThreadsIncrementingOneWordLoseNothing) {
    constexpr int kEach = 1000000;
    const auto increment = [this] {
        for (int i = 0; i < kEach; ++i) {
            uint64_t value;
            do {
                value = bridge.excl_load(nullptr, kData, 8);
            } while (bridge.excl_store(nullptr, kData, 8, value + 1) != 0);
        }
    };
    std::thread a(increment), b(increment);
    a.join();
    b.join();
    EXPECT_EQ(Load(kData, 8), 2u * kEach);
}

TEST(Counter, NanosecondsTo19_2MHzWithoutOverflow) {
    const uint64_t cases[] = {0, 1, 624, 625, 1000000000, 94670856000000000 /* three years */, ~0ULL};
    for (uint64_t ns : cases) {
        __extension__ const unsigned __int128 exact = static_cast<unsigned __int128>(ns) * 192 / 10000;
        EXPECT_EQ(rt::CounterFromNanoseconds(ns), static_cast<uint64_t>(exact)) << ns;
    }
}

// The host's monotonic clock is the oracle: each counter read is bracketed
// by two clock reads, so the counter's advance over a second of sleep lies
// between 19.2 per microsecond of the inner and of the outer interval.
uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

TEST(Counter, AdvancesBy19_2MillionPerSecond) {
    DudoriHostMem bridge{};
    rt::SetMemoryCallbacks(&bridge);
    const uint64_t t0 = MonotonicNs();
    const uint64_t before = bridge.read_cntpct(nullptr);
    const uint64_t t1 = MonotonicNs();
    sleep(1);
    const uint64_t t2 = MonotonicNs();
    const uint64_t after = bridge.read_cntpct(nullptr);
    const uint64_t t3 = MonotonicNs();
    const double advanced = static_cast<double>(after - before);
    EXPECT_GE(advanced, static_cast<double>(t2 - t1) * 0.0192 - 1);
    EXPECT_LE(advanced, static_cast<double>(t3 - t0) * 0.0192 + 1);
}

uint64_t EntryOf(uint64_t guest) { return g_mem.FastmemTable()[guest / P]; }

TEST_F(Access, FastmemFillsTheBridgeAndTheTable) {
    g_mem.Map(0x200000, P, 0, rt::kind::kInaccessible, "reserved");
    g_mem.EnableFastmem(&bridge);
    EXPECT_EQ(bridge.page_entries, g_mem.FastmemTable());
    EXPECT_EQ(bridge.page_entry_stride, 8u);
    EXPECT_EQ(bridge.page_bits, 12u);
    EXPECT_EQ(bridge.pointer_mask, ~3ull);
    EXPECT_EQ(bridge.address_space_max, 0x8000000000u);
    EXPECT_EQ(bridge.page_type_mask, 3u);
    EXPECT_EQ(bridge.page_type_memory, 1u);
    EXPECT_EQ(bridge.page_type_debug, 2u);
    EXPECT_EQ(bridge.page_type_rasterizer_cached, 3u);
    EXPECT_EQ(bridge.guard_generation, nullptr);
    EXPECT_EQ(bridge.counters, nullptr);
    const uint64_t window = reinterpret_cast<uintptr_t>(g_mem.WindowBase());
    EXPECT_EQ(EntryOf(kData), window | 1);
    EXPECT_EQ(EntryOf(kData + 3 * P), window | 1);
    EXPECT_EQ(EntryOf(kData + 4 * P), 0u);     // unmapped
    EXPECT_EQ(EntryOf(0x200000), 0u);          // mapped without read permission
    // Edits rebuild the entries.
    g_mem.UnmapRange(kData + P, P);
    EXPECT_EQ(EntryOf(kData + P), 0u);
    ASSERT_TRUE(g_mem.Protect(kData + 2 * P, P, rt::kWrite));
    EXPECT_EQ(EntryOf(kData + 2 * P), 0u);
    g_mem.Map(0x300000, 2 * P, R, rt::kind::kNormal, "late");
    EXPECT_EQ(EntryOf(0x301000), window | 1);
    // Through the entry, the host address of guest A is entry - tag + A.
    Store(kData, 8, 0x42);
    const uint64_t entry = EntryOf(kData);
    EXPECT_EQ(*reinterpret_cast<uint64_t*>((entry & bridge.pointer_mask) + kData), 0x42u);
}

// A range covering whole pages of the table (512 entries each) and parts of
// its neighbours: every entry inside goes, those outside stay.
TEST_F(Access, FastmemEntriesOfALargeUnmapAreCleared) {
    g_mem.EnableFastmem(&bridge);
    g_mem.Map(0x400000, 0x600000, RW, rt::kind::kNormal, "big");
    g_mem.UnmapRange(0x401000, 0x5fe000);
    const uint64_t plain = reinterpret_cast<uintptr_t>(g_mem.WindowBase()) | 1;
    const uint64_t cleared[] = {0x401000, 0x5ff000, 0x600000, 0x7ff000, 0x800000, 0x9fe000};
    for (uint64_t guest : cleared) {
        EXPECT_EQ(EntryOf(guest), 0u) << std::hex << guest;
    }
    EXPECT_EQ(EntryOf(0x400000), plain);
    EXPECT_EQ(EntryOf(0x9ff000), plain);
    g_mem.Map(0x401000, 0x5fe000, RW, rt::kind::kNormal, "again");
    for (uint64_t guest : cleared) {
        EXPECT_EQ(EntryOf(guest), plain) << std::hex << guest;
    }
}

TEST_F(Access, GpuCachedPagesAreTaggedAndCounted) {
    g_mem.EnableFastmem(&bridge);
    const auto tag = [](uint64_t guest) { return EntryOf(guest) & 3; };
    g_mem.MarkGpuCached(kData + P, P, false); // unmarked: nothing changes
    EXPECT_EQ(tag(kData + P), 1u);
    std::vector<uint64_t> tags{tag(kData + P)};
    g_mem.MarkGpuCached(kData + P, P, true);
    tags.push_back(tag(kData + P));
    g_mem.MarkGpuCached(kData + P, P, true);
    tags.push_back(tag(kData + P));
    g_mem.MarkGpuCached(kData + P, P, false);
    tags.push_back(tag(kData + P));
    g_mem.MarkGpuCached(kData + P, P, false);
    tags.push_back(tag(kData + P));
    EXPECT_EQ(tags, (std::vector<uint64_t>{1, 3, 3, 3, 1}));
    EXPECT_FALSE(g_mem.IsGpuCached(kData, 4 * P));

    g_mem.MarkGpuCached(kData + 2 * P, 1, true);
    EXPECT_TRUE(g_mem.IsGpuCached(kData, 4 * P));
    EXPECT_FALSE(g_mem.IsGpuCached(kData, 2 * P));
    const runtime_test::GpuAccessCounts gpu_counts;
    const uint64_t reads = gpu_counts.reads();
    const uint64_t writes = gpu_counts.writes();
    Store(kData, 8, 1); // another page: no call
    Store(kData + 2 * P + 8, 8, 1);
    EXPECT_EQ(gpu_counts.writes(), writes + 1);
    std::vector<uint8_t> buffer(3 * P);
    g_mem.Read(kData, buffer.data(), buffer.size()); // one call for the whole access
    EXPECT_EQ(gpu_counts.reads(), reads + 1);
    // A page mapped again keeps its count and its tag.
    g_mem.UnmapRange(kData + 2 * P, P);
    g_mem.Map(kData + 2 * P, P, RW, rt::kind::kNormal, "again");
    EXPECT_EQ(tag(kData + 2 * P), 3u);
    // Addresses beyond the window are outside every count.
    g_mem.MarkGpuCached(0xfffffffffffff000, 0x2000, true);
    EXPECT_FALSE(g_mem.IsGpuCached(0xfffffffffffff000, 0x1000));
}

TEST_F(Access, DirectModeWarnsOnceAboutGpuCachedPages) {
    rt::g_direct_mem = true;
    ::testing::internal::CaptureStderr();
    g_mem.MarkGpuCached(kData, P, true);
    g_mem.MarkGpuCached(kData + P, P, true);
    std::fflush(stderr);
    const std::string text = ::testing::internal::GetCapturedStderr();
    rt::g_direct_mem = false;
    EXPECT_EQ(text, "[rt] memory: WARNING: video_core caches guest page 0x100000, but the direct lift does not report "
                    "CPU writes to it (old_plans/FASTMEM_PLAN.md Phase 4)\n");
}

} // namespace
