// One frame's input update (scripts, stick bits, a sample set into the
// backing and one guest mapping) against a reference of the same bytes
// copied with plain memcpy into two buffers.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#include "services/hid/hid.h"
#include "memory/memory.h"
#include "service_bench.h"
#include "kernel/svc.h"

namespace {

using namespace rt::hid;

void BM_HidFrame(benchmark::State& bench_state) {
    rt::bench::Bench bench;
    HidState state(ParseScript(nullptr, "1:A:1/2,@intro:B"), 0);
    const auto shared = state.SharedMemory();
    GuestContext guest{};
    guest.x[0] = rt::g_handles.Add(shared);
    guest.x[1] = 0x53000000;
    guest.x[2] = kBlockSize;
    guest.x[3] = rt::kRead;
    rt::MapSharedMemory(&guest);
    uint64_t frame = 0;
    for (auto _ : bench_state) state.OnFrame(++frame, {rt::input::kB, 20000, 0, 0, 0}, 0);
    benchmark::DoNotOptimize(shared->backing.data());
}
BENCHMARK(BM_HidFrame);

// The same bytes: the style word, four ring entries and four headers, each
// into a backing and a mapping.
void BM_PlainCopies(benchmark::State& bench_state) {
    std::vector<uint8_t> backing(kBlockSize), mapping(kBlockSize);
    const uint64_t sizes[] = {4, kHandheldEntry, 24, kTouchEntry, 24, kMouseEntry, 24, kKeyboardEntry, 24};
    std::vector<uint8_t> source(kTouchEntry, 1);
    for (auto _ : bench_state) {
        uint64_t at = 0;
        for (const uint64_t size : sizes) {
            std::memcpy(backing.data() + at, source.data(), size);
            std::memcpy(mapping.data() + at, source.data(), size);
            at += 0x1000;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainCopies);

} // namespace

BENCHMARK_MAIN();
