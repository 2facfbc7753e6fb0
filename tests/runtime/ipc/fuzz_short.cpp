// A short, repeatable run of a libFuzzer target without libFuzzer, for the
// sanitizer build: every seed file of a folder, then mutations of them
// (byte flips, 32-bit words of edge values, cuts and growth) from a fixed
// random seed. The long run is scripts/fuzz.sh.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> Mutate(std::vector<uint8_t> input, std::mt19937& random) {
    static const uint32_t kWords[] = {0, 1, 0x40, 0x70, 0x80, 0x7FFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF};
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        switch (random() % 4) {
        case 0:
            if (!input.empty()) input[random() % input.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            if (input.size() >= 4) {
                const uint32_t word = kWords[random() % std::size(kWords)];
                const size_t at = random() % (input.size() - 3);
                for (int b = 0; b < 4; ++b) input[at + b] = static_cast<uint8_t>(word >> (8 * b));
            }
            break;
        case 2: input.resize(input.empty() ? 0 : random() % input.size()); break;
        default: input.resize(input.size() + random() % 64, static_cast<uint8_t>(random())); break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <seed folder> <runs>\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 2;
    }
    std::mt19937 random(0x5eed);
    const long runs = std::stol(argv[2]);
    for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (long run = 0; run < runs; ++run) {
        const std::vector<uint8_t> input = Mutate(seeds[random() % seeds.size()], random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds, %ld mutations\n", seeds.size(), runs);
    return 0;
}
