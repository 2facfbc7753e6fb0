// Bytes per second of a copy-engine copy on the CPU path: a 4096-byte by
// 1024-line block-linear surface (blocks 16 GOBs high) to a pitch buffer,
// one launch per iteration through the channel's command processor with the
// null renderer (which leaves image copies to the engine), with both
// surfaces seen in place or both through bounded pieces, against memcpy of
// the same 4 MiB between two host buffers, in the same run. Figures go
// in docs/emulated-gpu.md.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "command_fixture.h"

namespace {

using namespace CommandFixture;

constexpr u32 kWidth = 4096; // bytes
constexpr u32 kLines = 1024;
constexpr u64 kBytes = u64{kWidth} * kLines;
constexpr u64 kOffset = 0x1000000; // past the world's own mapping
constexpr u64 kPhysicalBase = 1024;

// 16 MiB more of the world's address space on consecutive backing pages, so
// both surfaces are seen in place as they would be in a game, or on every
// other page, so neither is one host span and both go through the engine's
// bounded pieces.
void MapLargeRegion(World& world, bool scattered) {
    const u64 pages = 4 * kBytes / kPage;
    for (u64 page = 0; page < pages; ++page) {
        FakeGuest::Place(kGuestBase + kOffset + page * kPage, kPhysicalBase + (scattered ? 2 * page : page));
    }
    auto& dmm = world.host1x.MemoryManager();
    dmm.Map(kDeviceBase + kOffset, kGuestBase + kOffset, pages * kPage, dmm.RegisterProcess(&world.guest), true);
    world.gmmu->Map(kGpuBase + kOffset, kDeviceBase + kOffset, pages * kPage);
}

// bytes: the element size the engine picks (16, or 1 with a source one byte
// past the GOB start).
void CopyEngineBlockLinearToPitch(benchmark::State& state, bool scattered, u32 bytes) {
    World world(Renderer::Null);
    MapLargeRegion(world, scattered);
    const u64 source = kGpuBase + kOffset + (bytes == 1 ? 1 : 0);
    const u64 destination = source + 2 * kBytes;
    world.Run(Words{}.Inc(2, 0x0, {0xB0B5}));
    const Words launch =
        Words{}
            .Inc(2, 0x100,
                 {0, static_cast<u32>(source), 0, static_cast<u32>(destination), 0, kWidth, kWidth, kLines})
            .Inc(2, 0x1CA, {4 << 4, kWidth, kLines, 1, 0, 0})
            .Inc(2, 0xC0, {1U << 8 | 1U << 9}); // pitch destination, multi-line
    const Tegra::CommandListHeader entry = world.Next(launch);
    for (auto _ : state) {
        world.Run(std::vector{entry});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void MemcpySameBytes(benchmark::State& state) {
    std::vector<u8> from(kBytes, 1);
    std::vector<u8> to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK_CAPTURE(CopyEngineBlockLinearToPitch, InPlace, false, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopyEngineBlockLinearToPitch, Pieces, true, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopyEngineBlockLinearToPitch, InPlaceBytes, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopyEngineBlockLinearToPitch, PiecesBytes, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
