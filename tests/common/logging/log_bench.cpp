// Cost of log calls against plain host calls: a call the filter drops, a
// call the repeat limit drops, and a line written to the log file, next to
// a no-op function call and an fprintf of the same line to a file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "common/logging/backend.h"
#include "common/logging/log.h"

namespace {

using namespace Common::Log;

[[gnu::noinline]] void EmptyCall(int value) {
    benchmark::DoNotOptimize(value);
}

void BM_PlainCall(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        EmptyCall(++i);
    }
}
BENCHMARK(BM_PlainCall);

void BM_FilteredOut(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        LOG_DEBUG(Render_Vulkan, "dropped {}", ++i);
    }
}
BENCHMARK(BM_FilteredOut);

void BM_RepeatSuppressed(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        LOG_INFO(Render_Vulkan, "repeated {}", ++i);
    }
}
BENCHMARK(BM_RepeatSuppressed);

// Lines from changing call sites so that none is suppressed.
void BM_LogFileLine(benchmark::State& state) {
    u32 line = 0;
    for (auto _ : state) {
        FmtLogMessage(Class::Render_Vulkan, Level::Info, __FILE__, ++line, "Bench",
                      "drawn {} objects in {} ms", line, 16);
    }
}
BENCHMARK(BM_LogFileLine);

void BM_FprintfLine(benchmark::State& state) {
    std::FILE* file = std::fopen("fprintf_reference.txt", "w");
    unsigned line = 0;
    for (auto _ : state) {
        ++line;
        std::fprintf(file, "[%4d.%06d] %s <%s> %s:%u:%s: drawn %u objects in %d ms\n", 1, 234567,
                     "Render.Vulkan", "Info", "tests/common/logging/log_bench.cpp", line, "Bench",
                     line, 16);
    }
    std::fclose(file);
}
BENCHMARK(BM_FprintfLine);

} // namespace

// The log file goes under a scratch home folder in the working directory.
int main(int argc, char** argv) {
    const std::string home = std::string{std::getenv("PWD") ? std::getenv("PWD") : "."} +
                             "/log_bench_home";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
