// Bitknit quanta: an LZ scheme with adaptive frequency models, read through
// two interleaved range-ANS states of 32 bits renormalised with 16-bit
// words. Literals are coded against the byte at the last match distance;
// distances come from an eight-entry recent list or are coded anew.
#include <cstring>
#include <utility>

#include "seed/oodle_internal.h"
#include "seed/oodle_lz.h"

namespace rt::seed::oodle {
namespace {

constexpr u32 kInitialOrder = 0xFAC688; // positions 0 to 7 hold slots 0 to 7

// The word input; words past the quantum's data read as zero (the caller's
// count check then fails the quantum).
struct BitknitReader {
    u32 a = 0, b = 0; // a: the state used next
    const u8* p;
    const u8* end;

    u32 Word() {
        u16 word = 0;
        if (end - p >= 2) std::memcpy(&word, p, 2);
        p += 2;
        return word;
    }
    void Renormalise(u32& state) {
        if (state <= 0xFFFF) state = state << 16 | Word();
    }
    void Done() {
        Renormalise(a);
        std::swap(a, b);
    }
    u32 Bits(int k) {
        const u32 value = a & ((1u << k) - 1);
        a >>= k;
        Done();
        return value;
    }
    // b bits; above 15, the top b - 16 from the state and a whole word.
    u32 ManyBits(int count) {
        if (count <= 15) return Bits(count);
        const u32 high = Bits(count - 16);
        return high << 16 | Word();
    }
};

template <int N, int LOOKUP>
void BuildLookup(BitknitModel<N, LOOKUP>* m) {
    constexpr int shift = LOOKUP == 512 ? 6 : 9;
    int s = 0;
    for (int i = 0; i < LOOKUP; ++i) {
        const int v = i << shift;
        while (m->cdf[s + 1] <= v) ++s;
        m->lookup[i] = static_cast<u16>(s);
    }
}

template <int N, int LOOKUP>
void InitModel(BitknitModel<N, LOOKUP>* m, int (*cdf)(int)) {
    for (int i = 0; i <= N; ++i) m->cdf[i] = static_cast<u16>(cdf(i));
    for (u16& f : m->freq) f = 1;
    m->countdown = 1024;
    BuildLookup(m);
}

template <int N, int LOOKUP>
void Adapt(BitknitModel<N, LOOKUP>* m, int s, int bonus) {
    m->freq[s] = static_cast<u16>(m->freq[s] + 31);
    if (--m->countdown != 0) return;
    m->countdown = 1024;
    m->freq[s] = static_cast<u16>(m->freq[s] + bonus);
    int sum = 0;
    for (int i = 0; i < N; ++i) {
        sum += m->freq[i];
        const int delta = sum - m->cdf[i + 1];
        m->cdf[i + 1] = static_cast<u16>(m->cdf[i + 1] + (delta >> 1));
        m->freq[i] = 1;
    }
    BuildLookup(m);
}

template <int N, int LOOKUP>
int Decode(BitknitReader& r, BitknitModel<N, LOOKUP>* m, int bonus) {
    constexpr int shift = LOOKUP == 512 ? 6 : 9;
    const u32 v = r.a & 0x7FFF;
    int s = m->lookup[v >> shift];
    while (m->cdf[s + 1] <= v) ++s;
    r.a = (r.a >> 15) * static_cast<u32>(m->cdf[s + 1] - m->cdf[s]) + v - m->cdf[s];
    Adapt(m, s, bonus);
    r.Done();
    return s;
}

// The two states from the quantum's start; false on a start word of
// 0xFFFF or less.
bool ReadStates(BitknitReader& r) {
    if (r.end - r.p < 4) return false;
    u32 w;
    std::memcpy(&w, r.p, 4);
    r.p += 4;
    if (w <= 0xFFFF) return false;
    const int n = static_cast<int>(w & 15);
    u64 x = w >> 4;
    if (w <= 0xFFFFF) x = x << 16 | r.Word();
    r.a = static_cast<u32>(x >> n);
    r.Renormalise(r.a);
    const u64 mask = (u64{1} << (n + 16)) - 1;
    r.b = static_cast<u32>((u64{1} << (n + 16)) | ((x << 16 | r.Word()) & mask));
    return true;
}

} // namespace

u32 Bitknit_MoveToFront(u32 order, int j) {
    const u32 slot = (order >> (3 * j)) & 7;
    // Positions 0 to j - 1 move back by one; the slot goes to position 0.
    const u32 below = order & ((1u << (3 * j)) - 1);
    const u32 above = j == 7 ? 0 : order >> (3 * (j + 1)) << (3 * (j + 1));
    return above | below << 3 | slot;
}

void BitknitState_Init(BitknitState* st) {
    for (u32& d : st->recent) d = 1;
    st->last_distance = 1;
    st->recent_order = kInitialOrder;
    for (BitknitLiteral& m : st->literal_models) {
        InitModel(&m, [](int i) { return i < 264 ? i * 32732 / 264 : i + 32468; });
    }
    for (BitknitDistanceLsb& m : st->lsb_models) InitModel(&m, [](int i) { return i * 32768 / 40; });
    InitModel(&st->bits_model, [](int i) { return i * 32768 / 21; });
}

int Bitknit_Decode(const u8* src, const u8* src_end, u8* dst, u8* dst_end, u8* dst_start, BitknitState* st) {
    BitknitReader r;
    r.p = src;
    r.end = src_end;
    if (dst_end - dst < 4 || !ReadStates(r)) return -1;
    u8* const limit = dst_end - 4;
    const u8* const write_end = dst_end + kOutputSlack;
    const bool fast = FastPaths();
    if (dst == dst_start) {
        if (dst == limit) return -1;
        *dst++ = static_cast<u8>(r.Bits(8));
    }
    u32 last = st->last_distance, order = st->recent_order;
    while (dst < limit) {
        const size_t position = static_cast<size_t>(dst - dst_start);
        if (last > position) return -1;
        const int s = Decode(r, &st->literal_models[position & 3], 725);
        if (s < 256) {
            *dst = static_cast<u8>(s + dst[-static_cast<ptrdiff_t>(last)]);
            ++dst;
            continue;
        }
        u32 length = s <= 287 ? static_cast<u32>(s - 254) : 0;
        if (s >= 288) {
            const int nb = s - 287;
            length = (1u << nb) + r.Bits(nb) + 32;
        }
        const int j = Decode(r, &st->lsb_models[position & 3], 985);
        u64 distance;
        if (j <= 7) {
            distance = st->recent[(order >> (3 * j)) & 7];
            order = Bitknit_MoveToFront(order, j);
        } else {
            const int b = Decode(r, &st->bits_model, 1004);
            const u64 e = r.ManyBits(b);
            distance = 32 * e + (u64{32} << b) + static_cast<u64>(j) - 39;
            const u32 slot6 = (order >> 18) & 7, slot7 = (order >> 21) & 7;
            st->recent[slot7] = st->recent[slot6];
            st->recent[slot6] = static_cast<u32>(distance);
        }
        if (distance > position || length > static_cast<size_t>(limit - dst)) return -1;
        CopyMatchFast(fast, dst, -static_cast<ptrdiff_t>(distance), length, write_end);
        dst += length;
        last = static_cast<u32>(distance);
    }
    st->last_distance = last;
    st->recent_order = order;
    const u16 tail[2] = {static_cast<u16>(r.a), static_cast<u16>(r.b)};
    std::memcpy(dst, tail, 4);
    if (r.p > src_end) return -1;
    return static_cast<int>(r.p - src);
}

} // namespace rt::seed::oodle
