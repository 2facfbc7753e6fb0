// tANS arrays (kind 1): a weight table, the decoding table built from it in
// four lanes, and five states fed from a forward and a backward stream.
#include <algorithm>
#include <cstring>

#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

// Decodes a tANS-coded byte array. Krak_DecodeTans reads the table size L, Tans_DecodeTable reads
// symbol weights that must sum to 2^L, and Tans_InitLut expands them into one entry per state.
// Five states then take turns emitting a symbol and reading bits for their next state, from two
// streams that start at opposite ends of the payload and must meet exactly. The last five output
// bytes are the final states themselves.
int ZigZag(int v) {
    return (v & 1) ? -((v + 1) >> 1) : (v >> 1);
}

// Weight 1 goes to its own list, and zero or less is dropped. Larger weights are packed below the
// symbol, so sorting the entries sorts by symbol: symbol 65 with weight 3 is 0x410003.
void AddWeight(TansData* table, int symbol, int weight) {
    if (weight == 1) {
        table->a_symbols[table->a_count++] = static_cast<u8>(symbol);
    } else if (weight > 1) {
        table->b_entries[table->b_count++] = (u32(symbol) << 16) | u32(weight);
    }
}

bool DecodeTableRanges(BitReader* r, int L, TansData* table) {
    const int q = static_cast<int>(BitReader_ReadBitsNoRefill(r, 3));
    const int n = static_cast<int>(BitReader_ReadBitsNoRefill(r, 8)) + 1;
    if (n < 2) return false;
    BitReader_Refill(r);
    const int f = BitReader_ReadFluff(r, n);
    u8 unary[512 + 16];
    BitReader2 r2 = BitReader2_FromReader(r);
    if (!DecodeGolombRiceLengths(unary, n + f, &r2)) return false;
    // The position must be handed back before the ranges are read, since they continue in the same
    // bit stream.
    BitReader_FromReader2(r, &r2);
    HuffRange ranges[133];
    const int range_count = Huff_ConvertToRanges(ranges, n, f, unary + n, r);
    if (range_count < 0) return false;
    BitReader_Refill(r);
    // Running average in quarters, so 6 stands for 1.5.
    int average = 6;
    int total = 0;
    int positive_total = 0;
    int next = 0;
    for (int i = 0; i < range_count; ++i) {
        for (int s = ranges[i].symbol; s < ranges[i].symbol + ranges[i].num; ++s) {
            BitReader_Refill(r);
            const int b = unary[next++] + q;
            if (b > 15) return false;
            // The offsets make the value ranges of successive lengths adjoin: with q = 1, b = 1
            // gives 0 to 1, b = 2 gives 2 to 5 and b = 3 gives 6 to 13.
            const int v = static_cast<int>(BitReader_ReadBitsNoRefillZero(r, b)) + (1 << b) - (1 << q);
            const int h = average >> 2;
            // Small values are signed steps around the average. With average 6, h is 1: v = 1
            // gives x = 0, v = 2 gives x = 2, and v = 3 is past 2 * h and stays 3. The weight is x
            // + 1.
            const int x = v <= 2 * h ? h + ZigZag(v) : v;
            // The clamp limits how far one large weight can pull the average.
            average += std::min(x, 2 * h) - h;
            const int weight = x + 1;
            total += weight;
            if (weight > 0) positive_total += weight;
            AddWeight(table, s, weight);
        }
    }
    // A negative weight would let the positive ones overrun the table.
    return total == (1 << L) && positive_total == total;
}

// Reads one to eight symbols whose weights are stored as increases over the previous one, then a
// last symbol that takes the remainder. With L = 8, increases 1, 0, 2 give weights 1, 1, 3 and
// leave 251.
bool DecodeTableSparse(BitReader* r, int L, TansData* table) {
    const int count = static_cast<int>(BitReader_ReadBitsNoRefill(r, 3)) + 1;
    const int width = static_cast<int>(BitReader_ReadBitsNoRefill(r, BSR(static_cast<u32>(L)) + 1));
    if (width == 0 || width > L) return false;
    bool seen[256] = {};
    int weight = 0;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        BitReader_Refill(r);
        const int symbol = static_cast<int>(BitReader_ReadBitsNoRefill(r, 8));
        if (seen[symbol]) return false;
        seen[symbol] = true;
        weight += static_cast<int>(BitReader_ReadBitsNoRefillZero(r, width));
        if (weight == 0) return false;
        AddWeight(table, symbol, weight);
        total += weight;
    }
    BitReader_Refill(r);
    const int symbol = static_cast<int>(BitReader_ReadBitsNoRefill(r, 8));
    if (seen[symbol]) return false;
    const int last = (1 << L) - total;
    if (last < 2 || last < weight) return false;
    AddWeight(table, symbol, last);
    // Symbols arrived in order of weight, but the layout of the decoding table depends on symbol
    // order.
    std::sort(table->a_symbols, table->a_symbols + table->a_count);
    std::sort(table->b_entries, table->b_entries + table->b_count);
    return true;
}

} // namespace

bool Tans_DecodeTable(BitReader* r, int L, TansData* table) {
    table->a_count = 0;
    table->b_count = 0;
    BitReader_Refill(r);
    return BitReader_ReadBitNoRefill(r) ? DecodeTableRanges(r, L, table) : DecodeTableSparse(r, L, table);
}

void Tans_InitLut(const TansData* table, int L, TansLutEnt* lut) {
    const u32 n = 1u << L;
    const u32 spread = n - table->a_count;
    for (u32 i = 0; i < table->a_count; ++i) {
        // A symbol of weight 1 owns a single state, so its next state is a full L-bit read with
        // base 0. These entries sit at the end of the table.
        lut[spread + i] = TansLutEnt{n - 1, static_cast<u8>(L), table->a_symbols[i], 0};
    }
    TansLutEnt* lanes[4];
    const u32 q = spread >> 2, r = spread & 3;
    lanes[0] = lut;
    // The first r lanes get one extra slot: a spread of 10 gives lanes starting at 0, 3, 6 and 8.
    for (u32 j = 1; j < 4; ++j) lanes[j] = lanes[j - 1] + q + (r > j - 1 ? 1 : 0);
    u32 placed = 0;
    for (u32 i = 0; i < table->b_count; ++i) {
        const u32 symbol = table->b_entries[i] >> 16;
        const u32 weight = table->b_entries[i] & 0xFFFF;
        // x runs from weight to 2 * weight - 1, and the resulting next-state ranges tile the whole
        // table. With L = 8 and weight 3, x = 3 reads 7 bits for 128 to 255, x = 4 reads 6 for 0
        // to 63, and x = 5 reads 6 for 64 to 127.
        auto entry = [&](u32 x) {
            const int nbits = L - BSR(x);
            return TansLutEnt{(1u << nbits) - 1, static_cast<u8>(nbits), static_cast<u8>(symbol),
                              static_cast<u16>((x << nbits) - n)};
        };
        u32 x = weight;
        if (weight <= 4) {
            // Lanes placed, placed + 1, ... (mod 4), in increasing lane order.
            for (u32 j = 0; j < 4; ++j) {
                if (((j - placed) & 3) < weight) *lanes[j]++ = entry(x++);
            }
        } else {
            for (u32 j = 0; j < 4; ++j) {
                // Shares the weight out as if dealt round the lanes from lane placed mod 4. With
                // placed 1 and weight 6 the lanes get 1, 2, 2 and 1.
                const u32 count = (((placed - 1 - j) & 3) + weight) >> 2;
                for (u32 k = 0; k < count; ++k) *lanes[j]++ = entry(x++);
            }
        }
        placed += weight;
    }
}

namespace {

// The forward stream from the table's end, or the backward one from the
// payload end.
using TansStream = LsbStream;

u32 TansRead(TansStream& s, int nbits) {
    s.FillBytes(nbits);
    const u32 value = static_cast<u32>(s.buffer & ((u64{1} << nbits) - 1));
    s.Consume(nbits);
    return value;
}

// The entry's next state from its bits of a filled stream.
u32 TansNext(TansStream& s, const TansLutEnt& e) {
    const u32 value = static_cast<u32>(s.buffer) & e.mask;
    s.Consume(e.nbits);
    return e.base + value;
}

// Ten bytes per turn: the five states from one load of the forward stream,
// then from one of the backward stream, while both loads stay inside the
// data. Returns the bytes decoded.
int DecodeTenAtATime(const TansLutEnt* lut, u32* states, TansStream& forward, TansStream& backward, u8* dst,
                     int size) {
    int k = 0;
    while (size - k >= 10 && forward.CanFillWord() && backward.CanFillWord()) {
        for (TansStream* stream : {&forward, &backward}) {
            stream->FillWord();
            // An entry takes at most L bits and L is at most 11, so the five reads need no more
            // than 55 bits of the fill.
            for (int j = 0; j < 5; ++j) {
                const TansLutEnt& e = lut[states[j]];
                dst[k++] = e.symbol;
                states[j] = TansNext(*stream, e);
            }
        }
    }
    // A multiple of ten, so the caller's plain loop resumes at state 0 on the forward stream.
    return k;
}

} // namespace

int Krak_DecodeTans(const u8* src, int src_size, u8* dst, int dst_size, u8* scratch, u8* scratch_end) {
    if (src_size < 8 || dst_size < 5) return -1;
    const u8* const src_end = src + src_size;
    BitReader r;
    BitReader_InitForward(&r, src, src_end);
    if (BitReader_ReadBitNoRefill(&r) != 0) return -1;
    const int L = static_cast<int>(BitReader_ReadBitsNoRefill(&r, 2)) + 8;
    TansData table;
    if (!Tans_DecodeTable(&r, L, &table)) return -1;
    const u8* t = BitReader_NextByte(&r);
    if (t >= src_end) return -1;

    const size_t n = size_t{1} << L;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(scratch) + 15) & ~uintptr_t{15};
    if (aligned > reinterpret_cast<uintptr_t>(scratch_end) ||
        (reinterpret_cast<uintptr_t>(scratch_end) - aligned) / sizeof(TansLutEnt) < n) {
        return -1;
    }
    TansLutEnt* lut = reinterpret_cast<TansLutEnt*>(aligned);
    Tans_InitLut(&table, L, lut);

    TansStream forward{t, src_end, false};
    TansStream backward{t, src_end, true};
    u32 states[5];
    // States 0, 2 and 4 start from the forward stream, 1 and 3 from the backward one; this order
    // is part of the format.
    states[0] = TansRead(forward, L);
    states[1] = TansRead(backward, L);
    states[2] = TansRead(forward, L);
    states[3] = TansRead(backward, L);
    states[4] = TansRead(forward, L);
    const size_t span = static_cast<size_t>(src_end - t);
    // The min keeps the unsigned subtraction from wrapping when the backward stream alone has used
    // more than the span.
    if (forward.Used() > span - std::min(span, backward.Used())) return -1;
    const int decoded = dst_size - 5;
    const int fast = FastPaths() ? DecodeTenAtATime(lut, states, forward, backward, dst, decoded) : 0;
    for (int k = fast; k < decoded; ++k) {
        u32& state = states[k % 5];
        const TansLutEnt& e = lut[state];
        dst[k] = e.symbol;
        TansStream& stream = (k % 10) < 5 ? forward : backward;
        state = e.base + TansRead(stream, e.nbits);
    }
    if (forward.Used() + backward.Used() != span) return -1;
    for (int i = 0; i < 5; ++i) {
        // A state can be as large as 2^L - 1, but here it must fit a byte to serve as output.
        if (states[i] >= 256) return -1;
        dst[decoded + i] = static_cast<u8>(states[i]);
    }
    return src_size;
}

} // namespace rt::seed::oodle
