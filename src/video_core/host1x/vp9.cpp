/*
 * Rebuilds complete VP9 frames from the guest's picture information, probability table and
 * bitstream. VP9::ComposeFrame reads the three from GPU memory, and Vp9Composer puts an
 * uncompressed and a compressed header in front of the data. The composer holds each picture back
 * until the next one arrives, because that one tells whether it was shown. Probability contexts,
 * loop filter deltas, segmentation and the reference swap persist between calls, so frames must be
 * composed once each and in order. The uncompressed header has to come first, as it selects the
 * old probabilities that the compressed one is coded against.
 */
#include "video_core/host1x/vp9.h"

#include <algorithm>

namespace Tegra::Decoders {
namespace {

// Sent for key frames and intra-only frames; other frames go without it.
void WriteFrameSyncCode(VpxBitStreamWriter& writer) {
    writer.WriteU(0x49, 8);
    writer.WriteU(0x83, 8);
    writer.WriteU(0x42, 8);
}

// Sizes are sent less one, so 1920 by 1080 goes out as 1919 and 1079.
void WriteFrameSize(VpxBitStreamWriter& writer, const Vp9FrameInfo& info) {
    writer.WriteU(static_cast<u32>(info.frame_width - 1), 16);
    writer.WriteU(static_cast<u32>(info.frame_height - 1), 16);
    writer.WriteBit(false); // render_and_frame_size_different
}

template <std::size_t N>
void WriteVp9Updates(VpxRangeEncoder& writer, const std::array<u8, N>& new_probs, const std::array<u8, N>& old_probs) {
    for (std::size_t i = 0; i < N; ++i) {
        WriteProbabilityUpdate(writer, new_probs[i], old_probs[i]);
    }
}

// Rows of `used` entries in a table whose rows are `stride` entries apart.
template <std::size_t N>
void WriteVp9RowUpdates(VpxRangeEncoder& writer, const std::array<u8, N>& new_probs, const std::array<u8, N>& old_probs,
                     std::size_t used, std::size_t stride) {
    // The callers use 3 of every 4 entries. Writing the fourth would add symbols the decoder does
    // not expect and throw off everything after them.
    for (std::size_t row = 0; row < N / stride; ++row) {
        for (std::size_t entry = 0; entry < used; ++entry) {
            WriteProbabilityUpdate(writer, new_probs[row * stride + entry], old_probs[row * stride + entry]);
        }
    }
}

// The pointers carry no length, so the caller must leave N entries behind each of them.
template <std::size_t N>
void WriteMvUpdates(VpxRangeEncoder& writer, const u8* new_probs, const u8* old_probs) {
    for (std::size_t i = 0; i < N; ++i) {
        WriteMvProbabilityUpdate(writer, new_probs[i], old_probs[i]);
    }
}

// The order is the bitstream's: joints, then sign, classes and integer bits per component, then
// the fractions of both components, then high precision. Merging the two component loops would
// change that order.
void WriteMvProbabilityUpdates(VpxRangeEncoder& writer, const Vp9FrameInfo& info, const Vp9EntropyProbs& old) {
    const Vp9EntropyProbs& now = info.entropy;
    WriteMvUpdates<3>(writer, now.joints.data(), old.joints.data());
    for (std::size_t component = 0; component < 2; ++component) {
        WriteMvUpdates<1>(writer, &now.sign[component], &old.sign[component]);
        WriteMvUpdates<10>(writer, &now.classes[component * 10], &old.classes[component * 10]);
        WriteMvUpdates<1>(writer, &now.class_0[component], &old.class_0[component]);
        WriteMvUpdates<10>(writer, &now.prob_bits[component * 10], &old.prob_bits[component * 10]);
    }
    for (std::size_t component = 0; component < 2; ++component) {
        WriteMvUpdates<6>(writer, &now.class_0_fr[component * 6], &old.class_0_fr[component * 6]);
        WriteMvUpdates<3>(writer, &now.fr[component * 3], &old.fr[component * 3]);
    }
    // These go out under the same flag that WriteReferenceSlots puts in the uncompressed header,
    // so writer and reader agree on whether they are present.
    if (info.allow_high_precision_mv) {
        for (std::size_t component = 0; component < 2; ++component) {
            WriteMvUpdates<1>(writer, &now.class_0_hp[component], &old.class_0_hp[component]);
            WriteMvUpdates<1>(writer, &now.high_precision[component], &old.high_precision[component]);
        }
    }
}

} // namespace

void WriteCoefProbabilityUpdate(VpxRangeEncoder& writer, s32 tx_mode, std::span<const u8, 1728> new_probs,
                                std::span<const u8, 1728> old_probs) {
    // 432 entries per transform size; four sizes make up the 1728 of the spans.
    constexpr std::size_t kPerSize = 2 * 2 * 6 * 6 * 3;
    for (s32 tx_size = 0; tx_size < 4; ++tx_size) {
        const std::size_t base = static_cast<std::size_t>(tx_size) * kPerSize;
        // One flag can skip a whole transform size. The comparison also covers the unused contexts
        // of band 0.
        const bool update = !std::equal(new_probs.begin() + base, new_probs.begin() + base + kPerSize,
                                        old_probs.begin() + base);
        writer.Write(update);
        if (update) {
            for (std::size_t plane_ref = 0; plane_ref < 4; ++plane_ref) {
                for (std::size_t band = 0; band < 6; ++band) {
                    // Band 0 has three contexts.
                    const std::size_t contexts = band == 0 ? 3 : 6;
                    for (std::size_t context = 0; context < contexts; ++context) {
                        // Band 0 still occupies six contexts in the table. For tx_size 1,
                        // plane_ref 2, band 1, context 4 this is 432 + ((2 * 6 + 1) * 6 + 4) * 3 =
                        // 678.
                        const std::size_t at = base + ((plane_ref * 6 + band) * 6 + context) * 3;
                        for (std::size_t node = 0; node < 3; ++node) {
                            WriteProbabilityUpdate(writer, new_probs[at + node], old_probs[at + node]);
                        }
                    }
                }
            }
        }
        // Modes 0 to 3 name the largest size in use, so mode 1 writes sizes 0 and 1. Mode 4
        // matches no size and all four are written.
        if (tx_size == tx_mode) {
            break;
        }
    }
}

// The result is a view of frame_scratch, good until the next call. hidden describes the frame
// returned, which can be an earlier one than the picture passed in.
std::span<const u8> Vp9Composer::Compose(const Vp9PictureInfo& picture, const Vp9EntropyTable& table,
                                         std::span<const u8> bit_stream, const std::array<u64, 4>& frame_offsets,
                                         bool& hidden) {
    current_picture_info = picture;
    Vp9Frame current;
    current.info = ConvertPictureInfo(picture);
    InsertEntropy(table, current.info.entropy);
    current.info.frame_offsets = frame_offsets;
    current.bit_stream.assign(bit_stream.begin(), bit_stream.end());

    // From here on the work is on the held frame, while current_picture_info stays with the newest
    // picture and next_frame holds that picture's data.
    Vp9Frame frame = GetCurrentFrame(std::move(current));
    // A working copy: the header writers below change intra_only in it, and the compressed header
    // relies on the change.
    current_frame_info = frame.info;
    VpxBitStreamWriter header;
    ComposeUncompressedHeader(table, header);
    // Composed before the uncompressed header is closed, because its length is that header's last
    // field.
    const std::vector<u8> compressed = ComposeCompressedHeader();
    // header_size_in_bytes closes the uncompressed header.
    header.WriteU(static_cast<u32>(compressed.size()), 16);
    header.Flush();
    frame_scratch = header.GetByteArray();
    frame_scratch.insert(frame_scratch.end(), compressed.begin(), compressed.end());
    frame_scratch.insert(frame_scratch.end(), frame.bit_stream.begin(), frame.bit_stream.end());
    hidden = !current_frame_info.show_frame;
    return frame_scratch;
}

// Delays frames by one submission. The first is both returned and kept, so submitting A, B, C
// returns A, A, B.
Vp9Frame Vp9Composer::GetCurrentFrame(Vp9Frame current) {
    // An empty bitstream marks that nothing is held yet.
    if (next_frame.bit_stream.empty()) {
        next_frame = current;
        return current;
    }
    // The held frame's show flag is replaced by what its successor reports about it.
    next_frame.info.show_frame = current.info.last_frame_shown;
    Vp9Frame held = std::move(next_frame);
    next_frame = std::move(current);
    return held;
}

void Vp9Composer::WriteReferenceSlots(VpxBitStreamWriter& writer) {
    Vp9FrameInfo& info = current_frame_info;
    // Saved before RefreshFrameFlags is handed the member, so the slots written below go by the
    // order in force before this frame.
    const bool swapped_before = swap_ref_indices;
    // Compares this frame's surfaces with those of its successor, so GetCurrentFrame must have
    // stored the successor already.
    const u8 refresh_frame_flags =
        RefreshFrameFlags(info.frame_offsets, next_frame.info.frame_offsets, swap_ref_indices);
    // An intra-only frame carries its own size and no references, so it ends here.
    if (info.intra_only) {
        WriteFrameSyncCode(writer);
        writer.WriteU(refresh_frame_flags, 8);
        WriteFrameSize(writer, info);
        return;
    }
    writer.WriteU(refresh_frame_flags, 8);
    // Last stays in slot 0; golden and alternate use slots 1 and 2, or 2 and 1 when swapped.
    const std::array<u32, 3> slots{0, swapped_before ? 2u : 1u, swapped_before ? 1u : 2u};
    // Last, golden and alternate reference; bias entry 0 is intra.
    for (std::size_t reference = 0; reference < 3; ++reference) {
        writer.WriteU(slots[reference], 3);
        writer.WriteBit((info.ref_frame_sign_bias[reference + 1] & 1) != 0);
    }
    writer.WriteBit(true);  // found_ref: the size is the last frame's
    writer.WriteBit(false); // render_and_frame_size_different
    writer.WriteBit(info.allow_high_precision_mv);
    // Filter 4 means a choice per block and takes just the one bit; the compressed header then
    // adds the filter probabilities under the same test.
    const bool switchable = info.interp_filter == 4;
    writer.WriteBit(switchable);
    if (!switchable) {
        writer.WriteU(static_cast<u32>(info.interp_filter), 2);
    }
}

// Besides writing bits, this moves the state kept between frames forward, so calling it twice for
// one frame would corrupt the frames after it.
void Vp9Composer::ComposeUncompressedHeader(const Vp9EntropyTable& table, VpxBitStreamWriter& writer) {
    Vp9FrameInfo& info = current_frame_info;
    writer.WriteU(2, 2);    // frame_marker
    writer.WriteU(0, 2);    // profile_low_bit, profile_high_bit
    writer.WriteBit(false); // show_existing_frame
    // Inverted, since frame type 0 is the key frame in VP9.
    writer.WriteBit(!info.is_key_frame);
    writer.WriteBit(info.show_frame);
    writer.WriteBit(info.error_resilient_mode);
    if (info.is_key_frame) {
        WriteFrameSyncCode(writer);
        writer.WriteU(0, 3); // color_space
        writer.WriteU(0, 1); // color_range
        WriteFrameSize(writer, info);
        // A key frame cuts all ties to earlier frames, so every context, both delta sets and the
        // swap return to their starting values, matching what a decoder does.
        prev_frame_probs = Vp9EntropyProbs::Defaults();
        frame_ctxs.fill(prev_frame_probs);
        loop_filter_ref_deltas = {};
        loop_filter_mode_deltas = {};
        swap_ref_indices = false;
        // Not sent for a key frame; set so the compressed header leaves out the inter-frame part.
        info.intra_only = true;
    } else {
        if (!info.show_frame) {
            writer.WriteBit(info.intra_only);
        } else {
            // The flag is sent for hidden frames only. A decoder takes it as 0 for a shown frame,
            // so it is cleared here to keep later choices in step.
            info.intra_only = false;
        }
        if (!info.error_resilient_mode) {
            writer.WriteU(0, 2); // reset_frame_context
        }
        WriteReferenceSlots(writer);
    }
    // Left out in error resilient mode, where the decoder infers both. Together they make it save
    // the probabilities as sent, without adapting them, which is what frame_ctxs mirrors below.
    if (!info.error_resilient_mode) {
        writer.WriteBit(true); // refresh_frame_context
        writer.WriteBit(true); // frame_parallel_decoding_mode
    }
    // Shown and hidden frames keep separate probability histories.
    const std::size_t context = info.show_frame ? 0 : 1;
    writer.WriteU(static_cast<u32>(context), 2);
    // The old context has to be read before it is overwritten. In the other order old and new
    // would be equal and the compressed header would send no changes.
    prev_frame_probs = frame_ctxs[context];
    frame_ctxs[context] = info.entropy;

    writer.WriteU(info.filter_level, 6);
    writer.WriteU(info.sharpness, 3);
    WriteLoopFilterDeltas(writer, info.mode_ref_delta_enabled, info.loop_filter_ref_deltas,
                          info.loop_filter_mode_deltas, loop_filter_ref_deltas, loop_filter_mode_deltas);

    writer.WriteU(static_cast<u32>(info.base_q_idx), 8);
    WriteDeltaQ(writer, info.delta_q_y_dc);
    WriteDeltaQ(writer, info.delta_q_uv_dc);
    WriteDeltaQ(writer, info.delta_q_uv_ac);

    // Segmentation follows the newest submitted picture.
    Vp9Segmentation segmentation;
    std::copy_n(current_picture_info.bytes.begin() + Vp9PictureInfo::kSegmentation, Vp9Segmentation::kSize,
                segmentation.bytes.begin());
    WriteSegmentation(writer,
                      segmentation,
                      std::span<const u8, 7>{table.bytes.data() + Vp9EntropyTable::kSegmentationTreeProbs, 7},
                      std::span<const u8, 3>{table.bytes.data() + Vp9EntropyTable::kSegmentationPredProbs, 3},
                      last_segmentation);
    // The width is needed because it limits how many tile columns VP9 allows.
    WriteTileInfo(writer, info.frame_width, info.log2_tile_cols, info.log2_tile_rows);
}

// Each field is present only when earlier fields say so, so the conditions and their order must
// match what a decoder expects to read.
std::vector<u8> Vp9Composer::ComposeCompressedHeader() {
    const Vp9FrameInfo& info = current_frame_info;
    const Vp9EntropyProbs& now = info.entropy;
    const Vp9EntropyProbs& old = prev_frame_probs;
    VpxRangeEncoder writer;
    if (!info.lossless) {
        // Modes 0 to 2 fit the two bits. Modes 3 and 4 both send 3 and are told apart by one more
        // bit.
        if (info.tx_mode < 3) {
            writer.Write(info.tx_mode, 2);
        } else {
            writer.Write(3, 2);
            writer.Write(info.tx_mode == 4);
        }
    }
    if (info.tx_mode == 4) {
        WriteVp9Updates(writer, now.tx_8x8_prob, old.tx_8x8_prob);
        WriteVp9Updates(writer, now.tx_16x16_prob, old.tx_16x16_prob);
        WriteVp9Updates(writer, now.tx_32x32_prob, old.tx_32x32_prob);
    }
    WriteCoefProbabilityUpdate(writer, info.tx_mode, now.coef_probs, old.coef_probs);
    WriteVp9Updates(writer, now.skip_probs, old.skip_probs);
    // Skipped for key frames too, as the uncompressed header sets intra_only for them.
    if (!info.intra_only) {
        WriteVp9RowUpdates(writer, now.inter_mode_prob, old.inter_mode_prob, 3, 4);
        if (info.interp_filter == 4) {
            WriteVp9Updates(writer, now.switchable_interp_prob, old.switchable_interp_prob);
        }
        WriteVp9Updates(writer, now.intra_inter_prob, old.intra_inter_prob);
        const auto bias = [&](std::size_t reference) { return info.ref_frame_sign_bias[reference] & 1; };
        // Compound prediction needs references of differing sign bias: with biases 0, 0, 1 for
        // last, golden and alternate it is allowed, with 0, 0, 0 it is not.
        const bool compound_allowed = bias(2) != bias(1) || bias(3) != bias(1);
        if (compound_allowed) {
            // Mode 0 is sent as 0, mode 1 as 1 0 and mode 2 as 1 1.
            writer.Write(info.reference_mode != 0);
            if (info.reference_mode != 0) {
                writer.Write(info.reference_mode == 2);
            }
        }
        // Mode 2 chooses per block and so needs all three tables. Mode 1 leaves out the single
        // reference table, mode 0 the compound one.
        if (info.reference_mode == 2) {
            WriteVp9Updates(writer, now.comp_inter_prob, old.comp_inter_prob);
        }
        if (info.reference_mode != 1) {
            WriteVp9Updates(writer, now.single_ref_prob, old.single_ref_prob);
        }
        if (info.reference_mode != 0) {
            WriteVp9Updates(writer, now.comp_ref_prob, old.comp_ref_prob);
        }
        WriteVp9Updates(writer, now.y_mode_prob, old.y_mode_prob);
        WriteVp9RowUpdates(writer, now.partition_prob, old.partition_prob, 3, 4);
        WriteMvProbabilityUpdates(writer, info, old);
    }
    // The encoder has to be ended before its buffer is taken, as the buffer's length goes into the
    // uncompressed header.
    writer.End();
    return writer.GetBuffer();
}

VP9::VP9(Host1x::Host1x& host1x_, const Host1x::NvdecCommon::NvdecRegisters& regs_, s32 id_)
    : Decoder{host1x_, regs_, id_} {
    initialized = decode_api.Initialize(Host1x::NvdecCommon::VideoCodec::VP9);
}

VP9::~VP9() = default;

std::span<const u8> VP9::ComposeFrame() {
    using Regs = Host1x::NvdecCommon::NvdecRegisters;
    Vp9PictureInfo picture;
    ReadGpu(regs.reg_array[Regs::kPictureInfoOffset] << 8, picture.bytes.data(), Vp9PictureInfo::kSize);
    const u32 size = picture.BitstreamSize();
    // Returning here leaves the composer untouched, so a refused picture does not displace the
    // held frame.
    if (!FrameSizeAllowed(size)) {
        return {};
    }
    Vp9EntropyTable table;
    ReadGpu(regs.reg_array[Regs::kVp9EntropyProbsOffset] << 8, table.bytes.data(), Vp9EntropyTable::kSize);
    bit_stream.resize_destructive(size);
    ReadGpu(regs.reg_array[Regs::kFrameBitstreamOffset] << 8, bit_stream.data(), size);
    std::array<u64, 4> frame_offsets{};
    // Entry 3 is the surface this picture is written to, the same one GetProgressiveOffsets
    // returns.
    for (u32 i = 0; i < 4; ++i) {
        frame_offsets[i] = regs.LumaOffset(i) << 8;
    }
    return composer.Compose(picture, table, {bit_stream.data(), size}, frame_offsets, vp9_hidden_frame);
}

std::pair<u64, u64> VP9::GetProgressiveOffsets() {
    return {regs.LumaOffset(3) << 8, regs.ChromaOffset(3) << 8};
}

std::tuple<u64, u64, u64, u64> VP9::GetInterlacedOffsets() {
    // Both fields get the same surfaces, luma pair first.
    const auto [luma, chroma] = GetProgressiveOffsets();
    return {luma, luma, chroma, chroma};
}

} // namespace Tegra::Decoders
