// Test tool: writes a raw Oodle-format stream of a file with the tests' own
// encoder (for the decode tool's test, the fuzz seeds and the benchmark).
//
//   oodle-encode <kraken|mermaid|leviathan|lzna|bitknit> <in> <out> [seed]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "oodle_encoder.h"

// Bad arguments and unknown codec names end with 2, file errors with 1.
int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <kraken|mermaid|leviathan|lzna|bitknit> <in> <out> [seed]\n", argv[0]);
        return 2;
    }
    const std::string codec = argv[1];
    // Only the codec is set from the command line; the other options keep their defaults.
    oodle_test::StreamOptions options;
    if (codec == "kraken") {
        options.codec = oodle_test::kKraken;
    } else if (codec == "mermaid") {
        options.codec = oodle_test::kMermaid;
    } else if (codec == "leviathan") {
        options.codec = oodle_test::kLeviathan;
    } else if (codec == "lzna") {
        options.codec = oodle_test::kLzna;
    } else if (codec == "bitknit") {
        options.codec = oodle_test::kBitknit;
    } else {
        std::fprintf(stderr, "error: %s: not a codec\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "error: %s: cannot be read\n", argv[2]);
        return 1;
    }
    // The extra parentheses around the first iterator stop this from being parsed as a function
    // declaration.
    const oodle_test::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without a seed argument the generator starts from 1 and not from a clock, so the seed is the
    // same on each run. Base 0 accepts hex too: 0x10 is 16.
    oodle_test::Rng rng(argc == 5 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 0)) : 1u);
    const oodle_test::Bytes stream = oodle_test::EncodeStream(data, rng, options);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    // A file that could not be opened also fails the write, so this one test covers both.
    return out ? 0 : 1;
}
