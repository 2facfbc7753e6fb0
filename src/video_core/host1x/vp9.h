// The VP9 decoder: rebuilds a complete VP9 frame for the codec library from
// the guest's picture information, probability table and compressed tile
// data. The probability updates of the compressed header are coded against
// what the library holds from earlier frames; the reference slots a frame
// refreshes, which the hardware description does not carry, are read from
// the surfaces the next frame refers to, so every frame is held back until
// its successor arrives.
#pragma once

#include <array>
#include <span>

#include "common/common_types.h"
#include "common/scratch_buffer.h"
#include "video_core/host1x/decoder.h"
#include "video_core/host1x/vp9_types.h"
#include "video_core/host1x/vpx_coding.h"

namespace Tegra::Decoders {

// The composing state, apart from the device so tests can drive it.
class Vp9Composer {
public:
    // One submitted frame: returns the composed frame (the held-back one,
    // or the first frame at once) and whether it is hidden.
    std::span<const u8> Compose(const Vp9PictureInfo& picture, const Vp9EntropyTable& table,
                                std::span<const u8> bit_stream, const std::array<u64, 4>& frame_offsets,
                                bool& hidden);

private:
    Vp9Frame GetCurrentFrame(Vp9Frame current);
    // Leaves the writer open for header_size_in_bytes.
    void ComposeUncompressedHeader(const Vp9EntropyTable& table, VpxBitStreamWriter& writer);
    std::vector<u8> ComposeCompressedHeader();
    void WriteReferenceSlots(VpxBitStreamWriter& writer);

    Vp9PictureInfo current_picture_info{};
    Vp9FrameInfo current_frame_info{};
    Vp9Frame next_frame{};
    std::array<Vp9EntropyProbs, 4> frame_ctxs{};
    Vp9EntropyProbs prev_frame_probs{};
    std::array<s8, 4> loop_filter_ref_deltas{};
    std::array<s8, 2> loop_filter_mode_deltas{};
    Vp9Segmentation last_segmentation{};
    bool swap_ref_indices = false;
    std::vector<u8> frame_scratch;
};

// Writes the coefficient probability updates of every transform size up
// to `tx_mode` (4 covers all four).
void WriteCoefProbabilityUpdate(VpxRangeEncoder& writer, s32 tx_mode, std::span<const u8, 1728> new_probs,
                                std::span<const u8, 1728> old_probs);

class VP9 final : public Decoder {
public:
    VP9(Host1x::Host1x& host1x, const Host1x::NvdecCommon::NvdecRegisters& regs, s32 id);
    ~VP9() override;

    std::string_view GetCurrentCodecName() const override { return "VP9"; }

private:
    std::span<const u8> ComposeFrame() override;
    std::pair<u64, u64> GetProgressiveOffsets() override;
    std::tuple<u64, u64, u64, u64> GetInterlacedOffsets() override;
    bool IsInterlaced() override { return false; }

    Vp9Composer composer;
    Common::ScratchBuffer<u8> bit_stream;
};

} // namespace Tegra::Decoders
