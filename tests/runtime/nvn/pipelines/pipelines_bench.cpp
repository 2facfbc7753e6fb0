// Nanoseconds per PipelineFor hit (the key made from the render state, the
// cache's mutex, the walk of the key's variants) with 1 variant and with
// 8 variants of one key (the eighth asked for), against a
// std::unordered_map find of the same key bytes, in one run on lavapipe.
// Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "../bench.h"
#include "../gpu.h"
#include "nvn/objects/device.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/objects/render.h"
#include "nvn/vk_core.h"
#include "../pipeline_programs.h"

namespace {

using namespace pipeline_programs;

// A draw's state and targets whose vertex stage takes a jump table of
// three entries from c3[0x40] (each one of two exits), with every table
// built once: 8 variants of one key. `table` picks the bound one.
struct Draws {
    std::unique_ptr<rt::nvn::RenderState> plain = std::make_unique<rt::nvn::RenderState>();
    std::unique_ptr<rt::nvn::RenderState> tables = std::make_unique<rt::nvn::RenderState>();
    rt::nvn::TargetSet targets;
    uint64_t table = 0;

    Draws() {
        setenv("RT_NVN_SYNC_PIPELINES", "", 1);
        setenv("RT_NVN_GPL", "0", 1);
        nvn_test::InstallLayer();
        (void)rt::nvn::Vk();
        targets.count = 1;
        targets.formats[0] = VK_FORMAT_R8G8B8A8_UNORM;
        targets.pass = rt::nvn::TargetsPass(targets.formats, 1, VK_FORMAT_UNDEFINED);
        for (rt::nvn::RenderState* state : {plain.get(), tables.get()}) {
            state->device = NewDevice();
            state->graphics_stages[1] = {FragmentStage(), true};
            state->vertex_attrib_count = 4;
            state->vertex_attribs[3] = kRgba32Float;
            state->vertex_stream_count = 1;
            state->vertex_streams[0] = 16;
        }
        plain->graphics_stages[0] = {VertexStage(), true};
        (void)rt::nvn::PipelineFor(*plain, kTriangles, targets);
        std::array<uint32_t, 20> header{};
        header[0] = 1u | 3u << 5 | 1u << 10;
        tables->graphics_stages[0] = {Place(0, header, ComputeJumpThroughC3(3)), true};
        table = nvn_test::MakePool(0x1000).storage;
        tables->bindings[0].uniform_buffers[0] = {table, 0x100};
        for (uint32_t bits = 0; bits < 8; ++bits) {
            Bind(bits);
            (void)rt::nvn::PipelineFor(*tables, kTriangles, targets);
        }
        rt::nvn::PipelineKey key;
        rt::nvn::MakePipelineKey(key, *tables, kTriangles, targets, rt::nvn::DeviceClipModes(tables->device));
        auto& cache = rt::nvn::Pipelines();
        const size_t variants = cache.variants[std::string(key.View())].size();
        if (variants != 8) {
            std::fprintf(stderr, "bench: %zu variants instead of 8\n", variants);
            std::abort();
        }
    }

    void Bind(uint32_t bits) const {
        for (uint32_t entry = 0; entry < 3; ++entry) {
            nvn_test::Write<uint32_t>(table + 0x40 + 4 * entry, (bits >> entry & 1) * 8);
        }
    }
};

Draws& Ready() {
    static Draws draws;
    return draws;
}

void PipelineForHit1(benchmark::State& state) {
    Draws& draws = Ready();
    for (auto _ : state) benchmark::DoNotOptimize(&rt::nvn::PipelineFor(*draws.plain, kTriangles, draws.targets));
    state.SetItemsProcessed(state.iterations());
}

// The eighth variant: the walk checks the reads of the seven before it.
void PipelineForHit8(benchmark::State& state) {
    Draws& draws = Ready();
    draws.Bind(7);
    for (auto _ : state) benchmark::DoNotOptimize(&rt::nvn::PipelineFor(*draws.tables, kTriangles, draws.targets));
    state.SetItemsProcessed(state.iterations());
}

// The references: a std::unordered_map holding the same key bytes (and the
// other key of the cache), found with the key already made, and with the
// key made from the state for each find as PipelineFor makes it.
std::unordered_map<std::string, int> MapOfTheKeys(const std::string& bytes) {
    std::unordered_map<std::string, int> map;
    map.max_load_factor(1.0f);
    map[bytes] = 1;
    map[bytes + "other"] = 2;
    return map;
}

void UnorderedMapFind(benchmark::State& state) {
    Draws& draws = Ready();
    rt::nvn::PipelineKey key;
    rt::nvn::MakePipelineKey(key, *draws.plain, kTriangles, draws.targets, rt::nvn::DeviceClipModes(draws.plain->device));
    const std::string bytes(key.View());
    const auto map = MapOfTheKeys(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(map.find(bytes));
    state.SetItemsProcessed(state.iterations());
}

void UnorderedMapFindOfAMadeKey(benchmark::State& state) {
    Draws& draws = Ready();
    rt::nvn::PipelineKey first;
    const rt::nvn::ClipModes clip = rt::nvn::DeviceClipModes(draws.plain->device);
    rt::nvn::MakePipelineKey(first, *draws.plain, kTriangles, draws.targets, clip);
    const auto map = MapOfTheKeys(std::string(first.View()));
    for (auto _ : state) {
        rt::nvn::PipelineKey key;
        rt::nvn::MakePipelineKey(key, *draws.plain, kTriangles, draws.targets, clip);
        benchmark::DoNotOptimize(map.find(std::string(key.View())));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(PipelineForHit1);
BENCHMARK(PipelineForHit8);
BENCHMARK(UnorderedMapFind);
BENCHMARK(UnorderedMapFindOfAMadeKey);

} // namespace

BENCHMARK_MAIN();
