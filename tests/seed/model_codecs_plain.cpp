// LZNA and Bitknit streams without any restart flag, decoded in a build
// without sanitizers so that valgrind can see every read: the models the
// decoder starts from are set up at its creation.
#include <cstdio>
#include <cstdlib>

#include "oodle_encoder.h"
#include "seed/oodle_internal.h"

int main() {
    oodle_test::Rng rng(83);
    oodle_test::Bytes data(300000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i > 64 && rng() % 4 ? data[i - 1 - rng() % 64] : rng() % 50);
    }
    int failures = 0;
    for (int codec : {oodle_test::kLzna, oodle_test::kBitknit}) {
        oodle_test::StreamOptions o;
        o.codec = codec;
        o.restarts = 0;
        const oodle_test::Bytes stream = oodle_test::EncodeStream(data, rng, o);
        oodle_test::Bytes input = stream, out(data.size() + 64);
        input.resize(stream.size() + 64, 0);
        // A fresh allocation for each call (the default one is kept per
        // thread), so that valgrind sees any read of memory never written.
        const bool ok = rt::seed::oodle::Kraken_Decompress(input.data(), stream.size(), out.data(), data.size(),
                                                           [](size_t n) { return std::malloc(n); }) ==
                        static_cast<int>(data.size());
        out.resize(data.size());
        if (!ok || out != data) {
            std::printf("codec %d: the stream without restarts did not round-trip\n", codec);
            ++failures;
        }
    }
    return failures;
}
