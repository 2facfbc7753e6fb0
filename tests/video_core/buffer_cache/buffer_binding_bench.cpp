// Update and host binding of a draw with 4 vertex, 8 uniform and 2 storage
// buffers (resident, clean, vertex streams dirty every draw), in ns per
// draw, against one std::unordered_map lookup per binding. Figures in
// docs/caches.md.
#include <array>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include "binding_world.h"

namespace {

using namespace BufferBindingTests;

constexpr u32 kVertexBuffers = 4;
constexpr u32 kUniformBuffers = 8;
constexpr u32 kStorageBuffers = 2;

void SetUpDraw(BindingWorld& world) {
    world.runtime.record_binds = false;
    for (u32 slot = 0; slot < kVertexBuffers; ++slot) {
        // The streams touch without overlapping: slot 1 starts at offset 0x1000 and its limit is
        // 0x1FFF, the last byte and not one past it.
        const u64 start = kGpuBase + 0x1000 * slot;
        world.SetVertexStream(slot, start, start + 0xFFF, 16);
    }
    for (u32 index = 0; index < kUniformBuffers; ++index) {
        // Above the skip size: the cached path.
        world.cache->BindGraphicsUniformBuffer(0, index, kGpuBase + 0x10000 + 0x2000 * index, 0x2000);
    }
    // Bits 0 to 7 (0xFF) enable the eight buffers of the first stage; the other four stages have
    // none.
    world.cache->SetUniformBuffersState({(1u << kUniformBuffers) - 1, 0, 0, 0, 0}, nullptr);
    world.WriteDescriptor(kKindGpuBase + 0x8000, 0x400);
    // Both storage bindings name constant buffer 3 at offset 0, so they share the one descriptor
    // written above.
    world.cache->BindGraphicsStorageBuffer(0, 0, 3, 0, false);
    world.cache->BindGraphicsStorageBuffer(0, 1, 3, 0, false);
}

void UpdateAndBindDraw(benchmark::State& state) {
    BindingWorld world;
    SetUpDraw(world);
    for (auto _ : state) {
        // Set again inside the timed loop, so the figure includes the cost of setting these flags.
        world.Flags().set(Dirty::VertexBuffers);
        for (u32 slot = 0; slot < kVertexBuffers; ++slot) {
            world.Flags().set(Dirty::VertexBuffer0 + slot);
        }
        world.cache->UpdateGraphicsBuffers(false);
        world.cache->BindHostGeometryBuffers(false);
        world.cache->BindHostStageBuffers(0);
    }
    state.SetItemsProcessed(state.iterations());
    // Averages the bind calls over the iterations, giving binds per draw.
    state.counters["binds"] = static_cast<double>(world.runtime.bind_calls) / static_cast<double>(state.iterations());
}

// The baseline: 4 + 8 + 2 = 14 lookups per iteration, all of them hits. One iteration counts as
// one item, as above, so the two figures compare per draw.
void UnorderedMapLookups(benchmark::State& state) {
    constexpr u32 bindings = kVertexBuffers + kUniformBuffers + kStorageBuffers;
    std::unordered_map<u64, u64> buffers;
    std::array<u64, bindings> addresses{};
    for (u32 i = 0; i < bindings; ++i) {
        addresses[i] = kDeviceBase + 0x2000 * i;
        buffers[addresses[i]] = i;
    }
    for (auto _ : state) {
        u64 sum = 0;
        for (const u64 address : addresses) {
            sum += buffers.find(address)->second;
        }
        // Keeps the compiler from dropping the lookups, whose sum is otherwise unused.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(UpdateAndBindDraw);
BENCHMARK(UnorderedMapLookups);

} // namespace

BENCHMARK_MAIN();
