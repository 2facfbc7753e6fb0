// LZNA and Bitknit quanta: the models' worked examples, the quantum layout
// and the decoder state after quanta of the test encoder.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "guarded_buffer.h"
#include "oodle_encoder.h"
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

// The rows share one rule: the first distance below 0xC000 moves to the front and the others keep
// their order. When all four are 0xC000 or more, 4 goes in front and the last drops out.
TEST(Lzna, QuantumStartRecentDistances) {
    struct Case {
        u32 before[4], after[4];
    };
    const Case cases[] = {
        {{0xC000, 0xC001, 5, 7}, {5, 0xC000, 0xC001, 7}},
        {{0xC000, 0xC001, 0xC002, 0xC003}, {4, 0xC000, 0xC001, 0xC002}},
        {{0xBFFF, 0xC001, 5, 7}, {0xBFFF, 0xC001, 5, 7}},
        {{0xC000, 3, 5, 7}, {3, 0xC000, 5, 7}},
    };
    for (const Case& c : cases) {
        u32 recent[4];
        std::copy(c.before, c.before + 4, recent);
        LZNA_StartQuantum(recent);
        EXPECT_EQ(std::vector<u32>(recent, recent + 4), std::vector<u32>(c.after, c.after + 4)) << c.before[0];
    }
}

// Each pair gives a base and a number of raw bits, and the ranges meet: x = 3 has base 3 and one
// bit, so it covers 3 to 4, and x = 4 starts at 5; (15, 0) covers 255 to 382 and (15, 1) starts at
// 383.
TEST(Lzna, LongLengthExtension) {
    struct Case {
        int x, y, e;
        u32 base;
    };
    // s = 12, x = 3, one raw bit 1: 12 + 4 * (3 + 1) = 28.
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 0, 2}, {3, 0, 1, 3}, {4, 0, 1, 5},
                          {14, 0, 6, 191}, {15, 0, 7, 255}, {15, 1, 7, 383}, {15, 15, 14, 49151}};
    for (const Case& c : cases) {
        // No row expects -1, so a call that leaves e unset fails the check below.
        int e = -1;
        EXPECT_EQ(LZNA_LongLengthBase(c.x, c.y, &e), c.base) << c.x << " " << c.y;
        EXPECT_EQ(e, c.e) << c.x << " " << c.y;
    }
    int e = 0;
    EXPECT_EQ(12 + 4 * (LZNA_LongLengthBase(3, 0, &e) + 1), 28u);
}

// A quantum of the test encoder at the call's start, decoded on its own.
struct Coded {
    Bytes data, body;
};

// A fixed seed repeats the encoder's random draws, which the tests of exact model values rely on.
Coded EncodeOne(int codec, Bytes data, uint32_t seed = 1) {
    oodle_test::ModelCoder coder(data);
    oodle_test::Rng rng(seed);
    Coded c{data, coder.Quantum(codec, 0, data.size(), rng)};
    return c;
}

TEST(Lzna, FirstLiteralAdaptsItsNibbleModels) {
    // 05, then bytes whose high nibble is F: only the first byte reads
    // literal model 0 with match byte 0.
    Bytes data = {0x05};
    for (int i = 0; i < 400; ++i) data.push_back(static_cast<uint8_t>(0xF0 | (i * 7 % 3)));
    const Coded c = EncodeOne(oodle_test::kLzna, data);
    ASSERT_FALSE(c.body.empty());
    auto state = std::make_unique<LznaState>();
    LZNA_InitLookup(state.get());
    Bytes out(data.size() + 64);
    const int used = LZNA_DecodeQuantum(out.data(), out.data() + data.size(), out.data(), c.body.data(),
                                        c.body.data() + c.body.size(), state.get());
    EXPECT_EQ(used, static_cast<int>(c.body.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(data.size())), data);
    // High nibble 0 (v below c[1]); low nibble 5 from the lower table.
    const u16* upper = state->literal[0].upper[0].prob;
    // Boundary k starts at 2048 * k and moves 1/128 of the way to its target: 8 * k up to the
    // coded symbol, 8 * k + 32729 above it. For symbol 0, boundary 1 goes from 2048 to 2048 +
    // (30689 >> 7) = 2287.
    EXPECT_EQ(upper[1], 2287);
    EXPECT_EQ(upper[2], 4096 + ((16 - 4096 + 32729) >> 7));
    EXPECT_EQ(upper[16], 0x8000);
    const u16* lower = state->literal[0].lower[0].prob;
    // Symbol 5 lies between boundaries 5 and 6, which move from 10240 to 10160 and from 12288 to
    // 12448, so its share grows from 2048 to 2288. The first shift acts on a negative number and
    // rounds down: -10200 >> 7 = -80.
    EXPECT_EQ(lower[5], 5 * 2048 + ((40 - 5 * 2048) >> 7));
    EXPECT_EQ(lower[6], 6 * 2048 + ((48 - 6 * 2048 + 32729) >> 7));
}

TEST(Lzna, FortyThousandBytesAreThreeQuantaBehindOneHeader) {
    Bytes data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * i / 7) % 13 + (i % 97 == 0));
    oodle_test::StreamOptions o;
    o.codec = oodle_test::kLzna;
    o.allow_stored = false;
    oodle_test::Rng rng(4);
    const Bytes stream = oodle_test::EncodeStream(data, rng, o);
    ASSERT_EQ(stream[0], 0x8C); // one block header, restart
    size_t at = 2;
    for (size_t quantum : {16384, 16384, 7232}) {
        // A two-byte field, high byte first, whose low 14 bits are the body size less 1. The walk
        // skips a header only once, so a second one between quanta would make it miss the stream's
        // end.
        const size_t field = (size_t{stream[at]} << 8 | stream[at + 1]) & 0x3FFF;
        ASSERT_LT(field + 1, quantum) << "a coded quantum";
        at += 2 + field + 1;
    }
    EXPECT_EQ(at, stream.size());
    Bytes out;
    ASSERT_TRUE(Decode(stream, data.size(), &out));
    EXPECT_EQ(out, data);
}

TEST(Lzna, QuantumEndingPastItsLimitFails) {
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251 / 3);
    const Coded c = EncodeOne(oodle_test::kLzna, data);
    ASSERT_FALSE(c.body.empty());
    for (size_t size : {data.size() - 1, data.size() + 1, size_t{7}}) {
        // A decode changes the models, so each size starts from a fresh state.
        auto state = std::make_unique<LznaState>();
        LZNA_InitLookup(state.get());
        Bytes out(data.size() + 64);
        // Any return but the full body size passes. The 64 spare bytes in out also cover the limit
        // one past the data.
        EXPECT_NE(LZNA_DecodeQuantum(out.data(), out.data() + size, out.data(), c.body.data(),
                                     c.body.data() + c.body.size(), state.get()),
                  static_cast<int>(c.body.size()))
            << size;
    }
}

// The order packs eight slots of 3 bits, position 0 lowest: 0xFAC688 is octal 76543210, each slot
// in its own place.
TEST(Bitknit, RecentOrder) {
    // Position k holds slot k; slot 3 to the front gives 3, 0, 1, 2, 4, ...
    const u32 order = Bitknit_MoveToFront(0xFAC688, 3);
    for (int k = 0; k < 8; ++k) {
        const u32 expected[8] = {3, 0, 1, 2, 4, 5, 6, 7};
        EXPECT_EQ((order >> (3 * k)) & 7, expected[k]) << k;
    }
    EXPECT_EQ(Bitknit_MoveToFront(0xFAC688, 0), 0xFAC688u);
    EXPECT_EQ(Bitknit_MoveToFront(0xFAC688, 7) & 7, 7u);
}

TEST(Bitknit, InitialModels) {
    auto state = std::make_unique<BitknitState>();
    BitknitState_Init(state.get());
    const BitknitLiteral& lit = state->literal_models[0];
    // The first 264 symbols share 32732 evenly, rounded down, and the last 36 get 1 each: 32732 +
    // 36 = 32768.
    EXPECT_EQ(lit.cdf[263], 263 * 32732 / 264);
    EXPECT_EQ(lit.cdf[264], 32732);
    EXPECT_EQ(lit.cdf[299] + 1, lit.cdf[300]);
    EXPECT_EQ(lit.cdf[300], 0x8000);
    EXPECT_EQ(state->lsb_models[3].cdf[1], 32768 / 40);
    EXPECT_EQ(state->bits_model.cdf[20], 20 * 32768 / 21);
    EXPECT_EQ(state->recent_order, 0xFAC688u);
    EXPECT_EQ(state->last_distance, 1u);
}

TEST(Bitknit, LiteralAddsTheByteAtTheLastDistance) {
    // 0x10 then 0x51: symbol 0x41 at position 1 (distance 1), then zeros.
    Bytes data = {0x10, 0x51};
    data.resize(400, 0);
    const Coded c = EncodeOne(oodle_test::kBitknit, data, 3);
    ASSERT_FALSE(c.body.empty());
    auto state = std::make_unique<BitknitState>();
    BitknitState_Init(state.get());
    Bytes out(data.size() + 64);
    ASSERT_EQ(Bitknit_Decode(c.body.data(), c.body.data() + c.body.size(), out.data(), out.data() + data.size(),
                             out.data(), state.get()),
              static_cast<int>(c.body.size()));
    EXPECT_EQ(out[1], 0x51);
    // Frequencies start at 1 and one use adds 31, so 32 means once; 63 would mean twice.
    EXPECT_EQ(state->literal_models[1].freq[0x41], 32) << "symbol 0x41, once";
}

TEST(Bitknit, ModelsAdaptAtTheirThousandTwentyFourthSymbol) {
    Bytes data = {0x10, 0x51};
    oodle_test::Rng fill(8);
    for (int i = 0; i < 16000; ++i) data.push_back(static_cast<uint8_t>(fill() % 5 == 0 ? fill() : data.back() + 3));
    const Coded c = EncodeOne(oodle_test::kBitknit, data, 3);
    ASSERT_FALSE(c.body.empty());
    auto state = std::make_unique<BitknitState>();
    BitknitState_Init(state.get());
    Bytes out(data.size() + 64);
    const int used = Bitknit_Decode(c.body.data(), c.body.data() + c.body.size(), out.data(),
                                    out.data() + data.size(), out.data(), state.get());
    EXPECT_EQ(used, static_cast<int>(c.body.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(data.size())), data);
    // Since each model's last adaptation, every symbol added 31 to its
    // frequency (all reset to 1): the 1024th symbol adapted, not another.
    bool adapted = false;
    for (const BitknitLiteral& m : state->literal_models) {
        const int sum = std::accumulate(m.freq, m.freq + 300, 0);
        // The countdown falls by one per symbol from 1024: at 1000, 24 symbols have added 24 * 31
        // = 744 to the 300 ones, a sum of 1044.
        EXPECT_EQ(sum, 300 + 31 * (1024 - m.countdown));
        // The sum also fits a model that has not adapted yet, so at least one cdf must have left
        // its start value, 32732 / 264 = 123.
        adapted = adapted || m.cdf[1] != 32732 / 264;
    }
    EXPECT_TRUE(adapted);
}

TEST(Bitknit, Framing) {
    // A whole match of distance 2 at offset 0 fails; a start word of 0xFFFF fails.
    EXPECT_FALSE(Decode({0x0C, 0x0B, 0x3F, 0xFF, 0x80, 0x01}, 100));
    // The field 0x0007 announces 8 bytes and 8 follow, so the framing fits and the refusal comes
    // from the body.
    EXPECT_FALSE(Decode({0x0C, 0x0B, 0x00, 0x07, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 100));
}

TEST(ModelCodecs, ThreeBlocksWithAndWithoutRestarts) {
    // Two full blocks of 0x40000 bytes and a third that is 5000 short.
    Bytes data(3 * 0x40000 - 5000);
    oodle_test::Rng fill(2);
    // Runs copied from up to 100,000 bytes back, between a few new bytes.
    for (size_t i = 0; i < data.size();) {
        const size_t run = std::min<size_t>(5 + fill() % 60, data.size() - i);
        // The distance can be i + 1, which reaches before the start; the test i >= distance below
        // then gives a new byte instead.
        const size_t distance = 1 + fill() % std::min<size_t>(i + 1, 100000);
        for (size_t k = 0; k < run; ++k, ++i) {
            data[i] = static_cast<uint8_t>(i >= distance && k > 2 ? data[i - distance] : fill() % 40);
        }
    }
    for (int codec : {oodle_test::kLzna, oodle_test::kBitknit}) {
        for (int restarts : {0, 1, -1}) {
            oodle_test::StreamOptions o;
            o.codec = codec;
            o.allow_stored = false;
            o.restarts = restarts;
            oodle_test::Rng rng(static_cast<uint32_t>(codec * 10 + restarts + 1));
            const Bytes stream = oodle_test::EncodeStream(data, rng, o);
            // Stored data could not get below half the size, so this shows that the models really
            // coded it.
            EXPECT_LT(stream.size(), data.size() / 2) << codec;
            Bytes out;
            ASSERT_TRUE(Decode(stream, data.size(), &out)) << codec << " restarts " << restarts;
            EXPECT_EQ(out, data);
        }
    }
}

} // namespace
} // namespace rt::seed::oodle
