/*
 * Turns header values into bits for a VP9 decoder to read back. VpxRangeEncoder codes each bit
 * against a probability and holds back recent output until later bits push it out, so End must run
 * before the buffer is complete. Probability updates pass from WriteProbabilityUpdate through
 * RemapProbability to EncodeTermSubExp. The uncompressed header functions write through
 * VpxBitStreamWriter, and several compare a frame with state the caller keeps from earlier frames,
 * so they must run once per frame and in stream order.
 */
#include "video_core/host1x/vpx_coding.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace Tegra::Decoders {
namespace {

constexpr s32 kUpdateProbability = 252;

// Folds the distance from `middle` into small non-negative numbers, alternating below and above.
// With middle 10, the values 10, 9, 11 give 0, 1, 2, then 0 gives 19 and 20 gives 20; from 21 on
// there is nothing left below, so the value stands for itself.
s32 Recenter(s32 value, s32 middle) {
    if (value > 2 * middle) {
        return value;
    }
    return value >= middle ? 2 * (value - middle) : 2 * (middle - value) - 1;
}

// The smallest split that leaves no tile wider than 64 superblocks.
s32 MinLog2TileCols(s32 sb64_cols) {
    s32 bits = 0;
    while ((64 << bits) < sb64_cols) {
        ++bits;
    }
    return bits;
}

// The largest split that leaves at least 4 superblocks per tile; 30 columns give 2, as 30 >> 2 is
// 7 but 30 >> 3 is 3.
s32 MaxLog2TileCols(s32 sb64_cols) {
    s32 bits = 1;
    while ((sb64_cols >> bits) >= 4) {
        ++bits;
    }
    return bits - 1;
}

} // namespace

void VpxBitStreamWriter::WriteS(s32 value, s32 bit_count) {
    WriteU(static_cast<u32>(std::abs(value)), bit_count);
    WriteBit(value < 0);
}

VpxRangeEncoder::VpxRangeEncoder() { Write(false); }

void VpxRangeEncoder::Write(bool bit, s32 probability) {
    // `probability` is the chance of a 0 bit out of 256. The split stays below range, which is 128
    // to 255 here, so neither branch can leave range at zero.
    const u32 split = 1 + (((range - 1) * static_cast<u32>(probability)) >> 8);
    if (bit) {
        low_value += split;
        range -= split;
    } else {
        range = split;
    }
    // Leading zeros of range as an 8-bit number.
    s32 shift = std::countl_zero(static_cast<u8>(range));
    range <<= shift;
    count += shift;
    if (count >= 0) {
        // The shifts still needed to complete a byte, at least 1 because count is negative between
        // calls. From count -3, a shift of 5 gives offset 3, and the other 2 are applied after the
        // byte is out.
        const s32 offset = shift - count;
        // The carry belongs to bytes already written, so it must be resolved before the new byte
        // is appended.
        if (((low_value << (offset - 1)) & 0x80000000) != 0) {
            PropagateCarry(buffer);
        }
        buffer.push_back(static_cast<u8>(low_value >> (24 - offset)));
        low_value = (low_value << offset) & 0xFFFFFF;
        shift = count;
        count -= 8;
    }
    low_value <<= shift;
}

void PropagateCarry(std::span<u8> written) {
    // 12 FF FF becomes 13 00 00.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        if (*it != 0xFF) {
            ++*it;
            return;
        }
        *it = 0;
    }
}

void VpxRangeEncoder::Write(s32 value, s32 bit_count) {
    for (s32 bit = bit_count - 1; bit >= 0; --bit) {
        Write(((value >> bit) & 1) != 0);
    }
}

void VpxRangeEncoder::End() {
    for (s32 i = 0; i < 32; ++i) {
        Write(false);
    }
}

s32 RemapProbability(s32 new_probability, s32 old_probability) {
    const s32 v = new_probability - 1;
    const s32 m = old_probability - 1;
    // Old values above 128 are mirrored so that the fold happens on the shorter side; unmirrored,
    // the result could pass 255 and two values would share an index.
    const s32 r = (2 * m <= 255) ? Recenter(v, m) : Recenter(254 - v, 254 - m);
    const s32 i = std::max(r - 1, 0) % 256;
    // Every thirteenth distance gets one of the short indices 0-19, the rest follow from 20. Old
    // 128 and new 124 give r 7, i 6 and index 0; new 134 gives r 12, i 11 and index 30.
    if ((i + 7) % 13 == 0) {
        return (i + 7) / 13 - 1;
    }
    return i + 20 - (i + 7) / 13;
}

void EncodeTermSubExp(VpxRangeEncoder& writer, s32 value) {
    // Each failed test has already written a 1, so the order of this chain forms the prefix.
    if (WriteLessThan(writer, value, 16)) {
        writer.Write(value, 4);
    } else if (WriteLessThan(writer, value, 32)) {
        writer.Write(value - 16, 4);
    } else if (WriteLessThan(writer, value, 64)) {
        writer.Write(value - 32, 5);
    } else if (value < 129) {
        writer.Write(value - 64, 7);
    } else {
        // Values from 129 share a 7-bit code in pairs, split by one more bit: 200 is written as
        // 100, then 1.
        writer.Write(((value - 129) >> 1) + 65, 7);
        writer.Write((value + 1) & 1, 1);
    }
}

bool WriteLessThan(VpxRangeEncoder& writer, s32 value, s32 test) {
    const bool is_less_than = value < test;
    writer.Write(!is_less_than);
    return is_less_than;
}

void WriteProbabilityUpdate(VpxRangeEncoder& writer, u8 new_probability, u8 old_probability) {
    const bool update = new_probability != old_probability;
    // `update` must stay a bool: an integer would pick the literal overload and take 252 as a bit
    // count.
    writer.Write(update, kUpdateProbability);
    if (update) {
        EncodeTermSubExp(writer, RemapProbability(new_probability, old_probability));
    }
}

void WriteMvProbabilityUpdate(VpxRangeEncoder& writer, u8 new_probability, u8 old_probability) {
    const bool update = new_probability != old_probability;
    writer.Write(update, kUpdateProbability);
    if (update) {
        // The lowest bit is not sent. VP9 rebuilds the value as (x << 1) | 1, so 129 goes out as
        // 64 and returns as 129.
        writer.Write(new_probability >> 1, 7);
    }
}

u8 RefreshFrameFlags(std::span<const u64, 4> cur, std::span<const u64, 4> next, bool& swap_ref_indices) {
    constexpr std::size_t last = 0, golden = 1, altref = 2, current = 3;
    // When both slots hold the same surface a trade cannot be seen, so the state is left alone.
    if (cur[golden] != cur[altref] && (cur[altref] == next[golden] || cur[golden] == next[altref])) {
        swap_ref_indices = !swap_ref_indices;
    }
    u8 flags = 0;
    flags |= next[last] == cur[current] ? 1 : 0;
    flags |= next[golden] == cur[current] ? 2 : 0;
    flags |= next[altref] == cur[current] ? 4 : 0;
    if (swap_ref_indices) {
        // If golden B and altref C are followed by golden C and the current frame as altref, the
        // state toggles from false to true and flag 4 becomes 2.
        flags = static_cast<u8>((flags & 1) | ((flags & 2) << 1) | ((flags & 4) >> 1));
    }
    return flags;
}

void WriteTileInfo(VpxBitStreamWriter& writer, s32 frame_width, s32 log2_tile_cols, s32 log2_tile_rows) {
    const s32 sb64_cols = (frame_width + 63) / 64;
    const s32 min_log2 = MinLog2TileCols(sb64_cols);
    const s32 max_log2 = MaxLog2TileCols(sb64_cols);
    for (s32 i = 0; i < log2_tile_cols - min_log2; ++i) {
        writer.WriteBit(true);
    }
    // The closing 0 is left out at the maximum, where the reader stops by itself. With limits 0
    // and 2, a value of 1 is written as 1 0 and 2 as 1 1.
    if (log2_tile_cols < max_log2) {
        writer.WriteBit(false);
    }
    writer.WriteBit(log2_tile_rows != 0);
    if (log2_tile_rows != 0) {
        writer.WriteBit(log2_tile_rows > 1);
    }
}

void WriteDeltaQ(VpxBitStreamWriter& writer, s32 value) {
    writer.WriteBit(value != 0);
    if (value != 0) {
        writer.WriteS(value, 4);
    }
}

s16 Vp9Segmentation::FeatureData(std::size_t segment, std::size_t feature) const {
    // 36 skips 4 flag bytes and 32 enable bytes; segment 7, feature 3 reads bytes 98-99, the last
    // two.
    s16 value;
    std::memcpy(&value, bytes.data() + 36 + (segment * 4 + feature) * 2, sizeof(value));
    return value;
}

void WriteSegmentation(VpxBitStreamWriter& writer, const Vp9Segmentation& segmentation,
                       std::span<const u8, 7> tree_probs, std::span<const u8, 3> pred_probs,
                       Vp9Segmentation& last_segmentation) {
    auto write_probability = [&](u8 probability) {
        // 255 is the value an absent probability takes.
        writer.WriteBit(probability != 255);
        if (probability != 255) {
            writer.WriteU(probability, 8);
        }
    };
    writer.WriteBit(segmentation.Enabled());
    if (!segmentation.Enabled()) {
        return;
    }
    writer.WriteBit(segmentation.UpdateMap());
    if (segmentation.UpdateMap()) {
        for (const u8 probability : tree_probs) {
            write_probability(probability);
        }
        writer.WriteBit(segmentation.TemporalUpdate());
        if (segmentation.TemporalUpdate()) {
            for (const u8 probability : pred_probs) {
                write_probability(probability);
            }
        }
    }
    // All 100 bytes are compared, flags included, so a change in the map flag alone also resends
    // the data.
    if (segmentation.bytes == last_segmentation.bytes) {
        writer.WriteBit(false); // segmentation_update_data
        return;
    }
    last_segmentation = segmentation;
    writer.WriteBit(true);
    writer.WriteBit(segmentation.AbsOrDeltaUpdate());
    constexpr std::array<s32, 4> kFeatureBits{8, 6, 2, 0};
    constexpr std::array<bool, 4> kFeatureSigned{true, true, false, false};
    for (std::size_t segment = 0; segment < 8; ++segment) {
        for (std::size_t feature = 0; feature < 4; ++feature) {
            const bool enabled = segmentation.FeatureEnabled(segment, feature);
            writer.WriteBit(enabled);
            // The last feature has no data; its enable bit says everything.
            if (!enabled || kFeatureBits[feature] == 0) {
                continue;
            }
            const s16 data = segmentation.FeatureData(segment, feature);
            if (kFeatureSigned[feature]) {
                writer.WriteS(data, kFeatureBits[feature]);
            } else {
                writer.WriteU(static_cast<u32>(data), kFeatureBits[feature]);
            }
        }
    }
}

void WriteLoopFilterDeltas(VpxBitStreamWriter& writer, bool enabled, std::span<const s8, 4> ref_deltas,
                           std::span<const s8, 2> mode_deltas, std::array<s8, 4>& last_ref_deltas,
                           std::array<s8, 2>& last_mode_deltas) {
    writer.WriteBit(enabled); // loop_filter_delta_enabled
    if (!enabled) {
        return;
    }
    // The changes are gathered first because the update flag precedes the individual deltas.
    std::array<bool, 4> ref_changed{};
    std::array<bool, 2> mode_changed{};
    bool any_changed = false;
    for (std::size_t i = 0; i < 4; ++i) {
        ref_changed[i] = ref_deltas[i] != last_ref_deltas[i];
        any_changed |= ref_changed[i];
    }
    for (std::size_t i = 0; i < 2; ++i) {
        mode_changed[i] = mode_deltas[i] != last_mode_deltas[i];
        any_changed |= mode_changed[i];
    }
    writer.WriteBit(any_changed); // loop_filter_delta_update
    if (!any_changed) {
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        writer.WriteBit(ref_changed[i]);
        if (ref_changed[i]) {
            writer.WriteS(ref_deltas[i], 6);
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        writer.WriteBit(mode_changed[i]);
        if (mode_changed[i]) {
            writer.WriteS(mode_deltas[i], 6);
        }
    }
    // Stored only after an update is written, so the next frame is compared with what the decoder
    // really holds.
    std::copy(ref_deltas.begin(), ref_deltas.end(), last_ref_deltas.begin());
    std::copy(mode_deltas.begin(), mode_deltas.end(), last_mode_deltas.begin());
}

} // namespace Tegra::Decoders
