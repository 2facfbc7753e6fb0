// Finding and synchronising cached buffers against a std::map of the same
// ranges: 10^6 calls over 2,000 ranges of the mapped device memory, all
// resident and clean, as the binding updates of a draw see them. Figures
// in docs/caches.md.
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "buffer_cache_fixture.h"

namespace {

using namespace FakeBufferCache;

constexpr int kRanges = 2000;
constexpr int kCalls = 1000000;

struct Range {
    u64 address;
    u32 size;
};

// The fixed seed gives both benchmarks the same list. Sizes run from 16 to 4111 bytes, and the
// modulus kDeviceSize - size keeps each range's end inside the mapping.
std::vector<Range> MakeRanges() {
    std::mt19937_64 random{2000};
    std::vector<Range> ranges;
    for (int i = 0; i < kRanges; ++i) {
        const u32 size = 16 + static_cast<u32>(random() % 4096);
        ranges.push_back({kDeviceBase + random() % (kDeviceSize - size), size});
    }
    return ranges;
}

void FindAndSynchronize(benchmark::State& state) {
    Fixture f;
    const std::vector<Range> ranges = MakeRanges();
    // First touch: buffers created, joined and uploaded.
    for (const Range& range : ranges) {
        // Ids are not kept from this pass, because a later range can join earlier buffers and
        // delete them.
        const auto id = f.cache->FindBuffer(range.address, range.size);
        f.cache->SynchronizeBuffer(f.cache->GetBuffer(id), range.address, range.size);
    }
    for (auto _ : state) {
        u64 sum = 0;
        for (int call = 0; call < kCalls; ++call) {
            const Range& range = ranges[static_cast<size_t>(call % kRanges)];
            const auto id = f.cache->FindBuffer(range.address, range.size);
            // SynchronizeBuffer returns true when there was nothing to upload. The sum depends on
            // both results, so the calls cannot be optimised away.
            sum += f.cache->SynchronizeBuffer(f.cache->GetBuffer(id), range.address, range.size) ? id.index : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void MapLookup(benchmark::State& state) {
    const std::vector<Range> ranges = MakeRanges();
    std::map<u64, u64> by_start;
    for (const Range& range : ranges) {
        // Of two ranges with the same start, the later one's end stays.
        by_start[range.address] = range.address + range.size;
    }
    for (auto _ : state) {
        u64 sum = 0;
        for (int call = 0; call < kCalls; ++call) {
            const Range& range = ranges[static_cast<size_t>(call % kRanges)];
            // Each address looked up is a key of the map, so upper_bound is never the first
            // element and stepping back is valid. With starts 100 and 200, looking up 100 finds
            // 200 and steps back to 100.
            auto it = by_start.upper_bound(range.address);
            --it;
            sum += it->second >= range.address + range.size ? it->first : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(FindAndSynchronize)->Unit(benchmark::kMillisecond);
BENCHMARK(MapLookup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
