// What the guest hands the video decoder for a VP9 frame (the 256-byte
// picture information and the 3744-byte probability table, as the hardware
// reads them) and the decoder's own converted forms of both.
#pragma once

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "video_core/host1x/vp9_default_probs.h"

namespace Tegra::Decoders {

// The probabilities of one frame in the decoder's own layout; every table
// is bytes, so the struct has no padding.
struct Vp9EntropyProbs {
    std::array<u8, 36> y_mode_prob;          // [4][9]
    std::array<u8, 64> partition_prob;       // [16][3], rows padded to 4
    std::array<u8, 1728> coef_probs;         // [4][2][2][6][6][3]
    std::array<u8, 8> switchable_interp_prob; // [4][2]
    std::array<u8, 28> inter_mode_prob;      // [7][3], rows padded to 4
    std::array<u8, 4> intra_inter_prob;
    std::array<u8, 5> comp_inter_prob;
    std::array<u8, 10> single_ref_prob;      // [5][2]
    std::array<u8, 5> comp_ref_prob;
    std::array<u8, 6> tx_32x32_prob;         // [2][3]
    std::array<u8, 4> tx_16x16_prob;         // [2][2]
    std::array<u8, 2> tx_8x8_prob;           // [2][1]
    std::array<u8, 3> skip_probs;
    std::array<u8, 3> joints;
    std::array<u8, 2> sign;
    std::array<u8, 20> classes;              // [2][10]
    std::array<u8, 2> class_0;
    std::array<u8, 20> prob_bits;            // [2][10]
    std::array<u8, 12> class_0_fr;           // [2][2][3]
    std::array<u8, 6> fr;                    // [2][3]
    std::array<u8, 2> class_0_hp;
    std::array<u8, 2> high_precision;

    static Vp9EntropyProbs Defaults() {
        Vp9EntropyProbs probs;
        std::memcpy(&probs, kVp9DefaultProbs.data(), sizeof(probs));
        return probs;
    }
    bool operator==(const Vp9EntropyProbs&) const = default;
};
static_assert(sizeof(Vp9EntropyProbs) == kVp9EntropyProbsSize);

// The probability table as the hardware reads it.
struct Vp9EntropyTable {
    static constexpr std::size_t kSize = 3744;
    static constexpr std::size_t kSegmentationTreeProbs = 0x387;
    static constexpr std::size_t kSegmentationPredProbs = 0x38E;
    std::array<u8, kSize> bytes{};
};

// The picture information as the hardware reads it.
struct Vp9PictureInfo {
    static constexpr std::size_t kSize = 256;
    static constexpr std::size_t kSegmentation = 0x80;
    std::array<u8, kSize> bytes{};

    template <typename T>
    T Read(std::size_t offset) const {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }
    u32 BitstreamSize() const { return Read<u32>(0x30); }
};

struct Vp9FrameInfo {
    u32 bitstream_size{};
    // Luma surface addresses: last, golden, alternate reference, current.
    std::array<u64, 4> frame_offsets{};
    std::array<u8, 4> ref_frame_sign_bias{};
    s32 base_q_idx{};
    s32 delta_q_y_dc{};
    s32 delta_q_uv_dc{};
    s32 delta_q_uv_ac{};
    s32 tx_mode{};
    s32 interp_filter{};
    s32 reference_mode{};
    s32 log2_tile_cols{};
    s32 log2_tile_rows{};
    std::array<s8, 4> loop_filter_ref_deltas{};
    std::array<s8, 2> loop_filter_mode_deltas{};
    Vp9EntropyProbs entropy{};
    s16 frame_width{};
    s16 frame_height{};
    u8 filter_level{};
    u8 sharpness{};
    bool is_key_frame{};
    bool intra_only{};
    bool error_resilient_mode{};
    bool last_frame_shown{};
    bool show_frame{};
    bool lossless{};
    bool allow_high_precision_mv{};
    bool segmentation_enabled{};
    bool mode_ref_delta_enabled{};
};

struct Vp9Frame {
    Vp9FrameInfo info{};
    std::vector<u8> bit_stream;
};

// The converted description (offsets and entropy left for the caller).
Vp9FrameInfo ConvertPictureInfo(const Vp9PictureInfo& picture);
// The hardware table copied into the decoder's layout.
void InsertEntropy(const Vp9EntropyTable& table, Vp9EntropyProbs& probs);

} // namespace Tegra::Decoders
