// The test encoder's bit writers and entropy-coded arrays.
#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>
#include <queue>

#include "oodle_encoder.h"

namespace oodle_test {

// Writes the low nbits of value, highest first, and ignores the bits above them. A byte is
// appended when the previous one is full, so nbits = 0 adds nothing. Put(5, 3) on an empty writer
// gives the byte 0xA0.
void MsbWriter::Put(uint32_t value, int nbits) {
    for (int i = nbits - 1; i >= 0; --i) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

// Goes bit by bit, so count may exceed the 32 bits that one Put can take from its value.
void MsbWriter::PutZeros(int count) {
    for (int i = 0; i < count; ++i) Put(0, 1);
}

// New bytes start as zero, so the unused tail of the last byte is already the padding. The writer
// is not changed and can go on afterwards.
Bytes MsbWriter::Finish() const {
    return bytes_;
}

// Fills each byte from bit 0 upwards, lowest bit of value first: Put(5, 3) on an empty writer
// gives 0x05, where MsbWriter gives 0xA0.
void LsbWriter::Put(uint32_t value, int nbits) {
    for (int i = 0; i < nbits; ++i) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1 << (bits_ % 8));
        ++bits_;
    }
}

Bytes LsbWriter::Finish() const {
    return bytes_;
}

namespace {

// Position of the highest set bit plus one: 0 gives 0, 1 gives 1, 8 gives 4. For v above 0,
// BitLength(v) - 1 is the base 2 logarithm rounded down, which is how the codes below use it.
int BitLength(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Inverse of the sign-folding used by the length and weight codes:
// 0, -1, 1, -2, 2 ... -> 0, 1, 2, 3, 4 ...
uint32_t Unfold(int d) {
    // Small differences of either sign get small codes: -2 becomes 3 and 2 becomes 4.
    return d >= 0 ? static_cast<uint32_t>(2 * d) : static_cast<uint32_t>(-2 * d - 1);
}

// A count in [0, 2m) written as the truncated binary count for n symbols.
void PutFluff(MsbWriter& w, int n, int f) {
    // With all 256 symbols present there is one run starting at 0, so the count can only be 0 and
    // takes no bits.
    if (n == 256) return;
    // n symbols form at most n runs, and the 256 - n absent ones can separate at most 257 - n
    // runs. With up to two values per run, the count stays below 2m.
    const int m = std::min(n, 257 - n);
    const int b = BitLength(static_cast<uint32_t>(2 * m - 1));
    // The s shortest codes save one bit. For n = 3, m is 3, b is 3 and s is 2: counts 0 and 1 take
    // two bits, while 2 to 5 are written as 4 to 7 in three bits.
    const int s = (1 << b) - 2 * m;
    assert(f < 2 * m);
    if (f < s) {
        w.Put(static_cast<uint32_t>(f), b - 1);
    } else {
        w.Put(static_cast<uint32_t>(f + s), b);
    }
}

// The unary values and extra bits that describe which symbols are coded:
// the range values (appended to unary) and a closure writing their bits.
struct RangeCode {
    std::vector<int> values; // f values for the unary section
    std::vector<std::pair<uint32_t, int>> bits;
};

// Turns the symbol list into runs and the gaps between them. The list must be ascending and not
// empty, since the first run is read without a check.
RangeCode MakeRangeCode(const std::vector<int>& symbols) {
    // Runs of consecutive symbols.
    std::vector<std::pair<int, int>> runs;
    for (int s : symbols) {
        // A symbol that directly follows the last run extends it; otherwise it opens a new run of
        // one.
        if (!runs.empty() && runs.back().first + runs.back().second == s) {
            ++runs.back().second;
        } else {
            runs.push_back({s, 1});
        }
    }
    RangeCode code;
    // A first run at symbol 0 writes no start value. The reader can tell by parity: each later run
    // adds two values, so an odd count means that a start is present.
    if (runs[0].first > 0) {
        const uint32_t x = static_cast<uint32_t>(runs[0].first + 1);
        // Splits first + 1 into its size, which goes into the unary section, and the bits below
        // its leading one. A start at 12 gives x = 13, e = 2 and the three bits 101, which is 13 -
        // 8 = 5.
        const int e = BitLength(x) - 2;
        code.values.push_back(e);
        code.bits.push_back({x - (1u << (e + 1)), e + 1});
    }
    // Describes each run but the last together with the gap behind it. The last length is left out
    // because it follows from the symbol count, which the table stores separately.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        const uint32_t count = static_cast<uint32_t>(runs[i].second);
        // A run of 5 gives a = 2 and the two bits 01.
        const int a = BitLength(count) - 1;
        const uint32_t gap = static_cast<uint32_t>(runs[i + 1].first - runs[i].first - runs[i].second);
        // Neighbouring runs were merged, so the gap is at least 1 and b cannot go below 0. A gap
        // of 6 gives gap + 1 = 7, b = 1 and the two bits 11.
        const int b = BitLength(gap + 1) - 2;
        code.values.push_back(a);
        code.values.push_back(b);
        code.bits.push_back({count - (1u << a), a});
        code.bits.push_back({gap + 1 - (1u << (b + 1)), b + 1});
    }
    return code;
}

// value zeros and a closing one: 3 is written as 0001.
void PutUnary(MsbWriter& w, int value) {
    w.PutZeros(value);
    w.Put(1, 1);
}

// ---- Huffman ----

std::array<int, 256> Histogram(const Bytes& data) {
    std::array<int, 256> h{};
    for (uint8_t b : data) ++h[b];
    return h;
}

// Code lengths of at most 11 bits forming a complete code (two or more
// symbols), by Huffman's construction on frequencies halved until it fits.
std::array<int, 256> CodeLengths(std::array<int, 256> freq) {
    // Builds a tree, measures its depth and, if a code is longer than 11 bits, flattens the
    // frequencies and starts again. The caller deals with a single symbol itself, as its depth
    // here would be 0.
    for (;;) {
        std::array<int, 256> length{};
        using Node = std::pair<long, int>;
        // std::greater puts the smallest frequency on top. Equal frequencies are ordered by node
        // number, so the same data gives the same lengths.
        std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
        // Leaves are nodes 0 to 255 and joined nodes start at 256. At most 255 joins happen, so
        // 512 slots are enough. The root keeps -1, which ends the walk that counts depths.
        std::vector<int> parent(512, -1);
        int next = 256;
        for (int s = 0; s < 256; ++s) {
            if (freq[s]) queue.push({freq[s], s});
        }
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[a.second] = next;
            parent[b.second] = next;
            queue.push({a.first + b.first, next++});
        }
        int longest = 0;
        for (int s = 0; s < 256; ++s) {
            if (!freq[s]) continue;
            int depth = 0;
            for (int n = s; parent[n] >= 0; n = parent[n]) ++depth;
            length[s] = depth;
            longest = std::max(longest, depth);
        }
        if (longest <= 11) return length;
        for (int& f : freq) {
            // Rounding up keeps a present symbol at 1 or more, so none drops out. Repeated halving
            // moves all of them towards 1, where even 256 symbols need just 8 bits, so the outer
            // loop ends.
            if (f) f = (f + 1) / 2;
        }
    }
}

// Canonical codes in the decoder's order: by length, and within a length
// in the order the table lists the symbols.
std::array<uint32_t, 256> AssignCodes(const std::array<int, 256>& length, const std::vector<int>& order) {
    // entry walks a space of 2048 slots, of which a code of length l takes 2^(11 - l). Lengths 1,
    // 2, 2 start at slots 0, 1024 and 1536, which gives the codes 0, 10 and 11.
    std::array<uint32_t, 256> code{};
    int entry = 0;
    for (int l = 1; l <= 11; ++l) {
        for (int s : order) {
            if (length[s] != l) continue;
            code[s] = static_cast<uint32_t>(entry >> (11 - l));
            entry += 1 << (11 - l);
        }
    }
    // A complete code fills the space exactly. Lengths that leave a hole or overlap are caught
    // here.
    assert(entry == 2048);
    return code;
}

void PutSparseTable(MsbWriter& w, const std::vector<int>& symbols, const std::array<int, 256>& length) {
    w.Put(0, 1); // old form
    w.Put(0, 1); // sparse
    // The count has eight bits, so this form holds at most 255 symbols; EncodeHuffmanPayload
    // switches to the new form for 256.
    w.Put(static_cast<uint32_t>(symbols.size()), 8);
    w.Put(4, 3);
    for (int s : symbols) {
        w.Put(static_cast<uint32_t>(s), 8);
        // Lengths run from 1 to 11, so the stored value is 0 to 10 and fits the four bits.
        w.Put(static_cast<uint32_t>(length[s] - 1), 4);
    }
}

// Writes alternating gaps and runs of symbols, with the code lengths of a run right behind its
// size. Each length is coded as its difference from a running average.
bool PutRunsTable(MsbWriter& w, const std::vector<int>& symbols, const std::array<int, 256>& length) {
    // The Rice parameter: the smallest k whose zero runs stay within 20 >> k.
    for (int k = 0; k < 4; ++k) {
        // Each k is tried in a scratch writer, so an attempt that is given up leaves nothing in w.
        MsbWriter t;
        t.Put(0, 1);
        t.Put(1, 1);
        t.Put(static_cast<uint32_t>(k), 2);
        // Tells whether the table opens with a run or with a gap. If symbol 0 is present, the loop
        // below finds symbols[0] == s and writes no gap first.
        const bool coded_first = symbols[0] == 0;
        t.Put(coded_first ? 1 : 0, 1);
        // Holds about four times the recent code length, so 32 predicts a length of (32 + 2) >> 2
        // = 8.
        int average = 32;
        int s = 0;
        size_t i = 0;
        bool ok = true;
        // Writes r with n zeros in front of its n + 2 significant bits: 2 becomes 10 and 5 becomes
        // 0101. r must be at least 2, which is why the callers add 1 to sizes that start at 1.
        auto gamma = [&](uint32_t r) {
            const int n = BitLength(r) - 2;
            t.Put(r, 2 * n + 2);
        };
        while (i < symbols.size() && ok) {
            if (symbols[i] != s) {
                gamma(static_cast<uint32_t>(symbols[i] - s + 1));
                s = symbols[i];
            }
            size_t j = i;
            while (j < symbols.size() && symbols[j] == s + static_cast<int>(j - i)) ++j;
            gamma(static_cast<uint32_t>(j - i + 1));
            for (size_t q = i; q < j; ++q) {
                const int len = length[symbols[q]];
                // The folded difference from the prediction goes out as v >> k zeros, a one and
                // the k low bits. A first length of 6 against 8 gives v = 3; with k = 1 that is
                // one zero, the one and a low bit of 1. The average then becomes 24 + 6 = 30.
                const uint32_t v = Unfold(len - ((average + 2) >> 2));
                const int zeros = static_cast<int>(v >> k);
                if (zeros > (20 >> k)) {
                    ok = false;
                    break;
                }
                t.PutZeros(zeros);
                t.Put(1, 1);
                t.Put(v & ((1u << k) - 1), k);
                average = ((3 * average + 2) >> 2) + len;
            }
            s += static_cast<int>(j - i);
            i = j;
        }
        if (!ok) continue;
        // Covers the absent symbols behind the last run, up to 256. If symbol 255 is present there
        // is no such gap and nothing is written.
        if (s < 256) gamma(static_cast<uint32_t>(256 - s + 1));
        const Bytes bytes = t.Finish();
        // Copied bit by bit because w need not stand on a byte boundary. Stopping at BitCount
        // leaves out the padding that Finish carries.
        for (size_t b = 0; b < t.BitCount(); ++b) w.Put((bytes[b / 8] >> (7 - b % 8)) & 1, 1);
        return true;
    }
    return false;
}

// Writes the lengths as differences from a prediction and the symbols as a RangeCode. Both share
// one unary section.
bool PutNewTable(MsbWriter& w, const std::vector<int>& symbols, const std::array<int, 256>& length) {
    const int n = static_cast<int>(symbols.size());
    std::vector<uint32_t> v(static_cast<size_t>(n));
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const int len = length[symbols[static_cast<size_t>(i)]];
        // The first length is compared with 8, later ones with (sum >> 2) + 1. For lengths 6 and
        // 7, d is -2 and sum becomes 28; the next prediction is then 8, so d is -1 and sum becomes
        // 27.
        const int d = i == 0 ? len - 8 : len - (sum >> 2) - 1;
        sum = i == 0 ? 30 + d : sum + d;
        v[static_cast<size_t>(i)] = Unfold(d);
    }
    for (int k = 0; k < 4; ++k) {
        bool fits = true;
        // Takes the smallest k that keeps each unary part within 255 zeros.
        for (uint32_t x : v) fits &= (x >> k) <= 255;
        if (!fits) continue;
        const RangeCode ranges = MakeRangeCode(symbols);
        w.Put(1, 1);
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(k), 2);
        // There is at least one symbol, so n - 1 lets eight bits cover 1 to 256.
        w.Put(static_cast<uint32_t>(n - 1), 8);
        PutFluff(w, n, static_cast<int>(ranges.values.size()));
        // The order is fixed: unary parts of the lengths, unary range values, low bits of the
        // lengths, then the range bits. PutTansTable puts its range bits ahead of the weight bits
        // instead, so the two tails must not be merged.
        for (uint32_t x : v) PutUnary(w, static_cast<int>(x >> k));
        for (int r : ranges.values) PutUnary(w, r);
        for (uint32_t x : v) w.Put(x & ((1u << k) - 1), k);
        for (const auto& [value, nbits] : ranges.bits) w.Put(value, nbits);
        return true;
    }
    return false;
}

// Three streams: byte i from A, B, C for i mod 3 = 0, 1, 2. Layout:
// split (u16), A, C, B reversed.
Bytes ThreeStreams(const uint8_t* data, size_t size, const std::array<int, 256>& length,
                   const std::array<uint32_t, 256>& code, bool* ok) {
    LsbWriter streams[3];
    for (size_t i = 0; i < size; ++i) {
        const int l = length[data[i]];
        // The code goes out highest bit first through a writer that fills from the lowest bit, so
        // a reader taking the lowest unread bit meets each code from its leading bit.
        for (int b = l - 1; b >= 0; --b) streams[i % 3].Put((code[data[i]] >> b) & 1, 1);
    }
    const Bytes a = streams[0].Finish(), b = streams[1].Finish(), c = streams[2].Finish();
    // The split field has 16 bits. The flag is only ever cleared here, so a failure in one half
    // survives the call for the other.
    if (a.size() > 0xFFFF) *ok = false;
    Bytes out;
    out.reserve(2 + a.size() + b.size() + c.size());
    out.push_back(static_cast<uint8_t>(a.size()));
    out.push_back(static_cast<uint8_t>(a.size() >> 8));
    Append(out, a);
    Append(out, c);
    // B is stored backwards, so its first byte is the last of the block and it is read towards the
    // front. A and C are read forwards, and no size is stored for C or B.
    out.insert(out.end(), b.rbegin(), b.rend());
    return out;
}

} // namespace

// Writes a code table and then the data as three streams, or as two halves of three streams each.
// data must not be empty; EncodeArray sends empty arrays to the raw form. When ok comes back false
// the result must not be used.
Bytes EncodeHuffmanPayload(const Bytes& data, int halves, int form, bool* ok) {
    *ok = true;
    const std::array<int, 256> freq = Histogram(data);
    std::vector<int> symbols;
    for (int s = 0; s < 256; ++s) {
        if (freq[s]) symbols.push_back(s);
    }
    MsbWriter w;
    // One symbol needs no code bits: the table is the sparse form with a count of 1 and the symbol
    // itself, and no streams follow. The repeat count comes from the array header.
    if (symbols.size() == 1) {
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(1, 8);
        w.Put(static_cast<uint32_t>(symbols[0]), 8);
        return w.Finish();
    }
    const std::array<int, 256> length = CodeLengths(freq);
    std::vector<int> order = symbols;
    if (form == 0) {
        if (symbols.size() > 255) form = 2;
    }
    if (form == 0) {
        // The sparse list may name the symbols in any order; reverse them to
        // show that codes follow the listed order.
        std::reverse(order.begin(), order.end());
        PutSparseTable(w, order, length);
    } else if (form == 1) {
        if (!PutRunsTable(w, symbols, length)) {
            *ok = false;
            return {};
        }
    } else if (!PutNewTable(w, symbols, length)) {
        *ok = false;
        return {};
    }
    // The codes must be assigned in the order the table listed the symbols, which for the sparse
    // form is the reversed one. Passing the sorted list there would give codes that do not match
    // the table.
    const std::array<uint32_t, 256> code = AssignCodes(length, order);
    Bytes out = w.Finish();
    if (halves == 1) {
        Append(out, ThreeStreams(data.data(), data.size(), length, code, ok));
        return out;
    }
    // With an odd size the first half gets the extra byte: 7 bytes split into 4 and 3.
    const size_t first = (data.size() + 1) / 2;
    const Bytes h1 = ThreeStreams(data.data(), first, length, code, ok);
    const Bytes h2 = ThreeStreams(data.data() + first, data.size() - first, length, code, ok);
    // Reads back the size of stream A that ThreeStreams put in front of each half, lowest byte
    // first.
    const size_t split1 = h1[0] | (size_t(h1[1]) << 8);
    const size_t split2 = h2[0] | (size_t(h2[1]) << 8);
    // The decoder wants two bytes of the streams behind the middle.
    if (h1.size() - 2 < split1 + 2 || h2.size() - 2 < split2 + 2 || h1.size() > 0xFFFFFF) *ok = false;
    // The size of the first half in three bytes, lowest first, tells where the second half begins.
    out.push_back(static_cast<uint8_t>(h1.size()));
    out.push_back(static_cast<uint8_t>(h1.size() >> 8));
    out.push_back(static_cast<uint8_t>(h1.size() >> 16));
    Append(out, h1);
    Append(out, h2);
    return out;
}

// ---- tANS ----

namespace {

// One decoder state: it yields symbol, and the next state is base plus the next nbits bits.
struct TansEntry {
    int symbol;
    int nbits;
    int base;
};

// Weights summing to n, each present symbol at least 1.
std::array<int, 256> NormalizeWeights(const std::array<int, 256>& freq, int n) {
    // Scales the counts to n, rounding down but not below 1, so the sum can miss n in either
    // direction. The long product avoids overflow. freq must have a nonzero entry, and n must be
    // at least the number of symbols present.
    std::array<int, 256> w{};
    long total = 0;
    for (int f : freq) total += f;
    int sum = 0;
    for (int s = 0; s < 256; ++s) {
        if (!freq[s]) continue;
        w[s] = std::max(1, static_cast<int>(long(freq[s]) * n / total));
        sum += w[s];
    }
    // Moves the largest weight by one until the sum fits, as one step changes it least in
    // proportion. A weight of 1 is not lowered, which would drop its symbol. Three equal symbols
    // at n = 256 get 85 each, 255 in total, and the first is raised to 86.
    while (sum != n) {
        int best = -1;
        for (int s = 0; s < 256; ++s) {
            if (w[s] && (sum < n || w[s] > 1) && (best < 0 || w[s] > w[best])) best = s;
        }
        w[best] += sum < n ? 1 : -1;
        sum += sum < n ? 1 : -1;
    }
    return w;
}

// The decoding table as the layout describes: weight-1 symbols at the end,
// the others spread over four lanes.
std::vector<TansEntry> BuildTable(const std::array<int, 256>& weight, int log2) {
    const int n = 1 << log2;
    std::vector<int> ones, many;
    for (int s = 0; s < 256; ++s) {
        if (weight[s] == 1) ones.push_back(s);
        if (weight[s] > 1) many.push_back(s);
    }
    std::vector<TansEntry> table(static_cast<size_t>(n));
    const int spread = n - static_cast<int>(ones.size());
    // A symbol of weight 1 has one state, which must reach each of the n next states, so it reads
    // a full log2 bits from base 0.
    for (size_t i = 0; i < ones.size(); ++i) table[static_cast<size_t>(spread) + i] = {ones[i], log2, 0};
    int lane_pos[4];
    lane_pos[0] = 0;
    // The lanes share the spread area, and the first ones take the remainder. A spread of 10 gives
    // lanes of 3, 3, 2 and 2 entries starting at 0, 3, 6 and 8.
    for (int j = 1; j < 4; ++j) lane_pos[j] = lane_pos[j - 1] + spread / 4 + ((spread & 3) > j - 1 ? 1 : 0);
    int total = 0;
    for (int s : many) {
        const int w = weight[s];
        std::vector<int> lanes; // the lane of each state w .. 2w-1, in order
        // Up to four states go to different lanes, starting at lane total & 3. Sorting then hands
        // them out in lane order, as the branch for larger weights does.
        if (w <= 4) {
            for (int i = 0; i < w; ++i) lanes.push_back((total + i) & 3);
            std::sort(lanes.begin(), lanes.end());
        } else {
            for (int j = 0; j < 4; ++j) {
                // How many states lane j gets when w are dealt round in turn from lane total & 3.
                // With total = 0 and w = 6 the lanes get 2, 2, 1 and 1.
                const int count = (((total - 1 - j) & 3) + w) >> 2;
                for (int i = 0; i < count; ++i) lanes.push_back(j);
            }
        }
        for (int i = 0; i < w; ++i) {
            const int x = w + i;
            // nbits is chosen so that x << nbits falls in n to 2n - 1. For log2 = 8 and w = 3, x =
            // 3, 4, 5 get 7, 6, 6 bits and bases 128, 0, 64. Together they cover the next states 0
            // to 255 once, so the encoder finds exactly one entry for a target.
            const int nbits = log2 - (BitLength(static_cast<uint32_t>(x)) - 1);
            table[static_cast<size_t>(lane_pos[lanes[static_cast<size_t>(i)]]++)] = {s, nbits, (x << nbits) - n};
        }
        total += w;
    }
    return table;
}

// Form 0 lists a few symbols with their weights; the other form codes many of them compactly. Both
// return false before writing to w when the weights do not fit.
bool PutTansTable(MsbWriter& w, const std::array<int, 256>& weight, int log2, int form) {
    std::vector<int> symbols;
    for (int s = 0; s < 256; ++s) {
        if (weight[s]) symbols.push_back(s);
    }
    if (form == 0) {
        // The three-bit field holds the number of listed symbols less one, so 1 to 8 are listed
        // and one more is named at the end.
        if (symbols.size() < 2 || symbols.size() > 9) return false;
        std::vector<int> by_weight = symbols;
        // Ascending weights make the stored differences zero or more. The heaviest symbol comes
        // last without a weight, because the weights add up to 1 << log2.
        std::stable_sort(by_weight.begin(), by_weight.end(), [&](int a, int b) { return weight[a] < weight[b]; });
        const int last = by_weight.back();
        by_weight.pop_back();
        int width = 1, prev = 0;
        for (int s : by_weight) {
            // One width serves all differences, so it must hold the largest. Weights 10, 40 and
            // 206 store the differences 10 and 30, which need five bits.
            width = std::max(width, BitLength(static_cast<uint32_t>(weight[s] - prev)));
            prev = weight[s];
        }
        if (width > log2 || weight[last] < 2) return false;
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(by_weight.size() - 1), 3);
        w.Put(static_cast<uint32_t>(width), 4);
        prev = 0;
        for (int s : by_weight) {
            w.Put(static_cast<uint32_t>(s), 8);
            w.Put(static_cast<uint32_t>(weight[s] - prev), width);
            prev = weight[s];
        }
        w.Put(static_cast<uint32_t>(last), 8);
        return true;
    }
    if (symbols.size() < 2) return false;
    const int q = 1;
    std::vector<int> b_values;
    std::vector<std::pair<uint32_t, int>> weight_bits;
    int average = 6;
    for (int s : symbols) {
        const int x = weight[s] - 1;
        const int h = average >> 2;
        // Weights near the expected h get small codes. Folding maps 0 to 2h onto itself, and a
        // larger x stays as it is, so no two values collide. At the start h is 1: a weight of 3
        // gives x = 2 and v = 2.
        const uint32_t v = x <= 2 * h ? Unfold(x - h) : static_cast<uint32_t>(x);
        // Splits v + 2 into its size and the bits below its leading one. v = 2 gives 4, so b = 2,
        // a unary value of 1 and two zero bits.
        const int b = BitLength(v + (1u << q)) - 1;
        if (b > 15) return false;
        b_values.push_back(b - q);
        weight_bits.push_back({v + (1u << q) - (1u << b), b});
        // The step is capped at h, so one very large weight does not throw off the prediction for
        // the next symbols.
        average += std::min(x, 2 * h) - h;
    }
    const RangeCode ranges = MakeRangeCode(symbols);
    const int n = static_cast<int>(symbols.size());
    w.Put(1, 1);
    w.Put(q, 3);
    w.Put(static_cast<uint32_t>(n - 1), 8);
    PutFluff(w, n, static_cast<int>(ranges.values.size()));
    // Unary values come first, weights before ranges, and the plain bits follow with ranges before
    // weights.
    for (int b : b_values) PutUnary(w, b);
    for (int r : ranges.values) PutUnary(w, r);
    for (const auto& [value, nbits] : ranges.bits) w.Put(value, nbits);
    for (const auto& [value, nbits] : weight_bits) w.Put(value, nbits);
    return true;
}

} // namespace

// Encodes from the last byte to the first, as tANS needs, and then writes the bits in the order
// the decoder reads them. log2 must be 8 to 11 to fit its two-bit field. ok stays false until the
// payload is complete.
Bytes EncodeTansPayload(const Bytes& data, int log2, int form, bool* ok) {
    *ok = false;
    // The last five bytes travel as the final values of the five states, so shorter data cannot be
    // coded.
    if (data.size() < 5) return {};
    const int n = 1 << log2;
    const Bytes body(data.begin(), data.end() - 5);
    std::array<int, 256> freq = Histogram(body);
    // At least two symbols keep both table forms possible.
    int present = 0;
    for (int f : freq) present += f ? 1 : 0;
    if (present < 2) {
        // Adds the last byte and its successor, modulo 256, to the counts. They differ from each
        // other, so at least two symbols have a weight, even when the body is empty.
        freq[data.back()] += 1;
        freq[(data.back() + 1) & 255] += 1;
    }
    const std::array<int, 256> weight = NormalizeWeights(freq, n);
    MsbWriter w;
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(log2 - 8), 2);
    if (!PutTansTable(w, weight, log2, form)) return {};
    const std::vector<TansEntry> table = BuildTable(weight, log2);
    // The lut index of each (symbol, x) pair, x being the state w .. 2w-1:
    // slot first[symbol] + x - w.
    std::array<int, 256> first{};
    // Running sum of the weights, which gives each symbol its own stretch of index with one slot
    // per state.
    for (int s = 0, at = 0; s < 256; ++s) {
        first[static_cast<size_t>(s)] = at;
        at += weight[static_cast<size_t>(s)];
    }
    std::vector<int> index(static_cast<size_t>(n));
    std::array<int, 256> single{};
    for (int i = 0; i < n; ++i) {
        const TansEntry& e = table[static_cast<size_t>(i)];
        const int w = weight[static_cast<size_t>(e.symbol)];
        if (w == 1) {
            single[static_cast<size_t>(e.symbol)] = i;
        } else {
            // Recovers x from an entry by undoing the base formula in BuildTable: base 128 with 7
            // bits at n = 256 gives 384 >> 7 = 3.
            index[static_cast<size_t>(first[static_cast<size_t>(e.symbol)] + ((e.base + n) >> e.nbits) - w)] = i;
        }
    }
    // Encode backwards from the final states (the last five bytes).
    const size_t count = data.size() - 5;
    int state[5];
    // n is at least 256, so any byte value is a valid state.
    for (int j = 0; j < 5; ++j) state[j] = data[count + static_cast<size_t>(j)];
    std::vector<std::pair<uint32_t, int>> forward_bits, backward_bits; // in reverse order
    // state[j] is the state the decoder must be in after byte k. The step finds the state before
    // it, which has to yield data[k] and reach the target. The five states take turns by k modulo
    // 5.
    for (size_t k = count; k-- > 0;) {
        const int j = static_cast<int>(k % 5);
        const int s = data[k];
        const int target = state[j];
        int from, nbits, base;
        if (weight[s] == 1) {
            from = single[static_cast<size_t>(s)];
            nbits = log2;
            base = 0;
        } else {
            int x = target + n;
            int shift = 0;
            // Halving target + n until it is below 2w finds the one state of this symbol whose
            // range holds the target. At n = 256 and w = 3, target 70 gives 326 >> 6 = 5, base 64
            // and the six-bit value 6.
            while (x >= 2 * weight[s]) {
                x >>= 1;
                ++shift;
            }
            from = index[static_cast<size_t>(first[static_cast<size_t>(s)] + x - weight[static_cast<size_t>(s)])];
            nbits = shift;
            base = (x << shift) - n;
        }
        ((k % 10) < 5 ? forward_bits : backward_bits).push_back({static_cast<uint32_t>(target - base), nbits});
        state[j] = from;
    }
    LsbWriter fwd, bwd;
    // After the loop, state holds the values the decoder starts from, so they go ahead of the data
    // bits. States 0, 2 and 4 open the forward stream, 1 and 3 the backward one.
    fwd.Put(static_cast<uint32_t>(state[0]), log2);
    bwd.Put(static_cast<uint32_t>(state[1]), log2);
    fwd.Put(static_cast<uint32_t>(state[2]), log2);
    bwd.Put(static_cast<uint32_t>(state[3]), log2);
    fwd.Put(static_cast<uint32_t>(state[4]), log2);
    // The bits were collected from the last byte back, so walking the lists in reverse restores
    // decode order.
    for (auto it = forward_bits.rbegin(); it != forward_bits.rend(); ++it) fwd.Put(it->first, it->second);
    for (auto it = backward_bits.rbegin(); it != backward_bits.rend(); ++it) bwd.Put(it->first, it->second);
    Bytes out = w.Finish();
    Append(out, fwd.Finish());
    const Bytes b = bwd.Finish();
    // The backward stream is stored byte-reversed, so the decoder reads it from the end of the
    // payload towards the forward stream.
    out.insert(out.end(), b.rbegin(), b.rend());
    *ok = out.size() >= 8;
    return out;
}

// ---- Headers, raw, RLE, recursive, multi-array ----

Bytes EncodeRaw(const Bytes& data, bool long_header) {
    Bytes out;
    const size_t n = data.size();
    // The short form has a 12-bit size under a set top bit: 300 bytes give 0x81, 0x2C. The long
    // form has an 18-bit size, so its first byte is at most 3 and the kind bits stay 0.
    if (!long_header && n <= 0xFFF) {
        out = {static_cast<uint8_t>(0x80 | (n >> 8)), static_cast<uint8_t>(n)};
    } else {
        assert(n <= 0x3FFFF);
        out = {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    }
    Append(out, data);
    return out;
}

Bytes ArrayHeader(int kind, size_t compressed, size_t decoded, bool long_header) {
    // The short header packs two 10-bit fields, the compressed size and the saving less one. Kind
    // 2 with 100 bytes for 150 gives 0xA0, 0xC4, 0x64. The sizes must have passed FitsHeader.
    if (!long_header && compressed <= 0x3FF && decoded >= compressed + 1 && decoded - compressed - 1 <= 0x3FF) {
        const uint32_t v = 0x800000u | (uint32_t(kind) << 20) | (uint32_t(decoded - compressed - 1) << 10) |
                           uint32_t(compressed);
        return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    // The long header spreads decoded - 1 over two places: its top 4 bits share the first byte
    // with the kind, and its low 14 bits sit above the 18-bit compressed size.
    const uint32_t d = static_cast<uint32_t>(decoded - 1);
    const uint32_t v = ((d & 0x3FFF) << 18) | static_cast<uint32_t>(compressed);
    return {static_cast<uint8_t>((kind << 4) | (d >> 14)), static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

namespace {

// Whether a payload of this size can stand under a kind 1-5 header.
bool FitsHeader(size_t compressed, size_t decoded, bool long_header) {
    // Both sizes must fit 18-bit fields, with the decoded one stored less one. In either header
    // form the payload must also be smaller than the data. The short-form test has to match the
    // one in ArrayHeader.
    if (decoded == 0 || decoded - 1 > 0x3FFFF || compressed > 0x3FFFF) return false;
    if (!long_header && compressed <= 0x3FF && decoded >= compressed + 1 && decoded - compressed - 1 <= 0x3FF) {
        return true;
    }
    return compressed < decoded;
}

// Run-length commands in decode order: literal bytes go to the front of
// the buffer, commands (reversed) to its back.
Bytes RleCommandBuffer(const Bytes& data, Rng& rng) {
    // The first byte of a command tells its type: 0x00 copies 15 literals, 0x01 sets the fill
    // byte, 0x02 to 0x08 copy blocks of 64, 0x09 to 0x0F fill blocks of 128, 0x10 to 0x2F mix
    // both, and from 0x30 a single byte does.
    Bytes literals, commands; // commands in decode order, bytes as the decoder meets them
    auto command1 = [&](uint32_t c) { commands.push_back(static_cast<uint8_t>(c)); };
    auto command2 = [&](uint32_t w) {
        // High byte first: the whole list is reversed at the end, so a decoder reading from the
        // back meets the byte that gives the type first.
        commands.push_back(static_cast<uint8_t>(w >> 8));
        commands.push_back(static_cast<uint8_t>(w));
    };
    auto take = [&](size_t &at, size_t count) {
        literals.insert(literals.end(), data.begin() + static_cast<long>(at),
                        data.begin() + static_cast<long>(at + count));
        at += count;
    };
    // L literals from data[at], then F bytes of the current fill byte.
    auto segment = [&](size_t at, size_t L, size_t F) {
        while (L >= 64 && rng() % 2) {
            // At most 0x700 units keeps the command at 0x8FF or below, just under the fill
            // commands that start at 0x900.
            const size_t units = std::min<size_t>(L / 64, 0x700);
            command2(static_cast<uint32_t>(0x1FF + units));
            take(at, units * 64);
            L -= units * 64;
        }
        while (L > 63) {
            command2(0x1000 + 63);
            take(at, 63);
            L -= 63;
        }
        size_t f = 0;
        if (L <= 15 && F >= 3 && rng() % 2) {
            // Fills of 3 to 15 go in the high nibble and 15 - L in the low one, so 4 literals and
            // 5 fill bytes give 0x5B. A fill below 3 would fall into the range of the two-byte
            // commands.
            f = std::min<size_t>(F, 15);
            command1(static_cast<uint32_t>((f << 4) | (15 - L)));
        } else if (L == 15 && rng() % 2) {
            command1(0);
        } else if (L > 0 || F > 0) {
            // L is at most 63 here and f at most 127, so the command stays within 0x1000 to
            // 0x2FFF. Fill beyond that is left to the loops below.
            f = std::min<size_t>(F, 127);
            command2(static_cast<uint32_t>(0x1000 + (f << 6) + L));
        }
        take(at, L);
        F -= f;
        while (F >= 128 && rng() % 2) {
            const size_t units = std::min<size_t>(F / 128, 0x700);
            command2(static_cast<uint32_t>(0x8FF + units));
            F -= units * 128;
        }
        while (F > 0) {
            f = std::min<size_t>(F, 127);
            command2(static_cast<uint32_t>(0x1000 + (f << 6)));
            F -= f;
        }
    };
    // The fill byte starts as 0, so a first run of zeros needs no command to set it.
    int fill = 0;
    size_t i = 0;
    while (i < data.size()) {
        // Literals up to the next run of four or more equal bytes.
        size_t j = i, run = 0;
        while (j < data.size()) {
            run = 1;
            while (j + run < data.size() && data[j + run] == data[j]) ++run;
            if (run >= 4) break;
            j += run;
            // A run shorter than four joins the literals. Clearing run matters at the end of the
            // data, where a leftover value would be coded as a fill.
            run = 0;
        }
        if (run > 0 && data[j] != fill) {
            command1(1);
            // The new fill byte is taken from the literals, so it must be queued before the
            // literals of the segment that follows.
            literals.push_back(data[j]);
            fill = data[j];
        }
        segment(i, j - i, run);
        i = j + run;
    }
    Bytes buffer = literals;
    buffer.insert(buffer.end(), commands.rbegin(), commands.rend());
    return buffer;
}

Bytes EncodeRlePayload(const Bytes& data, Rng& rng, const ArrayOptions& options) {
    bool all_same = true;
    for (uint8_t b : data) all_same &= b == data[0];
    // Data of one repeated byte can be sent as that byte alone. Doing so half the time leaves the
    // command path in use for such data too.
    if (all_same && rng() % 2) return Bytes{data[0]};
    const Bytes buffer = RleCommandBuffer(data, rng);
    if (buffer.empty()) return Bytes{data[0]};
    if (options.depth < 2 && buffer.size() > 4 && rng() % 3 == 0) {
        // The front of the command buffer as an array of its own.
        const size_t cut = 1 + rng() % (buffer.size() - 1);
        ArrayOptions inner;
        inner.depth = options.depth + 1;
        Bytes head = EncodeArray(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(cut)), rng, inner);
        // A payload starting with 0 means that the plain command buffer follows. A nested array
        // whose header begins with 0 would be mistaken for that, so it is dropped for the plain
        // form.
        if (head[0] != 0) {
            head.insert(head.end(), buffer.begin() + static_cast<long>(cut), buffer.end());
            return head;
        }
    }
    Bytes out{0};
    Append(out, buffer);
    return out;
}

Bytes EncodeRecursivePayload(const Bytes& data, Rng& rng, const ArrayOptions& options) {
    ArrayOptions inner;
    inner.depth = options.depth + 1;
    // Picks between two layouts: a count of 2 to 4 followed by that many arrays laid end to end,
    // or a multi-array with one output, marked by the top bit of its first byte.
    if (rng() % 2) {
        const int k = 2 + static_cast<int>(rng() % 3);
        Bytes out{static_cast<uint8_t>(k)};
        size_t pos = 0;
        for (int i = 0; i < k; ++i) {
            const size_t left = data.size() - pos;
            // The last piece takes what is left, so the pieces add up to the data. Earlier ones
            // may be empty, which EncodeArray stores as raw.
            const size_t take = i == k - 1 ? left : rng() % (left + 1);
            Append(out, EncodeArray(
                            Bytes(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + take)),
                            rng, inner));
            pos += take;
        }
        return out;
    }
    Bytes out = EncodeMultiArray({data}, rng);
    if ((out[0] & 0x7F) < 2) return {}; // k must be at least 2
    return out;
}

} // namespace

Bytes EncodeMultiArray(const std::vector<Bytes>& outputs, Rng& rng) {
    ArrayOptions inner;
    // Depth 2 stops the nesting: EncodeArray no longer picks recursive arrays at random, and the
    // RLE payload does not nest.
    inner.depth = 2;
    size_t total = 0;
    for (const Bytes& o : outputs) total += o.size();
    // Interval pieces: each output split into pieces drawn from one or more
    // source arrays.
    const int sources = 2 + static_cast<int>(rng() % 3);
    std::vector<Bytes> source(static_cast<size_t>(sources));
    std::vector<uint8_t> indexes;
    std::vector<uint32_t> lengths;
    const bool nibbles = rng() % 2;
    for (const Bytes& o : outputs) {
        size_t pos = 0;
        while (pos < o.size()) {
            const size_t limit = nibbles ? 0xFFFF : 0x1FFFF;
            const size_t take = std::min<size_t>({o.size() - pos, 1 + rng() % 300, limit});
            const int s = static_cast<int>(rng() % static_cast<uint32_t>(sources));
            // Each piece goes to the end of a randomly chosen source, so reading the sources in
            // step with the index list puts the outputs together again.
            source[static_cast<size_t>(s)].insert(source[static_cast<size_t>(s)].end(),
                                                  o.begin() + static_cast<long>(pos),
                                                  o.begin() + static_cast<long>(pos + take));
            // Source numbers are stored from 1, because 0 marks the end of an output.
            indexes.push_back(static_cast<uint8_t>(s + 1));
            lengths.push_back(static_cast<uint32_t>(take));
            pos += take;
        }
        indexes.push_back(0);
        // In the packed form an index and an exponent share a byte, so the end mark needs a length
        // too. Length 1 has exponent 0 and adds no bits.
        if (nibbles) lengths.push_back(1);
    }
    const bool sources_used = std::all_of(source.begin(), source.end(), [](const Bytes& b) { return !b.empty(); });
    const size_t piece_count = indexes.size() - outputs.size();
    // Falls back to plain arrays when there are no pieces, the index list is longer than the
    // output or a source stayed empty, and otherwise in one case out of four.
    if (total == 0 || piece_count == 0 || indexes.size() > total || !sources_used || rng() % 4 == 0) {
        // No source arrays: each output stored as its own array.
        Bytes out{0x80};
        if (outputs.size() == 1) out[0] = 0xC0; // a recursive header needs k >= 2
        for (const Bytes& o : outputs) Append(out, EncodeArray(o, rng, inner));
        return out;
    }
    Bytes out{static_cast<uint8_t>(0x80 | sources)};
    for (const Bytes& s : source) Append(out, EncodeArray(s, rng, inner));
    MsbWriter forward, backward;
    Bytes exponents;
    for (size_t j = 0; j < lengths.size(); ++j) {
        // A length is stored as its exponent and the bits below its leading one: 300 gives
        // exponent 8 and the eight-bit value 44. Even entries go to the forward stream, odd ones
        // to the backward.
        const int e = BitLength(lengths[j]) - 1;
        exponents.push_back(static_cast<uint8_t>(e));
        ((j & 1) ? backward : forward).Put(lengths[j] - (1u << e), e);
    }
    Bytes interval = forward.Finish();
    const Bytes back = backward.Finish();
    interval.insert(interval.end(), back.rbegin(), back.rend());
    // The size has 14 bits in the field below, whose top bit marks the packed form. The retry
    // draws new pieces and may also land on the plain form.
    if (interval.size() > 0x3FFF) return EncodeMultiArray(outputs, rng);
    const uint32_t q = static_cast<uint32_t>(interval.size()) | (nibbles ? 0x8000u : 0);
    out.push_back(static_cast<uint8_t>(q));
    out.push_back(static_cast<uint8_t>(q >> 8));
    if (nibbles) {
        Bytes packed;
        for (size_t i = 0; i < indexes.size(); ++i)
            packed.push_back(static_cast<uint8_t>((exponents[i] << 4) | indexes[i]));
        Append(out, EncodeArray(packed, rng, inner));
    } else {
        // Here the exponents cover the pieces alone, so this array is shorter than the index array
        // by one entry per output.
        Append(out, EncodeArray(Bytes(indexes.begin(), indexes.end()), rng, inner));
        Append(out, EncodeArray(exponents, rng, inner));
    }
    Append(out, interval);
    return out;
}

// Chooses a kind, builds its payload and puts a header in front. Whatever cannot be coded or does
// not shrink ends up as a raw array. Recursive and RLE payloads come back here with a greater
// depth.
Bytes EncodeArray(const Bytes& data, Rng& rng, ArrayOptions options) {
    int kind = options.kind;
    if (kind == kAny) {
        static const int kKinds[] = {kRaw, kTans, kHuffman3, kRle, kHuffman6, kRecursive};
        kind = kKinds[rng() % 6];
        if (options.depth >= 2 && kind == kRecursive) kind = kRaw;
    }
    // The other headers store the decoded size less one and so cannot express an empty array.
    if (data.empty() || data.size() > 0x40000) kind = kRaw;
    if (kind == kRaw) return EncodeRaw(data, options.long_header);
    Bytes payload;
    bool ok = true;
    switch (kind) {
    case kTans:
        payload = EncodeTansPayload(data, options.tans_log2 >= 8 ? options.tans_log2 : 8 + static_cast<int>(rng() % 4),
                                    static_cast<int>(rng() % 2), &ok);
        // The second try uses the largest table and the compact form, which also takes more than
        // the nine symbols that form 0 can list.
        if (!ok) payload = EncodeTansPayload(data, 11, 1, &ok);
        break;
    case kHuffman3:
    case kHuffman6:
        payload =
            EncodeHuffmanPayload(data, kind == kHuffman3 ? 1 : 2,
                                 options.huffman_form >= 0 ? options.huffman_form : static_cast<int>(rng() % 3), &ok);
        break;
    case kRle: payload = EncodeRlePayload(data, rng, options); break;
    case kRecursive:
        payload = EncodeRecursivePayload(data, rng, options);
        // Also turns down the empty payload that stands for a failed multi-array.
        ok = payload.size() > 5;
        break;
    default: ok = false; break;
    }
    if (!ok || !FitsHeader(payload.size(), data.size(), options.long_header)) {
        return EncodeRaw(data, options.long_header || data.size() > 0xFFF);
    }
    Bytes out = ArrayHeader(kind, payload.size(), data.size(), options.long_header);
    Append(out, payload);
    return out;
}

} // namespace oodle_test
