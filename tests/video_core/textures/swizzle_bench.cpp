// UnswizzleTexture of a 4096 x 4096 image of 4-byte texels (block height 4,
// 64 MiB) against memcpy of the same bytes, in the same run. Bytes per
// second are the image's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "video_core/textures/decoders.h"

namespace {

constexpr u32 kWidth = 4096;
constexpr u32 kHeight = 4096;
constexpr u32 kBytesPerPixel = 4;
constexpr u32 kBlockHeight = 4;

// The function-local static builds the buffer on the first call, and both benchmarks make that
// call before their timed loop, so the fill is never measured and both read identical bytes.
const std::vector<u8>& Tiled() {
    static const std::vector<u8> tiled = [] {
        // kBlockHeight is an exponent: a block spans 8 << 4 = 128 rows, and 4096 / 128 = 32 blocks
        // leaves no padding. The tiled size therefore equals the linear 64 MiB, which the memcpy
        // below relies on when it reads linear.size() bytes from here.
        std::vector<u8> bytes(Tegra::Texture::CalculateSize(true, kBytesPerPixel, kWidth, kHeight, 1, kBlockHeight, 0));
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<u8>(i * 31);
        }
        return bytes;
    }();
    return tiled;
}

void Unswizzle4096(benchmark::State& state) {
    const std::vector<u8>& tiled = Tiled();
    std::vector<u8> linear(size_t{kWidth} * kHeight * kBytesPerPixel);
    for (auto _ : state) {
        Tegra::Texture::UnswizzleTexture(linear, tiled, kBytesPerPixel, kWidth, kHeight, 1, kBlockHeight, 0, 0);
        // Makes the output pointer observable, so the compiler cannot discard the work as unused.
        benchmark::DoNotOptimize(linear.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * linear.size()));
}
BENCHMARK(Unswizzle4096)->Unit(benchmark::kMillisecond);

void MemcpySameBytes(benchmark::State& state) {
    const std::vector<u8>& tiled = Tiled();
    std::vector<u8> linear(size_t{kWidth} * kHeight * kBytesPerPixel);
    for (auto _ : state) {
        std::memcpy(linear.data(), tiled.data(), linear.size());
        benchmark::DoNotOptimize(linear.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * linear.size()));
}
BENCHMARK(MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
