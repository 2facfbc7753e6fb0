// Nanoseconds per CPU write report of 4 bytes to a GPU-cached page through
// the GPU bridge (translation to the device address, the per-thread page
// check, the write record), with a fake GPU that caches every page; 1 and 8
// threads, each on its own page. Against an uncontended std::mutex
// lock/unlock in the same run. Not a test: figures for docs/emulated-gpu.md.
#include <benchmark/benchmark.h>

#include <mutex>
#include <optional>

#include "core/core.h"
#include "core/device_memory.h"
#include "core_shims/gpu_cpu_access.h"
#include "core_shims/gpu_state.h"
#include "memory/gpu_bridge.h"
#include "memory/memory.h"
#include "video_core/host1x/host1x.h"

namespace {

constexpr uint64_t kGuest = 0x7000000;
constexpr uint64_t kPages = 8;
constexpr uint64_t P = rt::kPageSize;

ZirerOvod::FlushArea NoFlush(uint64_t, uint64_t) { return {0, 0, false}; }
bool CachesEverything(uint64_t, uint64_t) { return true; }

struct World {
    World() {
        rt::g_mem.Init();
        rt::g_mem.Map(kGuest, kPages * P, rt::kRead | rt::kWrite, rt::kind::kNormal, "bench");
        rt::g_mem.MakeDeviceVisible(kGuest, kPages * P);
        device_memory.emplace(rt::g_mem.DeviceBacking());
        host1x.emplace(rt::gpu::State().system, *device_memory);
        auto& manager = host1x->MemoryManager();
        const Core::Asid asid = manager.RegisterProcess(&Core::System::GetInstance().ApplicationMemory());
        manager.Map(manager.Allocate(kPages * P), kGuest, kPages * P, asid);
        rt::gpu::State().host1x = &*host1x;
        rt::gpu::StartCpuAccess({NoFlush, CachesEverything});
    }
    std::optional<Core::DeviceMemory> device_memory;
    std::optional<Tegra::Host1x::Host1x> host1x;
};

World& TheWorld() {
    static World world;
    return world;
}

void OnCpuWrite4Bytes(benchmark::State& state) {
    TheWorld();
    const uint64_t page = kGuest + static_cast<uint64_t>(state.thread_index()) * P;
    uint64_t offset = 0;
    for (auto _ : state) {
        rt::gpu::OnCpuWrite(page + offset, 4);
        offset = (offset + 4) & (P - 1);
    }
}
BENCHMARK(OnCpuWrite4Bytes)->Threads(1)->Threads(8);

void UncontendedMutex(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(UncontendedMutex)->Threads(1)->Threads(8);

} // namespace

BENCHMARK_MAIN();
