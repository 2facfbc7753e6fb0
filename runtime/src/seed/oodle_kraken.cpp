// Kraken LZ chunks: literal, command, offset and length streams decoded
// into the scratch, offset and extra-length bit streams unpacked, then the
// commands run with three recent offsets.
#include <algorithm>
#include <climits>
#include <cstring>

#include "seed/oodle_internal.h"
#include "seed/oodle_lz.h"

namespace rt::seed::oodle {

// Two readers run over the same bytes, a from the front and b from the back, and share out the
// offsets and the long lengths between them. low_parts is read only when scale is above 1.
bool Kraken_UnpackOffsets(const u8* src, const u8* src_end, const u8* offset_symbols, const u8* low_parts,
                          int offset_count, u32 scale, const u8* length_symbols, int length_count, int* offsets,
                          int* lengths) {
    BitReader a, b;
    BitReader_InitForward(&a, src, src_end);
    BitReader_InitBackward(&b, src, src_end);

    // The count of long lengths stands first at the back: some zeros, then zeros + 1 bits holding
    // the count plus one. So 00101 skips two zeros, reads 101 = 5 and gives 4. The bound of 18
    // keeps that read within the 24 bits a reader can take at once.
    const int zeros = CountLeadingZeros(b.bits);
    if (zeros > 18) return false;
    b.bitpos += zeros;
    b.bits <<= zeros;
    BitReader_RefillBackwards(&b);
    const u32 extra_count = BitReader_ReadBitsNoRefill(&b, zeros + 1) - 1;
    BitReader_RefillBackwards(&b);

    for (int i = 0; i < offset_count; ++i) {
        const u32 v = offset_symbols[i];
        BitReader* r = (i & 1) ? &b : &a;
        int64_t value;
        if (scale == 0) {
            value = -int64_t((i & 1) ? BitReader_ReadDistanceB(r, v) : BitReader_ReadDistance(r, v));
        } else {
            // 215 >> 3 is 26, the most bits the long read accepts. For v = 19, n is 2 and the top
            // part 11, so bits = 1 gives 8 - 45 = -37; at scale 3 with a low part of 2 that
            // becomes -113.
            if (v > 215) return false;
            const int n = static_cast<int>(v >> 3);
            const u32 bits = (i & 1) ? BitReader_ReadMoreThan24BitsB(r, n) : BitReader_ReadMoreThan24Bits(r, n);
            value = 8 - int64_t((u64(8 + (v & 7)) << n) | bits);
            if (scale > 1) value = int64_t(scale) * value - low_parts[i];
        }
        // A scaled value can pass 32 bits. Clamping leaves it hugely negative, where a plain cast
        // could wrap to a believable distance.
        offsets[i] = static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
    }

    if (extra_count > 512) return false;
    u32 extra[512];
    for (u32 i = 0; i < extra_count; i += 2) {
        if (!BitReader_ReadLength(&a, &extra[i])) return false;
        if (i + 1 < extra_count && !BitReader_ReadLengthB(&b, &extra[i + 1])) return false;
    }
    // The readers have to meet exactly. A partly used byte counts for the reader that took it, so
    // a gap, an overlap or a byte shared by both is refused.
    const size_t span = static_cast<size_t>(src_end - src);
    if (BitReader_BytesUsedForward(&a, src) + BitReader_BytesUsedBackward(&b, src_end) != span) return false;

    u32 used = 0;
    for (int i = 0; i < length_count; ++i) {
        const u32 symbol = length_symbols[i];
        // Symbol 4 means a length of 7; symbol 255 adds the next extra value, so an extra of 10
        // gives 268. No length is below 3, which the command loops build on.
        if (symbol < 255) {
            lengths[i] = static_cast<int>(symbol + 3);
        } else {
            if (used >= extra_count) return false;
            lengths[i] = static_cast<int>(255 + extra[used++] + 3);
        }
    }
    return used == extra_count;
}

namespace {

struct KrakenLzTable {
    const u8* commands;
    int command_count;
    const int* offsets;
    int offset_count;
    const u8* literals;
    int literal_count;
    const int* lengths;
    int length_count;
};

bool Kraken_ReadLzTable(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                        u8* scratch, u8* scratch_end, KrakenLzTable* lz) {
    if (mode > 1 || src_end - src <= 12) return false;
    // The call's first 8 bytes are stored raw, which gives the starting distance of -8 something
    // to point at.
    if (offset == 0) {
        std::memcpy(dst, src, 8);
        src += 8;
    }
    if (*src & 0x80) return false;
    // True when input and output touch or overlap. Literals and commands are still read while
    // output is written, so they must then be copied out; offset and length symbols are unpacked
    // before the runs begin.
    const bool force_copy = src_end >= dst && src <= dst + dst_size;
    ScratchCursor sc{scratch, scratch_end};

    const u8* literals = nullptr;
    int literal_count = 0;
    int used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size), force_copy, &literals, &literal_count, true);
    if (used < 0) return false;
    src += used;
    const u8* commands = nullptr;
    int command_count = 0;
    used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size), force_copy, &commands, &command_count, true);
    if (used < 0) return false;
    src += used;

    if (src_end - src < 3) return false;
    u32 scale = 0;
    // A first byte with its top bit set carries the scale: 0x80 gives 1 (no low parts), 0x82 gives
    // 3. Without it the scale stays 0 and the other distance code applies.
    if (*src & 0x80) {
        scale = *src++ - 127u;
    }
    const u8* offset_symbols = nullptr;
    int offset_count = 0;
    // A command takes at most one new offset, hence the cap at command_count.
    used =
        sc.DecodeArray(src, src_end, static_cast<size_t>(command_count), false, &offset_symbols, &offset_count, true);
    if (used < 0) return false;
    src += used;
    const u8* low_parts = nullptr;
    if (scale > 1) {
        int low_count = 0;
        used = sc.DecodeArray(src, src_end, static_cast<size_t>(offset_count), false, &low_parts, &low_count, true);
        if (used < 0 || low_count != offset_count) return false;
        src += used;
    }
    const u8* length_symbols = nullptr;
    int length_count = 0;
    used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size / 4), false, &length_symbols, &length_count, true);
    if (used < 0) return false;
    src += used;

    int* offsets = sc.AllocInts(offset_count);
    int* lengths = sc.AllocInts(length_count);
    if (!offsets || !lengths || sc.Left() < 64) return false;
    if (!Kraken_UnpackOffsets(src, src_end, offset_symbols, low_parts, offset_count, scale, length_symbols,
                              length_count, offsets, lengths)) {
        return false;
    }
    *lz = KrakenLzTable{commands, command_count, offsets, offset_count, literals, literal_count, lengths, length_count};
    return true;
}

// With kDelta a literal is stored as the difference from the byte at the latest distance,
// otherwise as it is.
template <bool kDelta>
bool Kraken_ProcessLzRuns(const KrakenLzTable& lz, u8* dst_begin, int dst_size, size_t offset) {
    u8* dst = dst_begin + (offset == 0 ? 8 : 0);
    u8* const dst_end = dst_begin + dst_size;
    const u8* const write_end = dst_end + kOutputSlack;
    const bool fast = FastPaths();
    const u8* const window = dst_begin - offset;
    const u8* lit = lz.literals;
    const u8* const lit_end = lz.literals + lz.literal_count;
    const int* len = lz.lengths;
    const int* const len_end = lz.lengths + lz.length_count;
    const int* off = lz.offsets;
    const int* const off_end = lz.offsets + lz.offset_count;
    ptrdiff_t r0 = -8, r1 = -8, r2 = -8;
    // Delta literals may use r0 before a command has chosen a distance, so 8 earlier bytes must
    // exist from the start.
    if (dst + r0 < window) return false;

    for (int i = 0; i < lz.command_count; ++i) {
        // For example 0x45 is one literal, the second recent distance (top bits 1) and a match of
        // 1 + 2 = 3 bytes.
        const u32 c = lz.commands[i];
        size_t literal_count = c & 3;
        if (literal_count == 3) {
            if (len == len_end) return false;
            literal_count = static_cast<size_t>(*len++);
        }
        if (literal_count > static_cast<size_t>(lit_end - lit) || literal_count > static_cast<size_t>(dst_end - dst)) {
            return false;
        }
        // r0 is still the previous command's distance here; choosing the new one first would
        // change the delta literals.
        CopyLiteralsFast<kDelta>(fast, dst, lit, literal_count, r0, write_end, lit_end);
        dst += literal_count;
        lit += literal_count;

        ptrdiff_t chosen;
        // The chosen distance moves to the front. From -8, -16, -24, case 2 leaves -24, -8, -16; a
        // new offset pushes the oldest out.
        switch (c >> 6) {
        case 0: chosen = r0; break;
        case 1: chosen = r1; r1 = r0; break;
        case 2: chosen = r2; r2 = r1; r1 = r0; break;
        default:
            if (off == off_end) return false;
            chosen = *off++;
            r2 = r1;
            r1 = r0;
            break;
        }
        r0 = chosen;
        // The distance must be at least 1 and must not reach before the call's first output byte.
        if (chosen > -1 || chosen < window - dst) return false;

        const u32 m = (c >> 2) & 15;
        size_t match = m + 2;
        // The field covers 2 to 16 bytes; the smallest length value, 3, continues at 17.
        if (m == 15) {
            if (len == len_end) return false;
            match = static_cast<size_t>(*len++) + 14;
        }
        if (match > static_cast<size_t>(dst_end - dst)) return false;
        CopyMatchFast(fast, dst, chosen, match, write_end);
        dst += match;
    }
    // Leftover offsets or lengths are an error, and the remaining literals must fill the chunk to
    // its last byte.
    if (off != off_end || len != len_end) return false;
    const size_t rest = static_cast<size_t>(dst_end - dst);
    if (static_cast<size_t>(lit_end - lit) != rest) return false;
    CopyLiteralsFast<kDelta>(fast, dst, lit, rest, r0, write_end, lit_end);
    return true;
}

} // namespace

bool Kraken_DecodeLzChunk(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                          u8* scratch, u8* scratch_end) {
    KrakenLzTable lz;
    if (!Kraken_ReadLzTable(mode, src, src_end, dst, dst_size, offset, scratch + kKrakenLzTableSize, scratch_end,
                            &lz)) {
        return false;
    }
    return mode == 0 ? Kraken_ProcessLzRuns<true>(lz, dst, dst_size, offset)
                     : Kraken_ProcessLzRuns<false>(lz, dst, dst_size, offset);
}

} // namespace rt::seed::oodle
