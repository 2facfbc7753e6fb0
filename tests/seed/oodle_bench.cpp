// MB/s of OodleDecompress per codec on 64 MiB of the test encoder's output,
// against zlib's uncompress of the same data (compress2, level 6) in the
// same run. Figures in the README.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>

#include "oodle_encoder.h"
#include "seed/oodle.h"

namespace {

using oodle_test::Bytes;

constexpr size_t kSize = 64u << 20;

// Text-like data with repeats near and far, compressible about as much as
// a container of shader blobs.
const Bytes& Input() {
    static const Bytes data = [] {
        oodle_test::Rng rng(64);
        Bytes d(kSize);
        size_t i = 0;
        while (i < d.size()) {
            const uint32_t pick = rng() % 10;
            if (i >= 64 && pick < 6) {
                const size_t dist = std::min<size_t>(i, pick < 4 ? 1 + rng() % 4096 : 1 + rng() % i);
                const size_t len = std::min<size_t>(d.size() - i, 4 + rng() % 60);
                for (size_t k = 0; k < len; ++k, ++i) d[i] = d[i - dist];
            } else {
                const size_t len = std::min<size_t>(d.size() - i, 1 + rng() % 16);
                for (size_t k = 0; k < len; ++k) d[i++] = static_cast<uint8_t>(32 + rng() % 64);
            }
        }
        return d;
    }();
    return data;
}

const Bytes& Stream(int codec) {
    static std::map<int, Bytes> streams;
    auto it = streams.find(codec);
    if (it == streams.end()) {
        oodle_test::Rng rng(static_cast<unsigned>(codec));
        oodle_test::StreamOptions o;
        o.codec = codec;
        o.allow_stored = false;
        o.lz_chunks_only = true;
        Bytes s = oodle_test::EncodeStream(Input(), rng, o);
        s.resize(s.size() + 64, 0);
        it = streams.emplace(codec, std::move(s)).first;
    }
    return it->second;
}

void Oodle(benchmark::State& state, int codec) {
    const Bytes& stream = Stream(codec);
    Bytes out(kSize + 64);
    for (auto _ : state) {
        if (!rt::seed::OodleDecompress(stream.data(), stream.size() - 64, out.data(), kSize)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    state.counters["ratio"] = static_cast<double>(stream.size() - 64) / kSize;
}

void Zlib(benchmark::State& state) {
    const Bytes& data = Input();
    uLongf packed_size = compressBound(kSize);
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, data.data(), kSize, 6) != Z_OK) std::abort();
    Bytes out(kSize);
    for (auto _ : state) {
        uLongf out_size = kSize;
        if (uncompress(out.data(), &out_size, packed.data(), packed_size) != Z_OK || out_size != kSize) {
            state.SkipWithError("uncompress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    state.counters["ratio"] = static_cast<double>(packed_size) / kSize;
}

BENCHMARK_CAPTURE(Oodle, kraken, oodle_test::kKraken)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Oodle, mermaid, oodle_test::kMermaid)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Oodle, leviathan, oodle_test::kLeviathan)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Zlib)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
