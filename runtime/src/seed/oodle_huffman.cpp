// Huffman arrays (kinds 2 and 4): a code-length table in one of two forms,
// then the bytes over three streams (two forward, one backward), least
// significant bit first.
#include <cstring>

#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

// Decodes a Huffman array: a code-length table goes into Buckets, is expanded to a 2048-entry
// table indexed by the next 11 bits, and then drives the decoding of three interleaved bit
// streams. Kraken_DecodeBytes_Type12 runs these steps and uses the same table for both halves when
// there are two. Buckets keeps symbols grouped by code length in the order they were appended,
// which is also the order in which codes are assigned. Unless there is only one symbol, the code
// must be complete and the streams must be used up exactly.
constexpr int kCodePrefixOrg[12] = {0, 0, 2, 6, 14, 30, 62, 126, 254, 510, 766, 1022};
// The range for length l holds 2^l slots, but at most 256: length 3 owns slots 6 to 13.
constexpr int kBucketEnd[12] = {0, 2, 6, 14, 30, 62, 126, 254, 510, 766, 1022, 1278};

struct Buckets {
    u8 symbols[1280];
    int running[12];

    Buckets() {
        std::memcpy(running, kCodePrefixOrg, sizeof(running));
    }
    bool Append(int length, int symbol) {
        if (running[length] >= kBucketEnd[length]) return false; // more codes than the length allows
        symbols[running[length]++] = static_cast<u8>(symbol);
        return true;
    }
    int Count() const {
        int n = 0;
        for (int l = 1; l <= 11; ++l) n += running[l] - kCodePrefixOrg[l];
        return n;
    }
};

// Maps 0, 1, 2, 3 to 0, -1, 1, -2.
int ZigZag(int v) {
    return (v & 1) ? -((v + 1) >> 1) : (v >> 1);
}

int ReadCodeLengthsSparse(BitReader* r, Buckets* buckets) {
    const int count = static_cast<int>(BitReader_ReadBitsNoRefill(r, 8));
    if (count == 0) return -1;
    if (count == 1) {
        // A lone symbol has no stored length; 1 merely gives it a bucket where the caller can find
        // it.
        buckets->Append(1, static_cast<int>(BitReader_ReadBitsNoRefill(r, 8)));
        return 1;
    }
    const int width = static_cast<int>(BitReader_ReadBitsNoRefill(r, 3));
    if (width > 4) return -1;
    for (int i = 0; i < count; ++i) {
        BitReader_Refill(r);
        const int symbol = static_cast<int>(BitReader_ReadBitsNoRefill(r, 8));
        const int length = static_cast<int>(BitReader_ReadBitsNoRefillZero(r, width)) + 1;
        if (length > 11 || !buckets->Append(length, symbol)) return -1;
    }
    return count;
}

// Gaps and coded runs alternate until symbol 256, and the first flag tells whether symbol 0 starts
// a run. Gamma codes start at 2, so both counts are stored plus one and are at least 1.
int ReadCodeLengthsRuns(BitReader* r, Buckets* buckets) {
    const int k = static_cast<int>(BitReader_ReadBitsNoRefill(r, 2));
    BitReader_Refill(r);
    bool coded = BitReader_ReadBitNoRefill(r) != 0;
    int average = 32;
    int symbol = 0;
    int coded_count = 0;
    for (;;) {
        if (!coded) {
            if ((r->bits >> 24) == 0) return -1;
            const int skip = BitReader_ReadGamma(r);
            if (skip < 0) return -1;
            symbol += skip - 1;
            if (symbol > 255) break;
        }
        coded = false;
        BitReader_Refill(r);
        const int run = BitReader_ReadGamma(r);
        if (run < 0) return -1;
        if (symbol + run - 1 > 256) return -1;
        for (int i = 0; i < run - 1; ++i) {
            BitReader_Refill(r);
            // Bounds what BitReader_ReadGammaX reads to 21 bits: k = 0 allows 20 zeros and one
            // more bit.
            if (CountLeadingZeros(r->bits) > (20 >> k)) return -1;
            const int v = BitReader_ReadGammaX(r, k);
            // average is about four times the expected length and starts at 32, which predicts 8.
            // A length of 9 makes it ((96 + 2) >> 2) + 9 = 33.
            const int length = ZigZag(v) + ((average + 2) >> 2);
            if (length < 1 || length > 11) return -1;
            average = ((3 * average + 2) >> 2) + length;
            BitReader_Refill(r);
            if (!buckets->Append(length, symbol)) return -1;
            ++symbol;
        }
        coded_count += run - 1;
        if (symbol == 256) break;
        BitReader_Refill(r);
    }
    if (symbol != 256 || coded_count < 2) return -1;
    return coded_count;
}

int Huff_ReadCodeLengthsOld(BitReader* r, Buckets* buckets) {
    return BitReader_ReadBitNoRefill(r) ? ReadCodeLengthsRuns(r, buckets) : ReadCodeLengthsSparse(r, buckets);
}

// One unary block holds n length values and then f range widths; the k low bits follow for the
// lengths only, and the range bits come last. The reads must keep that order.
int Huff_ReadCodeLengthsNew(BitReader* r, Buckets* buckets) {
    const int k = static_cast<int>(BitReader_ReadBitsNoRefill(r, 2));
    const int n = static_cast<int>(BitReader_ReadBitsNoRefill(r, 8)) + 1;
    BitReader_Refill(r);
    const int f = BitReader_ReadFluff(r, n);
    u8 unary[512 + 16];
    BitReader2 r2 = BitReader2_FromReader(r);
    if (!DecodeGolombRiceLengths(unary, n + f, &r2)) return -1;
    int values[256];
    for (int i = 0; i < n; ++i) values[i] = unary[i];
    if (!DecodeGolombRiceBits(values, n, k, &r2)) return -1;
    BitReader_FromReader2(r, &r2);

    int lengths[256];
    const int d0 = ZigZag(values[0]);
    lengths[0] = d0 + 8;
    if (lengths[0] < 1 || lengths[0] > 11) return -1;
    // sum is roughly four times a moving prediction: d0 = 0 gives length 8, and (30 >> 2) + 1
    // predicts 8 again for the next symbol.
    int sum = 30 + d0;
    for (int i = 1; i < n; ++i) {
        const int d = ZigZag(values[i]);
        lengths[i] = (sum >> 2) + d + 1;
        if (lengths[i] < 1 || lengths[i] > 11) return -1;
        sum += d;
    }
    HuffRange ranges[133];
    const int range_count = Huff_ConvertToRanges(ranges, n, f, unary + n, r);
    if (range_count < 1) return -1;
    int next = 0;
    for (int i = 0; i < range_count; ++i) {
        for (int s = ranges[i].symbol; s < ranges[i].symbol + ranges[i].num; ++s) {
            if (!buckets->Append(lengths[next++], s)) return -1;
        }
    }
    return n;
}

struct HuffEntry {
    u8 length;
    u8 symbol;
};

// A code of length L fills 2^(11 - L) neighbouring entries. Lengths 1, 2, 2 fill 1024 + 512 + 512
// = 2048 and pass; 1 and 2 alone leave 512 empty and fail, so every index of an accepted table has
// a symbol.
bool Huff_MakeLut(const Buckets& buckets, HuffEntry* lut) {
    int pos = 0;
    for (int length = 1; length <= 11; ++length) {
        const int span = 1 << (11 - length);
        for (int i = kCodePrefixOrg[length]; i < buckets.running[length]; ++i) {
            if (pos + span > 2048) return false;
            for (int j = 0; j < span; ++j) lut[pos + j] = HuffEntry{static_cast<u8>(length), buckets.symbols[i]};
            pos += span;
        }
    }
    return pos == 2048;
}

// The table is built with a code's first bit on top, while the streams deliver that bit lowest, so
// indexes are mirrored: 1 becomes 1024.
int Reverse11(int x) {
    int r = 0;
    for (int i = 0; i < 11; ++i) r |= ((x >> i) & 1) << (10 - i);
    return r;
}

// One of the three streams: forward from its start, or backward from the
// payload end.
using HuffStream = LsbStream;

void HuffFill(HuffStream& s) {
    s.FillBytes(57);
}

// Looks at 11 bits but uses up only the code's own length. The stream must be filled beforehand;
// two symbols in a row need at most 22 bits.
u8 HuffDecodeSymbol(HuffStream& s, const HuffEntry* rev) {
    const HuffEntry e = rev[s.buffer & 2047];
    s.Consume(e.length);
    return e.symbol;
}

// Stream a owns the bytes from a_start to middle. Stream c runs forward from middle and b backward
// from end, so they share that part and meet inside it.
struct ThreeStreams {
    const u8* a_start;
    const u8* middle;
    const u8* end;
};

// Six bytes per turn, two from each stream after one load each, while every
// load stays inside its stream; the stream checks of every third byte are
// made once per turn (the positions only grow, so a check that fails on
// the third byte fails on the sixth too). Returns the bytes decoded.
int DecodeSixAtATime(HuffStream& a, HuffStream& b, HuffStream& c, const HuffEntry* rev, u8* dst, int dst_size,
                     size_t middle_offset, size_t span, bool* ok) {
    int i = 0;
    while (dst_size - i > 5 && a.CanFillWord() && b.CanFillWord() && c.CanFillWord()) {
        a.FillWord();
        b.FillWord();
        c.FillWord();
        dst[i] = HuffDecodeSymbol(a, rev);
        dst[i + 1] = HuffDecodeSymbol(b, rev);
        dst[i + 2] = HuffDecodeSymbol(c, rev);
        dst[i + 3] = HuffDecodeSymbol(a, rev);
        dst[i + 4] = HuffDecodeSymbol(b, rev);
        dst[i + 5] = HuffDecodeSymbol(c, rev);
        i += 6;
        if (a.Used() > middle_offset || c.Used() > span - b.Used()) {
            *ok = false;
            break;
        }
    }
    return i;
}

bool Kraken_DecodeBytesCore(const ThreeStreams& s, const HuffEntry* rev, u8* dst, int dst_size) {
    if (s.a_start > s.middle || s.middle > s.end) return false;
    HuffStream a{s.a_start, s.middle, false};
    HuffStream c{s.middle, s.end, false};
    HuffStream b{s.middle, s.end, true};
    HuffStream* streams[3] = {&a, &b, &c};
    const size_t middle_offset = static_cast<size_t>(s.middle - s.a_start);
    const size_t span = static_cast<size_t>(s.end - s.middle);
    bool ok = true;
    // The fast path returns a multiple of six, so i % 3 below continues with stream a.
    const int fast = FastPaths() ? DecodeSixAtATime(a, b, c, rev, dst, dst_size, middle_offset, span, &ok) : 0;
    if (!ok) return false;
    for (int i = fast; i < dst_size; ++i) {
        HuffStream* st = streams[i % 3];
        HuffFill(*st);
        dst[i] = HuffDecodeSymbol(*st, rev);
        if (i % 3 == 2) {
            if (a.Used() > middle_offset || c.Used() > span - b.Used()) return false;
        }
    }
    // Stream a must end at middle, and b and c must meet with no byte between them.
    return a.Used() == middle_offset && c.Used() == span - b.Used();
}

u32 ReadLe16(const u8* p) {
    return p[0] | (u32(p[1]) << 8);
}

} // namespace

int Kraken_DecodeBytes_Type12(const u8* src, int src_size, u8* dst, int dst_size, int halves) {
    const u8* const src_end = src + src_size;
    BitReader r;
    BitReader_InitForward(&r, src, src_end);
    Buckets buckets;
    int symbol_count;
    // A first bit of 0 selects the old table form and 10 the new one; 11 is refused.
    if (BitReader_ReadBitNoRefill(&r)) {
        if (BitReader_ReadBitNoRefill(&r)) return -1;
        symbol_count = Huff_ReadCodeLengthsNew(&r, &buckets);
    } else {
        symbol_count = Huff_ReadCodeLengthsOld(&r, &buckets);
    }
    if (symbol_count < 1) return -1;
    const u8* t = BitReader_NextByte(&r);
    if (t > src_end) return -1;
    // With one symbol no streams are read, so the returned count is the table's size and
    // Kraken_DecodeBytes fails if payload is left over.
    if (symbol_count == 1 || buckets.Count() == 1) {
        for (int l = 1; l <= 11; ++l) {
            if (buckets.running[l] > kCodePrefixOrg[l]) {
                std::memset(dst, buckets.symbols[kCodePrefixOrg[l]], static_cast<size_t>(dst_size));
            }
        }
        return static_cast<int>(t - src);
    }
    HuffEntry lut[2048];
    if (!Huff_MakeLut(buckets, lut)) return -1;
    HuffEntry rev[2048];
    for (int j = 0; j < 2048; ++j) rev[j] = lut[Reverse11(j)];

    if (halves == 1) {
        if (src_end - t < 3) return -1;
        const u8* middle = t + 2 + ReadLe16(t);
        if (middle > src_end) return -1;
        if (!Kraken_DecodeBytesCore(ThreeStreams{t + 2, middle, src_end}, rev, dst, dst_size)) return -1;
        return src_size;
    }
    if (src_end - t < 6) return -1;
    // first counts the bytes from t + 3 up to the second half, its own two-byte split included,
    // hence the 2 taken off below.
    const size_t first = t[0] | (size_t(t[1]) << 8) | (size_t(t[2]) << 16);
    if (first > static_cast<size_t>(src_end - (t + 3)) || first < 2) return -1;
    const u32 split1 = ReadLe16(t + 3);
    if (first - 2 < split1 + 2) return -1;
    // An odd size gives the extra byte to the first half: 7 splits into 4 and 3.
    const int first_size = (dst_size + 1) / 2;
    if (!Kraken_DecodeBytesCore(ThreeStreams{t + 5, t + 5 + split1, t + 3 + first}, rev, dst, first_size)) return -1;
    const u8* h2 = t + 3 + first;
    if (src_end - h2 <= 2) return -1;
    const u32 split2 = ReadLe16(h2);
    if (static_cast<size_t>(src_end - (h2 + 2)) < split2 + 2) return -1;
    if (!Kraken_DecodeBytesCore(ThreeStreams{h2 + 2, h2 + 2 + split2, src_end}, rev, dst + first_size,
                                dst_size - first_size)) {
        return -1;
    }
    return src_size;
}

} // namespace rt::seed::oodle
