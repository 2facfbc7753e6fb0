// Decode speed in ns per word over random words, against a plain 64-bit
// mix of the same words (the cost of touching the data at all).
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "shader_compiler/frontend/maxwell/decode.h"

namespace {
std::vector<u64> ValidWords() {
    std::mt19937_64 random{1};
    std::vector<u64> words;
    while (words.size() < 4096) {
        const u64 word{random()};
        // Keep decodable words only: the invalid path logs.
        if ((word >> 48) != 0 && Shader::Maxwell::Decode(word) != Shader::Maxwell::Opcode::NOP) {
            words.push_back(word);
        }
    }
    return words;
}

void BM_Decode(benchmark::State& state) {
    const std::vector<u64> words{ValidWords()};
    for (auto _ : state) {
        for (const u64 word : words) {
            benchmark::DoNotOptimize(Shader::Maxwell::Decode(word));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_Decode);

void BM_Mix(benchmark::State& state) {
    const std::vector<u64> words{ValidWords()};
    for (auto _ : state) {
        for (const u64 word : words) {
            benchmark::DoNotOptimize(word * 0x9e3779b97f4a7c15ULL);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_Mix);
} // namespace

BENCHMARK_MAIN();
