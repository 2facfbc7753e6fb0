// The bit-level coding of VP9 frame headers: the bit writer of the
// uncompressed header (with VP9's sign-after-magnitude fields), the
// boolean range encoder of the compressed header (the VP8/VP9 boolean
// coder), and the coding of probability updates against the probabilities
// the decoder already holds.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "video_core/host1x/h264.h"

namespace Tegra::Decoders {

class VpxBitStreamWriter : public H264BitWriter {
public:
    // The magnitude of `value` in `bit_count` bits, then a sign bit (1 when
    // negative).
    void WriteS(s32 value, s32 bit_count);
};

class VpxRangeEncoder {
public:
    // Starts with the 0 marker bit the format requires.
    VpxRangeEncoder();

    void Write(bool bit, s32 probability);
    void Write(bool bit) { Write(bit, half_probability); }
    // A literal, most significant bit first, at even probability.
    void Write(s32 value, s32 bit_count);
    // Flushes the coder: 32 zero bits at even probability.
    void End();

    const std::vector<u8>& GetBuffer() const { return buffer; }

private:
    std::vector<u8> buffer;
    u32 low_value = 0;
    u32 range = 255;
    s32 count = -24;
    s32 half_probability = 128;
};

// The range encoder's carry into the bytes already written: trailing 0xFF
// bytes become 0x00 and the byte before them is incremented. The encoder's
// first bit keeps its first byte below 0x80, so a carry never runs past it.
void PropagateCarry(std::span<u8> written);

// The index VP9's inv_remap_prob turns back into `new_probability` against
// `old_probability` (both 1-255, different).
s32 RemapProbability(s32 new_probability, s32 old_probability);
// The subexponential code of VP9's decode_term_subexp.
void EncodeTermSubExp(VpxRangeEncoder& writer, s32 value);
// Writes whether value >= test; true when value < test.
bool WriteLessThan(VpxRangeEncoder& writer, s32 value, s32 test);
// diff_update_prob for one probability.
void WriteProbabilityUpdate(VpxRangeEncoder& writer, u8 new_probability, u8 old_probability);
// update_mv_prob for one motion-vector probability.
void WriteMvProbabilityUpdate(VpxRangeEncoder& writer, u8 new_probability, u8 old_probability);

// The uncompressed header's small fields.
// refresh_frame_flags: which reference slots the frame whose surface is
// `current` fills, given the surfaces the next frame refers to as last,
// golden and alternate reference. Golden and alternate reference toggle
// `swap_ref_indices` when they trade places, and it exchanges bits 1 and 2.
u8 RefreshFrameFlags(std::span<const u64, 4> current_offsets, std::span<const u64, 4> next_offsets,
                     bool& swap_ref_indices);
// tile_cols_log2 as increment bits from the minimum, and the tile rows.
void WriteTileInfo(VpxBitStreamWriter& writer, s32 frame_width, s32 log2_tile_cols, s32 log2_tile_rows);
// delta_coded and the delta.
void WriteDeltaQ(VpxBitStreamWriter& writer, s32 value);

// The 100-byte segmentation record of the picture information (its bytes
// 0x80-0xE3): flags, then enabled[8][4] and data[8][4] (s16).
struct Vp9Segmentation {
    static constexpr std::size_t kSize = 100;
    std::array<u8, kSize> bytes{};

    bool Enabled() const { return bytes[0] != 0; }
    bool UpdateMap() const { return bytes[1] != 0; }
    bool TemporalUpdate() const { return bytes[2] != 0; }
    bool AbsOrDeltaUpdate() const { return bytes[3] != 0; }
    bool FeatureEnabled(std::size_t segment, std::size_t feature) const { return bytes[4 + segment * 4 + feature] != 0; }
    s16 FeatureData(std::size_t segment, std::size_t feature) const;
};

// segmentation_params, against the record sent last (updated when the data
// is sent).
void WriteSegmentation(VpxBitStreamWriter& writer, const Vp9Segmentation& segmentation,
                       std::span<const u8, 7> tree_probs, std::span<const u8, 3> pred_probs,
                       Vp9Segmentation& last_segmentation);

// The loop filter's delta fields, against the deltas sent last (updated
// when an update is sent).
void WriteLoopFilterDeltas(VpxBitStreamWriter& writer, bool enabled, std::span<const s8, 4> ref_deltas,
                           std::span<const s8, 2> mode_deltas, std::array<s8, 4>& last_ref_deltas,
                           std::array<s8, 2>& last_mode_deltas);

} // namespace Tegra::Decoders
