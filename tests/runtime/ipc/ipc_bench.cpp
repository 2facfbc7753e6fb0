// One request to a stub command in-process (message into guest memory,
// SendSyncRequest, reply back) against the least such a request must do on
// the host: copy 256 bytes in, look the handle up in a map, copy 256 bytes
// out. The same request from a lifted title is timed by bench_ipc.py.
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include "kernel/kernel.h"
#include "service_bench.h"
#include "test_service.h"

namespace {

void StubRequestInProcess(benchmark::State& state) {
    rt::bench::Bench bench;
    const uint32_t session = bench.Connect(std::make_shared<rt::test::TestService>());
    const rt::bench::Message request = rt::bench::Request(4, 1).Build();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.Send(session, request));
    }
}
BENCHMARK(StubRequestInProcess);

void TwoCopiesAndMapLookup(benchmark::State& state) {
    std::map<uint32_t, std::shared_ptr<rt::KObject>> handles;
    for (uint32_t i = 0; i < 32; ++i) handles[0x30001 + i * 0x10000] = std::make_shared<rt::KEvent>("event");
    alignas(64) std::array<uint8_t, 256> guest{};
    alignas(64) std::array<uint8_t, 256> local{};
    const uint32_t handle = 0x30001 + 17 * 0x10000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(guest);
        std::memcpy(local.data(), guest.data(), local.size());
        benchmark::DoNotOptimize(local);
        auto found = handles.find(handle);
        benchmark::DoNotOptimize(found);
        std::memcpy(guest.data(), local.data(), guest.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(TwoCopiesAndMapLookup);

} // namespace

BENCHMARK_MAIN();
