// Whole streams: the block and quantum framing, hand-written Kraken,
// Mermaid and Leviathan chunks from the byte layouts, round trips through
// the test encoder, and truncations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guarded_buffer.h"
#include "oodle_encoder.h"
#include "suite_size.h"
#include "seed/oodle.h"
#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

using oodle_test::Bytes;

bool Decode(const Bytes& stream, size_t size, Bytes* out = nullptr) {
    return oodle_test::DecodeGuarded(stream, size, out, [](const u8* src, size_t n, u8* dst, size_t m) {
        return rt::seed::OodleDecompress(src, n, dst, m);
    });
}

// Every shorter prefix of a stream fails (and never faults).
void ExpectTruncationsFail(const Bytes& stream, size_t size, size_t step = 1) {
    for (size_t cut = 0; cut < stream.size(); cut += step) {
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
        ASSERT_FALSE(Decode(prefix, size)) << "prefix of " << cut << " of " << stream.size();
    }
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Pattern(size_t size, size_t period = 8) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<u8>('A' + i % period);
    return b;
}

// ---- Framing ----

TEST(OodleFraming, EmptyOutput) {
    EXPECT_TRUE(Decode({}, 0));
    EXPECT_FALSE(Decode({0x0C}, 0));
}

TEST(OodleFraming, FillQuanta) {
    for (u8 checksum_flag : {u8{0x00}, u8{0x80}}) {
        const Bytes stream = {0x0C, static_cast<u8>(0x06 | checksum_flag), 0x07, 0xFF, 0xFF, 0x41};
        Bytes out;
        ASSERT_TRUE(Decode(stream, 1000, &out));
        EXPECT_EQ(out, Bytes(1000, 0x41));
        ExpectTruncationsFail(stream, 1000);
        // A byte left over, and a fill marker whose top bits are not 1.
        EXPECT_FALSE(Decode(Cat({stream, {0x00}}), 1000));
        EXPECT_FALSE(Decode({0x0C, 0x06, 0x0B, 0xFF, 0xFF, 0x41}, 1000));
    }
}

TEST(OodleFraming, BlockHeaders) {
    const Bytes fill = {0x07, 0xFF, 0xFF, 0x41};
    EXPECT_TRUE(Decode(Cat({{0x0C, 0x0A}, fill}), 10));  // Mermaid
    EXPECT_TRUE(Decode(Cat({{0x0C, 0x0C}, fill}), 10));  // Leviathan
    EXPECT_TRUE(Decode(Cat({{0x8C, 0x06}, fill}), 10));  // restart is harmless
    for (u8 codec : {u8{0}, u8{7}, u8{8}, u8{9}, u8{13}, u8{0x7F}}) {
        EXPECT_FALSE(Decode(Cat({{0x0C, codec}, fill}), 10)) << int(codec);
    }
    EXPECT_FALSE(Decode(Cat({{0x0D, 0x06}, fill}), 10)); // low nibble not 0xC
    EXPECT_FALSE(Decode(Cat({{0x1C, 0x06}, fill}), 10)); // bit 4 set
    EXPECT_FALSE(Decode(Cat({{0x2C, 0x06}, fill}), 10)); // bit 5 set
}

TEST(OodleFraming, StoredBlocksAndQuanta) {
    const Bytes data = Pattern(300);
    Bytes out;
    ASSERT_TRUE(Decode(Cat({{0x4C, 0x06}, data}), 300, &out)); // stored block
    EXPECT_EQ(out, data);
    // Stored quantum: compressed size equal to the quantum (V = 299).
    const Bytes stored = Cat({{0x0C, 0x06, 0x00, 0x01, 0x2B}, data});
    ASSERT_TRUE(Decode(stored, 300, &out));
    EXPECT_EQ(out, data);
    ExpectTruncationsFail(stored, 300);
    // A quantum header claiming one byte more than remains; a compressed
    // size above the quantum.
    EXPECT_FALSE(Decode(Cat({{0x0C, 0x06, 0x00, 0x01, 0x2C}, data}), 300));
    EXPECT_FALSE(Decode(Cat({{0x0C, 0x06, 0x00, 0x01, 0x2C}, data, {0}}), 300));
    // Checksummed: the checksum field must be 0.
    EXPECT_TRUE(Decode(Cat({{0x0C, 0x86, 0x00, 0x01, 0x2B, 0, 0, 0}, data}), 300));
    EXPECT_FALSE(Decode(Cat({{0x0C, 0x86, 0x00, 0x01, 0x2B, 0, 0, 1}, data}), 300));
}

TEST(OodleFraming, BlockHeadersEvery256KiB) {
    oodle_test::Rng rng(600000);
    Bytes data(600000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i % 251 < 200 ? i % 13 : rng());
    oodle_test::StreamOptions o;
    o.allow_stored = false;
    o.lz_chunks_only = true;
    const Bytes stream = oodle_test::EncodeStream(data, rng, o);
    // Walk the blocks: a header, then one quantum header and its data.
    size_t pos = 0;
    std::vector<size_t> block_offsets;
    for (size_t offset = 0; offset < data.size(); offset += 0x40000) {
        block_offsets.push_back(offset);
        ASSERT_EQ(stream[pos], 0x0C);
        ASSERT_EQ(stream[pos + 1], 0x06);
        const u32 v = (u32(stream[pos + 2]) << 16) | (u32(stream[pos + 3]) << 8) | stream[pos + 4];
        pos += 5 + ((v & 0x3FFFF) == 0x3FFFF ? 1 : (v & 0x3FFFF) + 1);
    }
    EXPECT_EQ(pos, stream.size());
    EXPECT_EQ(block_offsets, (std::vector<size_t>{0, 262144, 524288}));
    Bytes out;
    ASSERT_TRUE(Decode(stream, data.size(), &out));
    EXPECT_EQ(out, data);
    EXPECT_FALSE(Decode(stream, data.size() - 1));
    EXPECT_FALSE(Decode(stream, data.size() + 1));
}

TEST(OodleFraming, SmallQuantaOfTheModelCodecs) {
    // 40,000 bytes as LZNA-form stored quanta: 16,384 + 16,384 + 7,232.
    const Bytes data = Pattern(40000, 251);
    Bytes stream = {0x8C, 0x05};
    for (size_t q = 0; q < data.size(); q += 0x4000) {
        stream.insert(stream.end(), {0xBF, 0xFF});
        stream.insert(stream.end(), data.begin() + static_cast<long>(q),
                      data.begin() + static_cast<long>(std::min<size_t>(q + 0x4000, data.size())));
    }
    Bytes out;
    ASSERT_TRUE(Decode(stream, data.size(), &out));
    EXPECT_EQ(out, data);
    ExpectTruncationsFail(stream, data.size(), 97);
    // A whole match at output offset 0 fails; distance 1 repeats the last
    // byte of the previous quantum.
    EXPECT_FALSE(Decode({0x0C, 0x05, 0x3F, 0xFF, 0x80, 0x01}, 100));
    const Bytes repeat = Cat({{0x0C, 0x05, 0xBF, 0xFF}, Pattern(0x4000), {0x3F, 0xFF, 0x80, 0x00}});
    ASSERT_TRUE(Decode(repeat, 0x4000 + 100, &out));
    EXPECT_EQ(Bytes(out.begin() + 0x4000, out.end()), Bytes(100, out[0x3FFF]));
    // The farthest match reaches the output's first byte: a distance equal
    // to the offset repeats the first quantum, one more reaches before it.
    struct Far {
        u8 high, low; // the distance plus 0x7FFF
        bool valid;
    };
    for (const Far& c : {Far{0xBF, 0xFF, true}, Far{0xC0, 0x00, false}}) {
        SCOPED_TRACE(c.valid);
        const Bytes far = Cat({{0x0C, 0x05, 0xBF, 0xFF}, Pattern(0x4000), {0x3F, 0xFF, c.high, c.low}});
        ASSERT_EQ(Decode(far, 0x8000, &out), c.valid);
        if (c.valid) {
            EXPECT_EQ(Bytes(out.begin() + 0x4000, out.end()), Bytes(out.begin(), out.begin() + 0x4000));
        }
    }
    // Fill quantum, marker 3, and compressed quanta too short for their data.
    ASSERT_TRUE(Decode({0x0C, 0x0B, 0x7F, 0xFF, 0x22}, 50, &out));
    EXPECT_EQ(out, Bytes(50, 0x22));
    EXPECT_FALSE(Decode({0x0C, 0x05, 0xFF, 0xFF, 0x22}, 50));
    EXPECT_FALSE(Decode({0x0C, 0x05, 0x00, 0x02, 1, 2, 3}, 50));
    EXPECT_FALSE(Decode({0x0C, 0x0B, 0x00, 0x02, 1, 2, 3}, 50));
}

TEST(OodleFraming, WholeMatchDistances) {
    struct Case {
        Bytes field;
        bool valid;
        u32 distance;
        size_t used;
    } cases[] = {
        {{0x80, 0x01}, true, 2, 2},
        {{0xFF, 0xFF}, true, 0x8000, 2},
        {{0x00, 0x00, 0x80}, true, 0x8001, 3},             // S = 0
        {{0x00, 0x05, 0x81}, true, 32768 + 5 + 0x8001, 3}, // S = 1
        {{0x00, 0x00, 0x00, 0x80}, true, 128 * 32768 + 0x8001, 4},
        {{0x7F, 0xFE, 0x7E, 0x7E, 0x86}, true, 0xFFFFFFFF, 5},       // the largest: S = 131070
        {{0x7F, 0xFF, 0x7E, 0x7E, 0x86}, false, 0, 0},              // one more: 2^32
        {{0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F}, false, 0, 0}, // over 32 bits
        {{0x00, 0x00, 0x00, 0x00}, false, 0, 0},                   // runs past the input
    };
    for (const Case& c : cases) {
        u32 distance = 0;
        const u8* end = LZNA_ParseWholeMatchInfo(c.field.data(), c.field.data() + c.field.size(), &distance);
        ASSERT_EQ(end != nullptr, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(distance, c.distance);
        EXPECT_EQ(static_cast<size_t>(end - c.field.data()), c.used);
    }
}

TEST(OodleFraming, FailedAllocationFailsTheCall) {
    const Bytes stream = {0x0C, 0x06, 0x07, 0xFF, 0xFF, 0x41};
    Bytes out(100 + 64);
    EXPECT_EQ(Kraken_Decompress(stream.data(), stream.size(), out.data(), 100, [](size_t) -> void* { return nullptr; }),
              -1);
    EXPECT_EQ(Kraken_Decompress(stream.data(), stream.size(), out.data(), 100), 100);
}

// ---- Hand-written chunks ----

// A one-quantum Kraken-codec stream around one chunk.
Bytes OneChunk(u8 codec, u8 mode, const Bytes& chunk_data) {
    const size_t n = chunk_data.size();
    const u32 c = 0x800000u | (u32(mode) << 19) | static_cast<u32>(n);
    const u32 v = static_cast<u32>(n + 3 - 1);
    return Cat({{0x0C, codec, static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v)},
                {static_cast<u8>(c >> 16), static_cast<u8>(c >> 8), static_cast<u8>(c)},
                chunk_data});
}

TEST(OodleKraken, FirstChunkBypassAndShortMatch) {
    // Commands: 0x00 (no literals, recent offset -8, length 2), then 0x3C
    // (length from the lengths: symbol 100 -> 103 + 14 = 117).
    const Bytes chunk = Cat({Pattern(8), {0x00, 0x00, 0x00}, {0x80, 0x02, 0x00, 0x3C}, {0x00, 0x00, 0x00},
                             {0x80, 0x01, 100}, {0x80}});
    for (u8 mode : {u8{0}, u8{1}}) {
        const Bytes stream = OneChunk(0x06, mode, chunk);
        Bytes out;
        ASSERT_TRUE(Decode(stream, 127, &out)) << int(mode);
        EXPECT_EQ(out, Pattern(127));
        ExpectTruncationsFail(stream, 127);
        EXPECT_FALSE(Decode(stream, 126));
        EXPECT_FALSE(Decode(stream, 128));
    }
    // Mode 2 fails; the literal array's header with bit 7 set fails.
    EXPECT_FALSE(Decode(OneChunk(0x06, 2, chunk), 127));
    const Bytes short_header = Cat({Pattern(8), {0x80, 0x00}, {0x80, 0x02, 0x00, 0x3C}, {0x00, 0x00, 0x00},
                                    {0x80, 0x01, 100}, {0x80}});
    EXPECT_FALSE(Decode(OneChunk(0x06, 1, short_header), 127));
    // A match reaching before the output start: recent -8 at position 8 is
    // fine, but a new offset of -9 is not (symbol 0x01 = distance 9).
    const Bytes far = Cat({Pattern(8), {0x00, 0x00, 0x00}, {0x80, 0x01, 0xC0}, {0x00, 0x00, 0x01, 0x01},
                           {0x80, 0x00}, {0x00, 0x80}});
    EXPECT_FALSE(Decode(OneChunk(0x06, 1, far), 10));
}

TEST(OodleKraken, ScaledOffsets) {
    const u8 bits[1] = {0x80}; // no extra lengths; symbol 0 takes no bits
    const u8 low[1] = {2};
    int offsets[1] = {}, lengths[1] = {};
    const u8 zero[1] = {0};
    ASSERT_TRUE(Kraken_UnpackOffsets(bits, bits + 1, zero, low, 1, 3, nullptr, 0, offsets, lengths));
    EXPECT_EQ(offsets[0], -2); // 3 * (8 - 8) - 2
    const u8 too_big[1] = {216};
    EXPECT_FALSE(Kraken_UnpackOffsets(bits, bits + 1, too_big, low, 1, 3, nullptr, 0, offsets, lengths));
    // Streams that do not meet: one byte too many.
    const u8 extra[2] = {0x00, 0x80};
    EXPECT_FALSE(Kraken_UnpackOffsets(extra, extra + 2, zero, nullptr, 1, 1, nullptr, 0, offsets, lengths));
}

// Mermaid: 8 raw bytes, no literals, commands, near offsets, no far
// offsets, and a length stream.
Bytes MermaidChunk(const Bytes& commands, const Bytes& count_field, const Bytes& lengths) {
    return Cat({Pattern(8), {0x80, 0x00}, {0x80, static_cast<u8>(commands.size())}, commands, count_field,
                {0x01, 0x00, 0x08, 0x00}, {0x00, 0x00, 0x00}, lengths});
}

TEST(OodleMermaid, LengthsAndHalves) {
    // Length bytes FC 01 00 give 256: a near match of 256 + 91 bytes.
    const Bytes chunk = MermaidChunk({0x01}, {}, {0xFC, 0x01, 0x00});
    Bytes out;
    const Bytes stream = OneChunk(0x0A, 1, chunk);
    ASSERT_TRUE(Decode(stream, 8 + 347, &out));
    EXPECT_EQ(out, Pattern(8 + 347));
    ExpectTruncationsFail(stream, 8 + 347);
    // Command 0x80: no literals and a match of length 0.
    ASSERT_TRUE(Decode(OneChunk(0x0A, 0, MermaidChunk({0x80, 0x01, 0x80}, {}, {0xFC, 0x01, 0x00})), 355, &out));
    EXPECT_EQ(out, Pattern(355));
    // A length stream one byte short of the chunk data end.
    EXPECT_FALSE(Decode(OneChunk(0x0A, 1, MermaidChunk({0x01}, {}, {0xFC, 0x01, 0x00, 0x00})), 355));

    // 0x10000 bytes: one half, no count field; 65437 = 253 + 4 * 16296.
    const Bytes one_half = MermaidChunk({0x01}, {}, {0xFD, 0xA8, 0x3F});
    ASSERT_TRUE(Decode(OneChunk(0x0A, 1, one_half), 0x10000, &out));
    EXPECT_EQ(out, Pattern(0x10000));
    // 0x10001 bytes: two halves and the count field (one command in the
    // first half; the second is a recent match of 1 byte).
    const Bytes two_halves = MermaidChunk({0x01, 0x88}, {0x01, 0x00}, {0xFD, 0xA8, 0x3F});
    ASSERT_TRUE(Decode(OneChunk(0x0A, 1, two_halves), 0x10001, &out));
    EXPECT_EQ(out, Pattern(0x10001));
    EXPECT_FALSE(Decode(OneChunk(0x0A, 1, one_half), 0x10001));
    EXPECT_FALSE(Decode(OneChunk(0x0A, 1, two_halves), 0x10000));
}

TEST(OodleMermaid, FarOffsetLimits) {
    u32 values[2];
    const u8 zero[3] = {0, 0, 0};
    const u8 one[3] = {1, 0, 0};
    EXPECT_EQ(Mermaid_DecodeFarOffsets(zero, zero + 3, values, 1, 0), 3);
    EXPECT_EQ(Mermaid_DecodeFarOffsets(one, one + 3, values, 1, 0), -1); // first half of the first chunk
    EXPECT_EQ(Mermaid_DecodeFarOffsets(one, one + 2, values, 1, 5), -1); // runs out
    const u8 four[4] = {0xFF, 0xFF, 0xFF, 0x02};
    ASSERT_EQ(Mermaid_DecodeFarOffsets(four, four + 4, values, 1, 0x2000000), 4);
    EXPECT_EQ(values[0], 0xFFFFFFu + 2 * 0x400000u);
    EXPECT_EQ(Mermaid_DecodeFarOffsets(four, four + 4, values, 1, 0xBFFFFE), -1); // 3 bytes, above the limit
}

// A stream whose first chunk (0x20000 bytes) is stored and whose second is
// a Leviathan LZ chunk.
Bytes AfterStoredChunk(u8 mode, const Bytes& chunk_data) {
    const Bytes first = Cat({{0x82, 0x00, 0x00}, Pattern(0x20000)});
    const u32 c = 0x800000u | (u32(mode) << 19) | static_cast<u32>(chunk_data.size());
    const Bytes second = Cat({{static_cast<u8>(c >> 16), static_cast<u8>(c >> 8), static_cast<u8>(c)}, chunk_data});
    const u32 v = static_cast<u32>(first.size() + second.size() - 1);
    return Cat({{0x0C, 0x0C, static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v)}, first, second});
}

// An RLE array of n zero bytes.
Bytes Zeros(size_t n) {
    const u32 v = 0x800000u | (3u << 20) | (static_cast<u32>(n - 2) << 10) | 1u;
    return {static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v), 0x00};
}

TEST(OodleLeviathan, NewOffsetAndLengthFromTheBack) {
    // E7: new offset (distance 8, symbol 0), match of 100 + 3 + 6 bytes;
    // then 8 raw literals in mode 1.
    const Bytes full = Pattern(125);
    const Bytes tail(full.begin() + 117, full.end());
    const Bytes chunk = Cat({Pattern(8), {0x00, 0x00, 0x01, 0x00}, {0x80, 0x01, 100}, {0x80, 0x08}, tail,
                             {0x00, 0x00, 0x01, 0xE7}, {0x00, 0x80}});
    const Bytes stream = OneChunk(0x0C, 1, chunk);
    Bytes out;
    ASSERT_TRUE(Decode(stream, 125, &out));
    EXPECT_EQ(out, Pattern(125));
    ExpectTruncationsFail(stream, 125);
    // With only 7 literals behind it the match ends within 8 bytes of the end.
    const Bytes late = Cat({Pattern(8), {0x00, 0x00, 0x01, 0x00}, {0x80, 0x01, 100}, {0x80, 0x07}, Pattern(7),
                            {0x00, 0x00, 0x01, 0xE7}, {0x00, 0x80}});
    EXPECT_FALSE(Decode(OneChunk(0x0C, 1, late), 124));
    EXPECT_FALSE(Decode(OneChunk(0x0C, 6, chunk), 125)); // mode above 5
}

TEST(OodleLeviathan, LiteralStreamsByPosition) {
    const size_t n = 100;
    // Mode 3: four streams by position; stream 1's second byte (position
    // 5) adds 7 to the byte 8 back, the rest repeat the pattern.
    Bytes stream1(25, 0);
    stream1[1] = 7;
    const Bytes lits = Cat({{0x80}, Zeros(25), {0x80, 25}, stream1, Zeros(25), Zeros(25)});
    const Bytes mode3 = Cat({{0x00, 0x00, 0x00}, {0x80, 0x00}, lits, {0x00, 0x00, 0x00}, {0x80}});
    Bytes out;
    ASSERT_TRUE(Decode(AfterStoredChunk(3, mode3), 0x20000 + n, &out));
    // The delta carries on: every byte 8 further back-references it.
    Bytes expected = Pattern(0x20000 + n);
    for (size_t i = 0x20000 + 5; i < expected.size(); i += 8) expected[i] = static_cast<u8>(expected[i] + 7);
    EXPECT_EQ(out, expected);

    // Mode 4: the byte after 0x3A comes from stream 3. The chunk before
    // ends in 'H' (0x48): the first literal from stream 4 is 0x3A, then
    // 0x51 from stream 3, then 0x00 from stream 5, then zeros from stream 0.
    std::vector<Bytes> streams(16, Bytes{0x80, 0x00});
    streams[4] = {0x80, 0x01, 0x3A};
    streams[3] = {0x80, 0x01, 0x51};
    streams[5] = {0x80, 0x01, 0x00};
    streams[0] = Zeros(n - 3);
    Bytes mode4_lits = {0x80};
    for (const Bytes& s : streams) mode4_lits = Cat({mode4_lits, s});
    const Bytes mode4 = Cat({{0x00, 0x00, 0x00}, {0x80, 0x00}, mode4_lits, {0x00, 0x00, 0x00}, {0x80}});
    ASSERT_TRUE(Decode(AfterStoredChunk(4, mode4), 0x20000 + n, &out));
    EXPECT_EQ(out[0x20000], 0x3A);
    EXPECT_EQ(out[0x20001], 0x51);
    EXPECT_EQ(Bytes(out.begin() + 0x20002, out.end()), Bytes(n - 2, 0));
}

TEST(OodleLeviathan, EightCommandStreams) {
    // Command 0x0E at +0 (one literal, a recent match of 8) from stream 0,
    // then 0x00 at +9 (a recent match of 2) from stream 1; literals are
    // mode-0 deltas of 0, so the pattern repeats.
    Bytes commands = {0x80, 0x80, 0x01, 0x0E, 0x80, 0x01, 0x00};
    for (int i = 0; i < 6; ++i) commands = Cat({commands, {0x80, 0x00}});
    const size_t n = 40;
    const Bytes chunk = Cat({{0x00, 0x00, 0x00}, {0x80, 0x00}, Zeros(n - 10), {0x83}, commands, {0x80}});
    Bytes out;
    ASSERT_TRUE(Decode(AfterStoredChunk(0, chunk), 0x20000 + n, &out));
    EXPECT_EQ(out, Pattern(0x20000 + n));
    // The two commands in the other streams' order fail; so does flag 0x81.
    Bytes swapped = {0x80, 0x80, 0x01, 0x00, 0x80, 0x01, 0x0E};
    for (int i = 0; i < 6; ++i) swapped = Cat({swapped, {0x80, 0x00}});
    EXPECT_FALSE(
        Decode(AfterStoredChunk(0, Cat({{0x00, 0x00, 0x00}, {0x80, 0x00}, Zeros(n - 10), {0x83}, swapped, {0x80}})),
               0x20000 + n));
    EXPECT_FALSE(
        Decode(AfterStoredChunk(0, Cat({{0x00, 0x00, 0x00}, {0x80, 0x00}, Zeros(n - 10), {0x81}, commands, {0x80}})),
               0x20000 + n));
}

// A first chunk of 40 bytes: one command 0x18 (literal count from the
// lengths, a recent match of 2), then trailing literals to the end; all
// literals are deltas of 0, so the output is the pattern.
Bytes LiteralCountChunk(int mode, u8 count) {
    Bytes lits;
    if (mode == 3) {
        // Four streams by position: 8 .. 8 + count - 1, then 10 + count .. 39.
        size_t per[4] = {};
        for (size_t p = 8; p < 8u + count; ++p) ++per[p & 3];
        for (size_t p = 10u + count; p < 40; ++p) ++per[p & 3];
        lits = Cat({{0x80}, Zeros(per[0]), Zeros(per[1]), Zeros(per[2]), Zeros(per[3])});
    } else {
        lits = Zeros(30);
    }
    return Cat({Pattern(8), {0x00, 0x00, 0x00}, {0x80, 0x01, static_cast<u8>(count - 3)}, lits,
                {0x00, 0x00, 0x01, 0x18}, {0x80}});
}

TEST(OodleLeviathan, LiteralCountsNearTheChunkEnd) {
    // 17 literals from position 8 end at 25, past 40 - 16: mode 3 refuses,
    // mode 0 takes counts up to 24 unchecked; 25 literals fail in mode 0.
    Bytes out;
    EXPECT_FALSE(Decode(OneChunk(0x0C, 3, LiteralCountChunk(3, 17)), 40));
    ASSERT_TRUE(Decode(OneChunk(0x0C, 0, LiteralCountChunk(0, 17)), 40, &out));
    EXPECT_EQ(out, Pattern(40));
    EXPECT_FALSE(Decode(OneChunk(0x0C, 0, LiteralCountChunk(0, 25)), 40));
    // 13 and 16 literals end at 21 and 24, inside the bound: mode 3 takes them.
    for (u8 count : {u8{13}, u8{16}}) {
        ASSERT_TRUE(Decode(OneChunk(0x0C, 3, LiteralCountChunk(3, count)), 40, &out)) << int(count);
        EXPECT_EQ(out, Pattern(40));
    }
}

// ---- Round trips ----

Bytes RandomInput(oodle_test::Rng& rng, size_t size) {
    Bytes data(size);
    const int style = static_cast<int>(rng() % 4);
    size_t i = 0;
    while (i < size) {
        const uint32_t pick = rng() % 10;
        if (i >= 8 && pick < 6) {
            // Copy from earlier: near, or far (across chunks and blocks).
            size_t dist = pick < 3 ? 1 + rng() % 64 : 1 + rng() % i;
            dist = std::min(dist, i);
            const size_t len = std::min<size_t>(size - i, 2 + rng() % (style == 0 ? 40 : 400));
            for (size_t k = 0; k < len; ++k, ++i) data[i] = data[i - dist];
        } else if (pick < 7) {
            const size_t len = std::min<size_t>(size - i, rng() % 200);
            const u8 b = static_cast<u8>(rng());
            for (size_t k = 0; k < len; ++k) data[i++] = b;
        } else {
            const size_t len = std::min<size_t>(size - i, 1 + rng() % 30);
            for (size_t k = 0; k < len; ++k) data[i++] = static_cast<u8>(style == 1 ? 'a' + rng() % 8 : rng());
        }
    }
    return data;
}

size_t RandomStreamSize(oodle_test::Rng& rng) {
    const int bits = 1 + static_cast<int>(rng() % 20);
    return 1 + (rng() & ((1u << bits) - 1)); // up to 1 MiB
}

void RoundTrips(int codec, int count, uint32_t seed, bool model_quanta = true) {
    oodle_test::Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        const size_t size = RandomStreamSize(rng);
        const Bytes data = RandomInput(rng, size);
        oodle_test::StreamOptions o;
        o.codec = codec;
        const int modes = codec == oodle_test::kLeviathan ? 6 : 2;
        o.lz_mode = i % modes;
        o.multi_commands = (i / modes) % 2;
        o.checksummed = rng() % 4 == 0;
        o.entropy_arrays = rng() % 4 != 0;
        o.model_quanta = model_quanta;
        o.restarts = static_cast<int>(rng() % 3) - 1;
        const Bytes stream = oodle_test::EncodeStream(data, rng, o);
        Bytes out;
        ASSERT_TRUE(Decode(stream, size, &out)) << "codec " << codec << " input " << i << " size " << size;
        ASSERT_EQ(out, data) << "codec " << codec << " input " << i;
        // Every prefix of the small streams; about 24 spread over some of
        // the others (each decode maps its buffers afresh).
        if (stream.size() <= 128) {
            ExpectTruncationsFail(stream, size);
        } else if (i % 8 == 0) {
            ExpectTruncationsFail(stream, size, stream.size() / 23 + 1);
            ASSERT_FALSE(Decode(Bytes(stream.begin(), stream.end() - 1), size));
        }
    }
}

TEST(OodleRoundTrip, Kraken) {
    RoundTrips(oodle_test::kKraken, zunt_test::Rounds(1000, 250), 6);
}

TEST(OodleRoundTrip, Mermaid) {
    RoundTrips(oodle_test::kMermaid, zunt_test::Rounds(1000, 250), 10);
}

TEST(OodleRoundTrip, Leviathan) {
    RoundTrips(oodle_test::kLeviathan, zunt_test::Rounds(1000, 250), 12);
}

TEST(OodleRoundTrip, ModelCodecFraming) {
    // Codecs 5 and 11 with stored, fill and whole-match quanta only.
    RoundTrips(oodle_test::kLzna, 50, 5, false);
    RoundTrips(oodle_test::kBitknit, 50, 11, false);
}

TEST(OodleRoundTrip, Lzna) {
    RoundTrips(oodle_test::kLzna, 300, 55);
}

TEST(OodleRoundTrip, Bitknit) {
    RoundTrips(oodle_test::kBitknit, 300, 111);
}

} // namespace
} // namespace rt::seed::oodle
