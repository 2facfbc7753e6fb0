// FindImage among 2,000 cached images spread over 256 one-MiB pages,
// against one std::unordered_map lookup per call. Figures in
// docs/texture-cache.md.
#include <random>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "fake_texture_cache.h"

namespace {

using namespace FakeTextureCache;

constexpr int kImages = 2000;
constexpr u64 kWindow = 256 * kMiB;
constexpr GPUVAddr kWindowBase = 0x10000000;

struct Placed {
    ImageInfo info;
    GPUVAddr addr;
};

std::vector<Placed> PlaceImages(Fixture& f) {
    // The window is translated only; nothing here reads its memory.
    f.world.gmmu->Map(kWindowBase, kWindowBase, kWindow);
    std::vector<Placed> placed;
    std::mt19937_64 random{2000};
    for (int i = 0; placed.size() < kImages; ++i) {
        const ImageInfo info = BlockInfo(ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM, 64, 64);
        const GPUVAddr addr = kWindowBase + (random() % (kWindow / 0x10000)) * 0x10000 + (i % 4) * 0x4000;
        if (f.cache->FindImage(info, addr, {})) {
            continue;
        }
        void(f.cache->InsertImage(info, addr, {}));
        placed.push_back({info, addr});
    }
    return placed;
}

void FindImage(benchmark::State& state) {
    Fixture f;
    const std::vector<Placed> placed = PlaceImages(f);
    size_t next = 0;
    for (auto _ : state) {
        const Placed& p = placed[next++ % placed.size()];
        benchmark::DoNotOptimize(f.cache->FindImage(p.info, p.addr, {}));
    }
    state.SetItemsProcessed(state.iterations());
}

void UnorderedMapLookup(benchmark::State& state) {
    Fixture f;
    const std::vector<Placed> placed = PlaceImages(f);
    std::unordered_map<GPUVAddr, u32> by_address;
    for (size_t i = 0; i < placed.size(); ++i) {
        by_address.emplace(placed[i].addr, static_cast<u32>(i));
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(by_address.find(placed[next++ % placed.size()].addr));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(FindImage);
BENCHMARK(UnorderedMapLookup);

} // namespace

BENCHMARK_MAIN();
