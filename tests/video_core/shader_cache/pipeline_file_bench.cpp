// LoadPipelines over 10,000 records against a plain read of the same file
// (run from a build without sanitizers; figures in docs/caches.md).
#include <filesystem>
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "environment_fixture.h"

namespace {

using namespace EnvironmentFixture;

// Both benchmarks use one file that BenchFile builds on first use: LoadPipelines parses every
// record, and PlainRead reads the same bytes in one go as the baseline. Both count kRecords items
// per iteration, so their rates compare directly.
constexpr int kRecords = 10000;
constexpr u32 kVersion = 18;

const std::filesystem::path& BenchFile() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("pipeline_bench_" + std::to_string(::getpid()) + ".bin");
        // SerializePipeline adds to the file, so a leftover would bring extra records.
        std::filesystem::remove(file);
        Fixture f;
        std::vector<u64> code(64, 0x3333);
        f.WriteWords(0x1000, code);
        TestEnvironment env = f.Make(0x1000);
        env.SetStage(Shader::Stage::Fragment);
        // 63 * 8 bytes plus the word at the window's end cover all 64 words.
        env.SetCachedSize(63 * 8);
        for (u32 i = 0; i < 8; ++i) {
            (void)env.ReadCbufValue(1, i * 4);
            (void)env.ReadTextureType(i);
        }
        const std::vector<char> key(1056, 'k');
        // The same environment twice gives each record two of them.
        const VideoCommon::GenericEnvironment* envs[]{&env, &env};
        for (int i = 0; i < kRecords; ++i) {
            VideoCommon::SerializePipeline(key, envs, file, kVersion);
        }
        return file;
    }();
    return path;
}

void LoadPipelines(benchmark::State& state) {
    // Called before the timed loop, so building the file is not measured.
    const std::filesystem::path& path = BenchFile();
    for (auto _ : state) {
        int loaded = 0;
        VideoCommon::LoadPipelines(
            {}, path, kVersion, [&](std::ifstream&, VideoCommon::FileEnvironment) { ++loaded; },
            [&](std::ifstream& file, std::vector<VideoCommon::FileEnvironment>) {
                // The key must be read in full, at the 1056 bytes BenchFile wrote, to leave the
                // stream at the next record.
                char key[1056];
                file.read(key, sizeof(key));
                ++loaded;
            });
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void PlainRead(benchmark::State& state) {
    const std::filesystem::path& path = BenchFile();
    // Allocated once, so iterations time only opening and reading.
    std::vector<char> bytes(std::filesystem::file_size(path));
    for (auto _ : state) {
        std::ifstream file(path, std::ios::binary);
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(LoadPipelines)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
