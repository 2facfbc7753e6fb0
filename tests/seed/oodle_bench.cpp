// MB/s of OodleDecompress per codec on 64 MiB of mixed input (text, a
// binary, random bytes) packed by the test encoder, against libzstd's
// decompression of the same input packed at level 19 and zlib's uncompress
// (level 6), in the same run. "Selkie" is Mermaid with raw arrays only, the
// way that encoder setting packs it. Figures in docs/runtime.md.
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "oodle_encoder.h"
#include "seed/oodle.h"

namespace {

using oodle_test::Bytes;

// The text and binary parts take 24 + 24 = 48 of the 64 MiB, which leaves 16 MiB for random bytes
// when both parts fill up.
constexpr size_t kSize = 64u << 20;
constexpr size_t kTextSize = 24u << 20;
constexpr size_t kBinarySize = 24u << 20;

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Appends up to size bytes of the files, in turn, repeating them if short.
void AppendFiles(Bytes& out, const std::vector<std::filesystem::path>& files, size_t size) {
    // The target size is fixed before anything is appended. The last copy is clipped to what is
    // left, so the loops stop exactly on it. With an empty list nothing is appended.
    const size_t end = out.size() + size;
    while (out.size() < end && !files.empty()) {
        for (const auto& file : files) {
            const Bytes b = ReadFile(file);
            out.insert(out.end(), b.begin(), b.begin() + static_cast<long>(std::min(b.size(), end - out.size())));
            if (out.size() == end) break;
        }
    }
}

// The source tree's text files in path order.
std::vector<std::filesystem::path> TextFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"runtime", "src", "lifter", "tests", "docs"}) {
        const auto root = std::filesystem::path(OODLE_BENCH_SOURCE_DIR) / dir;
        // A directory absent from the source tree is passed over, since iterating a path that does
        // not exist would throw.
        if (!std::filesystem::exists(root)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            const auto ext = e.path().extension();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".md" || ext == ".py")) {
                files.push_back(e.path());
            }
        }
    }
    // Directory iteration has no specified order. Sorting makes the same tree give the same input,
    // and so comparable figures, from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Debian's LLVM library (installed with clang-16), else this program.
std::filesystem::path BinaryFile() {
    const std::filesystem::path llvm = "/usr/lib/x86_64-linux-gnu/libLLVM-16.so.1";
    return std::filesystem::exists(llvm) ? llvm : std::filesystem::path("/proc/self/exe");
}

// Built on the first call and then shared, so each benchmark packs and unpacks the same bytes and
// the file reads happen once.
const Bytes& Input() {
    static const Bytes data = [] {
        Bytes d;
        d.reserve(kSize);
        AppendFiles(d, TextFiles(), kTextSize);
        AppendFiles(d, {BinaryFile()}, kBinarySize);
        // The fixed seed repeats the same random tail in each run. The loop below also makes up
        // for a text or binary part that came out short, so the size is kSize in the end.
        oodle_test::Rng rng(64);
        while (d.size() < kSize) d.push_back(static_cast<uint8_t>(rng()));
        std::fprintf(stderr, "input: 24 MiB of text, 24 MiB of %s, random bytes to 64 MiB\n",
                     BinaryFile().c_str());
        return d;
    }();
    return data;
}

// Codec numbers as the streams carry them; kSelkie marks Mermaid with raw
// arrays.
constexpr int kSelkie = -1;

// Encodes on the first request for a codec and returns the kept copy afterwards, because the
// benchmark library may call a benchmark function several times while it settles the iteration
// count. References into a std::map stay valid when other entries are added.
const Bytes& Stream(int codec) {
    static std::map<int, Bytes> streams;
    auto it = streams.find(codec);
    if (it == streams.end()) {
        // A fixed seed per codec makes the encoder's random choices repeatable: 99 for kSelkie,
        // 106 for Kraken.
        oodle_test::Rng rng(static_cast<unsigned>(codec + 100));
        oodle_test::StreamOptions o;
        o.codec = codec == kSelkie ? oodle_test::kMermaid : codec;
        o.allow_stored = false;
        o.lz_chunks_only = true;
        o.entropy_arrays = codec != kSelkie;
        Bytes s = oodle_test::EncodeStream(Input(), rng, o);
        // Leaves 64 zero bytes behind the stream. They are not part of it, so users of this buffer
        // must subtract 64 from its size, as Oodle does.
        s.resize(s.size() + 64, 0);
        it = streams.emplace(codec, std::move(s)).first;
    }
    return it->second;
}

// Encoding and allocation happen before the loop over state, which is the timed part. The output
// buffer has 64 bytes beyond the kSize that the decoder is told about.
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
    // Comparing after the loop keeps the check out of the timing; it sees the output of the last
    // iteration.
    if (!std::equal(Input().begin(), Input().end(), out.begin())) state.SkipWithError("decoded bytes differ");
    // Counts unpacked bytes, so the rate is output per second and can be compared between codecs
    // whatever their packed sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    // Packed size over unpacked size, without the padding: 0.5 means the stream is half as long as
    // the input, and lower is better.
    state.counters["ratio"] = static_cast<double>(stream.size() - 64) / kSize;
}

// Packing and the creation of the decompression context stay outside the timed loop, so one
// context serves all iterations.
void Zstd(benchmark::State& state) {
    const Bytes& data = Input();
    Bytes packed(ZSTD_compressBound(kSize));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 19);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 4); // packing only; ignored without threads
    const size_t packed_size = ZSTD_compress2(cctx, packed.data(), packed.size(), data.data(), kSize);
    ZSTD_freeCCtx(cctx);
    // Without a packed input there is nothing to measure, so a failure here ends the whole
    // program.
    if (ZSTD_isError(packed_size)) std::abort();
    Bytes out(kSize);
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    for (auto _ : state) {
        const size_t n = ZSTD_decompressDCtx(dctx, out.data(), kSize, packed.data(), packed_size);
        if (ZSTD_isError(n) || n != kSize) {
            state.SkipWithError("ZSTD_decompress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    ZSTD_freeDCtx(dctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    state.counters["ratio"] = static_cast<double>(packed_size) / kSize;
}

void Zlib(benchmark::State& state) {
    const Bytes& data = Input();
    // Goes into compress2 as the capacity of the buffer and comes back as the packed size.
    uLongf packed_size = compressBound(kSize);
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, data.data(), kSize, 6) != Z_OK) std::abort();
    Bytes out(kSize);
    for (auto _ : state) {
        // uncompress overwrites this with the size it produced, so the capacity has to be set
        // again for each iteration.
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

// The captured constant becomes the codec argument of Oodle. Each benchmark runs for at least two
// seconds, and times are shown in milliseconds.
BENCHMARK_CAPTURE(Oodle, kraken, oodle_test::kKraken)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Oodle, mermaid, oodle_test::kMermaid)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Oodle, leviathan, oodle_test::kLeviathan)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Oodle, selkie, kSelkie)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Zstd)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Zlib)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
