// Microseconds per draw of 10,000 draws of a vertex and fragment pair
// with one vertex stream: translated from draw records (targets reused,
// pipeline lookup, descriptors, the vertex range copied once and then
// reused, dynamic state, the draw), against recording the same Vulkan
// commands directly (pass, pipeline, viewport, scissor, stencil values,
// blend constants, a fresh 48-byte vertex upload, the draw), in one run on
// lavapipe. Only recording is timed. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench.h"
#include "draw_harness.h"
#include "nvn/draw_record.h"
#include "nvn/pipeline_lookup.h"
#include "nvn/vk_core.h"
#include "pipeline_programs.h"

namespace {

using namespace pipeline_programs;
using nvn_test::DrawHarness;

constexpr uint32_t kSize = 16;
constexpr uint32_t kDraws = 10000;
constexpr uint64_t kColourAddress = 0x10000000;
constexpr uint64_t kDepthAddress = 0x11000000;
const std::vector<std::array<float, 4>> kCover = {{-1, -1, 0.5f, 1}, {3, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}};

uint64_t Stream() {
    static const uint64_t stream = [] {
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
        std::vector<uint8_t> bytes(0x1000, 0);
        std::memcpy(bytes.data(), kCover.data(), sizeof(float) * 12);
        nvn_test::PutBytes(pool.storage, bytes);
        return pool.storage;
    }();
    return stream;
}

void BindScene(DrawHarness& harness) { BindColourPair(harness.State(), {Stream(), 0x1000}, kSize); }

void Translated(benchmark::State& state) {
    const rt::nvn::DrawRecord record{kTriangles, 0, 0, 3, 0, 0, 1};
    for (auto _ : state) {
        state.PauseTiming();
        DrawHarness harness(kColourAddress, kDepthAddress, kSize);
        BindScene(harness);
        std::vector<rt::nvn::WriteBack> writes;
        harness.Translation().write_backs = &writes;
        state.ResumeTiming();
        for (uint32_t i = 0; i < kDraws; ++i) {
            rt::nvn::TranslateDrawRecord(harness.Translation(), rt::nvn::Op::Draw,
                                         reinterpret_cast<const uint8_t*>(&record), sizeof record);
        }
        state.PauseTiming();
        harness.Finish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void DirectVulkan(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        DrawHarness harness(kColourAddress, kDepthAddress, kSize);
        BindScene(harness);
        const rt::nvn::GraphicsPipeline& pipeline =
            rt::nvn::PipelineFor(harness.State(), kTriangles, harness.Targets());
        state.ResumeTiming();
        for (uint32_t i = 0; i < kDraws; ++i) harness.Draw(pipeline, kCover);
        state.PauseTiming();
        harness.Finish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

BENCHMARK(Translated)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DirectVulkan)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    setenv("RT_NVN_SYNC_PIPELINES", "", 1); // built on the draw's thread, never skipped
    nvn_test::InstallLayer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
