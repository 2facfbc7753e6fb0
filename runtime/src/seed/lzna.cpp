// LZNA quanta: an LZ scheme whose every decision is coded with adaptive
// binary, 3-bit and nibble models, read through two interleaved range-ANS
// states of up to 63 bits renormalised with 32-bit words.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

// Decodes LZNA quanta with models that adapt as symbols are read. LZNA_InitLookup sets the
// starting models; LZNA_DecodeQuantum then runs DecodeStep until eight bytes are left and fills
// those from the two final coder states. DecodeStep reads through LznaReader: one bit chooses
// literal or match, then a nibble chooses the kind of match. Models and recent distances stay in
// LznaState for the next quantum, so quanta must be decoded in stream order. This table gives the
// step state after a literal: 0 to 6 mean that a literal came last, 7 to 11 a match.
constexpr u8 kNextStateLiteral[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

// The two states and the word input; reads alternate between the states.
// Words past the quantum's data read as zero; the caller's count check then
// fails the quantum.
struct LznaReader {
    u64 x[2];
    int turn = 0;
    const u8* p;
    const u8* end;

    void Renormalise(u64& state) {
        // A state of at most 31 bits takes 32 more below its old ones, so it stays under 2^63.
        if (state > 0x7FFFFFFF) return;
        u32 word = 0;
        if (end - p >= 4) std::memcpy(&word, p, 4);
        p += 4;
        state = state << 32 | word;
    }
    u64& Current() { return x[turn]; }
    // Each read must end here: the next symbol is coded in the other state, and a missed turn
    // would put the reader out of step with the data.
    void Done() {
        Renormalise(x[turn]);
        turn ^= 1;
    }

    u32 Bits(int e) {
        u64& state = Current();
        const u32 value = static_cast<u32>(state & ((u64{1} << e) - 1));
        state >>= e;
        Done();
        return value;
    }

    // The model is the share of bit 0 out of 1 << scale. With scale 13, rate 5 and a model of
    // 4096, a 0 raises it to 4224 and a 1 lowers it to 3968. Because the shifts round down, the
    // steps stop short of both ends and neither bit loses its whole range.
    int Bit(LznaBitModel* model, int scale, int rate) {
        u64& state = Current();
        const u32 q = *model;
        const u64 low = state & ((u64{1} << scale) - 1);
        int bit;
        if (low < q) {
            state = q * (state >> scale) + low;
            *model = static_cast<u16>(q + (((1u << scale) - q) >> rate));
            bit = 0;
        } else {
            // Equals (2^scale - q) * (state >> scale) + low - q, the counterpart of the line for
            // bit 0 with the range starting at q.
            state = state - q - q * (state >> scale);
            *model = static_cast<u16>(q - (q >> rate));
            bit = 1;
        }
        Done();
        return bit;
    }

    // A symbol of a cumulative table c[0..n] (n = 16 or 8), adapted after.
    int Symbol(u16* c, int n, int k) {
        u64& state = Current();
        const int v = static_cast<int>(state & 0x7FFF);
#if defined(__SSE2__)
        if (FastPaths()) {
            const int s = n == 16 ? SymbolAndAdapt<2>(c, v, k) : SymbolAndAdapt<1>(c, v, k);
            state = (state >> 15) * (c[s + 1] - c[s]) + static_cast<u64>(v - c[s]);
            // The state above needs the entries before adaptation.
            for (int i = 0; i < n; ++i) c[i] = adapted_[i];
            Done();
            return s;
        }
#endif
        // The search stops before c[n]: that entry is the total 32768, which is negative as a
        // signed 16-bit value. It is also left out of the adaptation.
        int s = 0;
        while (s + 1 < n && static_cast<int16_t>(c[s + 1]) <= v) ++s;
        state = (state >> 15) * (c[s + 1] - c[s]) + static_cast<u64>(v - c[s]);
        // Entries above v move about 1/128 of the way to 8 * i + k, the others toward 8 * i, which
        // widens the decoded symbol. In a fresh nibble table v = 7000 is symbol 3: c[3] goes from
        // 6144 to 6096 and c[4] from 8192 to 8383, so the width grows from 2048 to 2287.
        for (int i = 0; i < n; ++i) {
            const int16_t delta = static_cast<int16_t>(8 * i - c[i] + (v < static_cast<int16_t>(c[i]) ? k : 0));
            c[i] = static_cast<u16>(c[i] + (delta >> 7));
        }
        Done();
        return s;
    }

#if defined(__SSE2__)
    // All entries at once: the symbol is one below the first of c[1] to
    // c[n - 1] above v (signed), as the search finds it, and the adapted
    // entries (the same 16-bit wrapping steps) go to adapted_.
    template <int kWords>
    int SymbolAndAdapt(const u16* c, int v, int k) {
        const __m128i value = _mm_set1_epi16(static_cast<int16_t>(v));
        const __m128i bonus = _mm_set1_epi16(static_cast<int16_t>(k));
        unsigned above = 0;
        for (int w = 0; w < kWords; ++w) {
            const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * w));
            const __m128i over = _mm_cmpgt_epi16(entries, value);
            const __m128i steps = _mm_set_epi16(8 * (8 * w + 7), 8 * (8 * w + 6), 8 * (8 * w + 5), 8 * (8 * w + 4),
                                                8 * (8 * w + 3), 8 * (8 * w + 2), 8 * (8 * w + 1), 8 * (8 * w));
            const __m128i delta = _mm_add_epi16(_mm_sub_epi16(steps, entries), _mm_and_si128(over, bonus));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(adapted_ + 8 * w),
                             _mm_add_epi16(entries, _mm_srai_epi16(delta, 7)));
            // The pack leaves one byte per entry in two copies; one copy is kept, so bit i of
            // above stands for c[i].
            above |= static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(over, over)) & 0xFF) << (8 * w);
        }
        above &= ((1u << (8 * kWords)) - 1) & ~1u; // c[1] to c[n - 1]
        // With no bit set, v lies in the last symbol. For v = 7000 in a fresh table the lowest bit
        // is 4, which gives symbol 3.
        return above == 0 ? 8 * kWords - 1 : __builtin_ctz(above) - 1;
    }
    u16 adapted_[16];
#endif
    int Nibble(LznaNibbleModel* m) { return Symbol(m->prob, 16, 32729); }
    int ThreeBit(Lzna3bitModel* m) { return Symbol(m->prob, 8, 32741); }
    int Bit14(LznaBitModel* m) { return Bit(m, 14, 6); }
};

// A state: a byte whose high nibble counts the big-endian bytes that follow,
// which go above its low nibble. False when it does not fit in 63 bits.
bool ReadState(const u8*& p, const u8* end, u64* state) {
    if (p >= end) return false;
    // The bytes 2A 01 02 have count 2 and low nibble 10, and give the state 0x102A.
    const int count = *p >> 4;
    const u64 low = *p++ & 15;
    if (end - p < count) return false;
    u64 value = 0;
    for (int i = 0; i < count; ++i) {
        // Below 2^51 the value can take another 8 bits, then the 4 of the low nibble, and still
        // fit in 63.
        if (value >> 51) return false;
        value = value << 8 | *p++;
    }
    *state = value << 4 | low;
    return true;
}

void InitNibble(LznaNibbleModel* m) {
    for (int i = 0; i <= 16; ++i) m->prob[i] = static_cast<u16>(2048 * i);
}
void InitThreeBit(Lzna3bitModel* m) {
    for (int i = 0; i <= 8; ++i) m->prob[i] = static_cast<u16>(4096 * i);
}
void InitLongLength(LznaLongLength* m) {
    for (LznaNibbleModel& n : m->first) InitNibble(&n);
    InitNibble(&m->extension1);
    InitNibble(&m->extension2);
}
template <size_t N>
void InitBits(LznaBitModel (&bits)[N], u16 value) {
    for (LznaBitModel& b : bits) b = value;
}

u8 Literal(LznaReader& r, LznaLiteral* model, u32 match) {
    const u32 high = static_cast<u32>(r.Nibble(&model->upper[match >> 4]));
    // The low nibble is predicted from the match byte only while the high nibbles agree. With
    // match 0x41, a high nibble of 4 uses lower[1], and a high nibble of 6 uses nomatch[6].
    LznaNibbleModel* low = high == (match >> 4) ? &model->lower[match & 15] : &model->nomatch[high];
    return static_cast<u8>(high << 4 | static_cast<u32>(r.Nibble(low)));
}

u32 LongLength(LznaReader& r, LznaLongLength* m, size_t position) {
    const u32 s = static_cast<u32>(r.Nibble(&m->first[position & 3]));
    if (s <= 11) return s;
    const int x = r.Nibble(&m->extension1);
    const int y = x == 15 ? r.Nibble(&m->extension2) : 0;
    int e;
    const u32 base = LZNA_LongLengthBase(x, y, &e);
    // Symbols 12 to 15 carry the length's low two bits and the rest counts in steps of 4. With s =
    // 13 and x = 3, base is 3 with one extra bit, so the result is 25 or 29.
    return s + 4 * (base + r.Bits(e));
}

// The distance's low part, after its high part D.
u64 LowPart(LznaReader& r, LznaState* st, u64 d) {
    LznaLowBits* low = &st->low_bits[d == 0 ? 1 : 0];
    const u32 v = static_cast<u32>(r.Bit14(&low->bit));
    const u32 n = static_cast<u32>(r.Nibble(&low->nibble[v]));
    // The final 1 keeps a distance from being zero. With d = 3, n = 5 and v = 1 the distance is 96
    // + 10 + 1 + 1 = 108.
    return 32 * d + 2 * n + v + 1;
}

// The high part from a first symbol s and the bit tables.
u64 HighPart(LznaReader& r, int s, LznaBitModel* b1, LznaBitModel* b2_0, LznaBitModel* b2_1) {
    if (s == 0) return 0;
    if (s == 1) return 1 + static_cast<u64>(r.Bit14(&b1[0]));
    const int bit1 = r.Bit14(&b1[s - 1]);
    const int bit2 = r.Bit14(bit1 ? &b2_1[s - 1] : &b2_0[s - 1]);
    // The ranges of s join without gaps: 2 gives 3 to 6, 3 gives 7 to 14 and 4 gives 15 to 30.
    u64 e = 4 + 2 * static_cast<u64>(bit1) + static_cast<u64>(bit2);
    if (s >= 3) e = (e << (s - 2)) + r.Bits(s - 2);
    return e - 1;
}

u64 NearDistance(LznaReader& r, LznaState* st, int group) {
    LznaNearDistance* m = &st->near_distance[group];
    const int s = r.Nibble(&m->first);
    return LowPart(r, st, HighPart(r, s, m->second, m->third[0], m->third[1]));
}

u64 FarDistance(LznaReader& r, LznaState* st) {
    LznaFarDistance* m = &st->far_distance;
    int s = r.Nibble(&m->first);
    if (s == 15) s += r.Nibble(&m->escape);
    return LowPart(r, st, HighPart(r, s, m->bits1, m->bits2[0], m->bits2[1]));
}

void MoveToFront(u32* recent, int k) {
    const u32 chosen = recent[k];
    for (int i = k; i > 0; --i) recent[i] = recent[i - 1];
    recent[0] = chosen;
}

} // namespace

// Puts a distance below 0xC000 in front before a quantum starts. {50000, 60000, 100, 7} becomes
// {100, 50000, 60000, 7}; if none is small enough, 4 is pushed in and the oldest drops out.
void LZNA_StartQuantum(u32* recent) {
    if (recent[0] < 0xC000) return;
    for (int k = 1; k < 4; ++k) {
        if (recent[k] < 0xC000) {
            MoveToFront(recent, k);
            return;
        }
    }
    recent[3] = recent[2], recent[2] = recent[1], recent[1] = recent[0], recent[0] = 4;
}

namespace {

// One match or literal at dst; false on a distance before the output start
// or a match past the limit.
bool DecodeStep(LznaReader& r, LznaState* st, u8*& dst, u8* limit, u8* dst_start, int& state) {
    const size_t position = static_cast<size_t>(dst - dst_start);
    // The byte at the latest distance is read before the step's kind is known, so it must exist
    // even for a literal.
    if (st->recent[0] > position) return false;
    const u32 match = dst[-static_cast<ptrdiff_t>(st->recent[0])];
    const int context = state * 8 + static_cast<int>(position & 7);
    if (r.Bit(&st->is_literal[context], 13, 5) == 0) {
        *dst++ = Literal(r, &st->literal[position & 3], match);
        state = kNextStateLiteral[state];
        return true;
    }
    const int t = r.Nibble(&st->type[context]);
    u64 length;
    if (t == 0) {
        *dst++ = static_cast<u8>(match);
        state = state > 6 ? 11 : 9;
        return true;
    }
    if (t >= 4) {
        // Types 12 to 15 are two-byte matches at recent distance 0 to 3. Types 4 to 11 pair up by
        // distance, even for short and odd for long: 7 is a long match at recent[1].
        const int k = t >= 12 ? t - 12 : (t - 4) >> 1;
        MoveToFront(st->recent, k);
        if (t >= 12) {
            length = 2;
        } else if (t % 2 == 0) {
            length = 3 + static_cast<u64>(r.ThreeBit(&st->short_rep_length[k][position & 3]));
        } else {
            length = 11 + LongLength(r, &st->long_rep_length, position);
        }
        state = state < 7 ? 8 : 11;
    } else {
        u64 distance;
        if (t == 1) {
            const int b = r.Bit(&st->short_length[state][position & 3], 14, 4);
            length = 3 + static_cast<u64>(b);
            distance = NearDistance(r, st, b);
        } else if (t == 2) {
            length = 5 + static_cast<u64>(r.ThreeBit(&st->medium_length));
            distance = FarDistance(r, st);
        } else {
            length = 13 + LongLength(r, &st->long_length, position);
            distance = FarDistance(r, st);
        }
        // Compared in 64 bits, before the cast below could cut a large distance down to a
        // valid-looking one.
        if (distance > position) return false;
        u32* rep = st->recent;
        rep[3] = rep[2], rep[2] = rep[1], rep[1] = rep[0], rep[0] = static_cast<u32>(distance);
        state = state < 7 ? 7 : 10;
    }
    // A distance moved up from the recent list has not been checked against this position yet.
    if (st->recent[0] > position || length > static_cast<u64>(limit - dst)) return false;
    const u8* from = dst - st->recent[0];
    // Copied byte by byte because source and target may overlap: distance 1 repeats the last byte.
    for (u64 i = 0; i < length; ++i) dst[i] = from[i];
    dst += length;
    return true;
}

} // namespace

// Gives consecutive ranges. x = 3 has base 3 and one extra bit, covering 3 and 4, and x = 4 starts
// at 5. x = 14 ends at 254, and x = 15 with y = 0 goes on at 255.
u32 LZNA_LongLengthBase(int x, int y, int* extra_bits) {
    int e = 0;
    u32 base = 0;
    if (x >= 1 && x <= 14) {
        e = (x - 1) >> 1;
        base = ((x % 2 == 0 ? 3u : 2u) << e) - 1;
    } else if (x == 15) {
        e = (y + 14) >> 1;
        base = ((y % 2 == 1 ? 3u : 2u) << e) - 1;
    }
    *extra_bits = e;
    return base;
}

void LZNA_InitLookup(LznaState* st) {
    for (u32& d : st->recent) d = 1;
    for (LznaLiteral& lit : st->literal) {
        for (int i = 0; i < 16; ++i) {
            InitNibble(&lit.upper[i]);
            InitNibble(&lit.lower[i]);
            InitNibble(&lit.nomatch[i]);
        }
    }
    // Half of the 13-bit scale this model is read with; the 8192 used below is half of the 14-bit
    // scale. Bits thus start out evenly split.
    InitBits(st->is_literal, 4096);
    for (LznaNibbleModel& m : st->type) InitNibble(&m);
    for (auto& row : st->short_rep_length) {
        for (Lzna3bitModel& m : row) InitThreeBit(&m);
    }
    InitLongLength(&st->long_rep_length);
    for (LznaLowBits& low : st->low_bits) {
        InitNibble(&low.nibble[0]);
        InitNibble(&low.nibble[1]);
        low.bit = 8192;
    }
    for (auto& row : st->short_length) InitBits(row, 8192);
    for (LznaNearDistance& near : st->near_distance) {
        InitNibble(&near.first);
        InitBits(near.second, 8192);
        InitBits(near.third[0], 8192);
        InitBits(near.third[1], 8192);
    }
    InitThreeBit(&st->medium_length);
    InitLongLength(&st->long_length);
    InitNibble(&st->far_distance.first);
    InitNibble(&st->far_distance.escape);
    InitBits(st->far_distance.bits1, 8192);
    InitBits(st->far_distance.bits2[0], 8192);
    InitBits(st->far_distance.bits2[1], 8192);
}

int LZNA_DecodeQuantum(u8* dst, u8* dst_end, u8* dst_start, const u8* src, const u8* src_end, LznaState* st) {
    if (dst_end - dst < 8) return -1;
    LZNA_StartQuantum(st->recent);
    LznaReader r;
    const u8* p = src;
    if (!ReadState(p, src_end, &r.x[0]) || !ReadState(p, src_end, &r.x[1])) return -1;
    r.p = p;
    r.end = src_end;
    u8* const limit = dst_end - 8;
    // The very first byte has no earlier output to match, so it is read apart, with 0 as its
    // predicted byte.
    if (dst == dst_start) {
        if (dst == limit) return -1;
        *dst++ = r.Bits(1) ? 0 : Literal(r, &st->literal[0], 0);
    }
    int state = 5;
    while (dst < limit) {
        if (!DecodeStep(r, st, dst, limit, dst_start, state)) return -1;
    }
    // The low 32 bits of each state are output bytes, beginning with the state whose turn is next.
    const u32 next = static_cast<u32>(r.x[r.turn]), other = static_cast<u32>(r.x[r.turn ^ 1]);
    std::memcpy(dst, &next, 4);
    std::memcpy(dst + 4, &other, 4);
    if (r.p > src_end) return -1;
    return static_cast<int>(r.p - src);
}

} // namespace rt::seed::oodle
