// Nanoseconds per cache hit of ImageFor (an image already made and in the
// GENERAL layout) and of SamplerFor (a Vulkan sampler already made), at
// 1, 4 and 8 threads, against a std::map find under an uncontended mutex,
// in one run on lavapipe. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "../bench.h"
#include "../gpu.h"
#include "memory/memory.h"
#include "nvn/objects/images.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/object.h"
#include "nvn/objects/sampler.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;

constexpr uint64_t kA = 0x10000000;

// One 64x64 image made and moved to GENERAL before the runs.
const rt::nvn::TextureState& ReadyTexture() {
    static const rt::nvn::TextureState texture = [] {
        nvn_test::InstallLayer();
        const rt::nvn::TextureState state = nvn_test::Texture(kA, rt::nvn::kTarget2D, 37, 64, 64);
        nvn_test::Recording r;
        r.keep_alive.push_back(rt::nvn::ImageFor(state, r.translator.cmd));
        r.Submit();
        return state;
    }();
    return texture;
}

// A sampler pool of four entries with entry 1 registered and its Vulkan
// sampler made.
uint64_t ReadySamplerPool() {
    static const uint64_t pool = [] {
        nvn_test::InstallLayer();
        auto* memory = new rt::nvn::MemoryPool;
        memory->address = Alloc(256);
        memory->storage = Alloc(0x1000, 0x1000);
        memory->size = 0x1000;
        rt::nvn::PutHeader(memory->address, rt::nvn::Type::memoryPool, memory);
        const uint64_t sampler_pool = Alloc(64);
        Call("nvnSamplerPoolInitialize", {sampler_pool, memory->address, 0, 4});
        const uint64_t builder = Alloc(64);
        Call("nvnSamplerBuilderSetDefaults", {builder});
        Call("nvnSamplerPoolRegisterSamplerBuilder", {sampler_pool, 1, builder});
        rt::nvn::SamplerFor(sampler_pool, 1);
        return sampler_pool;
    }();
    return pool;
}

void ImageForHit(benchmark::State& state) {
    const rt::nvn::TextureState& texture = ReadyTexture();
    // A ready image records nothing: the command buffer is never touched.
    const Vulkan::vk::CommandBuffer cmd;
    for (auto _ : state) benchmark::DoNotOptimize(rt::nvn::ImageFor(texture, cmd));
    state.SetItemsProcessed(state.iterations());
}

void SamplerForHit(benchmark::State& state) {
    const uint64_t pool = ReadySamplerPool();
    for (auto _ : state) benchmark::DoNotOptimize(rt::nvn::SamplerFor(pool, 1));
    state.SetItemsProcessed(state.iterations());
}

// The reference: a find in a map of the cache's size under a mutex no
// other thread takes.
void MapFindUnderMutex(benchmark::State& state) {
    std::map<uint64_t, uint64_t> map;
    for (uint64_t i = 0; i < 64; ++i) map[kA + i * 0x1000] = i;
    std::mutex mu;
    for (auto _ : state) {
        std::lock_guard lock(mu);
        benchmark::DoNotOptimize(map.find(kA + 0x20000));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ImageForHit)->Threads(1)->Threads(4)->Threads(8);
BENCHMARK(SamplerForHit)->Threads(1)->Threads(4)->Threads(8);
BENCHMARK(MapFindUnderMutex)->Threads(1)->Threads(4)->Threads(8);

} // namespace

BENCHMARK_MAIN();
