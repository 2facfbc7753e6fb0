// Bit readers and the small bit codes shared by the array and LZ decoders.
// Bytes outside a reader's data read as zero; the codes report bad values.
#include <algorithm>

#include "seed/oodle_internal.h"

namespace rt::seed::oodle {

// Reads bits from either end of a byte range and builds the variable-length codes of the format on
// top. Functions named NoRefill use only bits already loaded, so their callers must refill often
// enough. Code-length tables are read byte by byte instead: a BitReader becomes a BitReader2 at
// the same bit, the Golomb-Rice functions advance it, and BitReader_FromReader2 carries the
// position back.
void BitReader_InitForward(BitReader* r, const u8* start, const u8* end) {
    *r = BitReader{start, end, 0, 24};
    BitReader_Refill(r);
}

void BitReader_InitBackward(BitReader* r, const u8* start, const u8* end) {
    *r = BitReader{end, start, 0, 24};
    BitReader_RefillBackwards(r);
}

int BitReader_ReadBit(BitReader* r) {
    BitReader_Refill(r);
    return BitReader_ReadBitNoRefill(r);
}

u32 BitReader_ReadBitsNoRefillZero(BitReader* r, int n) {
    return n == 0 ? 0 : BitReader_ReadBitsNoRefill(r, n);
}

// A single read is kept to 24 bits, so a longer value is read in two parts with a refill between
// them: 28 bits are 24 high ones, then 4 low ones.
u32 BitReader_ReadMoreThan24Bits(BitReader* r, int n) {
    if (n <= 24) {
        const u32 value = BitReader_ReadBitsNoRefillZero(r, n);
        BitReader_Refill(r);
        return value;
    }
    const u32 high = BitReader_ReadBitsNoRefill(r, 24);
    BitReader_Refill(r);
    const u32 low = BitReader_ReadBitsNoRefill(r, n - 24);
    BitReader_Refill(r);
    return (high << (n - 24)) + low;
}

u32 BitReader_ReadMoreThan24BitsB(BitReader* r, int n) {
    if (n <= 24) {
        const u32 value = BitReader_ReadBitsNoRefillZero(r, n);
        BitReader_RefillBackwards(r);
        return value;
    }
    const u32 high = BitReader_ReadBitsNoRefill(r, 24);
    BitReader_RefillBackwards(r);
    const u32 low = BitReader_ReadBitsNoRefill(r, n - 24);
    BitReader_RefillBackwards(r);
    return (high << (n - 24)) + low;
}

// Takes the whole bytes that are loaded but unread off the loaded count, so a byte partly read
// counts as used. With 4 bytes loaded and bitpos 3, (24 - 3) >> 3 = 2 are unread and 2 are used.
size_t BitReader_BytesUsedForward(const BitReader* r, const u8* start) {
    const intptr_t loaded =
        static_cast<intptr_t>(reinterpret_cast<uintptr_t>(r->p) - reinterpret_cast<uintptr_t>(start));
    return static_cast<size_t>(loaded - ((24 - r->bitpos) >> 3));
}

size_t BitReader_BytesUsedBackward(const BitReader* r, const u8* end) {
    const intptr_t loaded = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(r->p));
    return static_cast<size_t>(loaded - ((24 - r->bitpos) >> 3));
}

const u8* BitReader_NextByte(const BitReader* r) {
    return BitReader_Step(r->p, -((24 - r->bitpos) >> 3));
}

int CountLeadingZeros(u32 x) {
    return x == 0 ? 32 : __builtin_clz(x);
}

int BSR(u32 x) {
    return 31 - __builtin_clz(x);
}

// n leading zeros are followed by n + 2 significant bits, so results start at 2: bits 10 give 2
// and 0100 give 4. Eight or more zeros are refused, which keeps the read within 16 bits.
int BitReader_ReadGamma(BitReader* r) {
    if ((r->bits >> 24) == 0) return -1;
    const int n = CountLeadingZeros(r->bits);
    return static_cast<int>(BitReader_ReadBitsNoRefill(r, 2 * n + 2));
}

// With k = 2 the bits 0110 have n = 1 and x = 6, giving 6, while n = 0 gives 0 to 3. The caller
// must bound the zeros first, because the read takes n + 1 + k bits.
int BitReader_ReadGammaX(BitReader* r, int k) {
    const int n = CountLeadingZeros(r->bits);
    const int x = static_cast<int>(BitReader_ReadBitsNoRefill(r, n + 1 + k));
    return ((n - 1) << k) + x;
}

// Codes below 0xF0 supply the four lowest bits themselves, before the bias comes off: v = 0x13
// with m = 0 gives h = 5 and (32 << 4) + 3 - 248 = 267.
template <void (*Refill)(BitReader*)>
static u32 ReadDistance(BitReader* r, u32 v) {
    u64 distance;
    if (v < 0xF0) {
        const int h = static_cast<int>(v >> 4) + 4;
        const u32 m = BitReader_ReadBitsNoRefill(r, h);
        distance = (((u64{1} << h) + m) << 4) + (v & 15) - 248;
        Refill(r);
    } else {
        const int h = static_cast<int>(v) - 236;
        const u32 m = BitReader_ReadBitsNoRefill(r, h);
        Refill(r);
        const u32 low = BitReader_ReadBitsNoRefill(r, 12);
        distance = (((u64{1} << h) + m) << 12) + low + 0x7EFF00;
        Refill(r);
    }
    // The long form can exceed 32 bits, so the sum is kept in 64 and capped rather than wrapped.
    return static_cast<u32>(std::min<u64>(distance, 0x7FFFFFFF));
}

u32 BitReader_ReadDistance(BitReader* r, u32 v) {
    return ReadDistance<BitReader_Refill>(r, v);
}

u32 BitReader_ReadDistanceB(BitReader* r, u32 v) {
    return ReadDistance<BitReader_RefillBackwards>(r, v);
}

// The zeros are dropped first, then n + 7 bits are read whose top bit is set, so n = 0 covers
// lengths 0 to 63 and n = 1 covers 64 to 191.
template <void (*Refill)(BitReader*)>
static bool ReadLength(BitReader* r, u32* length) {
    const int n = CountLeadingZeros(r->bits);
    if (n > 12) return false;
    r->bitpos += n;
    r->bits <<= n;
    Refill(r);
    const u32 x = BitReader_ReadBitsNoRefill(r, n + 7);
    *length = x - 64;
    Refill(r);
    return true;
}

bool BitReader_ReadLength(BitReader* r, u32* length) {
    return ReadLength<BitReader_Refill>(r, length);
}

bool BitReader_ReadLengthB(BitReader* r, u32* length) {
    return ReadLength<BitReader_RefillBackwards>(r, length);
}

// Reads one of 2m values in b - 1 or b bits. For n = 3, m is 3, b is 3 and s is 2: codes 00 and 01
// give 0 and 1, and 100 to 111 give 2 to 5.
int BitReader_ReadFluff(BitReader* r, int n) {
    if (n == 256) return 0;
    const int m = std::min(n, 257 - n);
    const int b = BSR(static_cast<u32>(2 * m - 1)) + 1;
    const int s = (1 << b) - 2 * m;
    const int t = b == 1 ? 0 : static_cast<int>(r->bits >> (33 - b));
    if (t < s) {
        BitReader_ReadBitsNoRefillZero(r, b - 1);
        return t;
    }
    return static_cast<int>(BitReader_ReadBitsNoRefill(r, b)) - s;
}

BitReader2 BitReader2_FromReader(const BitReader* r) {
    // The step back leads to the byte that holds the next unread bit, even if that byte is partly
    // read.
    return BitReader2{BitReader_Step(r->p, -((31 - r->bitpos) >> 3)), r->p_end, static_cast<u32>(r->bitpos & 7)};
}

void BitReader_FromReader2(BitReader* r, const BitReader2* r2) {
    r->p = r2->p;
    r->p_end = r2->p_end;
    r->bits = 0;
    r->bitpos = 24;
    BitReader_Refill(r);
    BitReader_ReadBitsNoRefillZero(r, static_cast<int>(r2->bitpos));
}

bool DecodeGolombRiceLengths(u8* values, int count, BitReader2* r2) {
    if (r2->p >= r2->p_end) return false;
    const u8* p = r2->p;
    u32 bitpos = r2->bitpos;
    for (int i = 0; i < count; ++i) {
        int zeros = 0;
        for (;;) {
            if (p >= r2->p_end) return false;
            const int bit = (*p >> (7 - bitpos)) & 1;
            if (++bitpos == 8) {
                bitpos = 0;
                ++p;
            }
            if (bit) break;
            if (++zeros > 255) return false; // no valid table has such a run
        }
        values[i] = static_cast<u8>(zeros);
    }
    r2->p = p;
    r2->bitpos = bitpos;
    return true;
}

bool DecodeGolombRiceBits(int* values, int count, int k, BitReader2* r2) {
    if (k == 0) return true;
    const u64 bits_needed = u64(r2->bitpos) + u64(count) * u64(k);
    if ((bits_needed + 7) / 8 > static_cast<u64>(r2->p_end - r2->p)) return false;
    const u8* p = r2->p;
    u32 bitpos = r2->bitpos;
    for (int i = 0; i < count; ++i) {
        int low = 0;
        for (int j = 0; j < k; ++j) {
            low = (low << 1) | ((*p >> (7 - bitpos)) & 1);
            if (++bitpos == 8) {
                bitpos = 0;
                ++p;
            }
        }
        // The unary part becomes the high bits: value 2 with k = 2 and bits 01 gives 9.
        values[i] = (values[i] << k) + low;
    }
    r2->p = p;
    r2->bitpos = bitpos;
    return true;
}

// r holds bit widths: an odd f adds a leading one for the first symbol, then pairs give a range's
// count and the gap after it. The last range has no pair and takes the n - sum symbols left.
int Huff_ConvertToRanges(HuffRange* ranges, int n, int f, const u8* r, BitReader* reader) {
    int start = 0;
    if (f & 1) {
        const int e = r[0];
        if (e > 7) return -1;
        BitReader_Refill(reader);
        start = (1 << (e + 1)) - 1 + static_cast<int>(BitReader_ReadBitsNoRefill(reader, e + 1));
        ++r;
    }
    int sum = 0;
    const int pairs = f / 2;
    for (int i = 0; i < pairs; ++i) {
        BitReader_Refill(reader);
        const int a = r[2 * i];
        const int b = r[2 * i + 1];
        if (a > 8 || b > 7) return -1;
        const int count = (1 << a) + static_cast<int>(BitReader_ReadBitsNoRefillZero(reader, a));
        const int gap = (1 << (b + 1)) - 1 + static_cast<int>(BitReader_ReadBitsNoRefill(reader, b + 1));
        ranges[i] = HuffRange{static_cast<u16>(std::min(start, 0xFFFF)), static_cast<u16>(count)};
        start += count + gap;
        sum += count;
        if (start > 0x10000) return -1; // far past any symbol; keeps the sums small
    }
    if (start > 255 || n <= sum || n + start - sum > 256) return -1;
    ranges[pairs] = HuffRange{static_cast<u16>(start), static_cast<u16>(n - sum)};
    return pairs + 1;
}

} // namespace rt::seed::oodle
