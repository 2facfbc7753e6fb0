// Methods per second through the DMA pusher's DispatchCalls, against a plain
// loop storing the same words into an array, in the same run:
//   registers  inline-engine register writes (12 deferred writes, then the
//              exec word that consumes them);
//   runs       non-increasing runs of 1024 data words after each exec.
// Both read one 64 KiB segment through many GPFIFO entries until 10^7
// methods have run. Figures go in docs/emulated-gpu.md.
#include <array>

#include <benchmark/benchmark.h>

#include "command_fixture.h"

namespace {

using namespace CommandFixture;

constexpr u64 kMethods = 10'000'000;
constexpr std::size_t kSegmentWords = 16 * 1024;

// Words of one segment and how many methods it runs.
struct Segment {
    Words words;
    u64 methods = 0;
};

Segment RegisterWrites() {
    Segment segment;
    segment.words.Inc(0, 0x0, {0xA140});
    while (segment.words.words.size() + 14 <= kSegmentWords) {
        segment.words.Inc(0, 0x60, std::vector<u32>(12, 0)).Imm(0, 0x6C, 1);
        segment.methods += 13;
    }
    return segment;
}

Segment DataRuns() {
    Segment segment;
    segment.words.Inc(0, 0x0, {0xA140}).Inc(0, 0x60, {4096, 1, 0, static_cast<u32>(kGpuBase + 0x30000), 4096});
    while (segment.words.words.size() + 1026 <= kSegmentWords) {
        segment.words.Imm(0, 0x6C, 1).NonInc(0, 0x6D, std::vector<u32>(1024, 7));
        segment.methods += 1025;
    }
    return segment;
}

void Dispatch(benchmark::State& state, const Segment& segment) {
    World world(Renderer::Null);
    const Tegra::CommandListHeader entry = world.Segment(kGpuBase, segment.words);
    const u64 entries = kMethods / segment.methods;
    for (auto _ : state) {
        Tegra::CommandList list;
        list.command_lists.assign(entries, entry);
        world.Payload().pusher->Push(std::move(list));
        world.Payload().pusher->DispatchCalls();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries * segment.methods));
}

void PlainStores(benchmark::State& state, const Segment& segment) {
    std::array<u32, 128> registers{};
    const u64 entries = kMethods / segment.methods;
    for (auto _ : state) {
        for (u64 entry = 0; entry < entries; ++entry) {
            for (std::size_t i = 0; i < segment.words.words.size(); ++i) {
                registers[i & 127] = segment.words.words[i];
            }
            benchmark::DoNotOptimize(registers.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries * segment.methods));
}

void BM_RegisterWritesDispatch(benchmark::State& state) { Dispatch(state, RegisterWrites()); }
void BM_RegisterWritesPlainLoop(benchmark::State& state) { PlainStores(state, RegisterWrites()); }
void BM_DataRunsDispatch(benchmark::State& state) { Dispatch(state, DataRuns()); }
void BM_DataRunsPlainLoop(benchmark::State& state) { PlainStores(state, DataRuns()); }

BENCHMARK(BM_RegisterWritesDispatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterWritesPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataRunsDispatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataRunsPlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
