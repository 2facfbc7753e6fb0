// Entropy-coded arrays: the header, raw, run-length and recursive kinds and
// the multi-array container. The tANS and Huffman kinds have their own units.
#include <algorithm>
#include <cstring>

#include "seed/oodle_internal.h"

namespace rt::seed::oodle {
namespace {

// Decodes entropy-coded arrays: a short header gives the kind, payload size and decoded size, and
// Kraken_DecodeBytes hands the payload to the decoder for that kind. Run-length and recursive
// payloads can hold further arrays, so their decoders call Kraken_DecodeBytes again and share one
// scratch area with it. The multi-array container decodes its source arrays, then cuts them into
// intervals and joins these into the output arrays. Decoders return the source bytes they used, or
// -1, and callers check that count before moving on.
struct ArrayHeader {
    int kind;
    size_t header_size;
    size_t compressed_size; // payload bytes (raw: equal to the decoded size)
    size_t decoded_size;
};

bool ParseArrayHeader(const u8* src, const u8* src_end, ArrayHeader* h) {
    const size_t available = static_cast<size_t>(src_end - src);
    if (available < 2) return false;
    const u8 b0 = src[0];
    h->kind = (b0 >> 4) & 7;
    if (h->kind == 0) {
        if (b0 & 0x80) {
            h->decoded_size = (size_t(b0 & 0x0F) << 8) | src[1];
            h->header_size = 2;
        } else {
            if (available < 3 || b0 > 3) return false;
            h->decoded_size = (size_t(b0) << 16) | (size_t(src[1]) << 8) | src[2];
            h->header_size = 3;
        }
        h->compressed_size = h->decoded_size;
    } else if (b0 & 0x80) {
        if (available < 3) return false;
        const u32 v = (u32(b0) << 16) | (u32(src[1]) << 8) | src[2];
        h->compressed_size = v & 0x3FF;
        // The short form stores the decoded size as its excess over the payload size, less one, so
        // a coded array is always larger than its payload. Bytes A0 08 05 give kind 2, payload 5
        // and an excess field of 2, so 2 + 5 + 1 = 8 decoded bytes.
        h->decoded_size = ((v >> 10) & 0x3FF) + h->compressed_size + 1;
        h->header_size = 3;
    } else {
        if (available < 5) return false;
        const u32 v = (u32(src[1]) << 24) | (u32(src[2]) << 16) | (u32(src[3]) << 8) | src[4];
        h->compressed_size = v & 0x3FFFF;
        h->decoded_size = ((size_t(b0 & 0x0F) << 14) | (v >> 18)) + 1;
        if (h->compressed_size >= h->decoded_size) return false;
        h->header_size = 5;
    }
    return h->compressed_size <= available - h->header_size;
}

} // namespace

int Kraken_GetBlockSize(const u8* src, const u8* src_end, int* decoded_size, size_t capacity) {
    ArrayHeader h;
    if (!ParseArrayHeader(src, src_end, &h) || h.kind > 5 || h.decoded_size > capacity) return -1;
    *decoded_size = static_cast<int>(h.decoded_size);
    return static_cast<int>(h.header_size + h.compressed_size);
}

// Returns the source bytes taken, header included. The decoders write where *output points, but a
// raw array without force_copy redirects *output into the source instead, so callers must read the
// data through the updated pointer while the source is still alive.
int Kraken_DecodeBytes(u8** output, const u8* src, const u8* src_end, int* decoded_size, size_t capacity,
                       bool force_copy, u8* scratch, u8* scratch_end) {
    ArrayHeader h;
    if (!ParseArrayHeader(src, src_end, &h) || h.decoded_size > capacity) return -1;
    const u8* payload = src + h.header_size;
    const int dst_size = static_cast<int>(h.decoded_size);
    const int src_size = static_cast<int>(h.compressed_size);
    if (h.kind == 0) {
        if (force_copy) {
            std::memmove(*output, payload, h.decoded_size);
        } else {
            *output = const_cast<u8*>(payload);
        }
        *decoded_size = dst_size;
        return static_cast<int>(h.header_size + h.decoded_size);
    }
    u8* dst = *output;
    // Output at the very start of scratch shares that area with the decoder's own work, so the
    // decoded size is set aside first and nested decoders get the rest.
    if (dst == scratch) {
        if (static_cast<size_t>(scratch_end - scratch) < h.decoded_size) return -1;
        scratch += h.decoded_size;
    }
    int result = -1;
    switch (h.kind) {
    case 1: result = Krak_DecodeTans(payload, src_size, dst, dst_size, scratch, scratch_end); break;
    case 2: result = Kraken_DecodeBytes_Type12(payload, src_size, dst, dst_size, 1); break;
    case 3: result = Krak_DecodeRLE(payload, src_size, dst, dst_size, scratch, scratch_end); break;
    case 4: result = Kraken_DecodeBytes_Type12(payload, src_size, dst, dst_size, 2); break;
    case 5: result = Krak_DecodeRecursive(payload, src_size, dst, dst_size, scratch, scratch_end); break;
    default: return -1;
    }
    if (result != src_size) return -1;
    *decoded_size = dst_size;
    return static_cast<int>(h.header_size) + src_size;
}

namespace {

struct RleCommand {
    size_t literals = 0;
    size_t fills = 0;
    bool sets_fill = false;
};

// Reads the command that ends at *cmd (moving it back); false when the
// command's bytes would cross the literal cursor.
bool ReadRleCommand(const u8* lit, const u8** cmd, RleCommand* out) {
    // Commands lie at the end of the data and are read towards the front. A byte of 0, or of 48
    // and up, holds both counts: 0x35 gives 15 - 5 = 10 literals and 3 fills.
    const u8 c = *--*cmd;
    if (c == 0 || c >= 48) {
        out->literals = 15 - (c & 15);
        out->fills = c >> 4;
        return true;
    }
    if (c == 1) {
        out->sets_fill = true;
        return true;
    }
    if (*cmd <= lit) return false;
    // The byte read first is the high one. 0x02 then 0x00 gives (0x200 - 0x1FF) * 64 = 64
    // literals, 0x09 then 0x00 gives 128 fills, and 0x10 then 0x45 gives 5 literals and 1 fill.
    const u32 w = (u32(c) << 8) | *--*cmd;
    if (c <= 8) {
        out->literals = size_t(w - 0x1FF) * 64;
    } else if (c <= 15) {
        out->fills = size_t(w - 0x8FF) * 128;
    } else {
        out->literals = w & 63;
        out->fills = (w - 0x1000) >> 6;
    }
    return true;
}

} // namespace

// Literals are taken from the front of the command data and commands from its back, until the two
// cursors meet. A one-byte payload is a shortcut that fills the whole output.
int Krak_DecodeRLE(const u8* src, int src_size, u8* dst, int dst_size, u8* scratch, u8* scratch_end) {
    if (src_size <= 1) {
        if (src_size != 1) return -1;
        std::memset(dst, src[0], static_cast<size_t>(dst_size));
        return 1;
    }
    const u8* cmd_start;
    const u8* cmd_end;
    // A zero first byte marks plain command data. Anything else starts a nested array that holds
    // the front of that data, with the remaining bytes stored plainly behind it.
    if (src[0] == 0) {
        cmd_start = src + 1;
        cmd_end = src + src_size;
    } else {
        u8* commands = scratch;
        int decoded = 0;
        // force_copy is needed because the plain tail is appended straight after the decoded
        // bytes, which must therefore sit in scratch.
        const int used = Kraken_DecodeBytes(&commands, src, src + src_size, &decoded,
                                            static_cast<size_t>(scratch_end - scratch), true, scratch, scratch_end);
        if (used <= 0) return -1;
        const size_t rest = static_cast<size_t>(src_size - used);
        if (rest > static_cast<size_t>(scratch_end - (commands + decoded))) return -1;
        std::memcpy(commands + decoded, src + used, rest);
        cmd_start = commands;
        cmd_end = commands + decoded + rest;
    }
    const u8* lit = cmd_start;
    const u8* cmd = cmd_end;
    u8* out = dst;
    u8* const out_end = dst + dst_size;
    u8 fill = 0;
    while (lit < cmd) {
        RleCommand c;
        if (!ReadRleCommand(lit, &cmd, &c)) return -1;
        if (c.sets_fill) {
            if (lit >= cmd) return -1;
            fill = *lit++;
            continue;
        }
        // The literal cursor may reach the command cursor but not pass it, or command bytes would
        // be copied as literals.
        if (c.literals > static_cast<size_t>(cmd - lit)) return -1;
        if (c.literals + c.fills > static_cast<size_t>(out_end - out)) return -1;
        std::memcpy(out, lit, c.literals);
        out += c.literals;
        lit += c.literals;
        std::memset(out, fill, c.fills);
        out += c.fills;
    }
    return out == out_end ? src_size : -1;
}

// The low seven bits of the first byte count the arrays whose outputs are laid end to end; with
// the top bit set, the payload is a multi-array container with a single output. Kraken_DecodeBytes
// compares the returned count with src_size, so leftover input fails there.
int Krak_DecodeRecursive(const u8* src, int src_size, u8* dst, int dst_size, u8* scratch, u8* scratch_end) {
    if (src_size <= 5) return -1;
    const u8* const src_end = src + src_size;
    const u8 b = src[0];
    const int k = b & 0x7F;
    if (k < 2) return -1;
    if (b & 0x80) {
        u8* array = nullptr;
        int size = 0, total = 0;
        const int used = Kraken_DecodeMultiArray(src, src_end, dst, dst + dst_size, &array, &size, 1, &total, true,
                                                 scratch, scratch_end);
        if (used < 0 || total != dst_size) return -1;
        return used;
    }
    const u8* p = src + 1;
    u8* out = dst;
    u8* const out_end = dst + dst_size;
    for (int i = 0; i < k; ++i) {
        u8* target = out;
        int decoded = 0;
        const int used = Kraken_DecodeBytes(&target, p, src_end, &decoded, static_cast<size_t>(out_end - out), true,
                                            scratch, scratch_end);
        if (used < 0) return -1;
        out += decoded;
        p += used;
    }
    if (out != out_end) return -1;
    return static_cast<int>(p - src);
}

namespace {

// The interval lengths of a multi-array: even ones from the front of the
// interval bits, odd ones from the back.
struct IntervalReader {
    BitReader forward;
    BitReader backward;
    int next = 0;

    // A length is a power of two plus that many low bits: exponent 3 and bits 101 give 8 + 5 = 13,
    // and exponent 0 gives 1, so no interval is empty. Refilling after the read leaves the reader
    // ready for its next turn.
    u32 Read(int exponent) {
        BitReader* r = (next++ & 1) ? &backward : &forward;
        const u32 value = (1u << exponent) + BitReader_ReadBitsNoRefillZero(r, exponent);
        if (r == &forward) {
            BitReader_Refill(r);
        } else {
            BitReader_RefillBackwards(r);
        }
        return value;
    }
};

} // namespace

// Builds array_count outputs by copying intervals from up to 63 decoded sources. An index byte
// names a source, counted from 1, and 0 ends the current output. Every source must be used up, so
// on success total_size is also the sum of the output lengths.
int Kraken_DecodeMultiArray(const u8* src, const u8* src_end, u8* dst, u8* dst_end, u8** array_data,
                            int* array_lens, int array_count, int* total_size, bool force_copy, u8* scratch,
                            u8* scratch_end) {
    const u8* const src_org = src;
    if (src_end - src < 4) return -1;
    const u8 b0 = *src++;
    if (!(b0 & 0x80)) return -1;
    const int source_count = b0 & 0x3F;
    // Output and work data would overlap here, so scratch is split: of 0x10000 bytes the output
    // gets (0x10000 - 0xC000) / 2 = 0x2000 and the work area keeps 0xE000.
    if (dst == scratch) {
        const size_t size = static_cast<size_t>(scratch_end - scratch);
        if (size <= 0xC000) return -1;
        dst_end = scratch + (size - 0xC000) / 2;
        scratch = dst_end;
    }
    int total = 0;
    if (source_count == 0) {
        for (int i = 0; i < array_count; ++i) {
            u8* target = dst;
            int decoded = 0;
            const int used = Kraken_DecodeBytes(&target, src, src_end, &decoded, static_cast<size_t>(dst_end - dst),
                                                force_copy, scratch, scratch_end);
            if (used < 0) return -1;
            array_data[i] = target;
            array_lens[i] = decoded;
            dst += decoded;
            src += used;
            total += decoded;
        }
        *total_size = total;
        return static_cast<int>(src - src_org);
    }

    const u8* sources[64];
    size_t source_left[64];
    u8* scratch_cur = scratch;
    for (int i = 0; i < source_count; ++i) {
        u8* target = scratch_cur;
        int decoded = 0;
        const int used = Kraken_DecodeBytes(&target, src, src_end, &decoded,
                                            static_cast<size_t>(scratch_end - scratch_cur), force_copy, scratch_cur,
                                            scratch_end);
        if (used < 0) return -1;
        sources[i] = target;
        source_left[i] = static_cast<size_t>(decoded);
        scratch_cur += decoded;
        total += decoded;
        src += used;
    }
    *total_size = total;
    if (src_end - src < 3) return -1;
    // The low 14 bits of q give the size of the interval bits in bytes; the top bit says that an
    // index and its exponent share one byte.
    const u32 q = src[0] | (u32(src[1]) << 8);
    src += 2;

    int index_count = 0;
    if (Kraken_GetBlockSize(src, src_end, &index_count, static_cast<size_t>(total)) < 0) return -1;
    // One index per output is its terminator and the others each need a length: 7 indexes for 2
    // outputs leave 5 intervals.
    int length_count = index_count - array_count;
    if (length_count < 1) return -1;
    if (scratch_end - scratch_cur < 2 * static_cast<ptrdiff_t>(index_count)) return -1;
    u8* const indexes = scratch_cur;
    u8* const exponents = scratch_cur + index_count;
    u8* const temp = scratch_cur + 2 * index_count;

    if (q & 0x8000) {
        u8* packed = indexes;
        int decoded = 0;
        const int used = Kraken_DecodeBytes(&packed, src, src_end, &decoded, static_cast<size_t>(index_count), false,
                                            temp, scratch_end);
        if (used < 0 || decoded != index_count) return -1;
        src += used;
        for (int i = 0; i < index_count; ++i) {
            // packed may be the same memory as indexes, so the byte is read before its slot is
            // overwritten.
            const u8 t = packed[i];
            exponents[i] = t >> 4;
            indexes[i] = t & 15;
        }
        length_count = index_count;
    } else {
        u8* index_bytes = indexes;
        int decoded = 0;
        int used = Kraken_DecodeBytes(&index_bytes, src, src_end, &decoded, static_cast<size_t>(index_count), false,
                                      temp, scratch_end);
        if (used < 0 || decoded != index_count) return -1;
        src += used;
        // A raw index array comes back as a pointer into the source; the copy lets the loop below
        // use indexes in both modes.
        if (index_bytes != indexes) std::memmove(indexes, index_bytes, static_cast<size_t>(index_count));
        u8* exponent_bytes = exponents;
        used = Kraken_DecodeBytes(&exponent_bytes, src, src_end, &decoded, static_cast<size_t>(length_count), false,
                                  temp, scratch_end);
        if (used < 0 || decoded != length_count) return -1;
        src += used;
        for (int i = 0; i < length_count; ++i) {
            // Read takes all its bits without a refill in between, so the exponent is bounded; a
            // nibble cannot exceed 15 and needs no test.
            if (exponent_bytes[i] > 16) return -1;
            exponents[i] = exponent_bytes[i];
        }
    }

    const size_t interval_bytes = q & 0x3FFF;
    if (static_cast<size_t>(src_end - src) < interval_bytes) return -1;
    IntervalReader intervals;
    BitReader_InitForward(&intervals.forward, src, src + interval_bytes);
    BitReader_InitBackward(&intervals.backward, src, src + interval_bytes);
    const bool nibbles = (q & 0x8000) != 0;

    if (indexes[index_count - 1] != 0) return -1;
    int index_pos = 0;
    for (int a = 0; a < array_count; ++a) {
        array_data[a] = dst;
        for (;;) {
            if (index_pos >= index_count) return -1;
            const int s = indexes[index_pos++];
            if (s == 0) {
                if (nibbles) {
                    if (intervals.next >= length_count) return -1;
                    // In nibble mode a terminator has an exponent and length bits too. They are
                    // read and dropped to keep the readers and next in step with the indexes.
                    intervals.Read(exponents[intervals.next]);
                }
                break;
            }
            if (s > source_count || intervals.next >= length_count) return -1;
            const size_t length = intervals.Read(exponents[intervals.next]);
            if (length > source_left[s - 1] || length > static_cast<size_t>(dst_end - dst)) return -1;
            std::memcpy(dst, sources[s - 1], length);
            sources[s - 1] += length;
            source_left[s - 1] -= length;
            dst += length;
        }
        array_lens[a] = static_cast<int>(dst - array_data[a]);
    }
    // Spare indexes, lengths or source bytes all mean malformed input.
    if (index_pos != index_count || intervals.next != length_count) return -1;
    for (int i = 0; i < source_count; ++i) {
        if (source_left[i] != 0) return -1;
    }
    return static_cast<int>(src + interval_bytes - src_org);
}

} // namespace rt::seed::oodle
