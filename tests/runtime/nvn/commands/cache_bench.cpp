// Microseconds and kilobytes copied per draw of 1,000 draws, in ten
// submissions of 100, re-reading an unchanged 1 MiB vertex buffer
// (streams copied whole): with the buffer cache, page copies and read
// reuse on (the defaults) against all three off
// (RT_NVN_BUFFER_CACHE=0 RT_NVN_PAGE_COPY=0 RT_NVN_DRAW_REUSE=0), each
// configuration in a child of the same run (the switches are read once).
// Only translation is timed. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../bench.h"
#include "../draw_harness.h"
#include "memory/write_track.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_record.h"
#include "nvn/commands/read_reuse.h"
#include "../pipeline_programs.h"

namespace {

using namespace pipeline_programs;
using nvn_test::DrawHarness;

constexpr uint32_t kSize = 16;
constexpr uint32_t kDraws = 1000;
constexpr uint32_t kDrawsPerSubmission = 100;
constexpr uint64_t kStreamSize = 1 << 20;
constexpr uint64_t kColourAddress = 0x10000000;
constexpr uint64_t kDepthAddress = 0x11000000;

uint64_t Stream() {
    static const uint64_t stream = [] {
        const nvn_test::PoolMade pool = nvn_test::MakePool(kStreamSize);
        std::vector<uint8_t> bytes(kStreamSize, 0);
        const std::array<float, 12> cover = {-1, -1, 0.5f, 1, 3, -1, 0.5f, 1, -1, 3, 0.5f, 1};
        std::memcpy(bytes.data(), cover.data(), sizeof cover);
        nvn_test::PutBytes(pool.storage, bytes);
        return pool.storage;
    }();
    return stream;
}

// What a new submission starts with: no reads kept, the rings rewound, the
// earlier submissions retired.
void NextSubmission(rt::nvn::Translator& t, std::vector<rt::nvn::CacheCopy>& copies) {
    t.snapshots.clear();
    t.reuse.reset();
    t.spans.clear();
    t.largest_span = 0;
    t.upload->Reset();
    copies.clear();
    t.retired = t.submission++;
}

void Draws(benchmark::State& state) {
    const rt::nvn::DrawRecord record{kTriangles, 0, 0, 3, 0, 0, 1};
    uint64_t copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DrawHarness harness(kColourAddress, kDepthAddress, kSize);
        BindColourPair(harness.State(), {Stream(), kStreamSize}, kSize);
        rt::nvn::Translator& t = harness.Translation();
        std::vector<rt::nvn::WriteBack> writes;
        std::vector<rt::nvn::CacheCopy> copies;
        rt::nvn::CopyStats stats;
        t.write_backs = &writes;
        t.cache_copies = &copies;
        t.copy_stats = &stats;
        t.buffer_cache = rt::nvn::MakeBufferCache();
        t.submission = 1;
        state.ResumeTiming();
        for (uint32_t i = 0; i < kDraws; ++i) {
            if (i % kDrawsPerSubmission == 0) NextSubmission(t, copies);
            rt::nvn::TranslateDrawRecord(t, rt::nvn::Op::Draw, reinterpret_cast<const uint8_t*>(&record),
                                         sizeof record);
        }
        state.PauseTiming();
        copied += stats.read_fill_bytes;
        t.upload->Reset();
        harness.Finish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    state.counters["KB_copied_per_draw"] =
        static_cast<double>(copied) / 1024.0 / static_cast<double>(state.iterations() * kDraws);
}

// Runs the benchmark under a name in a child with the switches given.
void RunChild(const char* name, bool all_off, int argc, char** argv) {
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    if (all_off) {
        setenv("RT_NVN_BUFFER_CACHE", "0", 1);
        setenv("RT_NVN_PAGE_COPY", "0", 1);
        setenv("RT_NVN_DRAW_REUSE", "0", 1);
    }
    nvn_test::InstallLayer();
    rt::writetrack::Init();
    rt::nvn::t_phase = rt::nvn::kPhaseVertex;
    benchmark::RegisterBenchmark(name, Draws)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    setenv("RT_NVN_SYNC_PIPELINES", "", 1); // built on the draw's thread, never skipped
    setenv("RT_NVN_WHOLE_VERTEX", "1", 1);  // every draw reads the whole stream
    setenv("RT_NVN_BUFFER_CACHE_MB", "16", 1);
    RunChild("Defaults", false, argc, argv);
    RunChild("CacheCopiesAndReuseOff", true, argc, argv);
    return 0;
}
