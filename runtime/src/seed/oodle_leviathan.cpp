// Leviathan LZ chunks: seven recent offsets, lengths shared from both ends
// of one array, one or eight command streams and six literal modes.
#include <cstring>

#include "seed/oodle_internal.h"
#include "seed/oodle_lz.h"

namespace rt::seed::oodle {
namespace {

// Holds pointers into the scratch or the input, so both must stay intact until the run ends.
// cmd_count is the total over all command streams.
struct LeviathanLzTable {
    const int* offsets;
    int offset_count;
    const int* lengths;
    int length_count;
    const u8* lit_streams[16];
    int lit_stream_sizes[16];
    int lit_total;
    const u8* cmd_streams[8];
    const u8* cmd_stream_ends[8];
    const u8* cmd_stream; // null with eight streams
    int cmd_count;
};

// Indexed by mode. The counts match how Literals picks a stream: one extra for a command's first
// literal in mode 2, position mod 4 in mode 3, the previous byte's upper four bits in mode 4,
// position mod 16 in mode 5.
constexpr int kLiteralStreams[6] = {1, 1, 2, 4, 16, 16};

bool Leviathan_ReadLzTable(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                           u8* scratch, u8* scratch_end, LeviathanLzTable* lz) {
    if (mode > 5 || src_end - src <= 12) return false;
    if (offset == 0) {
        std::memcpy(dst, src, 8);
        src += 8;
    }
    ScratchCursor sc{scratch, scratch_end};
    u32 scale = 0;
    if (*src & 0x80) scale = *src++ - 127u;
    const u8* offset_symbols = nullptr;
    int offset_count = 0;
    int used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size / 3), false, &offset_symbols, &offset_count);
    if (used < 0) return false;
    src += used;
    const u8* low_parts = nullptr;
    if (scale > 1) {
        int low_count = 0;
        used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size / 3), false, &low_parts, &low_count);
        if (used < 0 || low_count != offset_count) return false;
        src += used;
    }
    const u8* length_symbols = nullptr;
    int length_count = 0;
    used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size / 5), false, &length_symbols, &length_count);
    if (used < 0) return false;
    src += used;
    // Space is reserved here, but the values are filled in last, because their bit streams stand
    // at the end of the input behind the literals and commands.
    int* offsets = sc.AllocInts(offset_count);
    int* lengths = sc.AllocInts(length_count);
    if (!offsets || !lengths) return false;

    const int streams = kLiteralStreams[mode];
    if (streams == 1) {
        const u8* data = nullptr;
        int size = 0;
        used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size), true, &data, &size);
        if (used < 0) return false;
        lz->lit_streams[0] = data;
        lz->lit_stream_sizes[0] = size;
        lz->lit_total = size;
    } else {
        u8* arrays[16];
        used = Kraken_DecodeMultiArray(src, src_end, sc.cur, sc.end, arrays, lz->lit_stream_sizes, streams,
                                       &lz->lit_total, true, sc.cur, sc.end);
        if (used < 0) return false;
        for (int i = 0; i < streams; ++i) lz->lit_streams[i] = arrays[i];
        // The arrays were decoded at sc.cur, so the cursor must move past them before the commands
        // are decoded, or those would overwrite the literals.
        sc.cur += lz->lit_total;
    }
    src += used;

    if (src >= src_end) return false;
    // 0x83 announces eight command streams; other values with the top bit set are refused, and a
    // clear top bit means the byte already belongs to a single array.
    if (*src & 0x80) {
        if (*src != 0x83) return false;
        ++src;
        u8* arrays[8];
        int sizes[8];
        used = Kraken_DecodeMultiArray(src, src_end, sc.cur, sc.end, arrays, sizes, 8, &lz->cmd_count, true, sc.cur,
                                       sc.end);
        if (used < 0) return false;
        for (int i = 0; i < 8; ++i) {
            lz->cmd_streams[i] = arrays[i];
            lz->cmd_stream_ends[i] = arrays[i] + sizes[i];
        }
        // RunMode tells the two layouts apart by this null.
        lz->cmd_stream = nullptr;
        sc.cur += lz->cmd_count;
    } else {
        const u8* data = nullptr;
        used = sc.DecodeArray(src, src_end, static_cast<size_t>(dst_size), false, &data, &lz->cmd_count);
        if (used < 0) return false;
        lz->cmd_stream = data;
    }
    src += used;
    if (sc.Left() < static_cast<size_t>(dst_size)) return false;

    // What is left of the input must be used up exactly by the offset and length bits, as the
    // unpacker checks.
    if (!Kraken_UnpackOffsets(src, src_end, offset_symbols, low_parts, offset_count, scale, length_symbols,
                              length_count, offsets, lengths)) {
        return false;
    }
    lz->offsets = offsets;
    lz->offset_count = offset_count;
    lz->lengths = lengths;
    lz->length_count = length_count;
    return true;
}

// One command run for a literal mode, with one or eight command streams.
template <int kMode, bool kMultiCmd>
class LeviathanRun {
public:
    LeviathanRun(const LeviathanLzTable& lz, u8* chunk, u8* chunk_end, const u8* window)
        : lz_(lz), chunk_(chunk), chunk_end_(chunk_end), write_end_(chunk_end + kOutputSlack), window_(window),
          fast_(FastPaths()) {
        // All 16 entries are copied, used or not. An unused one is null with size 0, so its cursor
        // equals its end and Take refuses it.
        for (int i = 0; i < 16; ++i) {
            lit_[i] = lz.lit_streams[i];
            lit_end_[i] = lz.lit_streams[i] + lz.lit_stream_sizes[i];
        }
        // Counts from the length values of up to 24 (or any in modes 3 and
        // 5) end no later than this.
        literal_limit_ = chunk_end - chunk >= 16 ? chunk_end - 16 : chunk;
    }

    // Each command gives literals, then a match. Literal counts are taken from the front of the
    // length array and match lengths from the back, so the two cursors close in on each other and
    // must meet when the commands are done.
    bool Run(u8* pos) {
        ptrdiff_t recent[8];
        for (ptrdiff_t& r : recent) r = -8;
        const int* len_front = lz_.lengths;
        const int* len_back = lz_.lengths + lz_.length_count;
        const int* off = lz_.offsets;
        const int* const off_end = lz_.offsets + lz_.offset_count;
        const u8* cmd = lz_.cmd_stream;
        const u8* cmd_ptr[8];
        for (int i = 0; i < 8; ++i) cmd_ptr[i] = lz_.cmd_streams[i];
        // Literals may add the byte at recent[0] before a match has been checked, so the starting
        // distance of 8 must already lie inside the window.
        if (pos + recent[0] < window_) return false;

        for (int i = 0; i < lz_.cmd_count; ++i) {
            u32 c;
            if constexpr (kMultiCmd) {
                // The stream follows from where the command starts in the chunk, mod 8, so a
                // command can only be fetched after the one before it has advanced pos.
                const int s = static_cast<int>((pos - chunk_) & 7);
                if (cmd_ptr[s] >= lz_.cmd_stream_ends[s]) return false;
                c = *cmd_ptr[s]++;
            } else {
                c = cmd[i];
            }
            // For example 0x2A has literal field 1, distance slot 1 and a match of 2 + 2 = 4
            // bytes.
            const u32 field = (c >> 3) & 3;
            if (field < 3) {
                if (!Literals(&pos, field, recent[0], true)) return false;
            } else {
                if (len_front >= len_back) return false;
                const int count = *len_front++;
                if (!CheckLiteralCount(pos, count)) return false;
                if (!Literals(&pos, static_cast<size_t>(count), recent[0], true)) return false;
            }

            // Values 0 to 6 name a recent distance, which moves to the front: slot 2 of -8, -16,
            // -24 leaves -24, -8, -16. Value 7 takes a new offset and drops the one in slot 6.
            const u32 k = c >> 5;
            ptrdiff_t chosen;
            if (k == 7) {
                if (off == off_end) return false;
                chosen = *off++;
                for (int j = 6; j > 0; --j) recent[j] = recent[j - 1];
            } else {
                chosen = recent[k];
                for (u32 j = k; j > 0; --j) recent[j] = recent[j - 1];
            }
            recent[0] = chosen;
            // Refuses a zero or forward distance and a match that starts before the window.
            if (chosen > -1 || chosen < window_ - pos) return false;

            // The field covers 2 to 8 bytes; the smallest length value, 3, continues at 9.
            size_t length = (c & 7) + 2;
            if ((c & 7) == 7) {
                if (len_back <= len_front) return false;
                length = static_cast<size_t>(*--len_back) + 6;
            }
            const size_t room = static_cast<size_t>(chunk_end_ - pos);
            // A match above 16 bytes must also leave 8 bytes of the chunk: with 30 bytes of room,
            // 22 is accepted and 23 refused. Shorter ones may end at the chunk's last byte.
            if (length > room || (length > 16 && room - length < 8)) return false;
            CopyMatchFast(fast_, pos, chosen, length, write_end_);
            pos += length;
        }
        if (off != off_end || len_front != len_back || pos > chunk_end_) return false;
        // The rest of the chunk is literals. They count as a new command's, so in mode 2 the first
        // still comes from stream 1.
        return Literals(&pos, static_cast<size_t>(chunk_end_ - pos), recent[0], true);
    }

private:
    // Applies only to counts from the length array, on top of the room check in Literals. Modes 3
    // and 5 must end by literal_limit_ whatever the count; modes 0 and 1 only above 24; mode 2
    // above 25, its first literal being taken separately.
    bool CheckLiteralCount(const u8* pos, int count) const {
        if constexpr (kMode == 4) {
            return count > 0;
        } else if constexpr (kMode == 3 || kMode == 5) {
            return count >= 0 && pos + count <= literal_limit_;
        } else if constexpr (kMode == 2) {
            if (count == 0) return false;
            return count - 1 <= 24 || pos + count <= literal_limit_;
        } else {
            return count <= 24 || pos + count <= literal_limit_;
        }
    }

    bool Take(int stream, u8* value) {
        if (lit_[stream] >= lit_end_[stream]) return false;
        *value = *lit_[stream]++;
        return true;
    }

    // count literals by the mode's rule; first marks a command's first
    // literal (stream 1 in mode 2).
    bool Literals(u8** pos_io, size_t count, ptrdiff_t recent, bool first) {
        // The caller's position moves only on success; after a failure the bytes already written
        // stay, and the chunk is refused.
        u8* pos = *pos_io;
        if (count > static_cast<size_t>(chunk_end_ - pos)) return false;
        for (size_t i = 0; i < count; ++i, ++pos) {
            // Modes 0 to 2 take their literals (after mode 2's first) from
            // stream 0 alone: in words where there is room.
            if constexpr (kMode <= 2) {
                // The wide copy is tried once, after mode 2's first literal has gone through the
                // byte path. If it declines, the loop carries on byte by byte.
                const size_t wide_from = kMode == 2 && first ? 1 : 0;
                if (fast_ && i == wide_from &&
                    CopyLiteralsWide<kMode != 1>(pos, lit_[0], count - i, recent, write_end_, lit_end_[0])) {
                    // Stream and position advance together by the whole remainder, as the break
                    // skips the loop's own step.
                    lit_[0] += count - i;
                    pos += count - i;
                    break;
                }
            }
            u8 value;
            int stream = 0;
            if constexpr (kMode == 2) {
                stream = (first && i == 0) ? 1 : 0;
            } else if constexpr (kMode == 3) {
                stream = static_cast<int>((pos - chunk_) & 3);
            } else if constexpr (kMode == 4) {
                // Depends on the byte just written, so these literals cannot be decoded ahead:
                // after 0x5A the next comes from stream 5.
                stream = pos[-1] >> 4;
            } else if constexpr (kMode == 5) {
                stream = static_cast<int>((pos - chunk_) & 15);
            }
            if (!Take(stream, &value)) return false;
            // The sum wraps at 256, so 0xFE added to an earlier 0x05 stores 0x03.
            if constexpr (kMode == 1 || kMode == 4) {
                *pos = value;
            } else {
                *pos = static_cast<u8>(value + pos[recent]);
            }
        }
        *pos_io = pos;
        return true;
    }

    // A reference, so the table must outlive the run; RunMode runs its temporary object at once.
    const LeviathanLzTable& lz_;
    u8* chunk_;
    u8* chunk_end_;
    // Word-wide copies may write past the chunk's end, but only up to here.
    const u8* write_end_;
    const u8* window_;
    bool fast_;
    const u8* literal_limit_;
    const u8* lit_[16];
    const u8* lit_end_[16];
};

template <int kMode>
bool RunMode(const LeviathanLzTable& lz, u8* chunk, u8* chunk_end, u8* pos, const u8* window) {
    if (lz.cmd_stream == nullptr) return LeviathanRun<kMode, true>(lz, chunk, chunk_end, window).Run(pos);
    return LeviathanRun<kMode, false>(lz, chunk, chunk_end, window).Run(pos);
}

bool Leviathan_ProcessLzRuns(int mode, u8* dst, int dst_size, size_t offset, const LeviathanLzTable& lz) {
    u8* const pos = dst + (offset == 0 ? 8 : 0);
    u8* const end = dst + dst_size;
    const u8* const window = dst - offset;
    // Turns the mode into a template argument, so that the literal rule is fixed at compile time
    // instead of tested for each byte.
    switch (mode) {
    case 0: return RunMode<0>(lz, dst, end, pos, window);
    case 1: return RunMode<1>(lz, dst, end, pos, window);
    case 2: return RunMode<2>(lz, dst, end, pos, window);
    case 3: return RunMode<3>(lz, dst, end, pos, window);
    case 4: return RunMode<4>(lz, dst, end, pos, window);
    case 5: return RunMode<5>(lz, dst, end, pos, window);
    default: return false;
    }
}

} // namespace

bool Leviathan_DecodeLzChunk(int mode, const u8* src, const u8* src_end, u8* dst, int dst_size, size_t offset,
                             u8* scratch, u8* scratch_end) {
    // The zeroing matters: the run reads all 16 literal entries and all eight command pointers,
    // also those the chunk's mode leaves unset.
    LeviathanLzTable lz{};
    if (!Leviathan_ReadLzTable(mode, src, src_end, dst, dst_size, offset, scratch + kLeviathanLzTableSize,
                               scratch_end, &lz)) {
        return false;
    }
    return Leviathan_ProcessLzRuns(mode, dst, dst_size, offset, lz);
}

} // namespace rt::seed::oodle
