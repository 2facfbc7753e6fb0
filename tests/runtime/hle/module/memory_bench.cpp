// Nanoseconds per 8-byte guest load and store in the three memory modes of
// lifted code (direct, fast-memory table, callbacks), against the same loop
// over plain host memory. The loops are the fixture kit's, compiled by
// clang once per mode. Not a test: figures for docs/runtime.md.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "guest_abi.h"
#include "memory/memory.h"

namespace {

// Times the same sum and fill loops from three builds of the fixture module over one mapped guest
// range, and their host versions over an ordinary vector. Get() builds the shared Setup on first
// use: it maps the range, prepares two memory bridges and opens the modules. Run() hands a loop
// its range through the guest registers and its bridge through host_mem, and Report() turns the
// iteration count into time per word.
constexpr uint64_t kData = 0x100000;
constexpr uint64_t kWords = 4096; // 32 KiB: stays in the first-level cache

struct Module {
    void (*sum)(GuestContext*) = nullptr;
    void (*fill)(GuestContext*) = nullptr;
    uint64_t (*host_sum)(const uint64_t*, uint64_t) = nullptr;
    void (*host_fill)(uint64_t*, uint64_t, uint64_t) = nullptr;
};

Module Open(const char* name) {
    const std::string path = std::string(FIXTURE_MODULES) + "/" + name + ".so";
    // The builds export the same symbol names, so each stays out of the global scope and is
    // searched through its own handle. The handle is never closed, which keeps the function
    // pointers valid.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "bench: %s\n", dlerror());
        std::exit(1);
    }
    // Entries are picked by position: 1 must be the sum loop and 2 the fill loop, so a change in
    // the fixture's function order breaks this.
    const auto* funcs = static_cast<const RtFunc*>(dlsym(handle, "rt_funcs"));
    Module module;
    module.sum = funcs[1].fn;
    module.fill = funcs[2].fn;
    module.host_sum = reinterpret_cast<uint64_t (*)(const uint64_t*, uint64_t)>(dlsym(handle, "fixture_host_sum"));
    module.host_fill = reinterpret_cast<void (*)(uint64_t*, uint64_t, uint64_t)>(dlsym(handle, "fixture_host_fill"));
    return module;
}

struct Setup {
    DudoriHostMem fast{};
    DudoriHostMem callbacks{};
    Module direct, inline_table, callback, host;
    std::vector<uint64_t> plain = std::vector<uint64_t>(kWords, 1);

    Setup() {
        rt::g_mem.Init();
        rt::g_mem.Map(kData, kWords * 8, rt::kRead | rt::kWrite, rt::kind::kNormal, "bench");
        rt::SetMemoryCallbacks(&fast);
        rt::SetMemoryCallbacks(&callbacks);
        // Both bridges have the callbacks, but only this one also gets the table.
        rt::g_mem.EnableFastmem(&fast);
        direct = Open("fixture_game_direct");
        inline_table = Open("fixture_game");
        callback = Open("fixture_game_callbacks");
        host = inline_table;
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

// kIsRate with kInvert gives seconds per word: 1000 iterations in 4.096 ms cover 4096000 words, so
// 1e-9, printed with a nano prefix.
void Report(benchmark::State& state) {
    state.counters["ns_per_word"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWords, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void Run(benchmark::State& state, void (*fn)(GuestContext*), const DudoriHostMem& bridge) {
    GuestContext context{};
    for (auto _ : state) {
        // Set again for each call because the loop works in these registers; the sum comes back in
        // x0, over the start address.
        context.host_mem = &bridge;
        context.x[0] = kData;
        context.x[1] = kWords;
        context.x[2] = 3;
        fn(&context);
        benchmark::DoNotOptimize(context.x[0]);
    }
    Report(state);
}

void LoadDirect(benchmark::State& s) { Run(s, Get().direct.sum, Get().fast); }
void LoadFastmem(benchmark::State& s) { Run(s, Get().inline_table.sum, Get().fast); }
void LoadCallbacks(benchmark::State& s) { Run(s, Get().callback.sum, Get().callbacks); }
void StoreDirect(benchmark::State& s) { Run(s, Get().direct.fill, Get().fast); }
void StoreFastmem(benchmark::State& s) { Run(s, Get().inline_table.fill, Get().fast); }
void StoreCallbacks(benchmark::State& s) { Run(s, Get().callback.fill, Get().callbacks); }

void LoadHost(benchmark::State& state) {
    Setup& setup = Get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.host.host_sum(setup.plain.data(), kWords));
    }
    Report(state);
}

void StoreHost(benchmark::State& state) {
    Setup& setup = Get();
    for (auto _ : state) {
        setup.host.host_fill(setup.plain.data(), kWords, 3);
        // Makes the compiler treat the stored words as read, so the fill counts as work.
        benchmark::ClobberMemory();
    }
    Report(state);
}

BENCHMARK(LoadHost);
BENCHMARK(LoadDirect);
BENCHMARK(LoadFastmem);
BENCHMARK(LoadCallbacks);
BENCHMARK(StoreHost);
BENCHMARK(StoreDirect);
BENCHMARK(StoreFastmem);
BENCHMARK(StoreCallbacks);

} // namespace

BENCHMARK_MAIN();
