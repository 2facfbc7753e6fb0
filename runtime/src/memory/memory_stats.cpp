/*
 * Sums the time spent in each phase of region maps and unmaps and logs the sums in batches.
 * Elapsed nanoseconds enter through AddMap and AddUnmap; CountMergedMap and CountUnmap then close
 * one operation each. Every 500th close takes the sums, resets them and writes a line, while the
 * operation counts run on. All shared state is atomic, so threads can report at once without a
 * lock. Apart from On itself, nothing here tests the switch, so that is left to the caller.
 */
#include "memory/memory_stats.h"

#include "env.h"
#include "rt.h"

namespace rt::memstats {
namespace {

constexpr uint64_t kEvery = 500;

std::atomic<int64_t> g_map_ns[kMapPhases];
std::atomic<uint64_t> g_merged_maps{0};
std::atomic<int64_t> g_unmap_ns[kUnmapPhases];
std::atomic<uint64_t> g_unmaps{0};
std::atomic<uint64_t> g_unmap_bytes{0};

// The exchange reads and resets in one step, so time added meanwhile falls into the next batch
// instead of getting lost.
double TakeMs(std::atomic<int64_t>& sum) { return static_cast<double>(sum.exchange(0)) / 1e6; }

} // namespace

bool On() {
    static const bool on = env::On("RT_MEM_STATS");
    return on;
}

void AddMap(MapPhase phase, int64_t ns) { g_map_ns[phase].fetch_add(ns, std::memory_order_relaxed); }

void CountMergedMap(size_t regions) {
    // Each caller gets its own number, so exactly one of them sees 500, 1000 and so on and writes
    // the line.
    const uint64_t count = g_merged_maps.fetch_add(1) + 1;
    if (count % kEvery != 0) {
        return;
    }
    // The phases are drained one after another, so an operation still running on another thread
    // can be split between two lines.
    const double lock = TakeMs(g_map_ns[kMapLock]);
    const double insert = TakeMs(g_map_ns[kMapInsert]);
    const double commit = TakeMs(g_map_ns[kMapCommit]);
    const double pages = TakeMs(g_map_ns[kMapPages]);
    const double merge = TakeMs(g_map_ns[kMapMerge]);
    Log("map: %llu merged maps; last 500: lock %.1f ms, insert %.1f ms, commit %.1f ms, pages %.1f ms, merge "
        "%.1f ms; %zu regions",
        static_cast<unsigned long long>(count), lock, insert, commit, pages, merge, regions);
}

void AddUnmap(UnmapPhase phase, int64_t ns) { g_unmap_ns[phase].fetch_add(ns, std::memory_order_relaxed); }

void CountUnmap(uint64_t bytes, size_t regions) {
    // Added before the count, so the batch that this call closes includes its own bytes.
    g_unmap_bytes.fetch_add(bytes);
    const uint64_t count = g_unmaps.fetch_add(1) + 1;
    if (count % kEvery != 0) {
        return;
    }
    const double megabytes = static_cast<double>(g_unmap_bytes.exchange(0)) / (1024.0 * 1024.0);
    const double lock = TakeMs(g_unmap_ns[kUnmapLock]);
    const double region_ms = TakeMs(g_unmap_ns[kUnmapRegions]);
    const double pages = TakeMs(g_unmap_ns[kUnmapPages]);
    const double device = TakeMs(g_unmap_ns[kUnmapDevice]);
    const double zero = TakeMs(g_unmap_ns[kUnmapZero]);
    Log("unmap: %llu unmaps; last 500 (%.1f MB): lock %.1f ms, regions %.1f ms, pages %.1f ms, device %.1f ms, "
        "zero %.1f ms; %zu regions",
        static_cast<unsigned long long>(count), megabytes, lock, region_ms, pages, device, zero, regions);
}

} // namespace rt::memstats
