// The Oodle-format decompressor over arbitrary bytes: the first four bytes
// (little-endian) choose the decoded size (below 512 KiB: two blocks), the
// rest is the stream. The buffers carry exactly the 64 bytes of slack the
// callers give, so the sanitizers catch any access beyond it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "seed/oodle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t decoded = (data[0] | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                              (uint32_t(data[3]) << 24)) % (512u << 10);
    std::vector<uint8_t> input(data + 4, data + size);
    input.resize(size - 4 + 64, 0);
    // Left uninitialised: the decoder writes before it reads.
    const std::unique_ptr<uint8_t[]> output(new uint8_t[decoded + 64]);
    (void)rt::seed::OodleDecompress(input.data(), size - 4, output.get(), decoded);
    return 0;
}
