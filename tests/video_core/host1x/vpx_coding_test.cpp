// The VP9 header coding: the range encoder read back by the boolean decoder
// of the VP8 format's description (RFC 6386 section 7.3), carries through
// runs of 0xFF bytes, probability updates undone by the VP9 decoding
// process (inv_remap_prob, decode_term_subexp), and the small fields of the
// uncompressed header.
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "video_core/host1x/vpx_coding.h"
#include "vp9_reader.h"

namespace VpxCodingTest {

using namespace Tegra::Decoders;

// A decoder that checks the marker bit the encoder starts with.
class BoolDecoder : public Vp9Reader::BoolDecoder {
public:
    // EXPECT records a wrong marker and carries on, so a test still shows what the reads after it
    // give.
    explicit BoolDecoder(const std::vector<u8>& bytes) : Vp9Reader::BoolDecoder{bytes} {
        EXPECT_TRUE(MarkerWasZero());
    }
};

using Vp9Reader::DecodeTermSubExp;
using Vp9Reader::InvRemapProb;

// Spells bytes out as 0s and 1s, top bit first. Cutting at `count` drops the padding of the last
// byte; a buffer that is too short gives a shorter string, so the comparison fails.
std::string Bits(const std::vector<u8>& bytes, std::size_t count) {
    std::string bits;
    for (const u8 byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) bits += ((byte >> bit) & 1) ? '1' : '0';
    }
    return bits.substr(0, count);
}

TEST(VpxRangeEncoder, TheBooleanDecoderReadsBackEverySequence) {
    // Bounds are inclusive, and one_percent is the share of 1 bits in a hundred, chosen
    // independently of the probability coded with them.
    struct Case {
        const char* name;
        u32 seed;
        int length;
        int min_probability;
        int max_probability;
        int one_percent;
    };
    const std::vector<Case> cases{
        {"mixed", 1, 5000, 1, 255, 50},
        {"likely ones", 2, 5000, 200, 255, 95},
        {"unlikely ones", 3, 5000, 1, 40, 90},
        {"even", 4, 5000, 128, 128, 50},
        {"short", 5, 3, 1, 255, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mt19937 gives the same numbers for a seed on every platform, and plain modulo keeps it
        // that way, so a failing case can be repeated.
        std::mt19937 random(c.seed);
        std::vector<std::pair<bool, int>> sequence;
        VpxRangeEncoder encoder;
        for (int i = 0; i < c.length; ++i) {
            const int probability =
                c.min_probability + static_cast<int>(random() % (c.max_probability - c.min_probability + 1));
            const bool bit = static_cast<int>(random() % 100) < c.one_percent;
            // The probability is stored with its bit because the decoder has to split its range by
            // the same value the encoder used.
            sequence.emplace_back(bit, probability);
            encoder.Write(bit, probability);
        }
        // A known 7-bit value behind the sequence shows that End pushes out enough bytes for the
        // last symbols to be read, which matters most in the three-symbol case.
        encoder.Write(0x5A, 7);
        encoder.End();
        BoolDecoder decoder(encoder.GetBuffer());
        for (const auto& [bit, probability] : sequence) {
            // ASSERT, because after one wrong bit the decoder is out of step and later reads mean
            // nothing.
            ASSERT_EQ(decoder.Read(static_cast<u32>(probability)), bit);
        }
        EXPECT_EQ(decoder.Literal(7), 0x5Au);
    }
}

TEST(VpxRangeEncoder, ACarryTurnsARunOfFFBytesToZeroAndIncrementsTheByteBefore) {
    // Carries out of the three bytes the encoder holds back are rare in
    // real streams (the readback above covers the encoder as a whole), so
    // the carry step is checked on its own.
    struct Case {
        std::vector<u8> before;
        std::vector<u8> after;
    };
    // The run of 0xFF can be three bytes, one or none. Without one the last byte just goes up by
    // one, as in 0xFE to 0xFF, and the bytes before it stay. Each case starts with a byte below
    // 0xFF, so the carry has somewhere to stop.
    const std::vector<Case> cases{
        {{0x12, 0xFF, 0xFF, 0xFF}, {0x13, 0x00, 0x00, 0x00}},
        {{0x7F, 0xFF}, {0x80, 0x00}},
        {{0x12, 0xFE}, {0x12, 0xFF}},
        {{0x00}, {0x01}},
    };
    for (const Case& c : cases) {
        // PropagateCarry works in place, so it gets a copy of the const case.
        std::vector<u8> bytes = c.before;
        PropagateCarry(bytes);
        EXPECT_EQ(bytes, c.after);
    }
}

TEST(VpxProbabilityCoding, RemapProbabilityIsUndoneByInvRemapProbForEveryPair) {
    // Three values that can be traced through InvRemapProb. Index 21 is table value 2, one above
    // 128; 70 is value 55, 28 below it; 19 is the last of the 20 coarse entries, 254, which takes
    // 255 down to 1.
    EXPECT_EQ(RemapProbability(129, 128), 21);
    EXPECT_EQ(RemapProbability(100, 128), 70);
    EXPECT_EQ(RemapProbability(1, 255), 19);
    // Equal probabilities are never coded (no update is sent).
    for (s32 old_probability = 1; old_probability <= 255; ++old_probability) {
        for (s32 new_probability = 1; new_probability <= 255; ++new_probability) {
            if (new_probability == old_probability) continue;
            const s32 delta = RemapProbability(new_probability, old_probability);
            ASSERT_GE(delta, 0);
            // InvRemapProb's table has 254 entries, so 253 is the largest index it can look up.
            ASSERT_LT(delta, 254);
            ASSERT_EQ(InvRemapProb(delta, old_probability), new_probability)
                << new_probability << " against " << old_probability;
        }
    }
}

TEST(VpxProbabilityCoding, TermSubExpAndUpdatesReadBack) {
    VpxRangeEncoder twenty_one;
    // 21 lies in the second group, 16 to 31: prefix 10, then 21 - 16 = 5 in four bits, 0101.
    EncodeTermSubExp(twenty_one, 21);
    twenty_one.End();
    BoolDecoder bits(twenty_one.GetBuffer());
    std::string read;
    for (int i = 0; i < 6; ++i) read += bits.Read(128) ? '1' : '0';
    EXPECT_EQ(read, "100101");

    VpxRangeEncoder encoder;
    // Covers both sides of each change in code length, at 16, 32, 64 and 129.
    for (s32 d = 0; d < 254; ++d) EncodeTermSubExp(encoder, d);
    // Holds neighbours, both extremes in each direction and two equal pairs, for which no update
    // may be sent.
    const std::vector<std::pair<u8, u8>> updates{{129, 128}, {128, 128}, {1, 255}, {255, 1}, {100, 128}, {7, 7}};
    for (const auto& [new_probability, old_probability] : updates) {
        WriteProbabilityUpdate(encoder, new_probability, old_probability);
        WriteMvProbabilityUpdate(encoder, new_probability, old_probability);
    }
    encoder.End();
    BoolDecoder decoder(encoder.GetBuffer());
    // One buffer holds the codes and then the updates, so they must be read in the order they were
    // written.
    for (s32 d = 0; d < 254; ++d) ASSERT_EQ(DecodeTermSubExp(decoder), d);
    for (const auto& [new_probability, old_probability] : updates) {
        // diff_update_prob, then update_mv_prob (which keeps 7 bits).
        s32 probability = old_probability;
        if (decoder.Read(252)) probability = InvRemapProb(DecodeTermSubExp(decoder), old_probability);
        EXPECT_EQ(probability, new_probability);
        s32 mv_probability = old_probability;
        if (decoder.Read(252)) mv_probability = static_cast<s32>(decoder.Literal(7) << 1) | 1;
        // A sent value comes back with its low bit set, so 100 reads as 101. An equal pair sends
        // nothing and keeps even an even value, such as 128.
        EXPECT_EQ(mv_probability, new_probability == old_probability ? old_probability : (new_probability | 1));
    }
}

TEST(VpxHeaderFields, DeltaQTileInfoAndRefreshFlags) {
    struct BitsCase {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture; each carries its own
        // arguments.
        void (*write)(VpxBitStreamWriter&);
        std::string bits;
    };
    // Expected bits are split by field: columns, then rows. -3 is a present flag, 0011 and a sign
    // of 1. 1920 pixels are 30 superblocks with a maximum of 2, so two columns bits are 11 with no
    // closing 0, while one is 10.
    const std::vector<BitsCase> cases{
        {"delta_q -3", [](VpxBitStreamWriter& w) { WriteDeltaQ(w, -3); }, "100111"},
        {"delta_q 0", [](VpxBitStreamWriter& w) { WriteDeltaQ(w, 0); }, "0"},
        {"1920 cols 0", [](VpxBitStreamWriter& w) { WriteTileInfo(w, 1920, 0, 0); }, "0" "0"},
        {"1920 cols 1", [](VpxBitStreamWriter& w) { WriteTileInfo(w, 1920, 1, 0); }, "10" "0"},
        {"1920 cols 2", [](VpxBitStreamWriter& w) { WriteTileInfo(w, 1920, 2, 1); }, "11" "10"},
        {"1920 rows 2", [](VpxBitStreamWriter& w) { WriteTileInfo(w, 1920, 0, 2); }, "0" "11"},
        // 4096 wide: 64 superblocks, minimum 0, maximum 4.
        {"4096 cols 4", [](VpxBitStreamWriter& w) { WriteTileInfo(w, 4096, 4, 0); }, "1111" "0"},
    };
    for (const BitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        VpxBitStreamWriter writer;
        c.write(writer);
        writer.Flush();
        EXPECT_EQ(Bits(writer.GetByteArray(), c.bits.size()), c.bits);
    }

    // last, golden, alternate reference, current
    const std::array<u64, 4> current{0x100, 0x200, 0x300, 0x400};
    struct FlagsCase {
        const char* name;
        std::array<u64, 4> next;
        bool swap_before;
        u8 flags;
        bool swap_after;
    };
    // The current surface is 0x400, and where it turns up among the next frame's references gives
    // the flags: 1 for last, 2 for golden, 4 for alternate. Once golden and alternate have traded
    // places, swap is set and a new golden goes to the other slot, so 2 becomes 4.
    const std::vector<FlagsCase> flag_cases{
        {"last only", {0x400, 0x200, 0x300, 0x500}, false, 1, false},
        {"golden and altref", {0x100, 0x400, 0x400, 0x500}, false, 6, false},
        {"golden only", {0x100, 0x400, 0x300, 0x500}, false, 2, false},
        {"golden only, swapped", {0x100, 0x400, 0x300, 0x500}, true, 4, true},
        {"golden and altref trade places", {0x400, 0x300, 0x200, 0x500}, false, 1, true},
        {"none", {0x100, 0x200, 0x300, 0x500}, false, 0, false},
    };
    for (const FlagsCase& c : flag_cases) {
        SCOPED_TRACE(c.name);
        // The call reads and updates swap, so it needs a variable of its own, checked after the
        // flags.
        bool swap = c.swap_before;
        EXPECT_EQ(RefreshFrameFlags(current, c.next, swap), c.flags);
        EXPECT_EQ(swap, c.swap_after);
    }
}

TEST(VpxHeaderFields, SegmentationAndLoopFilterDeltasAgainstWhatWasSentLast) {
    std::array<u8, 7> tree{255, 128, 255, 255, 255, 255, 255};
    const std::array<u8, 3> pred{255, 255, 1};
    Vp9Segmentation segmentation;
    segmentation.bytes[0] = 1; // enabled
    segmentation.bytes[1] = 1; // update_map
    segmentation.bytes[2] = 1; // temporal_update
    // Enable bytes start at 4 with four features to a segment, so this is byte 12. The matching
    // 16-bit value sits at 36 + 8 * 2 = 52.
    segmentation.bytes[4 + 2 * 4 + 0] = 1; // segment 2, quantiser
    const s16 quantiser = -5;
    std::memcpy(segmentation.bytes.data() + 36 + (2 * 4 + 0) * 2, &quantiser, 2);
    Vp9Segmentation last;
    VpxBitStreamWriter first;
    WriteSegmentation(first, segmentation, tree, pred, last);
    first.Flush();
    // enabled, update_map, 255 -> 0, 128 -> 1 10000000, five 0s, temporal,
    // 0 0 then 1 00000001; update_data 1, abs_or_delta 0, segments 0-1 all
    // off, segment 2 quantiser on: 00000101 and sign 1, three off, ...
    const std::string expected = std::string("11") + "0" + "110000000" + "00000" + "1" + "00" + "100000001" + "1" +
                                 "0" + "0000" + "0000" + "1" + "00000101" + "1" + "000";
    EXPECT_EQ(Bits(first.GetByteArray(), expected.size()), expected);
    // Writing also stores the record in `last`, which the next call compares with.
    EXPECT_EQ(last.bytes, segmentation.bytes);

    // The same record again: segmentation_update_data 0. An update_map
    // byte of 0 writes only its 0 bit.
    segmentation.bytes[1] = 0;
    // Cleared on both sides so the two records stay equal and no feature data is sent again.
    last.bytes[1] = 0;
    VpxBitStreamWriter again;
    WriteSegmentation(again, segmentation, tree, pred, last);
    again.Flush();
    EXPECT_EQ(Bits(again.GetByteArray(), 3), "100");

    VpxBitStreamWriter disabled;
    WriteSegmentation(disabled, Vp9Segmentation{}, tree, pred, last);
    disabled.Flush();
    // A disabled record writes a single 0 bit, which Flush pads to one byte.
    EXPECT_EQ(disabled.GetByteArray(), std::vector<u8>{0x00});

    // The same starting values StreamReader::Read falls back to on intra and error resilient
    // frames.
    std::array<s8, 4> last_ref{1, 0, -1, -1};
    std::array<s8, 2> last_mode{0, 0};
    // Differs from last_ref in entry 2 alone, so a single delta is due: flag 1, magnitude 000011,
    // sign 1.
    const std::array<s8, 4> ref{1, 0, -3, -1};
    const std::array<s8, 2> mode{0, 0};
    VpxBitStreamWriter changed;
    WriteLoopFilterDeltas(changed, true, ref, mode, last_ref, last_mode);
    changed.Flush();
    // enabled, update, ref 0-1 unchanged, ref 2: 1 000011 1, ref 3 and the
    // modes unchanged.
    EXPECT_EQ(Bits(changed.GetByteArray(), 15), "11" "0" "0" "10000111" "0" "00");
    EXPECT_EQ(last_ref, ref);
    VpxBitStreamWriter unchanged;
    // last_ref and last_mode now match, so the update flag is 0 and no entry flags follow.
    WriteLoopFilterDeltas(unchanged, true, ref, mode, last_ref, last_mode);
    unchanged.Flush();
    EXPECT_EQ(Bits(unchanged.GetByteArray(), 2), "10");
}

} // namespace VpxCodingTest
