// Entropy-coded arrays: hand-written headers and payloads from the byte
// layouts, and round trips of random arrays through the test encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "guarded_buffer.h"
#include "oodle_encoder.h"
#include "suite_size.h"
#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

using oodle_test::Bytes;
using oodle_test::GuardedBuffer;
using oodle_test::MsbWriter;

// Decodes one array with the input and output each against a guard page
// (64 bytes of slack behind each) and a guarded scratch.
struct ArrayResult {
    int used;
    Bytes output;
};

ArrayResult DecodeArray(const Bytes& src, size_t capacity, bool copy = true) {
    GuardedBuffer in(src.size() + 64);
    if (!src.empty()) std::memcpy(in.data(), src.data(), src.size());
    GuardedBuffer out(capacity + 64);
    static GuardedBuffer scratch(kScratchSize); // shared: mapping it per array costs more than the decode
    u8* target = out.data();
    int decoded = 0;
    const int used = Kraken_DecodeBytes(&target, in.data(), in.data() + src.size(), &decoded, capacity, copy,
                                        scratch.data(), scratch.data() + kScratchSize);
    ArrayResult r{used, {}};
    if (used >= 0) r.output.assign(target, target + decoded);
    return r;
}

TEST(OodleArrays, RawHeaders) {
    const Bytes shortRaw = {0x80, 0x05, 1, 2, 3, 4, 5, 9, 9};
    ArrayResult r = DecodeArray(shortRaw, 100);
    EXPECT_EQ(r.used, 7);
    EXPECT_EQ(r.output, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(DecodeArray({0x04, 0x00, 0x00}, 100).used, -1); // long raw header above 3
    EXPECT_EQ(DecodeArray({0x00, 0x00, 0x02, 7, 8}, 100).output, (Bytes{7, 8}));
    // Capacity one short of the size, and a payload one byte short.
    EXPECT_EQ(DecodeArray(shortRaw, 4).used, -1);
    EXPECT_EQ(DecodeArray({0x80, 0x05, 1, 2, 3, 4}, 100).used, -1);
    EXPECT_EQ(DecodeArray({0x80}, 100).used, -1);
}

TEST(OodleArrays, CompressedHeaderSizes) {
    const Bytes header = {0xB0, 0x04, 0x02, 0x00, 0x4F};
    int decoded = 0;
    EXPECT_EQ(Kraken_GetBlockSize(header.data(), header.data() + header.size(), &decoded, 100), 5);
    EXPECT_EQ(decoded, 4);
    // Kind 3: payload 00 4F is a command buffer with one command: no
    // literals, four fill bytes of the initial fill 0.
    EXPECT_EQ(DecodeArray(header, 100).output, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(DecodeArray(header, 3).used, -1);
    // Long form: compressed size not below the decoded size fails.
    const Bytes equal = {0x30, 0x00, 0x04, 0x00, 0x02, 0x00, 0x4F}; // decoded 2, compressed 2
    EXPECT_EQ(DecodeArray(equal, 100).used, -1);
    // Kinds 6 and 7 fail.
    EXPECT_EQ(DecodeArray({0xE0, 0x04, 0x02, 0x00, 0x4F}, 100).used, -1);
    EXPECT_EQ(DecodeArray({0xF0, 0x04, 0x02, 0x00, 0x4F}, 100).used, -1);
}

int Rle(const Bytes& payload, Bytes* out) {
    GuardedBuffer scratch(0x10000);
    return Krak_DecodeRLE(payload.data(), static_cast<int>(payload.size()), out->data(), static_cast<int>(out->size()),
                          scratch.data(), scratch.data() + 0x10000);
}

TEST(OodleArrays, RunLength) {
    Bytes out(9);
    EXPECT_EQ(Rle({0x41}, &out), 1);
    EXPECT_EQ(out, Bytes(9, 0x41));
    out.assign(5, 0xEE);
    EXPECT_EQ(Rle({0x00, 0x41, 0x42, 0x3D}, &out), 4);
    EXPECT_EQ(out, (Bytes{0x41, 0x42, 0, 0, 0}));
    // One byte short or over of the output fails.
    out.assign(4, 0);
    EXPECT_EQ(Rle({0x00, 0x41, 0x42, 0x3D}, &out), -1);
    out.assign(6, 0);
    EXPECT_EQ(Rle({0x00, 0x41, 0x42, 0x3D}, &out), -1);
    // Command 1 sets the fill byte from the literals; a two-byte command
    // 0x10 0x83: W = 0x1083, 3 literals, 2 fills.
    out.assign(5, 0);
    EXPECT_EQ(Rle({0x00, 0x7A, 0x61, 0x62, 0x63, 0x83, 0x10, 0x01}, &out), 8);
    EXPECT_EQ(out, (Bytes{0x61, 0x62, 0x63, 0x7A, 0x7A}));
    // Literals that would run into the commands fail.
    out.assign(15, 0);
    EXPECT_EQ(Rle({0x00, 0x41, 0x00}, &out), -1);
    EXPECT_EQ(Rle({}, &out), -1);
}

TEST(OodleArrays, RecursiveCountsAtLeastTwo) {
    GuardedBuffer scratch(0x10000);
    Bytes out(4);
    const Bytes one = {0x01, 0x80, 0x04, 1, 2, 3, 4};
    EXPECT_EQ(Krak_DecodeRecursive(one.data(), 7, out.data(), 4, scratch.data(), scratch.data() + 0x10000), -1);
    const Bytes two = {0x02, 0x80, 0x02, 1, 2, 0x80, 0x02, 3, 4};
    EXPECT_EQ(Krak_DecodeRecursive(two.data(), 9, out.data(), 4, scratch.data(), scratch.data() + 0x10000), 9);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
    Bytes five(5);
    EXPECT_EQ(Krak_DecodeRecursive(two.data(), 9, five.data(), 5, scratch.data(), scratch.data() + 0x10000), -1);
}

// One source array "ABC"; indexes and exponents as raw arrays; one byte of
// interval bits.
Bytes MultiArray(Bytes indexes, Bytes exponents, u8 interval) {
    Bytes m = {0x81, 0x80, 0x03, 'A', 'B', 'C', 0x01, 0x00, 0x80, static_cast<u8>(indexes.size())};
    m.insert(m.end(), indexes.begin(), indexes.end());
    m.push_back(0x80);
    m.push_back(static_cast<u8>(exponents.size()));
    m.insert(m.end(), exponents.begin(), exponents.end());
    m.push_back(interval);
    return m;
}

int Multi(const Bytes& m, Bytes* out) {
    GuardedBuffer scratch(0x20000);
    out->assign(16, 0);
    u8* arrays[1];
    int lens[1], total = 0;
    const int used = Kraken_DecodeMultiArray(m.data(), m.data() + m.size(), out->data(), out->data() + 16, arrays,
                                             lens, 1, &total, true, scratch.data(), scratch.data() + 0x20000);
    if (used >= 0) out->resize(static_cast<size_t>(lens[0]));
    return used;
}

TEST(OodleArrays, MultiArrayAssembly) {
    Bytes out;
    // Exponent 1 with bit 1: length 3, all of the source.
    const Bytes whole = MultiArray({1, 0}, {1}, 0x80);
    EXPECT_EQ(Multi(whole, &out), static_cast<int>(whole.size()));
    EXPECT_EQ(out, (Bytes{'A', 'B', 'C'}));
    // Last index not 0.
    EXPECT_EQ(Multi(MultiArray({0, 1}, {1}, 0x80), &out), -1);
    // Length 2 leaves a source byte over.
    EXPECT_EQ(Multi(MultiArray({1, 0}, {1}, 0x00), &out), -1);
    // An index above the number of source arrays.
    EXPECT_EQ(Multi(MultiArray({2, 0}, {1}, 0x80), &out), -1);
    // An exponent above 16.
    EXPECT_EQ(Multi(MultiArray({1, 0}, {17}, 0x80), &out), -1);
}

// Kind 2 payload: an old sparse table of the given (symbol, length - 1)
// pairs with 3-bit lengths, then the stream bytes.
Bytes SparseHuffman(const std::vector<std::pair<int, int>>& symbols, const Bytes& streams) {
    MsbWriter w;
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(static_cast<u32>(symbols.size()), 8);
    w.Put(3, 3);
    for (auto [s, l] : symbols) {
        w.Put(static_cast<u32>(s), 8);
        w.Put(static_cast<u32>(l), 3);
    }
    Bytes out = w.Finish();
    out.insert(out.end(), streams.begin(), streams.end());
    return out;
}

int Huffman(const Bytes& payload, Bytes* out, int halves = 1) {
    GuardedBuffer in(payload.size());
    std::memcpy(in.data(), payload.data(), payload.size());
    return Kraken_DecodeBytes_Type12(in.data(), static_cast<int>(payload.size()), out->data(),
                                     static_cast<int>(out->size()), halves);
}

TEST(OodleArrays, HuffmanSparseTables) {
    // Two symbols of length 1: 'A' is code 0, 'B' code 1. Output ABA: stream
    // A holds a 0 bit, B (at the end) a 1 bit, C a 0 bit.
    const Bytes streams = {0x01, 0x00, 0x00, 0x00, 0x01};
    Bytes out(3);
    const Bytes two = SparseHuffman({{'A', 0}, {'B', 0}}, streams);
    EXPECT_EQ(Huffman(two, &out), static_cast<int>(two.size()));
    EXPECT_EQ(out, (Bytes{'A', 'B', 'A'}));
    // Listed the other way round, 'B' gets code 0.
    const Bytes swapped = SparseHuffman({{'B', 0}, {'A', 0}}, streams);
    EXPECT_EQ(Huffman(swapped, &out), static_cast<int>(swapped.size()));
    EXPECT_EQ(out, (Bytes{'B', 'A', 'B'}));
    // Three symbols of length 1 overflow the code space; two of length 2
    // fill only half of it.
    EXPECT_EQ(Huffman(SparseHuffman({{'A', 0}, {'B', 0}, {'C', 0}}, streams), &out), -1);
    EXPECT_EQ(Huffman(SparseHuffman({{'A', 1}, {'B', 1}}, streams), &out), -1);
    // The split putting the middle past the payload end.
    EXPECT_EQ(Huffman(SparseHuffman({{'A', 0}, {'B', 0}}, {0x09, 0x00, 0x00, 0x00, 0x01}), &out), -1);
    // A stream B that ends elsewhere than stream C.
    EXPECT_EQ(Huffman(SparseHuffman({{'A', 0}, {'B', 0}}, {0x01, 0x00, 0x00, 0x00, 0x00, 0x01}), &out), -1);
}

TEST(OodleArrays, HuffmanRunTableNeedsTwoSymbols) {
    // Runs form, k = 0: a skip to 'A', a coded run of one symbol of length
    // 8 (d = 0), a skip to the end: one coded symbol fails.
    MsbWriter w;
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(0, 2);
    w.Put(0, 1);                 // first run is a skip
    w.Put(66, 12);               // gamma R = 66: skip 65 ('A')
    w.Put(2, 2);                 // gamma R = 2: one coded symbol
    w.Put(1, 1);                 // v = 0: length (32 + 2) >> 2 = 8
    w.Put(191, 14);              // skip 190: to 256
    Bytes payload = w.Finish();
    payload.insert(payload.end(), {0, 0, 0, 0});
    Bytes out(3);
    EXPECT_EQ(Huffman(payload, &out), -1);
}

TEST(OodleArrays, HuffmanHalvesSplitFourThree) {
    const Bytes data = {'a', 'b', 'c', 'a', 'x', 'y', 'x'};
    for (int form = 0; form < 3; ++form) {
        bool ok = false;
        const Bytes payload = oodle_test::EncodeHuffmanPayload(data, 2, form, &ok);
        ASSERT_TRUE(ok);
        Bytes out(7);
        EXPECT_EQ(Huffman(payload, &out, 2), static_cast<int>(payload.size())) << form;
        EXPECT_EQ(out, data) << form;
    }
}

TEST(OodleArrays, TansFiveBytesAreTheFinalStates) {
    const Bytes data = {9, 8, 7, 6, 5};
    for (int form = 0; form < 2; ++form) {
        bool ok = false;
        const Bytes payload = oodle_test::EncodeTansPayload(data, 8, form, &ok);
        ASSERT_TRUE(ok);
        Bytes out(5);
        GuardedBuffer scratch(0x10000);
        EXPECT_EQ(Krak_DecodeTans(payload.data(), static_cast<int>(payload.size()), out.data(), 5, scratch.data(),
                                  scratch.data() + 0x10000),
                  static_cast<int>(payload.size()));
        EXPECT_EQ(out, data);
    }
}

// A ranges-form weight table for symbols 0 and 1 with Q = 1 (L = 8): the
// first weight 128, the second as given.
bool RangesTable(int second_bits) {
    MsbWriter w;
    w.Put(1, 1);                              // ranges form
    w.Put(1, 3);                              // Q
    w.Put(1, 8);                              // n = 2
    w.Put(0, 2);                              // f = 0: one range from 0
    w.Put(1, 7);                              // unary 6: b = 7
    w.Put(1, 7);                              // unary 6: b = 7
    w.Put(1, 7);                              // v = 1 + 128 - 2 = 127: weight 128
    w.Put(static_cast<u32>(second_bits), 7);  // v = bits + 126
    Bytes bytes = w.Finish();
    bytes.resize(bytes.size() + 8);
    BitReader r;
    BitReader_InitForward(&r, bytes.data(), bytes.data() + bytes.size());
    TansData table;
    return Tans_DecodeTable(&r, 8, &table);
}

TEST(OodleArrays, TansWeightsMustTotalTheStates) {
    EXPECT_TRUE(RangesTable(1));  // 128 + 128
    EXPECT_FALSE(RangesTable(0)); // 128 + 127: N - 1
    EXPECT_FALSE(RangesTable(2)); // 128 + 129: N + 1
}

TEST(OodleArrays, TansTableMatchesThePythonBuild) {
    TansData table{};
    table.b_count = 2;
    table.b_entries[0] = (0x61u << 16) | 250;
    table.b_entries[1] = (0x62u << 16) | 6;
    TansLutEnt lut[256];
    Tans_InitLut(&table, 8, lut);
    const std::string command = std::string("python3 ") + OODLE_TEST_DIR "/tans_table.py 8 97:250 98:6";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int index = 0;
    unsigned symbol, nbits, base;
    while (fscanf(p, "%u %u %u", &symbol, &nbits, &base) == 3) {
        ASSERT_LT(index, 256);
        EXPECT_EQ(lut[index].symbol, symbol) << index;
        EXPECT_EQ(lut[index].nbits, nbits) << index;
        EXPECT_EQ(lut[index].base, base) << index;
        EXPECT_EQ(lut[index].mask, (1u << nbits) - 1) << index;
        ++index;
    }
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(index, 256);
    // Lanes of 64: 0x61's states 250..499 first, then 0x62's six.
    EXPECT_EQ(lut[0].symbol, 0x61);
    EXPECT_EQ(lut[63].symbol, 0x62);
}

// Random arrays of every kind through the test encoder.
Bytes RandomData(oodle_test::Rng& rng, size_t size) {
    Bytes data(size);
    const int style = static_cast<int>(rng() % 4);
    const int alphabet = 1 + static_cast<int>(rng() % 256);
    for (size_t i = 0; i < size; ++i) {
        switch (style) {
        case 0: data[i] = static_cast<u8>(rng() % static_cast<u32>(alphabet)); break;
        case 1: data[i] = static_cast<u8>((rng() % 7 == 0) ? rng() : 'a' + (i % 3)); break;
        case 2: data[i] = i && rng() % 8 ? data[i - 1] : static_cast<u8>(rng() % static_cast<u32>(alphabet)); break;
        default: data[i] = static_cast<u8>(__builtin_ctz(static_cast<u32>(rng()) | 0x100u) * 17); break;
        }
    }
    return data;
}

size_t RandomSize(oodle_test::Rng& rng) {
    const int bits = static_cast<int>(rng() % 18) + 1; // up to 0x3FFFF
    const size_t size = (rng() & ((1u << bits) - 1)) + 1;
    return std::min<size_t>(size, 0x3FFFF);
}

TEST(OodleArrays, RandomRoundTrips) {
    oodle_test::Rng rng(82);
    int kinds[6] = {};
    const int rounds = zunt_test::Rounds(20000, 5000);
    for (int i = 0; i < rounds; ++i) {
        // Large arrays are rarer: they cost the most under the sanitizers.
        size_t size = RandomSize(rng);
        if (size > 0x4000 && rng() % 8) size = size % 0x4000 + 1;
        const Bytes data = RandomData(rng, size);
        oodle_test::ArrayOptions options;
        options.kind = static_cast<int>(i % 6);
        options.huffman_form = static_cast<int>((i / 6) % 3);
        options.tans_log2 = 8 + static_cast<int>((i / 6) % 4);
        options.long_header = rng() % 2;
        const Bytes array = oodle_test::EncodeArray(data, rng, options);
        ++kinds[(array[0] >> 4) & 7];
        const ArrayResult r = DecodeArray(array, data.size(), rng() % 2);
        ASSERT_EQ(r.used, static_cast<int>(array.size())) << "array " << i << " kind " << options.kind;
        ASSERT_EQ(r.output, data) << "array " << i;
    }
    for (int k = 0; k < 6; ++k) EXPECT_GT(kinds[k], rounds / 200) << "kind " << k;
}

} // namespace
} // namespace rt::seed::oodle
