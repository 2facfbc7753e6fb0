// The decoders' fast paths against their plain paths: the same bytes on
// round trips through the test encoder, and the same refusals (and the
// same bytes where a damaged input still decodes) on damaged arrays and
// streams and on the fuzz corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "guarded_buffer.h"
#include "oodle_encoder.h"
#include "suite_size.h"
#include "seed/oodle.h"
#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

using oodle_test::Bytes;
using oodle_test::GuardedBuffer;

// Turns the fast paths off on this thread for its lifetime.
struct PlainPaths {
    PlainPaths() {
        t_plain_paths = true;
    }
    ~PlainPaths() {
        // Sets false rather than restoring an earlier value, so with nested objects the fast paths
        // would come back when the inner one ends.
        t_plain_paths = false;
    }
};

// A refusal leaves output empty, so two refusals compare equal whatever bytes each path wrote
// before it gave up.
struct PathOutcome {
    int used; // input used (arrays) or 0/-1 (streams)
    Bytes output;
};

PathOutcome ArrayOutcome(const Bytes& src, size_t capacity) {
    GuardedBuffer in(src.size() + 64);
    if (!src.empty()) std::memcpy(in.data(), src.data(), src.size());
    GuardedBuffer out(capacity + 64);
    // One scratch buffer serves all calls, so a decode starts with whatever the one before left in
    // it.
    static GuardedBuffer scratch(kScratchSize);
    // The decoder takes this pointer by address, so the result is read through target, wherever it
    // points after the call, and not from out.
    u8* target = out.data();
    int decoded = 0;
    const int used = Kraken_DecodeBytes(&target, in.data(), in.data() + src.size(), &decoded, capacity, true,
                                        scratch.data(), scratch.data() + kScratchSize);
    PathOutcome r{used, {}};
    if (used >= 0) r.output.assign(target, target + decoded);
    return r;
}

PathOutcome StreamOutcome(const Bytes& stream, size_t size) {
    Bytes out;
    const bool ok = oodle_test::DecodeGuarded(stream, size, &out, [](const u8* src, size_t n, u8* dst, size_t m) {
        return rt::seed::OodleDecompress(src, n, dst, m);
    });
    return PathOutcome{ok ? 0 : -1, ok ? out : Bytes{}};
}

// Decodes with both paths and expects the same outcome; returns the fast one.
template <typename Decode>
PathOutcome ExpectSamePaths(Decode decode, const std::string& what) {
    const PathOutcome fast = decode();
    PathOutcome plain;
    {
        // The inner scope ends before the checks, so the fast paths are on again for the next
        // decode.
        PlainPaths off;
        plain = decode();
    }
    EXPECT_EQ(fast.used, plain.used) << what;
    // Comparing to a bool keeps a mismatch from printing two buffers that can hold hundreds of
    // thousands of bytes.
    EXPECT_TRUE(fast.output == plain.output) << what;
    return fast;
}

// DamagedCopies copies of an encoded input: bytes changed at random places, and
// cuts.
std::vector<Bytes> DamagedCopies(const Bytes& good, oodle_test::Rng& rng, int count) {
    std::vector<Bytes> out;
    for (int i = 0; i < count && !good.empty(); ++i) {
        Bytes b = good;
        // Copies go in threes: one byte change, two byte changes, then a cut to a length from 0 to
        // size - 1.
        if (i % 3 == 2) {
            b.resize(rng() % b.size());
        } else {
            // The mask is 1 to 255 and never 0, so each change really alters the byte it hits.
            for (int k = 0; k <= i % 3; ++k) b[rng() % b.size()] ^= static_cast<u8>(1 + rng() % 255);
        }
        out.push_back(std::move(b));
    }
    return out;
}

// Data that exercises the copy widths: text-like literals, matches at
// distances 1 to 40 (overlapping a word) and far ones, short and long.
Bytes CopyTestData(oodle_test::Rng& rng, size_t size) {
    Bytes d(size);
    size_t i = 0;
    while (i < size) {
        const uint32_t pick = rng() % 8;
        // Picks 0 to 2 copy from at most 40 bytes back, 3 and 4 from anywhere before i, the rest
        // write new bytes. The first 48 bytes are always new, so a distance of 40 stays inside the
        // data.
        if (i >= 48 && pick < 5) {
            const size_t dist = std::min(i, pick < 3 ? 1 + size_t(rng() % 40) : 1 + size_t(rng() % i));
            const size_t len = std::min<size_t>(size - i, pick == 0 ? 2 + rng() % 300 : 2 + rng() % 40);
            // Copies forward one byte at a time, so a distance below the length repeats bytes just
            // written: distance 1 fills the run with one value.
            for (size_t k = 0; k < len; ++k, ++i) d[i] = d[i - dist];
        } else {
            const size_t len = std::min<size_t>(size - i, 1 + rng() % 40);
            for (size_t k = 0; k < len; ++k) d[i++] = static_cast<u8>(pick == 7 ? rng() : 'a' + rng() % 20);
        }
    }
    return d;
}

// Sizes around the ends of the fast loops (6, 10 and 16 bytes) and larger.
size_t FastPathTestSize(oodle_test::Rng& rng, int i, size_t large) {
    if (i % 4 == 0) return 1 + rng() % 40;
    if (i % 4 == 1) return 1 + rng() % 2000;
    return 1 + rng() % large;
}

struct FastArrayCase {
    const char* name;
    int kind;
};

TEST(OodleFastPaths, ArraysMatchThePlainPath) {
    const FastArrayCase cases[] = {{"huffman, one run", oodle_test::kHuffman3},
                               {"huffman, two halves", oodle_test::kHuffman6},
                               {"tans", oodle_test::kTans}};
    oodle_test::Rng rng(124);
    const int rounds = zunt_test::Rounds(600, 120);
    for (const FastArrayCase& c : cases) {
        int coded = 0;
        for (int i = 0; i < rounds; ++i) {
            // Rounds 3, 19, 35 and so on have i % 4 == 3, so they reach the large branch of
            // FastPathTestSize and get up to 0x3FFFF bytes.
            const size_t size = FastPathTestSize(rng, i, i % 16 == 3 ? 0x3FFFF : 0x4000);
            const Bytes data = CopyTestData(rng, size);
            oodle_test::ArrayOptions options;
            options.kind = c.kind;
            // Forms cycle by 3 and size classes by 4, so 12 rounds pair each form with each class;
            // tans_log2 runs from 8 to 11 in step with the classes.
            options.huffman_form = i % 3;
            options.tans_log2 = 8 + i % 4;
            const Bytes array = oodle_test::EncodeArray(data, rng, options);
            // Bits 4 to 6 of the first byte hold the array's kind, which can differ from the one
            // asked for.
            if (((array[0] >> 4) & 7) == c.kind) ++coded;
            const std::string what = std::string(c.name) + " array " + std::to_string(i);
            const PathOutcome good = ExpectSamePaths([&] { return ArrayOutcome(array, size); }, what);
            // Agreement alone would pass if both paths were wrong in the same way, so a good array
            // must also use all its input and give back the data.
            ASSERT_EQ(good.used, static_cast<int>(array.size())) << what;
            ASSERT_TRUE(good.output == data) << what;
            for (const Bytes& bad : DamagedCopies(array, rng, 6)) {
                ExpectSamePaths([&] { return ArrayOutcome(bad, size); }, what + " damaged");
            }
        }
        EXPECT_GT(coded, rounds / 2) << c.name; // not fallen back to raw
    }
}

struct FastStreamCase {
    const char* name;
    int codec;
    int modes;
};

TEST(OodleFastPaths, StreamsMatchThePlainPath) {
    const FastStreamCase cases[] = {{"kraken", oodle_test::kKraken, 2},
                                    {"mermaid", oodle_test::kMermaid, 2},
                                    {"leviathan", oodle_test::kLeviathan, 6},
                                    {"lzna", oodle_test::kLzna, 1},
                                    {"bitknit", oodle_test::kBitknit, 1}};
    oodle_test::Rng rng(1240);
    const int rounds = zunt_test::Rounds(240, 60);
    for (const FastStreamCase& c : cases) {
        for (int i = 0; i < rounds; ++i) {
            const size_t size = FastPathTestSize(rng, i, i % 16 == 3 ? 600000 : 70000);
            const Bytes data = CopyTestData(rng, size);
            oodle_test::StreamOptions o;
            o.codec = c.codec;
            o.lz_mode = i % c.modes;
            // Flips after each full pass over the modes: for leviathan, rounds 0 to 5 run modes 0
            // to 5 with it off, rounds 6 to 11 with it on.
            o.multi_commands = (i / c.modes) % 2;
            o.entropy_arrays = i % 3 != 0;
            o.lz_chunks_only = true;
            const Bytes stream = oodle_test::EncodeStream(data, rng, o);
            const std::string what = std::string(c.name) + " stream " + std::to_string(i);
            const PathOutcome good = ExpectSamePaths([&] { return StreamOutcome(stream, size); }, what);
            ASSERT_EQ(good.used, 0) << what;
            ASSERT_TRUE(good.output == data) << what;
            // Rounds with i % 4 == 0 hold at most 40 bytes of data, so six copies are cheap there.
            // Two copies are byte changes only; the cuts come with the groups of six.
            for (const Bytes& bad : DamagedCopies(stream, rng, i % 4 == 0 ? 6 : 2)) {
                ExpectSamePaths([&] { return StreamOutcome(bad, size); }, what + " damaged");
            }
        }
    }
}

// The fuzz seeds (the first four bytes give the decoded size, as the fuzz
// target reads them) and damaged copies of them.
TEST(OodleFastPaths, FuzzCorpusGetsTheSameAnswers) {
    const std::filesystem::path folder = std::filesystem::path(OODLE_TEST_DIR) / "../fuzz/seeds/fuzz_oodle";
    oodle_test::Rng rng(12400);
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.size() < 4) continue;
        ++seeds;
        // Little-endian, then reduced to less than 512 KiB: 00 00 08 00 is 0x80000 and becomes 0.
        // The casts keep the shift by 24 from overflowing an int.
        const size_t size = (file[0] | (size_t(file[1]) << 8) | (size_t(file[2]) << 16) | (size_t(file[3]) << 24)) %
                            (512u << 10);
        const Bytes stream(file.begin() + 4, file.end());
        const std::string what = entry.path().filename().string();
        ExpectSamePaths([&] { return StreamOutcome(stream, size); }, what);
        // One generator runs through all seeds, so a seed's damaged copies depend on the order in
        // which the folder is listed, which the library leaves open.
        for (const Bytes& bad : DamagedCopies(stream, rng, zunt_test::Rounds(60, 15))) {
            ExpectSamePaths([&] { return StreamOutcome(bad, size); }, what + " damaged");
        }
    }
    // Keeps a folder with few or no seeds from passing without testing anything.
    EXPECT_GT(seeds, 10);
}

} // namespace
} // namespace rt::seed::oodle
