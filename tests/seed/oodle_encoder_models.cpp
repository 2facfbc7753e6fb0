// The test encoder's LZNA and Bitknit quanta: a greedy parse whose every
// decision goes through adaptive models kept here as the decoder keeps them,
// then two interleaved range-ANS states encoded backwards. Written from the
// byte layouts; shares no code with the decoder.
#include <algorithm>
#include <cstring>

#include "oodle_encoder.h"

namespace oodle_test {
namespace {

// One read of a state: frequency f at cumulative c on a scale of 2^k; or,
// for Bitknit, a raw 16-bit word of the stream (no state turn).
struct Op {
    // f must be nonzero for an op that turns a state, since the encoders divide by it. The symbol
    // owns the slots from c to c + f - 1 out of 2^k.
    uint32_t f, c;
    int k;
    bool word = false;
};

// ---- Match finding ----

class Chains {
public:
    // Both tables hold positions, with -1 for the end of a chain. Only a reference to data is
    // kept, so the bytes must outlive this object.
    explicit Chains(const Bytes& data) : data_(data), head_(1 << 16, -1), prev_(data.size(), -1) {}
    // Positions below p are inserted on demand.
    void InsertUpTo(size_t p) {
        // Hash reads three bytes, so the last two positions are not indexed. next_ only moves
        // forward, so Best must be called with p that never goes back, or it could find candidates
        // at or after p.
        for (; next_ < p && next_ + 3 <= data_.size(); ++next_) {
            const uint32_t h = Hash(next_);
            prev_[next_] = head_[h];
            head_[h] = static_cast<int64_t>(next_);
        }
    }
    // The longest match at p of at most max bytes (distance, length).
    std::pair<size_t, size_t> Best(size_t p, size_t max) {
        InsertUpTo(p);
        std::pair<size_t, size_t> best{0, 0};
        if (p + 3 > data_.size()) return best;
        int64_t at = head_[Hash(p)];
        // Chains run from newest to oldest and only a strictly longer match replaces the best, so
        // ties keep the shortest distance. Hash collisions do no harm because Common compares the
        // real bytes, but they can yield lengths under 3, which callers must check for.
        for (int tries = 0; at >= 0 && tries < 24; ++tries, at = prev_[static_cast<size_t>(at)]) {
            const size_t length = Common(static_cast<size_t>(at), p, max);
            if (length > best.second) best = {p - static_cast<size_t>(at), length};
        }
        return best;
    }
    // The source may run past p into the bytes being matched, so distance 1 covers a run of one
    // byte. The caller must keep p + max within the data.
    size_t Common(size_t from, size_t p, size_t max) const {
        size_t n = 0;
        while (n < max && data_[from + n] == data_[p + n]) ++n;
        return n;
    }

private:
    uint32_t Hash(size_t p) const {
        return (uint32_t(data_[p]) * 506832829u ^ uint32_t(data_[p + 1]) << 8 ^ data_[p + 2]) & 0xFFFF;
    }
    const Bytes& data_;
    std::vector<int64_t> head_, prev_;
    size_t next_ = 0;
};

uint32_t Load32(const Bytes& d, size_t at) {
    uint32_t v;
    std::memcpy(&v, &d[at], 4);
    return v;
}

// ---- LZNA models ----

struct Nibble {
    uint16_t c[17];
    Nibble() {
        // Sixteen equal shares of 32768. The ends c[0] and c[16] stay fixed, as Sym moves only the
        // entries between them.
        for (int i = 0; i <= 16; ++i) c[i] = static_cast<uint16_t>(2048 * i);
    }
};
struct Three {
    uint16_t c[9];
    Three() {
        for (int i = 0; i <= 8; ++i) c[i] = static_cast<uint16_t>(4096 * i);
    }
};
struct Prob {
    // The share of bit 0, on a scale the caller passes to Bit. The default of 8192 is one half at
    // 14 bits.
    uint16_t q;
    explicit Prob(uint16_t start = 8192) : q(start) {}
};
struct LongLen {
    Nibble first[4], e1, e2;
};
struct Low {
    Nibble nib[2];
    Prob bit;
};
struct Near {
    Nibble first;
    Prob second[16], third[2][16];
};
struct Far {
    Nibble first, escape;
    Prob bits1[31], bits2[2][31];
};
struct Lit {
    Nibble upper[16], lower[16], nomatch[16];
};

struct LznaModels {
    uint32_t rep[4] = {1, 1, 1, 1};
    Lit lit[4];
    Prob is_lit[96];
    Nibble type[96];
    Three short_rep[4][4];
    LongLen long_rep;
    Low low[2];
    Prob short_len[12][4];
    Near near[2];
    Three medium;
    LongLen long_len;
    Far far;
    LznaModels() {
        // These are coded at 13 bits, where 4096 is one half, so the 14-bit default would not do.
        for (Prob& p : is_lit) p.q = 4096;
    }
};

class LznaWriter {
public:
    explicit LznaWriter(LznaModels& m) : m_(m) {}
    std::vector<Op> ops;

    void Raw(uint32_t value, int e) { ops.push_back({1, value, e}); }
    // Bit 0 owns [0, q) and bit 1 the rest. The op is recorded before q moves, because the decoder
    // reads with the old value. With q = 4096, scale 13 and rate 5, a 1 gives 3968 and a 0 gives
    // 4224. The shifted step becomes zero near either end, so neither share runs out.
    void Bit(Prob& p, int bit, int scale, int rate) {
        const uint32_t one = 1u << scale;
        ops.push_back(bit ? Op{one - p.q, p.q, scale} : Op{p.q, 0, scale});
        p.q = static_cast<uint16_t>(bit ? p.q - (p.q >> rate) : p.q + ((one - p.q) >> rate));
    }
    void Bit14(Prob& p, int bit) { Bit(p, bit, 14, 6); }
    void Sym(uint16_t* c, int n, int k, int s) {
        ops.push_back({uint32_t(c[s + 1] - c[s]), c[s], 15});
        // Each inner bound moves 1/128 of the way towards 8 * i, plus k if it lies above s, which
        // widens s and narrows the others. In a fresh Nibble with s = 0, c[1] = 2048 has delta
        // 30689, so it rises by 239 to 2287. Targets 8 apart keep every symbol's width above zero.
        for (int i = 1; i < n; ++i) {
            const int16_t delta = static_cast<int16_t>(8 * i - c[i] + (i > s ? k : 0));
            c[i] = static_cast<uint16_t>(c[i] + (delta >> 7));
        }
    }
    void Nib(Nibble& n, int s) { Sym(n.c, 16, 32729, s); }
    void Tri(Three& t, int s) { Sym(t.c, 8, 32741, s); }

    void Literal(Lit& lit, uint32_t match, uint8_t byte) {
        const int high = byte >> 4;
        // The high nibble is predicted from that of the match byte. The low nibble uses the match
        // byte's low nibble only if the high ones agreed; otherwise it is predicted from the high
        // nibble just coded.
        Nib(lit.upper[match >> 4], high);
        Nib(high == int(match >> 4) ? lit.lower[match & 15] : lit.nomatch[high], byte & 15);
    }
    void LongLength(LongLen& l, size_t p, uint32_t code) {
        if (code < 12) {
            Nib(l.first[p & 3], static_cast<int>(code));
            return;
        }
        // The remainder of code by 4 goes into the first symbol, so code - s divides by 4 exactly.
        // Code 50 gives s = 14 and m = 9; then e = 2, upper is false, base = 7, e1 takes symbol 5,
        // and the raw part is 2 in 2 bits.
        const int s = 12 + static_cast<int>(code % 4);
        Nib(l.first[p & 3], s);
        const uint32_t m = (code - static_cast<uint32_t>(s)) / 4;
        if (m == 0) {
            Nib(l.e1, 0);
            // A zero-bit read leaves the state's value alone but still takes a turn. Without it,
            // every later op would fall on the other of the two states.
            Raw(0, 0);
            return;
        }
        int e = 0;
        while ((2u << (e + 1)) <= m + 1) ++e;
        const bool upper = m + 1 >= (3u << e);
        const uint32_t base = ((upper ? 3u : 2u) << e) - 1;
        if (e <= 6) {
            Nib(l.e1, 2 * e + (upper ? 2 : 1));
        } else {
            Nib(l.e1, 15);
            Nib(l.e2, 2 * (e - 7) + (upper ? 1 : 0));
        }
        Raw(m - base, e);
    }
    void Distance(uint64_t distance, bool near, int group) {
        // The low five bits of q are coded last, through Low; d is coded as a size class s, up to
        // two modelled bits below its leading one, and raw bits. Distance 1200 gives q = 1199, d =
        // 37, e = 38 (binary 100110), so s = 5, b1 = b2 = 0, and rest = 6 in 3 bits.
        const uint64_t q = distance - 1, d = q >> 5;
        int s = 0;
        uint64_t rest = 0;
        int b1 = 0, b2 = 0;
        if (d == 1 || d == 2) {
            s = 1, b1 = static_cast<int>(d - 1);
        } else if (d >= 3) {
            const uint64_t e = d + 1;
            int top = 63;
            while (!((e >> top) & 1)) --top;
            s = top;
            const uint64_t lead = e >> (s - 2);
            b1 = static_cast<int>((lead >> 1) & 1), b2 = static_cast<int>(lead & 1);
            rest = e & ((uint64_t{1} << (s - 2)) - 1);
        }
        if (near) {
            Near& n = m_.near[group];
            Nib(n.first, s);
            if (s >= 1) Bit14(n.second[s == 1 ? 0 : s - 1], b1);
            if (s >= 2) Bit14(n.third[b1][s - 1], b2);
        } else {
            Far& f = m_.far;
            // Symbol 15 is an escape: classes from 15 up send s - 15 in a second nibble, so class
            // 15 itself sends 0 there.
            Nib(f.first, std::min(s, 15));
            if (s >= 15) Nib(f.escape, s - 15);
            if (s >= 1) Bit14(f.bits1[s == 1 ? 0 : s - 1], b1);
            if (s >= 2) Bit14(f.bits2[b1][s - 1], b2);
        }
        if (s >= 3) Raw(static_cast<uint32_t>(rest), s - 2);
        // Distances up to 32 have d = 0 and use their own set of low-bit models.
        Low& low = m_.low[d == 0 ? 1 : 0];
        const int v = static_cast<int>(q & 1);
        Bit14(low.bit, v);
        Nib(low.nib[v], static_cast<int>((q >> 1) & 15));
    }

private:
    LznaModels& m_;
};

void MoveToFront(uint32_t* rep, int k) {
    const uint32_t chosen = rep[k];
    for (int i = k; i > 0; --i) rep[i] = rep[i - 1];
    rep[0] = chosen;
}

void LznaStartQuantum(uint32_t* rep) {
    // Makes sure a quantum starts with a front distance below 0xC000. The first small enough one
    // is moved up; if there is none, the oldest is dropped and 4 takes the front.
    if (rep[0] < 0xC000) return;
    for (int k = 1; k < 4; ++k) {
        if (rep[k] < 0xC000) return MoveToFront(rep, k);
    }
    rep[3] = rep[2], rep[2] = rep[1], rep[1] = rep[0], rep[0] = 4;
}

// Lengths cut at random now and then, so that every length form occurs.
size_t Cut(size_t length, size_t minimum, Rng& rng) {
    // The result lies between minimum and length, both included. rng is not drawn from when there
    // is nothing to cut.
    if (length > minimum && rng() % 4 == 0) return minimum + rng() % (length - minimum + 1);
    return length;
}

void LznaStep(const Bytes& data, size_t& p, size_t limit, LznaModels& m, LznaWriter& w, Chains& chains, int& n,
              Rng& rng) {
    // n is the recent history: below 7 after a literal, 7 to 11 after a match. Each literal lowers
    // it towards 0, so after a new match in n = 7 three literals take it through 4 and 1 to 0.
    static const uint8_t kNextLit[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
    const size_t avail = limit - p;
    // p must be at least rep[0] here, which is why Quantum codes byte 0 on its own.
    const uint32_t match = data[p - m.rep[0]];
    const int context = n * 8 + static_cast<int>(p & 7);
    size_t rep_len = 0;
    int rep_k = 0;
    for (int k = 0; k < 4; ++k) {
        if (m.rep[k] > p) continue;
        const size_t len = chains.Common(p - m.rep[k], p, avail);
        if (len > rep_len) rep_len = len, rep_k = k;
    }
    auto [dist, new_len] = chains.Best(p, avail);
    const int pick = static_cast<int>(rng() % 8);
    // A repeat costs no distance, so it wins unless the new match is at least two bytes longer.
    // The random pick now and then refuses the better choice so that the other forms get used.
    if (rep_len >= 2 && rep_len + 1 >= new_len && pick != 0) {
        const size_t len = Cut(rep_len, 2, rng);
        w.Bit(m.is_lit[context], 1, 13, 5);
        int t;
        // Types 12 to 15 are two-byte repeats, 4, 6, 8 and 10 repeats of 3 to 10 bytes, and 5, 7,
        // 9 and 11 longer ones. The slot is part of the type, so MoveToFront must wait until the
        // type and length are coded.
        if (len == 2) {
            t = 12 + rep_k;
            w.Nib(m.type[context], t);
        } else if (len <= 10) {
            t = 4 + 2 * rep_k;
            w.Nib(m.type[context], t);
            w.Tri(m.short_rep[rep_k][p & 3], static_cast<int>(len - 3));
        } else {
            t = 5 + 2 * rep_k;
            w.Nib(m.type[context], t);
            w.LongLength(m.long_rep, p, static_cast<uint32_t>(len - 11));
        }
        MoveToFront(m.rep, rep_k);
        n = n < 7 ? 8 : 11;
        p += len;
    } else if (new_len >= 3 && pick != 1) {
        const size_t len = Cut(new_len, 3, rng);
        w.Bit(m.is_lit[context], 1, 13, 5);
        if (len <= 4) {
            w.Nib(m.type[context], 1);
            const int b = static_cast<int>(len - 3);
            // This model is chosen by the old n and p, so both may change only after the whole
            // match is written.
            w.Bit(m.short_len[n][p & 3], b, 14, 4);
            w.Distance(dist, true, b);
        } else if (len <= 12) {
            w.Nib(m.type[context], 2);
            w.Tri(m.medium, static_cast<int>(len - 5));
            w.Distance(dist, false, 0);
        } else {
            w.Nib(m.type[context], 3);
            w.LongLength(m.long_len, p, static_cast<uint32_t>(len - 13));
            w.Distance(dist, false, 0);
        }
        m.rep[3] = m.rep[2], m.rep[2] = m.rep[1], m.rep[1] = m.rep[0], m.rep[0] = static_cast<uint32_t>(dist);
        n = n < 7 ? 7 : 10;
        // Type 0 below is a single byte copied from rep[0]; it leaves the order of the distances
        // as it is.
        p += len;
    } else if (data[p] == match && pick < 4) {
        w.Bit(m.is_lit[context], 1, 13, 5);
        w.Nib(m.type[context], 0);
        n = n > 6 ? 11 : 9;
        ++p;
    } else {
        w.Bit(m.is_lit[context], 0, 13, 5);
        w.Literal(m.lit[p & 3], match, data[p]);
        n = kNextLit[n];
        ++p;
    }
}

// Encodes ops backwards with two states of [2^31, 2^63), 32-bit words.
Bytes LznaStates(const std::vector<Op>& ops, uint32_t last0, uint32_t last1) {
    uint64_t x[2];
    // Op i uses state i % 2, so last0 goes into the state whose turn would come after the last op.
    // The set bit 32 keeps the start within the range, and the decoder is left with the quantum's
    // last eight bytes in its two states.
    x[ops.size() % 2] = (uint64_t{1} << 32) | last0;
    x[(ops.size() + 1) % 2] = (uint64_t{1} << 32) | last1;
    std::vector<uint32_t> words;
    for (size_t i = ops.size(); i-- > 0;) {
        uint64_t& s = x[i % 2];
        const Op& op = ops[i];
        // A state at or above this bound would reach 2^63 when coded, so its low 32 bits are moved
        // out first. One such move is enough.
        const uint64_t max = ((uint64_t{1} << (31 - op.k)) << 32) * op.f;
        if (s >= max) {
            words.push_back(static_cast<uint32_t>(s));
            s >>= 32;
        }
        // The decoder finds the symbol in the low k bits and undoes this step. With f = 2048, c =
        // 4096, k = 15 and s = 2^32 + 5, the result is 2^36 + 4101.
        s = ((s / op.f) << op.k) + (s % op.f) + op.c;
    }
    Bytes out;
    for (uint64_t v : x) {
        uint64_t high = v >> 4;
        int count = 0;
        while (count < 8 && (high >> (8 * count)) != 0) ++count;
        // A starting state is one byte with the count of further bytes and the low four bits, then
        // the rest from the highest byte down. A state of 2^32 becomes 40 10 00 00 00 in hex.
        out.push_back(static_cast<uint8_t>(count << 4 | (v & 15)));
        for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(high >> (8 * i)));
    }
    // The words were made from last to first, so they are written in reverse for a decoder that
    // reads forwards.
    for (size_t i = words.size(); i-- > 0;) {
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(words[i] >> (8 * b)));
    }
    return out;
}

// ---- Bitknit models ----

template <int N>
struct Freq {
    uint16_t cdf[N + 1];
    uint16_t freq[N];
    int countdown = 1024;
    template <typename F>
    explicit Freq(F start) {
        for (int i = 0; i <= N; ++i) cdf[i] = static_cast<uint16_t>(start(i));
        std::fill(freq, freq + N, 1);
    }
    Op Take(int s, int bonus) {
        // Copied before any update, since the decoder finds the symbol in the table as it stood
        // before this one.
        const Op op{uint32_t(cdf[s + 1] - cdf[s]), cdf[s], 15};
        freq[s] = static_cast<uint16_t>(freq[s] + 31);
        if (--countdown == 0) {
            countdown = 1024;
            // The bonus brings the total to 32769 for each table size used here: 21 + 31 * 1024 +
            // 1004, for instance. The last bound is then off by 1, which halves to 0, so cdf[N]
            // stays 32768. Counts restart at 1 rather than 0, so no symbol's range closes up.
            freq[s] = static_cast<uint16_t>(freq[s] + bonus);
            int sum = 0;
            for (int i = 0; i < N; ++i) {
                sum += freq[i];
                cdf[i + 1] = static_cast<uint16_t>(cdf[i + 1] + ((sum - cdf[i + 1]) >> 1));
                freq[i] = 1;
            }
        }
        return op;
    }
};

struct BitknitModels {
    uint32_t recent[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t last = 1;
    // Moving a distance to the front reorders these slot numbers and leaves recent itself
    // untouched.
    uint32_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7}; // slot at each position
    std::vector<Freq<300>> lit = std::vector<Freq<300>>(
        4, Freq<300>([](int i) { return i < 264 ? i * 32732 / 264 : i + 32468; }));
    // Symbols 0 to 7 name a position among the recent distances; 8 to 39 carry the low five bits
    // of a new one.
    std::vector<Freq<40>> lsb = std::vector<Freq<40>>(4, Freq<40>([](int i) { return i * 32768 / 40; }));
    Freq<21> bits{[](int i) { return i * 32768 / 21; }};
};

void BitknitRaw(std::vector<Op>& ops, uint32_t value, int k) {
    ops.push_back({1, value, k});
}

void BitknitStep(const Bytes& data, size_t& p, size_t limit, BitknitModels& m, std::vector<Op>& ops, Chains& chains,
                 Rng& rng) {
    // 8223 is the longest length the alphabet can hold: 8223 - 32 = 8191 gives nb = 12 and symbol
    // 299, the last of 300.
    const size_t avail = std::min<size_t>(limit - p, 8223);
    const int context = static_cast<int>(p & 3);
    size_t rep_len = 0;
    int rep_j = 0;
    for (int j = 0; j < 8; ++j) {
        const uint32_t d = m.recent[m.order[j]];
        if (d > p) continue;
        const size_t len = chains.Common(p - d, p, avail);
        if (len > rep_len) rep_len = len, rep_j = j;
    }
    auto [dist, new_len] = chains.Best(p, avail);
    const int pick = static_cast<int>(rng() % 8);
    const bool use_rep = rep_len >= 2 && rep_len + 2 >= new_len && pick != 0;
    if (!use_rep && (new_len < 3 || pick == 1)) {
        // A literal is sent as its difference, modulo 256, from the byte at the last used
        // distance, so symbols 0 to 255 are literals.
        ops.push_back(m.lit[context].Take((data[p] - data[p - m.last]) & 255, 725));
        ++p;
        return;
    }
    const size_t len = Cut(use_rep ? rep_len : new_len, 2, rng);
    // Lengths 2 to 33 are symbols 256 to 287. Longer ones give the bit count nb of len - 32 and
    // then its lower bits: length 100 leaves 68, so nb = 6, the symbol is 293 and the raw part is
    // 4.
    if (len <= 33) {
        ops.push_back(m.lit[context].Take(static_cast<int>(len + 254), 725));
    } else {
        int nb = 0;
        while ((2u << nb) <= len - 32) ++nb;
        ops.push_back(m.lit[context].Take(287 + nb, 725));
        BitknitRaw(ops, static_cast<uint32_t>(len - 32 - (size_t{1} << nb)), nb);
    }
    if (use_rep) {
        ops.push_back(m.lsb[context].Take(rep_j, 985));
        const uint32_t slot = m.order[rep_j];
        for (int i = rep_j; i > 0; --i) m.order[i] = m.order[i - 1];
        m.order[0] = slot;
        dist = m.recent[slot];
    } else {
        // Adding 1 to hi makes sure there is a leading one to drop. Distance 1200 gives hi = 37
        // and symbol 23, then 38 = 32 + 6, so b = 5 and e = 6.
        const uint64_t q = dist - 1, hi = q >> 5;
        const int j = 8 + static_cast<int>(q & 31);
        int b = 0;
        while ((uint64_t{2} << b) <= hi + 1) ++b;
        const uint32_t e = static_cast<uint32_t>(hi + 1 - (uint64_t{1} << b));
        ops.push_back(m.lsb[context].Take(j, 985));
        ops.push_back(m.bits.Take(b, 1004));
        if (b <= 15) {
            BitknitRaw(ops, e, b);
        } else {
            // A state here takes at most 16 bits per turn, so a larger e is split. The upper part
            // takes a turn even when b is 16 and it has no bits; the lower 16 bits go straight
            // into the stream.
            BitknitRaw(ops, e >> 16, b - 16);
            ops.push_back({0, e & 0xFFFF, 0, true});
        }
        // A new distance enters at position 6, not at the front; the one there moves to position 7
        // and the old last one is lost. The copy must come before the overwrite.
        m.recent[m.order[7]] = m.recent[m.order[6]];
        m.recent[m.order[6]] = static_cast<uint32_t>(dist);
    }
    m.last = static_cast<uint32_t>(dist);
    p += len;
}

// Encodes ops backwards with two states of [2^16, 2^32), 16-bit words, and
// packs the two starting states into the quantum's first words.
Bytes BitknitStates(const std::vector<Op>& ops, uint16_t last0, uint16_t last1) {
    size_t turns = 0;
    // Raw words take no turn, so the parity that assigns the states counts only the other ops.
    for (const Op& op : ops) turns += !op.word;
    uint64_t x[2];
    x[turns % 2] = 0x10000 | last0;
    x[(turns + 1) % 2] = 0x10000 | last1;
    std::vector<uint16_t> words;
    for (size_t i = ops.size(); i-- > 0;) {
        const Op& op = ops[i];
        if (op.word) {
            // The word joins the same list as the renormalisation words, which keeps it at its
            // right place in the stream once the list is reversed.
            words.push_back(static_cast<uint16_t>(op.c));
            continue;
        }
        uint64_t& s = x[--turns % 2];
        const uint64_t max = ((uint64_t{1} << (16 - op.k)) << 16) * op.f;
        if (s >= max) {
            words.push_back(static_cast<uint16_t>(s));
            s >>= 16;
        }
        s = ((s / op.f) << op.k) + (s % op.f) + op.c;
    }
    const uint64_t a = x[0], b = x[1];
    int n = 0;
    while ((b >> (n + 17)) != 0) ++n;
    // b lies in [2^(n+16), 2^(n+17)), so n alone gives its leading one, and only the n bits below
    // that and the low 16 need storing. With a = 12345 and b = 5ABCD in hex, n = 2, low = 1,
    // state_x = 48D15 and w = 48D152, followed by the word ABCD.
    const uint64_t low = (b >> 16) & ((uint64_t{1} << n) - 1);
    std::vector<uint16_t> head;
    uint64_t state_x;
    // Appending n bits to a would pass 32 bits here, so its low 16 are held back and written as a
    // word after w.
    const bool renormalised = a >= (uint64_t{1} << (32 - n));
    state_x = renormalised ? ((a >> 16) << n | low) : (a << n | low);
    uint32_t w;
    // w has 28 bits left beside n. A larger state_x puts its low 16 bits in the next word, which
    // must come ahead of those of a and b.
    if (state_x < (uint64_t{1} << 28)) {
        w = static_cast<uint32_t>(state_x << 4 | static_cast<uint64_t>(n));
    } else {
        w = static_cast<uint32_t>((state_x >> 16) << 4 | static_cast<uint64_t>(n));
        head.push_back(static_cast<uint16_t>(state_x));
    }
    if (renormalised) head.push_back(static_cast<uint16_t>(a));
    head.push_back(static_cast<uint16_t>(b));
    Bytes out(4);
    std::memcpy(out.data(), &w, 4);
    for (uint16_t v : head) out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
    for (size_t i = words.size(); i-- > 0;) {
        out.push_back(static_cast<uint8_t>(words[i]));
        out.push_back(static_cast<uint8_t>(words[i] >> 8));
    }
    return out;
}

} // namespace

struct ModelCoder::Impl {
    explicit Impl(const Bytes& bytes) : data(bytes), chains(bytes) {}
    const Bytes& data;
    Chains chains;
    LznaModels lzna;
    BitknitModels bitknit;
};

ModelCoder::ModelCoder(const Bytes& data) : impl_(std::make_unique<Impl>(data)) {}
// Defaulted here, where Impl is a complete type that can be deleted.
ModelCoder::~ModelCoder() = default;

void ModelCoder::Restart() {
    // The match finder is kept, as its index covers the whole data and only grows.
    impl_->lzna = LznaModels();
    impl_->bitknit = BitknitModels();
}

Bytes ModelCoder::Quantum(int codec, size_t start, size_t size, Rng& rng) {
    // Coding changes the models as it goes, so a copy is needed to undo a quantum that ends up
    // stored.
    const LznaModels saved_lzna = impl_->lzna;
    const BitknitModels saved_bitknit = impl_->bitknit;
    const Bytes& data = impl_->data;
    Chains& chains = impl_->chains;
    const size_t end = start + size;
    size_t p = start;
    Bytes body;
    if (codec == kLzna) {
        // The last eight bytes travel in the final states, so at least one more is needed. An
        // empty result tells the caller to store the quantum; the models have not been touched
        // yet.
        if (size < 9) return {};
        LznaModels& m = impl_->lzna;
        LznaStartQuantum(m.rep);
        LznaWriter w(m);
        if (p == 0) {
            // Byte 0 has nothing before it to copy from. A one-bit flag of 1 stands for a zero
            // byte; a zero byte may also go the literal way, so both forms occur.
            const bool zero = data[0] == 0 && rng() % 2;
            w.Raw(zero ? 1 : 0, 1);
            if (!zero) w.Literal(m.lit[0], 0, data[0]);
            p = 1;
        }
        // The history starts afresh in each quantum, while the models and distances carry over.
        int n = 5;
        while (p < end - 8) LznaStep(data, p, end - 8, m, w, chains, n, rng);
        body = LznaStates(w.ops, Load32(data, end - 8), Load32(data, end - 4));
    } else {
        if (size < 5) return {};
        BitknitModels& m = impl_->bitknit;
        std::vector<Op> ops;
        if (p == 0) {
            BitknitRaw(ops, data[0], 8);
            p = 1;
        }
        while (p < end - 4) BitknitStep(data, p, end - 4, m, ops, chains, rng);
        // Bitknit's final states hold 16 bits each, so the tail is four bytes, low byte first.
        body = BitknitStates(ops, static_cast<uint16_t>(data[end - 4] | data[end - 3] << 8),
                             static_cast<uint16_t>(data[end - 2] | data[end - 1] << 8));
    }
    if (body.size() >= size) {
        // Stored instead: the decoder's models do not move.
        impl_->lzna = saved_lzna;
        impl_->bitknit = saved_bitknit;
        return {};
    }
    return body;
}

} // namespace oodle_test
