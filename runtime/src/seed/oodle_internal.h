// The decompressor's own pieces, shared by its units and by the tests:
// bit readers and codes, entropy-coded arrays, the chunk codecs and the
// framing. Every function reports malformed input by -1 or false and never
// reads or writes outside the buffers it is given (plus the callers' 64-byte
// output slack).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rt::seed::oodle {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;

// ---- Fast paths ----

// The decoders' fast paths (several Huffman or tANS symbols per refill,
// word-wide LZ copies) give the same bytes and the same refusals as their
// plain paths; a test turns them off on its own thread to compare the two.
inline thread_local bool t_plain_paths = false;
inline bool FastPaths() {
    return !t_plain_paths;
}

// ---- Bit readers (most significant bit first) ----

// A 32-bit window over a byte range; bits are taken from bit 31.
struct BitReader {
    const u8* p;     // next byte to load
    const u8* p_end; // forward: end of data; backward: start of data
    u32 bits;        // the window
    int bitpos;      // 24 minus the number of valid bits
};

// A byte-and-bit position for the unary sections.
struct BitReader2 {
    const u8* p;
    const u8* p_end;
    u32 bitpos; // bits of *p already consumed, 0-7
};

void BitReader_InitForward(BitReader* r, const u8* start, const u8* end);
void BitReader_InitBackward(BitReader* r, const u8* start, const u8* end);
int BitReader_ReadBit(BitReader* r);

// Pointers walk past their data by a few bytes while looking ahead; they are
// moved as integers so that no out-of-range pointer arithmetic happens.
inline const u8* BitReader_Step(const u8* p, intptr_t by) {
    return reinterpret_cast<const u8*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(by));
}

// The refills fill the window up to 24 to 31 valid bits. Where the next 4
// bytes lie inside the data they are loaded at once: the bits below the
// window's valid ones then hold the start of the next byte, which the next
// refill puts at the same place again, so the bits read are the same as
// with the byte loop (which leaves zeros there).
inline void BitReader_Refill(BitReader* r) {
    if (r->bitpos <= 0) return;
    if (r->p < r->p_end && r->p_end - r->p >= 4) {
        u32 word;
        std::memcpy(&word, r->p, 4);
        r->bits |= __builtin_bswap32(word) >> (24 - r->bitpos);
        const int bytes = (r->bitpos + 7) >> 3;
        r->p += bytes;
        r->bitpos -= 8 * bytes;
        return;
    }
    while (r->bitpos > 0) {
        const u32 byte = r->p < r->p_end ? *r->p : 0;
        r->bits |= byte << r->bitpos;
        r->p = BitReader_Step(r->p, 1);
        r->bitpos -= 8;
    }
}

inline void BitReader_RefillBackwards(BitReader* r) {
    if (r->bitpos <= 0) return;
    if (r->p > r->p_end && r->p - r->p_end >= 4) {
        u32 word;
        std::memcpy(&word, r->p - 4, 4);
        r->bits |= word >> (24 - r->bitpos);
        const int bytes = (r->bitpos + 7) >> 3;
        r->p -= bytes;
        r->bitpos -= 8 * bytes;
        return;
    }
    while (r->bitpos > 0) {
        r->p = BitReader_Step(r->p, -1);
        const u32 byte = r->p >= r->p_end ? *r->p : 0;
        r->bits |= byte << r->bitpos;
        r->bitpos -= 8;
    }
}

inline int BitReader_ReadBitNoRefill(BitReader* r) {
    const int bit = static_cast<int>(r->bits >> 31);
    r->bits <<= 1;
    r->bitpos += 1;
    return bit;
}

// 1 <= n <= 24
inline u32 BitReader_ReadBitsNoRefill(BitReader* r, int n) {
    const u32 value = r->bits >> (32 - n);
    r->bits <<= n;
    r->bitpos += n;
    return value;
}

u32 BitReader_ReadBitsNoRefillZero(BitReader* r, int n); // 0 <= n <= 24
u32 BitReader_ReadMoreThan24Bits(BitReader* r, int n);   // 0 <= n <= 26
u32 BitReader_ReadMoreThan24BitsB(BitReader* r, int n);
// Bytes of the stream used so far, a partly used byte counting as used.
size_t BitReader_BytesUsedForward(const BitReader* r, const u8* start);
size_t BitReader_BytesUsedBackward(const BitReader* r, const u8* end);
// The next byte boundary of a forward reader over data starting anywhere.
const u8* BitReader_NextByte(const BitReader* r);

int CountLeadingZeros(u32 x);
int BSR(u32 x);

// Gamma code: -1 when the top byte of the window is zero.
int BitReader_ReadGamma(BitReader* r);
// Rice-gamma code with k low bits (the caller checks the zero-run bound).
int BitReader_ReadGammaX(BitReader* r, int k);
// Offset codes: the distance (>= 8), saturated at 0x7FFFFFFF.
u32 BitReader_ReadDistance(BitReader* r, u32 v);
u32 BitReader_ReadDistanceB(BitReader* r, u32 v);
// Length codes: false when more than 12 leading zeros.
bool BitReader_ReadLength(BitReader* r, u32* length);
bool BitReader_ReadLengthB(BitReader* r, u32* length);
// Truncated binary count for 1 <= n <= 256.
int BitReader_ReadFluff(BitReader* r, int n);

BitReader2 BitReader2_FromReader(const BitReader* r);
void BitReader_FromReader2(BitReader* r, const BitReader2* r2);
bool DecodeGolombRiceLengths(u8* values, int count, BitReader2* r2);
bool DecodeGolombRiceBits(int* values, int count, int k, BitReader2* r2);

struct HuffRange {
    u16 symbol;
    u16 num;
};
// Ranges of coded symbols from f unary values; the count of ranges or -1.
// ranges must hold 133 entries.
int Huff_ConvertToRanges(HuffRange* ranges, int n, int f, const u8* r, BitReader* reader);

// A least-significant-bit-first stream over [lo, hi), read forward from lo
// or backward from hi (the Huffman and tANS arrays); bytes outside read as
// zero. The bits of buffer above count hold the start of the next unloaded
// bytes or zeros, so the byte and the word refills may follow each other.
struct LsbStream {
    const u8* lo;
    const u8* hi;
    bool backward;
    size_t next = 0; // bytes loaded
    u64 buffer = 0;
    int count = 0;

    // Loads bytes one at a time until the buffer holds at least bits bits.
    void FillBytes(int bits) {
        const size_t size = static_cast<size_t>(hi - lo);
        while (count < bits) {
            u8 byte = 0;
            if (next < size) byte = backward ? hi[-1 - static_cast<ptrdiff_t>(next)] : lo[next];
            buffer |= u64(byte) << count;
            count += 8;
            ++next;
        }
    }
    // The next 8 bytes lie inside [lo, hi).
    bool CanFillWord() const {
        return static_cast<size_t>(hi - lo) - next >= 8;
    }
    // Tops the buffer up to at least 56 bits with one 8-byte load.
    void FillWord() {
        u64 word;
        if (backward) {
            std::memcpy(&word, hi - next - 8, 8);
            word = __builtin_bswap64(word);
        } else {
            std::memcpy(&word, lo + next, 8);
        }
        buffer |= word << count;
        const int take = (63 - count) >> 3;
        next += static_cast<size_t>(take);
        count += 8 * take;
    }
    void Consume(int bits) {
        buffer >>= bits;
        count -= bits;
    }
    // Bytes used, a partly used byte counting as used.
    size_t Used() const {
        return next - static_cast<size_t>(count >> 3);
    }
};

// ---- Entropy-coded arrays ----

// Decodes the array at src into *output (at most capacity bytes). A raw
// array without copy redirects *output into the input. Returns the input
// bytes used or -1.
int Kraken_DecodeBytes(u8** output, const u8* src, const u8* src_end, int* decoded_size, size_t capacity,
                       bool force_copy, u8* scratch, u8* scratch_end);
int Kraken_GetBlockSize(const u8* src, const u8* src_end, int* decoded_size, size_t capacity);
int Kraken_DecodeMultiArray(const u8* src, const u8* src_end, u8* dst, u8* dst_end, u8** array_data,
                            int* array_lens, int array_count, int* total_size, bool force_copy, u8* scratch,
                            u8* scratch_end);
int Krak_DecodeRLE(const u8* src, int src_size, u8* dst, int dst_size, u8* scratch, u8* scratch_end);
int Krak_DecodeRecursive(const u8* src, int src_size, u8* dst, int dst_size, u8* scratch, u8* scratch_end);
// halves: 1 for kind 2, 2 for kind 4.
int Kraken_DecodeBytes_Type12(const u8* src, int src_size, u8* dst, int dst_size, int halves);
int Krak_DecodeTans(const u8* src, int src_size, u8* dst, int dst_size, u8* scratch, u8* scratch_end);

// tANS tables.
struct TansData {
    u32 a_count;
    u32 b_count;
    u8 a_symbols[256];
    u32 b_entries[256]; // symbol << 16 | weight
};
struct TansLutEnt {
    u32 mask;
    u8 nbits;
    u8 symbol;
    u16 base;
};
bool Tans_DecodeTable(BitReader* r, int L, TansData* table);
void Tans_InitLut(const TansData* table, int L, TansLutEnt* lut);

// ---- LZ chunks ----

// The size of each codec's table record at the start of the scratch; the
// decoded streams are placed behind it.
inline constexpr size_t kKrakenLzTableSize = 64;
inline constexpr size_t kMermaidLzTableSize = 104;
inline constexpr size_t kLeviathanLzTableSize = 376;

bool Kraken_UnpackOffsets(const u8* src, const u8* src_end, const u8* offset_symbols, const u8* low_parts,
                          int offset_count, u32 scale, const u8* length_symbols, int length_count, int* offsets,
                          int* lengths);

// Mermaid far offsets: count values of 3 (or 4) bytes, each at most limit;
// the bytes used or -1.
int Mermaid_DecodeFarOffsets(const u8* src, const u8* src_end, u32* values, u32 count, size_t limit);

// One LZ chunk: chunk data [src, src_end) into [dst, dst + dst_size), which
// lies offset bytes after the call's first output byte. quantum_end is the
// end of the quantum's output.
bool Kraken_DecodeLzChunk(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                          u8* scratch, u8* scratch_end);
bool Mermaid_DecodeLzChunk(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                           u8* scratch, u8* scratch_end);
bool Leviathan_DecodeLzChunk(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                             u8* scratch, u8* scratch_end);

// The chunk loop of Kraken (6), Mermaid (10) and Leviathan (12): the
// compressed bytes consumed or -1.
int Lz_DecodeQuantum(int codec, u8* dst, u8* dst_end, u8* dst_start, const u8* src, const u8* src_end, u8* scratch,
                     u8* scratch_end);

// ---- LZNA and Bitknit (the model codecs, 16 KiB quanta) ----

struct LznaNibbleModel {
    u16 prob[17];
};
struct Lzna3bitModel {
    u16 prob[9];
};
using LznaBitModel = u16;

// A long length code: by position mod 4, then two extension models.
struct LznaLongLength {
    LznaNibbleModel first[4];
    LznaNibbleModel extension1;
    LznaNibbleModel extension2;
};

struct LznaLowBits {
    LznaNibbleModel nibble[2];
    LznaBitModel bit;
};

struct LznaNearDistance {
    LznaNibbleModel first;
    LznaBitModel second[16];
    LznaBitModel third[2][16];
};

struct LznaFarDistance {
    LznaNibbleModel first;
    LznaNibbleModel escape;
    LznaBitModel bits1[31];
    LznaBitModel bits2[2][31];
};

struct LznaLiteral {
    LznaNibbleModel upper[16];
    LznaNibbleModel lower[16];
    LznaNibbleModel nomatch[16];
};

struct LznaState {
    u32 recent[4];
    LznaLiteral literal[4];
    LznaBitModel is_literal[96];
    LznaNibbleModel type[96];
    Lzna3bitModel short_rep_length[4][4];
    LznaLongLength long_rep_length;
    LznaLowBits low_bits[2];
    LznaBitModel short_length[12][4];
    LznaNearDistance near_distance[2];
    Lzna3bitModel medium_length;
    LznaLongLength long_length;
    LznaFarDistance far_distance;
};

void LZNA_InitLookup(LznaState* state);
// A quantum's first step: a recent distance of 0xC000 or more in front
// gives way to the first one below it, or to 4.
void LZNA_StartQuantum(u32* recent);
// The long length code's extension: from the first extension symbol x (and
// the second, y, when x is 15), the base and the count of raw bits.
u32 LZNA_LongLengthBase(int x, int y, int* extra_bits);
// One quantum into [dst, dst_end), dst_start being the call's first output
// byte: the input bytes used, or -1.
int LZNA_DecodeQuantum(u8* dst, u8* dst_end, u8* dst_start, const u8* src, const u8* src_end, LznaState* state);

// An adaptive frequency model of N symbols with a lookup of LOOKUP entries
// by the top bits of a 15-bit value.
template <int N, int LOOKUP>
struct BitknitModel {
    u16 cdf[N + 1];
    u16 freq[N];
    u16 countdown;
    u16 lookup[LOOKUP];
};
using BitknitLiteral = BitknitModel<300, 512>;
using BitknitDistanceLsb = BitknitModel<40, 64>;
using BitknitDistanceBits = BitknitModel<21, 64>;

struct BitknitState {
    u32 recent[8];
    u32 last_distance;
    u32 recent_order;
    BitknitLiteral literal_models[4];
    BitknitDistanceLsb lsb_models[4];
    BitknitDistanceBits bits_model;
};

void BitknitState_Init(BitknitState* state);
// The recent order after the slot at position j moves to the front.
u32 Bitknit_MoveToFront(u32 order, int j);
// One quantum: the input bytes used, or -1.
int Bitknit_Decode(const u8* src, const u8* src_end, u8* dst, u8* dst_end, u8* dst_start, BitknitState* state);

// ---- Framing ----

inline constexpr size_t kScratchSize = 0x6C000;
inline constexpr size_t kDecoderAllocation = 0x6C020;

// The whole-match distance field (after a 2-byte LZNA-form header): the
// position past the field, or null when it runs past end or its value does
// not fit in 32 bits.
const u8* LZNA_ParseWholeMatchInfo(const u8* p, const u8* end, u32* distance);

// The decoder's one allocation per call; tests pass one that fails.
using OodleAllocator = void* (*)(size_t);
void* OodleAllocate(size_t size);

// The destination size, or -1.
int Kraken_Decompress(const u8* src, size_t src_size, u8* dst, size_t dst_size,
                      OodleAllocator allocate = OodleAllocate);

} // namespace rt::seed::oodle
