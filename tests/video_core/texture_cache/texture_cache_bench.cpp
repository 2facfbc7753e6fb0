// FindImage among 2,000 cached images spread over 256 one-MiB pages,
// against one std::unordered_map lookup per call; VisitImageView of an
// unchanged descriptor index against the same map lookup. Figures in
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

// Fills the fixture's cache and returns what was placed, so callers can repeat the lookups. A
// candidate address is one of 4096 slots of 64 KiB (256 MiB / 0x10000) plus one of four 0x4000
// offsets.
std::vector<Placed> PlaceImages(Fixture& f) {
    // The window is translated only; nothing here reads its memory.
    f.world.gmmu->Map(kWindowBase, kWindowBase, kWindow);
    std::vector<Placed> placed;
    // The fixed seed gives the same placement on each run, so FindImage and UnorderedMapLookup
    // work on equal addresses.
    std::mt19937_64 random{2000};
    // i counts attempts, skipped ones included, while placed.size() decides when to stop. A 64x64
    // image of 4-byte texels is 0x4000 bytes, the step between two offsets.
    for (int i = 0; placed.size() < kImages; ++i) {
        const ImageInfo info = BlockInfo(ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM, 64, 64);
        const GPUVAddr addr = kWindowBase + (random() % (kWindow / 0x10000)) * 0x10000 + (i % 4) * 0x4000;
        // A hit means an earlier image already answers here, so the candidate is dropped and
        // another one drawn.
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
    // Placement is done before this loop, so timing covers the lookups alone; the modulus wraps
    // next after the last image.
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

// One 64x64 texture at descriptor index 5 of a pool of 16.
void VisitImageView(benchmark::State& state) {
    EngineFixture f;
    using Regs = Tegra::Engines::Maxwell3D::Regs;
    constexpr GPUVAddr pool = kGpuBase + 0x10000;
    constexpr GPUVAddr texels = kGpuBase + 0x100000;
    // The high address words stay 0 here and in tic, so pool and texels must lie below 4 GiB. The
    // third register is the highest index: 15 gives 16 descriptors.
    f.Write3D(Regs::TexturePool, 0);
    f.Write3D(Regs::TexturePool + 1, static_cast<u32>(pool));
    f.Write3D(Regs::TexturePool + 2, 15);
    f.cache->SynchronizeDescriptors(false);
    Tegra::Texture::TICEntry tic{};
    tic.format = Tegra::Texture::TextureFormat::A8R8G8B8;
    tic.r_type = tic.g_type = tic.b_type = tic.a_type = Tegra::Texture::ComponentType::UNORM;
    tic.header_version = Tegra::Texture::TICHeaderVersion::BlockLinear;
    tic.texture_type = Tegra::Texture::TextureType::Texture2D;
    tic.width_minus_one = 63;
    tic.height_minus_one = 63;
    tic.address_low = static_cast<u32>(texels);
    f.world.gmmu->WriteBlockUnsafe(pool + 5 * sizeof(tic), &tic, sizeof(tic));
    // The first visit creates the image and view before timing starts, which leaves the loop with
    // an unchanged descriptor.
    if (!f.cache->VisitImageView(5, false)) {
        state.SkipWithError("no view");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.cache->VisitImageView(5, false));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(FindImage);
BENCHMARK(UnorderedMapLookup);
BENCHMARK(VisitImageView);

} // namespace

BENCHMARK_MAIN();
