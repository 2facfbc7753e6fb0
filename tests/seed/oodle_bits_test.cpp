// Bit readers and the shared bit codes, on hand-written bytes.
#include <gtest/gtest.h>

#include <string>

#include "oodle_encoder.h"
#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

std::string Bits(BitReader* r, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        BitReader_Refill(r);
        s += BitReader_ReadBitNoRefill(r) ? '1' : '0';
    }
    return s;
}

std::string BitsBackward(BitReader* r, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        BitReader_RefillBackwards(r);
        s += BitReader_ReadBitNoRefill(r) ? '1' : '0';
    }
    return s;
}

TEST(OodleBits, ForwardAndBackwardReaders) {
    const u8 data[2] = {0xA5, 0x0F};
    BitReader r;
    BitReader_InitForward(&r, data, data + 2);
    EXPECT_EQ(Bits(&r, 24), "1010010100001111" + std::string(8, '0'));
    BitReader_InitBackward(&r, data, data + 2);
    EXPECT_EQ(BitsBackward(&r, 24), "0000111110100101" + std::string(8, '0'));
}

// A reader over bytes written most significant bit first.
struct Bitstream {
    oodle_test::Bytes bytes;
    BitReader r;
    explicit Bitstream(const oodle_test::MsbWriter& w) : bytes(w.Finish()) {
        bytes.resize(bytes.size() + 8);
        BitReader_InitForward(&r, bytes.data(), bytes.data() + bytes.size());
    }
};

TEST(OodleBits, OffsetCodes) {
    struct Case {
        u32 symbol;
        u32 bits;
        int nbits;
        u32 low12;
        u32 distance;
    } cases[] = {
        {0x00, 0, 4, 0, 8},                            // smallest near code
        {0xEF, (1u << 18) - 1, 18, 0, 8388359},        // largest near code
        {0xF0, 0, 4, 0, 8388352},                      // smallest far code: 16 zero bits in all
        {0x1F, 0x1F, 5, 0, ((32 + 31) << 4) + 15 - 248},
    };
    for (const Case& c : cases) {
        oodle_test::MsbWriter w;
        w.Put(c.bits, c.nbits);
        if (c.symbol >= 0xF0) w.Put(c.low12, 12);
        Bitstream s(w);
        EXPECT_EQ(BitReader_ReadDistance(&s.r, c.symbol), c.distance) << c.symbol;
        // The whole code was consumed: the rest reads as zeros.
        EXPECT_EQ(BitReader_BytesUsedForward(&s.r, s.bytes.data()), (w.BitCount() + 7) / 8);
    }
}

TEST(OodleBits, LengthCodes) {
    for (u32 length : {0u, 1u, 63u, 64u, 1000u, 524223u}) {
        oodle_test::MsbWriter w;
        const u32 x = length + 64;
        const int n = 32 - __builtin_clz(x) - 7;
        w.PutZeros(n);
        w.Put(x, n + 7);
        Bitstream s(w);
        u32 decoded = 0;
        ASSERT_TRUE(BitReader_ReadLength(&s.r, &decoded));
        EXPECT_EQ(decoded, length);
    }
    // Window 1xxxxxx: 0 to 63 from the six bits after the leading 1.
    oodle_test::MsbWriter w;
    w.Put(0x55, 7);
    Bitstream s(w);
    u32 decoded = 0;
    ASSERT_TRUE(BitReader_ReadLength(&s.r, &decoded));
    EXPECT_EQ(decoded, 0x15u);
    // Twelve leading zeros still decode, thirteen fail.
    oodle_test::MsbWriter twelve, thirteen;
    twelve.PutZeros(12);
    twelve.Put(1, 1);
    thirteen.PutZeros(13);
    thirteen.Put(1, 1);
    Bitstream s12(twelve), s13(thirteen);
    EXPECT_TRUE(BitReader_ReadLength(&s12.r, &decoded));
    EXPECT_FALSE(BitReader_ReadLength(&s13.r, &decoded));
    const u8 zeros[4] = {};
    BitReader z;
    BitReader_InitForward(&z, zeros, zeros + 4);
    EXPECT_FALSE(BitReader_ReadLength(&z, &decoded));
}

TEST(OodleBits, UnaryRuns) {
    const u8 data[2] = {0x05, 0x80};
    BitReader2 r2{data, data + 2, 0};
    u8 values[3];
    ASSERT_TRUE(DecodeGolombRiceLengths(values, 3, &r2));
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(r2.p, data + 1); // stopped after the first bit of the second byte
    EXPECT_EQ(r2.bitpos, 1u);
    // A fourth value runs out of data; a reader at its end fails at once.
    BitReader2 again{data, data + 2, 0};
    u8 four[4];
    EXPECT_FALSE(DecodeGolombRiceLengths(four, 4, &again));
    BitReader2 empty{data + 2, data + 2, 0};
    EXPECT_FALSE(DecodeGolombRiceLengths(four, 1, &empty));
}

TEST(OodleBits, RiceLowBitsStayInsideTheData) {
    const u8 data[2] = {0xFF, 0x00};
    int values[5] = {1, 1, 1, 1, 1};
    BitReader2 r2{data, data + 1, 0};
    ASSERT_TRUE(DecodeGolombRiceBits(values, 4, 2, &r2)); // 8 bits: exactly the byte
    EXPECT_EQ(values[0], 7);
    BitReader2 short_r2{data, data + 1, 0};
    EXPECT_FALSE(DecodeGolombRiceBits(values, 5, 2, &short_r2)); // 10 bits: past the data
}

TEST(OodleBits, TruncatedBinaryCount) {
    // n = 1: range [0, 2), one bit read.
    const u8 one[4] = {0x80};
    BitReader r;
    BitReader_InitForward(&r, one, one + 4);
    EXPECT_EQ(BitReader_ReadFluff(&r, 1), 1);
    EXPECT_EQ(r.bitpos, 1); // one bit consumed of a window of 24
    // n = 256 reads nothing.
    BitReader_InitForward(&r, one, one + 4);
    EXPECT_EQ(BitReader_ReadFluff(&r, 256), 0);
    EXPECT_EQ(r.bits, 0x80000000u);
    // Every count round-trips through the truncated binary code.
    for (int n = 1; n < 256; ++n) {
        const int m = std::min(n, 257 - n);
        for (int f = 0; f < 2 * m; ++f) {
            const int b = 32 - __builtin_clz(static_cast<u32>(2 * m - 1));
            const int s = (1 << b) - 2 * m;
            oodle_test::MsbWriter w;
            if (f < s) {
                w.Put(static_cast<u32>(f), b - 1);
            } else {
                w.Put(static_cast<u32>(f + s), b);
            }
            w.Put(1, 1); // a marker right behind the count
            Bitstream st(w);
            ASSERT_EQ(BitReader_ReadFluff(&st.r, n), f) << n;
            ASSERT_EQ(BitReader_ReadBitNoRefill(&st.r), 1) << n << " " << f;
        }
    }
}

TEST(OodleBits, SymbolRanges) {
    HuffRange ranges[133];
    BitReader r;
    const u8 zeros[8] = {};
    BitReader_InitForward(&r, zeros, zeros + 8);
    ASSERT_EQ(Huff_ConvertToRanges(ranges, 7, 0, nullptr, &r), 1);
    EXPECT_EQ(ranges[0].symbol, 0);
    EXPECT_EQ(ranges[0].num, 7);
    // f = 1: the single range starts at 2^(e+1) - 1 + (e + 1 bits).
    const u8 e_values[1] = {2};
    const u8 bits[8] = {0xA0}; // 101: start 7 + 5 = 12
    BitReader_InitForward(&r, bits, bits + 8);
    ASSERT_EQ(Huff_ConvertToRanges(ranges, 3, 1, e_values, &r), 1);
    EXPECT_EQ(ranges[0].symbol, 12);
    EXPECT_EQ(ranges[0].num, 3);
    // e above 7 and a pair value above its limit fail; so does a start
    // that leaves no room for the symbols.
    const u8 bad_e[1] = {8};
    BitReader_InitForward(&r, zeros, zeros + 8);
    EXPECT_EQ(Huff_ConvertToRanges(ranges, 3, 1, bad_e, &r), -1);
    const u8 bad_pair[2] = {9, 0};
    BitReader_InitForward(&r, zeros, zeros + 8);
    EXPECT_EQ(Huff_ConvertToRanges(ranges, 3, 2, bad_pair, &r), -1);
    const u8 big_start[1] = {7}; // start 255 + ...
    const u8 ones[8] = {0xFF, 0xFF};
    BitReader_InitForward(&r, ones, ones + 8);
    EXPECT_EQ(Huff_ConvertToRanges(ranges, 2, 1, big_start, &r), -1);
}

TEST(OodleBits, ReaderSwitchKeepsThePosition) {
    const u8 data[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (int skip = 0; skip < 40; ++skip) {
        BitReader r;
        BitReader_InitForward(&r, data, data + 8);
        for (int i = 0; i < skip; ++i) BitReader_ReadBit(&r);
        BitReader2 r2 = BitReader2_FromReader(&r);
        EXPECT_EQ((r2.p - data) * 8 + r2.bitpos, skip);
        BitReader back;
        BitReader_FromReader2(&back, &r2);
        BitReader_Refill(&r);
        EXPECT_EQ(back.bits >> 16, r.bits >> 16) << skip;
    }
}

} // namespace
} // namespace rt::seed::oodle
