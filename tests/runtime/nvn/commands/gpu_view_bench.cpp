// Nanoseconds per read of 256 bytes as the GPU sees them, with 10, 1,000
// and 10,000 pending writes spread over 16 MiB (bytes and fills, in four
// lists: three in flight and the current one), by the scan and by the
// write index, against a host memcpy and a rt::Memory::Read of the same
// 256 bytes in one run. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "../bench.h"
#include "memory/memory.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/commands/translator.h"

namespace {

constexpr uint64_t kSpan = 16 << 20;
constexpr uint64_t kRead = 256;

struct Pending {
    std::vector<std::vector<rt::nvn::WriteBack>> lists = std::vector<std::vector<rt::nvn::WriteBack>>(4);
    std::vector<rt::nvn::WriteIndex> indexes = std::vector<rt::nvn::WriteIndex>(4);
    rt::nvn::RenderState state;
    rt::nvn::Translator translator{state};
    uint64_t base = 0;

    explicit Pending(int64_t writes) {
        nvn_test::InstallLayer();
        static const uint64_t arena = nvn_test::Alloc(kSpan, 0x1000);
        base = arena;
        std::mt19937_64 rng(1);
        for (int64_t i = 0; i < writes; ++i) {
            rt::nvn::WriteBack w;
            w.kind = i % 2 == 0 ? rt::nvn::WriteBack::kData : rt::nvn::WriteBack::kFill;
            w.size = 4 + 4 * (rng() % 64);
            w.address = base + 4 * (rng() % ((kSpan - w.size) / 4));
            if (w.kind == rt::nvn::WriteBack::kData) w.data.assign(w.size, 0x5a);
            lists[static_cast<size_t>(i) % 4].push_back(std::move(w));
        }
        for (size_t k = 0; k < 3; ++k) translator.earlier.push_back({&lists[k], &indexes[k], false});
        translator.write_backs = &lists[3];
        translator.index = &indexes[3];
    }
};

void Scan(benchmark::State& state) {
    Pending pending(state.range(0));
    std::vector<uint8_t> out(kRead);
    std::mt19937_64 rng(2);
    for (auto _ : state) {
        const uint64_t at = pending.base + rng() % (kSpan - kRead);
        rt::nvn::ReadAsGpuSees(pending.translator, at, kRead, out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void Index(benchmark::State& state) {
    Pending pending(state.range(0));
    std::vector<uint8_t> out(kRead);
    std::vector<rt::nvn::GpuPart> parts;
    std::mt19937_64 rng(2);
    for (auto _ : state) {
        const uint64_t at = pending.base + rng() % (kSpan - kRead);
        parts.clear();
        if (!rt::nvn::IndexedRead(pending.translator, at, kRead, out.data(), parts)) state.SkipWithError("gave up");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void MemoryRead(benchmark::State& state) {
    Pending pending(0);
    std::vector<uint8_t> out(kRead);
    std::mt19937_64 rng(2);
    for (auto _ : state) {
        rt::g_mem.Read(pending.base + rng() % (kSpan - kRead), out.data(), kRead);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Scan)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(Index)->Arg(10)->Arg(1000)->Arg(10000);
// The reference: a host memcpy of the same bytes.
void Memcpy(benchmark::State& state) {
    static std::vector<uint8_t> host(kSpan, 0x11);
    std::vector<uint8_t> out(kRead);
    std::mt19937_64 rng(2);
    for (auto _ : state) {
        std::memcpy(out.data(), host.data() + rng() % (kSpan - kRead), kRead);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(MemoryRead);
BENCHMARK(Memcpy);

} // namespace

BENCHMARK_MAIN();
