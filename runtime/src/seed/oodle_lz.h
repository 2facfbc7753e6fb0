// Helpers of the three LZ chunk decoders: carving streams out of the
// scratch, and literal and match copies that stay inside the output.
#pragma once

#include <algorithm>
#include <cstring>

#include "seed/oodle_internal.h"

namespace rt::seed::oodle {

// The free part of the scratch while a chunk's streams are decoded into it.
struct ScratchCursor {
    u8* cur;
    u8* end;

    size_t Left() const {
        return static_cast<size_t>(end - cur);
    }
    // Decodes one array at the cursor with capacity min(limit, left). A raw
    // array used in place takes its decoded size of scratch only with
    // reserve_in_place (Kraken's layout); Mermaid and Leviathan leave it.
    int DecodeArray(const u8* src, const u8* src_end, size_t limit, bool force_copy, const u8** data, int* count,
                    bool reserve_in_place = false) {
        u8* out = cur;
        const int used = Kraken_DecodeBytes(&out, src, src_end, count, std::min(limit, Left()), force_copy, cur, end);
        if (used < 0) return -1;
        *data = out;
        if (out == cur || reserve_in_place) cur += *count;
        return used;
    }
    u8* Align(size_t alignment) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(cur);
        const uintptr_t aligned = (at + alignment - 1) & ~uintptr_t(alignment - 1);
        if (aligned > reinterpret_cast<uintptr_t>(end)) return nullptr;
        cur += aligned - at;
        return cur;
    }
    // count 32-bit values at the next 16-byte boundary, or null.
    int* AllocInts(int count, size_t alignment = 16) {
        if (!Align(alignment) || Left() / 4 < static_cast<size_t>(count)) return nullptr;
        int* values = reinterpret_cast<int*>(cur);
        cur += static_cast<size_t>(count) * 4;
        return values;
    }
};

// Copies count literals to dst; with kDelta each is added to the byte at
// dst + recent (already written output).
template <bool kDelta>
inline void CopyLiterals(u8* dst, const u8* lit, size_t count, ptrdiff_t recent) {
    if constexpr (kDelta) {
        for (size_t i = 0; i < count; ++i) dst[i] = static_cast<u8>(lit[i] + dst[static_cast<ptrdiff_t>(i) + recent]);
    } else {
        std::memmove(dst, lit, count);
    }
}

// A forward match copy from dst + offset (offset < 0): where the distance is
// shorter than the length the pattern repeats.
inline void CopyMatch(u8* dst, ptrdiff_t offset, size_t length) {
    const u8* src = dst + offset;
    if (offset <= -8) {
        while (length >= 8) {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
            length -= 8;
        }
    }
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
}

// ---- Wide copies ----
//
// Runs copied in whole 16- or 8-byte words, the last word running past the
// run's end: into output that a later run writes, or into the 64 writable
// bytes the callers give behind the output. write_end is the end of what a
// chunk may write that way (its end plus the slack). Where a word would pass
// write_end or the end of the literal stream, where the source or the delta
// byte is closer than a word, or with the fast paths off, the plain copies
// above run instead; both give the same bytes.

inline constexpr size_t kOutputSlack = 64;

using Bytes16 = u8 __attribute__((vector_size(16)));
using Bytes8 = u8 __attribute__((vector_size(8)));

// dst[i] = lit[i] + dst[i + recent] in words of W bytes (recent <= -W).
template <typename Word>
inline void AddLiteralWords(u8* dst, const u8* lit, size_t count, ptrdiff_t recent) {
    for (size_t i = 0; i < count; i += sizeof(Word)) {
        Word a, b;
        std::memcpy(&a, lit + i, sizeof(Word));
        std::memcpy(&b, dst + i + recent, sizeof(Word));
        a += b;
        std::memcpy(dst + i, &a, sizeof(Word));
    }
}

template <bool kDelta>
inline bool CopyLiteralsWide(u8* dst, const u8* lit, size_t count, ptrdiff_t recent, const u8* write_end,
                             const u8* lit_end) {
    if (count + 15 > static_cast<size_t>(write_end - dst) || count + 15 > static_cast<size_t>(lit_end - lit)) {
        return false;
    }
    if constexpr (kDelta) {
        if (recent <= -16) {
            AddLiteralWords<Bytes16>(dst, lit, count, recent);
        } else if (recent <= -8) {
            AddLiteralWords<Bytes8>(dst, lit, count, recent);
        } else {
            return false;
        }
    } else {
        for (size_t i = 0; i < count; i += 16) std::memcpy(dst + i, lit + i, 16);
    }
    return true;
}

template <bool kDelta>
inline void CopyLiteralsFast(bool fast, u8* dst, const u8* lit, size_t count, ptrdiff_t recent, const u8* write_end,
                             const u8* lit_end) {
    if (!fast || !CopyLiteralsWide<kDelta>(dst, lit, count, recent, write_end, lit_end)) {
        CopyLiterals<kDelta>(dst, lit, count, recent);
    }
}

inline void CopyMatchFast(bool fast, u8* dst, ptrdiff_t offset, size_t length, const u8* write_end) {
    const u8* src = dst + offset;
    const size_t room = static_cast<size_t>(write_end - dst);
    if (fast && offset <= -16 && length + 15 <= room) {
        for (size_t i = 0; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
    } else if (fast && offset <= -8 && length + 7 <= room) {
        for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (fast && offset == -1) {
        std::memset(dst, dst[-1], length);
    } else {
        CopyMatch(dst, offset, length);
    }
}

} // namespace rt::seed::oodle
