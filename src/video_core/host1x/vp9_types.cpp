/*
 * Unpacks the two raw byte blocks of a frame, the picture information and the probability table,
 * by reading them at fixed byte offsets. ConvertPictureInfo turns flag bits and bytes into the
 * typed fields of Vp9FrameInfo, while InsertEntropy fills Vp9EntropyProbs table by table, mostly
 * through two helpers for contiguous blocks and for spaced rows. Nothing is kept between calls and
 * offsets are not checked at run time, so a changed offset or length must still end inside its
 * block.
 */
#include "video_core/host1x/vp9_types.h"

#include <algorithm>

namespace Tegra::Decoders {
namespace {

// Where each table of the decoder's layout comes from in the hardware's.
template <std::size_t N>
void CopyEntropyTable(const Vp9EntropyTable& table, std::size_t offset, std::array<u8, N>& to) {
    // N comes from the destination, so the field's declared size decides how much is read. The 8
    // bytes at 0x52A end at 0x532, where comp_inter_prob starts.
    std::copy_n(table.bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

// Rows of `used` entries spaced `stride` bytes apart in the hardware table,
// placed `padded` bytes apart in ours.
template <std::size_t N>
void CopyEntropyRows(const Vp9EntropyTable& table, std::size_t offset, std::size_t rows, std::size_t used,
              std::size_t stride, std::size_t padded, std::array<u8, N>& to) {
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t entry = 0; entry < used; ++entry) {
            // With used 3 and padded 4, the fourth byte of a row keeps what the destination held,
            // and operator== of Vp9EntropyProbs compares that byte too.
            to[row * padded + entry] = table.bytes[offset + row * stride + entry];
        }
    }
}

} // namespace

Vp9FrameInfo ConvertPictureInfo(const Vp9PictureInfo& picture) {
    Vp9FrameInfo info;
    const u32 flags = picture.Read<u32>(0x68);
    info.bitstream_size = picture.BitstreamSize();
    info.frame_width = static_cast<s16>(picture.Read<u16>(0x60));
    info.frame_height = static_cast<s16>(picture.Read<u16>(0x62));
    info.is_key_frame = (flags & 1) != 0;
    info.error_resilient_mode = (flags & (1 << 3)) != 0;
    info.last_frame_shown = (flags & (1 << 4)) != 0;
    info.intra_only = (flags & (1 << 5)) != 0;
    info.ref_frame_sign_bias = picture.Read<std::array<u8, 4>>(0x6C);
    info.filter_level = picture.bytes[0x70];
    info.sharpness = picture.bytes[0x71];
    info.base_q_idx = picture.bytes[0x72];
    // The deltas are signed bytes: 0xFE must become -2, not 254.
    info.delta_q_y_dc = picture.Read<s8>(0x73);
    info.delta_q_uv_ac = picture.Read<s8>(0x74);
    info.delta_q_uv_dc = picture.Read<s8>(0x75);
    info.lossless = picture.bytes[0x76] != 0;
    info.tx_mode = picture.bytes[0x77];
    info.allow_high_precision_mv = picture.bytes[0x78] != 0;
    info.interp_filter = picture.bytes[0x79];
    info.reference_mode = picture.bytes[0x7A];
    info.log2_tile_cols = picture.bytes[0x7E];
    info.log2_tile_rows = picture.bytes[0x7F];
    info.segmentation_enabled = picture.bytes[0x80] != 0;
    // 0xE4 is the first byte after the segmentation record, 0x80 plus 100.
    info.mode_ref_delta_enabled = picture.bytes[0xE4] != 0;
    info.loop_filter_ref_deltas = picture.Read<std::array<s8, 4>>(0xE5);
    info.loop_filter_mode_deltas = picture.Read<std::array<s8, 2>>(0xE9);
    info.show_frame = true;
    return info;
}

void InsertEntropy(const Vp9EntropyTable& table, Vp9EntropyProbs& probs) {
    // y mode: entries 0-7 of each row, then entry 8 from its own block.
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t entry = 0; entry < 8; ++entry) {
            probs.y_mode_prob[row * 9 + entry] = table.bytes[0x480 + row * 8 + entry];
        }
        // Row 2, for example, takes entries 18-25 from 0x490-0x497 and entry 26 from 0x47E.
        probs.y_mode_prob[row * 9 + 8] = table.bytes[0x47C + row];
    }
    CopyEntropyRows(table, 0x4E0, 16, 3, 4, 4, probs.partition_prob);
    // Coefficient groups of 3 are followed by a byte that is not read.
    for (std::size_t group = 0; group < probs.coef_probs.size() / 3; ++group) {
        for (std::size_t node = 0; node < 3; ++node) {
            // The 576 groups take 4 bytes each from 0x5A0, so the last one ends exactly at the
            // table's 3744 bytes.
            probs.coef_probs[group * 3 + node] = table.bytes[0x5A0 + group * 4 + node];
        }
    }
    CopyEntropyTable(table, 0x52A, probs.switchable_interp_prob);
    CopyEntropyRows(table, 0x400, 7, 3, 4, 4, probs.inter_mode_prob);
    CopyEntropyTable(table, 0x41C, probs.intra_inter_prob);
    CopyEntropyTable(table, 0x532, probs.comp_inter_prob);
    CopyEntropyTable(table, 0x580, probs.single_ref_prob);
    CopyEntropyTable(table, 0x58A, probs.comp_ref_prob);
    CopyEntropyTable(table, 0x476, probs.tx_32x32_prob);
    CopyEntropyTable(table, 0x472, probs.tx_16x16_prob);
    CopyEntropyTable(table, 0x470, probs.tx_8x8_prob);
    CopyEntropyTable(table, 0x537, probs.skip_probs);
    CopyEntropyTable(table, 0x53B, probs.joints);
    CopyEntropyTable(table, 0x53E, probs.sign);
    CopyEntropyTable(table, 0x54C, probs.classes);
    CopyEntropyTable(table, 0x540, probs.class_0);
    CopyEntropyTable(table, 0x56C, probs.prob_bits);
    CopyEntropyTable(table, 0x560, probs.class_0_fr);
    CopyEntropyTable(table, 0x542, probs.fr);
    CopyEntropyTable(table, 0x548, probs.class_0_hp);
    CopyEntropyTable(table, 0x54A, probs.high_precision);
}

} // namespace Tegra::Decoders
