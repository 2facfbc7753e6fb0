// The Oodle-format decompressor over arbitrary bytes: the first four bytes
// (little-endian) choose the decoded size, the rest is the stream. The
// buffers carry exactly the 64 bytes of slack the callers give, so the
// sanitizers catch any access beyond it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "seed/oodle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t decoded = (data[0] | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                              (uint32_t(data[3]) << 24)) % (4u << 20);
    std::vector<uint8_t> input(data + 4, data + size);
    input.resize(size - 4 + 64, 0);
    std::vector<uint8_t> output(decoded + 64);
    (void)rt::seed::OodleDecompress(input.data(), size - 4, output.data(), decoded);
    return 0;
}
