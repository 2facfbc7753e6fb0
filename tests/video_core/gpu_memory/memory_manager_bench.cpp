// GPU virtual memory block reads against memcpy of the same bytes: 64 MiB
// over contiguous big pages, over host runs of single 4 KiB pages, and as
// random 4-byte reads. Figures in docs/emulated-gpu.md.
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/core.h"
#include "fake_guest.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/memory_manager.h"

namespace {

constexpr u64 kSize = 64ULL << 20;
constexpr u64 kPages = kSize / FakeGuest::kPage;
constexpr u64 kDevice = 0x1000000;
constexpr u64 kGuest = 0x10000000;
constexpr u64 kGpu = 0x100000000;

// The 64 MiB at GPU address kGpu; with `scattered`, no two neighbouring
// device pages are neighbours in host memory.
struct Space {
    explicit Space(bool scattered) {
        FakeGuest::Reset();
        physical.resize(kPages);
        std::iota(physical.begin(), physical.end(), u64{0});
        // With 16384 pages the order becomes 0, 2, 4 up to 16382, then 1, 3, 5. Device pages 0 and
        // 1 land on backing pages 0 and 2, and device page 8192 lands on backing page 1, so no
        // copy can run past 4 KiB.
        if (scattered) {
            // Even pages first, then odd ones: every neighbour is 8192 pages away.
            std::stable_partition(physical.begin(), physical.end(), [](u64 p) { return p % 2 == 0; });
        }
        for (u64 page = 0; page < kPages; ++page) {
            FakeGuest::Place(kGuest + page * FakeGuest::kPage, physical[page]);
        }
        dmm = std::make_unique<Tegra::MaxwellDeviceMemoryManager>(FakeGuest::Device());
        dmm->Map(kDevice, kGuest, kSize, dmm->RegisterProcess(&guest), true);
        gmmu = std::make_unique<Tegra::MemoryManager>(system, *dmm, 37, 1ULL << 34, 16, 12);
        // The GPU mapping uses big pages in both layouts; only the placement of the backing pages
        // differs between the contiguous and the scattered run.
        gmmu->Map(kGpu, kDevice, kSize, Tegra::PTEKind::PITCH, true);
    }
    // Resolves an offset through the placement table directly, without the managers. The pointer
    // is good up to the end of its 4 KiB page, or to the end of the block when the placement is
    // contiguous.
    const u8* Host(u64 offset) const {
        return FakeGuest::Backing() + physical[offset / FakeGuest::kPage] * FakeGuest::kPage +
               offset % FakeGuest::kPage;
    }

    // Members are destroyed in reverse order, so gmmu goes before the dmm it was built over, and
    // dmm before the guest memory registered with it.
    Core::System system;
    Core::Memory::Memory guest;
    std::vector<u64> physical;
    std::unique_ptr<Tegra::MaxwellDeviceMemoryManager> dmm;
    std::unique_ptr<Tegra::MemoryManager> gmmu;
};

// Building the space and the output buffer happens before the timed loop. DoNotOptimize makes the
// buffer count as used, so the copy cannot be dropped.
void ReadBlock(benchmark::State& state, bool scattered) {
    Space space(scattered);
    std::vector<u8> out(kSize);
    for (auto _ : state) {
        space.gmmu->ReadBlockUnsafe(kGpu, out.data(), kSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The same bytes copied straight out of the backing, run by run.
void Memcpy(benchmark::State& state, bool scattered) {
    Space space(scattered);
    std::vector<u8> out(kSize);
    // Contiguous backing takes one 64 MiB memcpy per iteration, scattered backing 16384 copies of
    // 4 KiB, which matches the longest runs the host layout allows.
    const u64 run = scattered ? FakeGuest::kPage : kSize;
    for (auto _ : state) {
        for (u64 offset = 0; offset < kSize; offset += run) {
            std::memcpy(out.data() + offset, space.Host(offset), run);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The fixed seed gives RandomReads and RandomMemcpy the same 1048576 offsets. They are multiples
// of 4, at most kSize - 4, so a 4-byte read neither crosses a page nor leaves the block.
std::vector<u64> RandomOffsets() {
    std::mt19937_64 random(9);
    std::vector<u64> offsets(1 << 20);
    for (u64& offset : offsets) offset = (random() % (kSize / 4)) * 4;
    return offsets;
}

void RandomReads(benchmark::State& state) {
    Space space(false);
    const std::vector<u64> offsets = RandomOffsets();
    for (auto _ : state) {
        // Summing makes the result depend on each value read, so the compiler has to keep the
        // reads. Unsigned overflow simply wraps.
        u32 sum = 0;
        for (const u64 offset : offsets) {
            u32 value;
            space.gmmu->ReadBlockUnsafe(kGpu + offset, &value, 4);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * offsets.size()));
}

void RandomMemcpy(benchmark::State& state) {
    Space space(false);
    const std::vector<u64> offsets = RandomOffsets();
    for (auto _ : state) {
        u32 sum = 0;
        for (const u64 offset : offsets) {
            u32 value;
            // The page lookup in Host is part of the measured time, so this is the cost of a bare
            // table translation plus the copy.
            std::memcpy(&value, space.Host(offset), 4);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Items are single 4-byte reads, so the reported rate is reads per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * offsets.size()));
}

BENCHMARK_CAPTURE(ReadBlock, contiguous_big_pages, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, contiguous_big_pages, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBlock, scattered_4k_runs, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, scattered_4k_runs, true)->Unit(benchmark::kMillisecond);
BENCHMARK(RandomReads)->Unit(benchmark::kMillisecond);
BENCHMARK(RandomMemcpy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
