// A test encoder of the Oodle format, written from the byte layouts alone
// (no code shared with the decoder): stored, fill and whole-match quanta,
// every entropy-coded array kind and LZ chunks of Kraken, Mermaid and
// Leviathan, and LZNA and Bitknit quanta. It aims at valid, varied streams,
// not at small ones.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace oodle_test {

using Bytes = std::vector<uint8_t>;
using Rng = std::mt19937;

// ---- Bit writers ----

// Most significant bit first, bytes in increasing order.
class MsbWriter {
public:
    void Put(uint32_t value, int nbits);
    void PutZeros(int count);
    Bytes Finish() const; // padded with zero bits to a byte
    size_t BitCount() const {
        return bits_;
    }

private:
    Bytes bytes_;
    size_t bits_ = 0;
};

// Least significant bit first, bytes in increasing order.
class LsbWriter {
public:
    void Put(uint32_t value, int nbits);
    Bytes Finish() const;

private:
    Bytes bytes_;
    size_t bits_ = 0;
};

// ---- Entropy-coded arrays ----

enum ArrayKind : int {
    kAny = -1,
    kRaw = 0,
    kTans = 1,
    kHuffman3 = 2,
    kRle = 3,
    kHuffman6 = 4,
    kRecursive = 5,
};

struct ArrayOptions {
    int kind = kAny;         // kAny picks one at random
    int huffman_form = -1;   // 0 old sparse, 1 old runs, 2 new; -1 random
    int tans_log2 = -1;      // 8 to 11; -1 random
    bool long_header = false; // first byte below 0x80
    int depth = 0;           // nesting of recursive arrays
};

// The array for data. A kind that cannot hold the data (too few bytes,
// too many symbols) falls back to raw.
Bytes EncodeArray(const Bytes& data, Rng& rng, ArrayOptions options = {});
// A multi-array container holding the given output arrays.
Bytes EncodeMultiArray(const std::vector<Bytes>& outputs, Rng& rng);

// Parts of the bigger encoders, exposed for the array tests.
Bytes EncodeRaw(const Bytes& data, bool long_header);
Bytes ArrayHeader(int kind, size_t compressed, size_t decoded, bool long_header);
Bytes EncodeHuffmanPayload(const Bytes& data, int halves, int form, bool* ok);
Bytes EncodeTansPayload(const Bytes& data, int log2, int form, bool* ok);

// ---- Streams ----

enum Codec : int { kLzna = 5, kKraken = 6, kMermaid = 10, kBitknit = 11, kLeviathan = 12 };

struct StreamOptions {
    int codec = kKraken;
    int lz_mode = -1;        // per chunk: -1 random among the codec's modes
    int multi_commands = -1; // Leviathan: 0 one command stream, 1 eight, -1 random
    bool checksummed = false;
    bool allow_stored = true; // stored blocks and quanta, fill quanta
    bool entropy_arrays = true; // non-raw array kinds inside chunks
    bool lz_chunks_only = false; // no entropy-only or stored chunks unless LZ fails
    int restarts = 1;            // LZNA, Bitknit: 1 every block, 0 none, -1 at random
    bool model_quanta = true;    // LZNA, Bitknit: coded quanta (else stored, fill, whole-match only)
};

// LZNA and Bitknit quanta of one stream, with the models carried from
// quantum to quantum as the decoder carries them.
class ModelCoder {
public:
    explicit ModelCoder(const Bytes& data);
    ~ModelCoder();
    void Restart();
    // The quantum's coded bytes, or empty when it must be stored (too small,
    // or not smaller coded); the models then stay as they were.
    Bytes Quantum(int codec, size_t start, size_t size, Rng& rng);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A whole stream decoding to data.
Bytes EncodeStream(const Bytes& data, Rng& rng, const StreamOptions& options);

// Block and quantum headers (big-endian).
Bytes BlockHeader(int codec, bool stored, bool restart, bool checksummed);

} // namespace oodle_test
