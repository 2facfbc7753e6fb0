// The shader store's costs against named references, on lavapipe:
// loading a store of 20,000 records (in a fresh process each time, as a
// run starts) against `cat` of the same file, and a stage taken from the
// store (the lookup, the decoding, its shader module and set layout)
// against translating the same stage into the same objects.
// Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../bench.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/vk_core.h"
#include "../pipeline_programs.h"

extern char** environ;

namespace {

using namespace pipeline_programs;

constexpr int kRecords = 20000;

std::string Folder(const char* name) { return "/tmp/nvn_store_bench_" + std::to_string(getpid()) + name; }

// A translated vertex stage's record, under 20,000 keys that differ in
// their text.
const std::string& LoadFolder() {
    static const std::string folder = [] {
        const std::string path = Folder("_load");
        std::filesystem::remove_all(path);
        const auto run = nvn_test::InChild([&] {
            setenv("RT_PIPELINE_CACHE", path.c_str(), 1);
            (void)rt::nvn::Vk();
            rt::nvn::StoredStage stage;
            stage.code.assign(400, 0x07230203);
            stage.type_reads.push_back({0, 1, 2, 1, 2, 0x20, 0, 0, 1});
            const std::vector<uint8_t> code(0x200, 7);
            for (int i = 0; i < kRecords; ++i) {
                rt::nvn::StorePut(rt::nvn::StoreKey(code, ProgramStage{}, 0, std::to_string(i)), stage);
            }
            rt::nvn::StoreFlush();
        });
        if (run.code != 0) {
            std::fprintf(stderr, "bench: the store was not written:\n%s\n", run.Text().c_str());
            std::abort();
        }
        return path;
    }();
    return folder;
}

std::string LoadFile() { return LoadFolder() + "/0000000000000000.nvn.stages"; }

// One load in a fresh process: from the start of the load to the index
// complete (the device is made before, as a run makes it first).
void StoreLoad20000(benchmark::State& state) {
    const std::string folder = LoadFolder();
    for (auto _ : state) {
        const auto run = nvn_test::InChild([&] {
            setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
            (void)rt::nvn::Vk();
            const auto start = std::chrono::steady_clock::now();
            const bool filled = rt::nvn::StoreFilled();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
            std::fprintf(stderr, "ns=%lld filled=%d\n", static_cast<long long>(ns.count()), filled ? 1 : 0);
        });
        double seconds = 0;
        for (const auto& line : run.lines) {
            long long ns = 0;
            int filled = 0;
            if (std::sscanf(line.c_str(), "ns=%lld filled=%d", &ns, &filled) == 2 && filled == 1) seconds = ns / 1e9;
        }
        if (seconds == 0) state.SkipWithError("the store did not load");
        state.SetIterationTime(seconds);
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(LoadFile())) / (1 << 20);
}

// The reference: `cat` of the file to /dev/null (its start included).
void CatOfTheStoreFile(benchmark::State& state) {
    const std::string file = LoadFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        char* const arguments[] = {const_cast<char*>("cat"), const_cast<char*>(file.c_str()), nullptr};
        if (posix_spawnp(&child, "cat", &actions, nullptr, arguments, environ) != 0) {
            state.SkipWithError("cat did not start");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The vertex stage of the pipeline tests, translated once into the store.
struct Stored {
    ProgramStage stage;
    std::vector<uint8_t> code;
    std::string key;
    Shader::RuntimeInfo info{};
    rt::nvn::RenderState state{};

    Stored() {
        const std::string folder = Folder("_hit");
        std::filesystem::remove_all(folder);
        setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
        nvn_test::InstallLayer();
        (void)rt::nvn::Vk();
        stage = VertexStage();
        code = rt::nvn::ReadCode(stage);
        key = rt::nvn::StoreKey(code, stage, 0, rt::nvn::StageAssumptions(0, info, ""));
        rt::nvn::StageBuild build;
        auto record = std::make_shared<bool>(true);
        std::vector<uint32_t> spirv;
        rt::nvn::TranslateStageInto(build, code, stage, 0, info, Hooks(build, record), record, &spirv);
        rt::nvn::StorePut(key, {spirv, build.info, build.cbuf_reads, build.type_reads});
    }

    rt::nvn::ShaderHooks Hooks(rt::nvn::StageBuild& build, const std::shared_ptr<bool>& record) {
        return rt::nvn::ReadHooks(build.cbuf_reads, build.type_reads, state, 0, record,
                                  std::make_shared<rt::nvn::TypeRecorder>());
    }
};

Stored& TheStored() {
    static Stored stored;
    return stored;
}

void StageFromTheStore(benchmark::State& state) {
    Stored& stored = TheStored();
    for (auto _ : state) {
        const auto entry = rt::nvn::StoreGet(stored.key);
        if (!entry || !rt::nvn::StoredHolds(*entry, stored.state)) {
            state.SkipWithError("not in the store");
            break;
        }
        rt::nvn::StageBuild build;
        build.info = entry->info;
        rt::nvn::FinishStage(build, 0, entry->code);
        benchmark::DoNotOptimize(build.module);
    }
}

void StageTranslated(benchmark::State& state) {
    Stored& stored = TheStored();
    for (auto _ : state) {
        rt::nvn::StageBuild build;
        auto record = std::make_shared<bool>(true);
        rt::nvn::TranslateStageInto(build, stored.code, stored.stage, 0, stored.info, stored.Hooks(build, record),
                                    record, nullptr);
        benchmark::DoNotOptimize(build.module);
    }
}

// The loads first: their processes are forked before this one makes a device.
BENCHMARK(StoreLoad20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(CatOfTheStoreFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(StageFromTheStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(StageTranslated)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
