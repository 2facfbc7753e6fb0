// Nanoseconds per recorded nvnCommandBufferBindTexture as the game calls it
// (the host function's trampoline, the argument binder, Record with its
// guest write of the 12-byte record) against one rt::Memory::Write of the
// same 12 bytes, in one run. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>
#include <cstdint>

#include "../bench.h"
#include "hle/hle.h"
#include "memory/memory.h"
#include "nvn/layer.h"
#include "../recording.h"

namespace {

constexpr uint64_t kCommandMemory = 0x400000; // 4 MiB: 349,525 records
constexpr uint64_t kRecordSize = 12;

void BindTexture(benchmark::State& state) {
    nvn_test::InstallLayer();
    // Once per process: the runs share the arena.
    static const auto rec = nvn_test::MakeRecorder(kCommandMemory, 0x1000);
    const uint64_t entry = rt::nvn::Lookup("nvnCommandBufferBindTexture");
    GuestContext* context = nvn_test::Context();
    nvn_test::Call("nvnCommandBufferAddCommandMemory", {rec.cb, rec.pool.pool, 0, kCommandMemory});
    nvn_test::Call("nvnCommandBufferAddControlMemory", {rec.cb, rec.control, 0x1000});
    nvn_test::Call("nvnCommandBufferBeginRecording", {rec.cb});
    uint64_t used = 0;
    for (auto _ : state) {
        if (used + kRecordSize > kCommandMemory) {
            state.PauseTiming();
            nvn_test::Call("nvnCommandBufferEndRecording", {rec.cb});
            nvn_test::Call("nvnCommandBufferAddCommandMemory", {rec.cb, rec.pool.pool, 0, kCommandMemory});
            nvn_test::Call("nvnCommandBufferAddControlMemory", {rec.cb, rec.control, 0x1000});
            nvn_test::Call("nvnCommandBufferBeginRecording", {rec.cb});
            used = 0;
            state.ResumeTiming();
        }
        context->x[0] = rec.cb;
        context->x[1] = 1;
        context->x[2] = 3;
        context->x[3] = 0x100000007;
        rt::hle::CallHost(context, entry);
        used += kRecordSize;
    }
    nvn_test::Call("nvnCommandBufferEndRecording", {rec.cb});
    state.SetItemsProcessed(state.iterations());
}

void MemoryWrite12(benchmark::State& state) {
    nvn_test::InstallLayer();
    static const uint64_t memory = nvn_test::Alloc(kCommandMemory, 0x1000);
    const uint8_t record[kRecordSize] = {0x18, 0, 0x0c, 0, 7, 0, 0, 0, 0, 1, 3, 0x80};
    uint64_t used = 0;
    for (auto _ : state) {
        if (used + kRecordSize > kCommandMemory) used = 0;
        rt::g_mem.Write(memory + used, record, sizeof record);
        used += kRecordSize;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BindTexture);
BENCHMARK(MemoryWrite12);

} // namespace

BENCHMARK_MAIN();
