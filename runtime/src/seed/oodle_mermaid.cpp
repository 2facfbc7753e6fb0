// Mermaid LZ chunks: byte commands, 16-bit near offsets, 3- or 4-byte far
// offsets and byte-coded lengths, run in two halves of up to 64 KiB.
#include <cstring>

#include "seed/oodle_internal.h"
#include "seed/oodle_lz.h"

namespace rt::seed::oodle {
namespace {

// Decodes one Mermaid chunk in two stages. Mermaid_DecodeLzChunk has Mermaid_ReadLzTable split the
// input into literal, command, near offset, far offset and length streams, then Mermaid_Half runs
// the commands for the first 64 KiB and, in a larger chunk, for the rest. The literal, near offset
// and length pointers in the table move forward as they are used and, like the recent offset,
// carry over, so the halves must run in order. Commands and far offsets are split per half.
struct MermaidLzTable {
    const u8* cmd;
    const u8* cmd_end;
    const u8* length_stream;
    const u8* lit;
    const u8* lit_end;
    const u8* off16; // little-endian u16 values, possibly unaligned
    const u8* off16_end;
    const u32* off32_first;
    const u32* off32_second;
    u32 off32_first_count;
    u32 off32_second_count;
    // Commands below this index belong to the first half; it equals cmd_count when the chunk has a
    // single half.
    u32 cmd_first_count;
    u32 cmd_count;
};

u32 Le16(const u8* p) {
    return p[0] | (u32(p[1]) << 8);
}

u32 Le24(const u8* p) {
    return p[0] | (u32(p[1]) << 8) | (u32(p[2]) << 16);
}

} // namespace

// Returns the bytes consumed, or -1 when the input runs out or a value exceeds limit, the number
// of bytes between the window start and the half that uses the list.
int Mermaid_DecodeFarOffsets(const u8* src, const u8* src_end, u32* values, u32 count, size_t limit) {
    const u8* const src_org = src;
    for (u32 i = 0; i < count; ++i) {
        if (src_end - src < 3) return -1;
        size_t v = Le24(src);
        src += 3;
        // A value of 0xC00000 or more takes a fourth byte worth 0x400000 per unit: 0xC00001
        // followed by 2 gives 0x1400001. With a smaller limit such a value fails the check below
        // anyway, so no extra byte is read.
        if (limit >= 0xBFFFFF && v > 0xBFFFFF) {
            if (src_end - src < 1) return -1;
            v += size_t(*src++) * 0x400000;
        }
        if (v > limit) return -1;
        values[i] = static_cast<u32>(v);
    }
    return static_cast<int>(src - src_org);
}

namespace {

bool Mermaid_ReadLzTable(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                         u8* scratch, u8* scratch_end, MermaidLzTable* lz) {
    if (mode > 1 || src_end - src <= 9) return false;
    if (offset == 0) {
        // At the start of the window there is no history, so eight raw bytes come first; the
        // initial recent offset of -8 then points at real output.
        std::memcpy(dst, src, 8);
        src += 8;
    }
    ScratchCursor sc{scratch, scratch_end};
    const u8* lit = nullptr;
    int lit_count = 0;
    int used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size), false, &lit, &lit_count);
    if (used < 0) return false;
    src += used;
    const u8* cmd = nullptr;
    int cmd_count = 0;
    used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size), false, &cmd, &cmd_count);
    if (used < 0) return false;
    src += used;
    lz->lit = lit;
    lz->lit_end = lit + lit_count;
    lz->cmd = cmd;
    lz->cmd_end = cmd + cmd_count;
    lz->cmd_count = static_cast<u32>(cmd_count);
    lz->cmd_first_count = lz->cmd_count;
    if (dst_size > 0x10000) {
        if (src_end - src < 2) return false;
        lz->cmd_first_count = Le16(src);
        src += 2;
        if (lz->cmd_first_count > lz->cmd_count) return false;
    }

    if (src_end - src < 2) return false;
    const u32 near_count = Le16(src);
    // A count of 0xFFFF means the offsets come as two coded arrays, high bytes first, which must
    // be equally long. They are interleaved back to little-endian: high 0x12 and low 0x34 become
    // 0x1234.
    if (near_count == 0xFFFF) {
        src += 2;
        const u8* high = nullptr;
        const u8* low = nullptr;
        int high_count = 0, low_count = 0;
        used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size / 2), false, &high, &high_count);
        if (used < 0) return false;
        src += used;
        used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size / 2), false, &low, &low_count);
        if (used < 0 || low_count != high_count) return false;
        src += used;
        if (!sc.Align(2) || sc.Left() / 2 < static_cast<size_t>(high_count)) return false;
        u8* combined = sc.cur;
        for (int i = 0; i < high_count; ++i) {
            combined[2 * i] = low[i];
            combined[2 * i + 1] = high[i];
        }
        sc.cur += 2 * high_count;
        lz->off16 = combined;
        lz->off16_end = combined + 2 * high_count;
    } else {
        src += 2;
        if (static_cast<size_t>(src_end - src) / 2 < near_count) return false;
        lz->off16 = src;
        lz->off16_end = src + 2 * near_count;
        src += 2 * near_count;
    }

    if (src_end - src < 3) return false;
    const u32 v = Le24(src);
    src += 3;
    lz->off32_first_count = 0;
    lz->off32_second_count = 0;
    lz->off32_first = nullptr;
    lz->off32_second = nullptr;
    if (v == 0) {
        if (sc.Left() < 32) return false;
    } else {
        // Two 12-bit counts share the three bytes, and 0xFFF in either moves that count to a
        // following 16-bit value. 0x005003 means 5 and 3; 0xFFF003 reads the first count from the
        // next two bytes.
        u32 first = v >> 12, second = v & 0xFFF;
        if (first == 0xFFF) {
            if (src_end - src < 2) return false;
            first = Le16(src);
            src += 2;
        }
        if (second == 0xFFF) {
            if (src_end - src < 2) return false;
            second = Le16(src);
            src += 2;
        }
        // Each list is followed by eight zeroed values, which is where the extra 64 bytes go. With
        // counts 5 and 3 the second list starts at index 13 and 96 bytes are needed.
        if (!sc.Align(4) || sc.Left() < 4 * (size_t(first) + second) + 64) return false;
        u32* first_values = reinterpret_cast<u32*>(sc.cur);
        u32* second_values = first_values + first + 8;
        std::memset(first_values, 0, 4 * (size_t(first) + second) + 64);
        used = Mermaid_DecodeFarOffsets(src, src_end, first_values, first, offset);
        if (used < 0) return false;
        src += used;
        // The second half has 64 KiB more output behind it, so its offsets may reach that much
        // further.
        used = Mermaid_DecodeFarOffsets(src, src_end, second_values, second, offset + 0x10000);
        if (used < 0) return false;
        src += used;
        lz->off32_first = first_values;
        lz->off32_second = second_values;
        lz->off32_first_count = first;
        lz->off32_second_count = second;
    }
    // The length stream has no stored size: it is whatever remains, and the caller checks at the
    // end that it was used up.
    lz->length_stream = src;
    return true;
}

// The state of one half's run that carries into the next half.
struct MermaidRun {
    MermaidLzTable* lz;
    const u8* src_end; // end of the chunk data (the length stream's end)
    // Lowest address a match or delta literal may read.
    const u8* window;
    ptrdiff_t recent;
};

// Bytes up to 251 stand for themselves; a larger one adds four times the next 16-bit value, so
// 253, 10, 0 gives 253 + 40 = 293. Moves the shared length pointer.
bool ReadLengthValue(MermaidRun* run, size_t* value) {
    const u8*& p = run->lz->length_stream;
    if (p >= run->src_end) return false;
    const u32 b = *p;
    if (b <= 251) {
        *value = b;
        p += 1;
        return true;
    }
    if (run->src_end - p < 3) return false;
    *value = b + 4 * size_t(Le16(p + 1));
    p += 3;
    return true;
}

template <bool kDelta>
bool Mermaid_Half(MermaidRun* run, u8* half, u8* pos, u8* half_end, const u32* far, u32 far_count, u32 cmd_begin,
                  u32 cmd_end) {
    MermaidLzTable& lz = *run->lz;
    const u32* const far_end = far + far_count;
    const u8* const write_end = half_end + kOutputSlack;
    const bool fast = FastPaths();
    // Delta literals read at pos + recent before any match has been checked. Later matches keep
    // the same bound, and pos moves forward, so testing here once is enough.
    if (pos + run->recent < run->window) return false;
    auto literals = [&](size_t count) {
        if (count > static_cast<size_t>(half_end - pos) || count > static_cast<size_t>(lz.lit_end - lz.lit)) {
            return false;
        }
        CopyLiteralsFast<kDelta>(fast, pos, lz.lit, count, run->recent, write_end, lz.lit_end);
        pos += count;
        lz.lit += count;
        return true;
    };
    auto match = [&](ptrdiff_t offset, size_t length) {
        // Rejects a zero distance, which a stored near offset of 0 would give, and sources before
        // the window. Overlap with the destination is allowed.
        if (offset > -1 || offset < run->window - pos || length > static_cast<size_t>(half_end - pos)) return false;
        run->recent = offset;
        CopyMatchFast(fast, pos, offset, length, write_end);
        pos += length;
        return true;
    };
    auto near_offset = [&](ptrdiff_t* offset) {
        if (lz.off16 >= lz.off16_end) return false;
        *offset = -static_cast<ptrdiff_t>(Le16(lz.off16));
        lz.off16 += 2;
        return true;
    };
    auto far_offset = [&](ptrdiff_t* offset) {
        if (far >= far_end) return false;
        // Far offsets count back from the start of the half, not from pos: a value of 100 used 20
        // bytes into the half becomes -120.
        const u8* source = half - *far++;
        *offset = source - pos;
        return true;
    };

    for (u32 i = cmd_begin; i < cmd_end; ++i) {
        const u32 c = lz.cmd[i];
        ptrdiff_t offset = run->recent;
        size_t length = 0;
        // Low three bits count literals, the next four give the match length, and the top bit
        // reuses the recent offset. 45 is 5 literals and a 5-byte match at a new near offset; 133
        // is 5 literals and an empty match. Literals go first because delta needs the previous
        // offset.
        if (c >= 24) {
            if (!literals(c & 7)) return false;
            if (c < 128 && !near_offset(&offset)) return false;
            if (!match(offset, (c >> 3) & 15)) return false;
        } else if (c == 0) {
            if (!ReadLengthValue(run, &length) || !literals(length + 64)) return false;
        } else if (c == 1) {
            if (!ReadLengthValue(run, &length) || !near_offset(&offset) || !match(offset, length + 91)) return false;
        } else if (c == 2) {
            if (!ReadLengthValue(run, &length) || !far_offset(&offset) || !match(offset, length + 29)) return false;
        } else {
            // Commands 3 to 23 give far matches of 8 to 28 bytes; command 2 continues from 29.
            if (!far_offset(&offset) || !match(offset, c + 5)) return false;
        }
    }
    // Output left after the last command is filled with literals, so a half succeeds only when it
    // is complete.
    return literals(static_cast<size_t>(half_end - pos));
}

} // namespace

bool Mermaid_DecodeLzChunk(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                           u8* scratch, u8* scratch_end) {
    MermaidLzTable lz;
    if (!Mermaid_ReadLzTable(mode, src, src_end, dst, dst_size, offset, scratch + kMermaidLzTableSize, scratch_end,
                             &lz)) {
        return false;
    }
    MermaidRun run{&lz, src_end, dst - offset, -8};
    const int first_size = dst_size < 0x10000 ? dst_size : 0x10000;
    u8* const first_start = dst + (offset == 0 ? 8 : 0);
    // Mode 0 adds each literal to the byte at the recent offset, mode 1 copies it; higher modes
    // were refused while reading the table.
    const bool delta = mode == 0;
    bool ok = delta ? Mermaid_Half<true>(&run, dst, first_start, dst + first_size, lz.off32_first,
                                         lz.off32_first_count, 0, lz.cmd_first_count)
                    : Mermaid_Half<false>(&run, dst, first_start, dst + first_size, lz.off32_first,
                                          lz.off32_first_count, 0, lz.cmd_first_count);
    if (ok && dst_size > 0x10000) {
        u8* const half = dst + 0x10000;
        ok = delta ? Mermaid_Half<true>(&run, half, half, dst + dst_size, lz.off32_second, lz.off32_second_count,
                                        lz.cmd_first_count, lz.cmd_count)
                   : Mermaid_Half<false>(&run, half, half, dst + dst_size, lz.off32_second, lz.off32_second_count,
                                         lz.cmd_first_count, lz.cmd_count);
    }
    return ok && lz.length_stream == src_end;
}

} // namespace rt::seed::oodle
