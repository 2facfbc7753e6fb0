// LZ4 blocks (the block format, no frame), as the shader maps store their
// compressed shader blobs.
#include "seed/extract.h"

namespace rt::seed {
namespace {

// Adds the extension bytes of a nibble of 15; false when the input ends
// inside the extension.
bool ExtendLength(const uint8_t*& p, const uint8_t* end, size_t& length) {
    if (length != 15) return true;
    for (;;) {
        if (p == end) return false;
        const uint8_t byte = *p++;
        length += byte;
        if (byte != 255) return true;
    }
}

} // namespace

bool Lz4Decode(const uint8_t* data, size_t size, size_t expected, Bytes* out) {
    out->clear();
    out->reserve(expected);
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    while (p != end) {
        const uint8_t token = *p++;
        size_t literals = token >> 4;
        if (!ExtendLength(p, end, literals)) return false;
        if (static_cast<size_t>(end - p) < literals || literals > expected - out->size()) return false;
        out->insert(out->end(), p, p + literals);
        p += literals;
        if (p == end) break;
        if (end - p < 2) return false;
        const size_t offset = p[0] | (size_t(p[1]) << 8);
        p += 2;
        size_t match = token & 15;
        if (!ExtendLength(p, end, match)) return false;
        match += 4;
        if (offset == 0 || offset > out->size() || match > expected - out->size()) return false;
        // Byte by byte, so that an overlapping match repeats its pattern.
        size_t from = out->size() - offset;
        for (size_t i = 0; i < match; ++i) out->push_back((*out)[from + i]);
    }
    return out->size() == expected;
}

} // namespace rt::seed
