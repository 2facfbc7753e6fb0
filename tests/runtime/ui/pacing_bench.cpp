// Nanoseconds per behaviour-tree tick through the pacing override
// (TickComponent), 1000 components ticked by 8 threads at 60 fps with the
// step due on every tick (so every other tick is held), against an
// override of the same fake tick that only calls the original. Not a test:
// figures for docs/runtime.md.
#include <atomic>
#include <benchmark/benchmark.h>
#include <bit>
#include <cstdio>
#include <unistd.h>

#include "hle/hle.h"
#include "hook_fixture.h"
#include "ui/ui.h"

namespace {

constexpr int kComponents = 1000;
constexpr int kThreads = 8;
constexpr uint64_t kFirstComponent = FE_HEAP + 0x40000;
constexpr uint64_t kComponentStride = 0x300;
constexpr uint64_t kTable = FE_HEAP + 0x6800;

void PassThrough(GuestContext* context, void*) { rt::hle::CallOriginal(context, FE_TICK_TWIN); }

void SetUpOnce() {
    static const bool done = [] {
        char symbols[] = "/tmp/ui_pacing_bench_XXXXXX";
        const int fd = mkstemp(symbols);
        if (fd >= 0) close(fd);
        ui_test::InstallFixtureGame(symbols);
        unlink(symbols);
        ui_test::Guest<uint64_t>(kTable + 888) = FE_QUERY;
        ui_test::Guest<uint64_t>(kTable + 872) = FE_RESET;
        for (int i = 0; i < kComponents; ++i) ui_test::Guest<uint64_t>(kFirstComponent + kComponentStride * i) = kTable;
        std::fprintf(stderr, "installing the pacing override and the pass-through reference\n");
        rt::bt_pacing::Install();
        rt::hle::OverrideGuestFunction(rt::code_check::Hex(FE_TICK_TWIN), PassThrough, nullptr);
        return true;
    }();
    (void)done;
}

// Each thread ticks its own eighth of the components in turn.
void Ticks(benchmark::State& state, uint64_t tick) {
    SetUpOnce();
    GuestContext context{};
    context.pending_svc = ~0ull;
    context.host_mem = &rt::g_host_mem;
    const int share = kComponents / kThreads;
    const int first = state.thread_index() * share;
    const uint64_t delta = std::bit_cast<uint32_t>(0.016667f);
    int next = 0;
    for (auto _ : state) {
        const uint64_t component = kFirstComponent + kComponentStride * static_cast<uint64_t>(first + next);
        ui_test::Guest<uint8_t>(component + 627) |= 8;
        rt::hle::CallGuestFp(&context, tick, {component}, {delta}, nullptr);
        next = next + 1 == share ? 0 : next + 1;
    }
}

void BM_TickComponent(benchmark::State& state) { Ticks(state, FE_TICK); }
void BM_PassThroughOverride(benchmark::State& state) { Ticks(state, FE_TICK_TWIN); }

BENCHMARK(BM_TickComponent)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_PassThroughOverride)->Threads(kThreads)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
