// A reader of VP9 frames for the tests: the boolean decoder of RFC 6386
// section 7.3, the VP9 decoding process's inverse probability coding, and
// a header parser that turns each frame of a stream into what a guest
// driver hands the video decoder (picture information, probability table,
// tile data). It follows the probability contexts from the headers alone,
// so it reads streams without backward adaptation (frame-parallel mode).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/common_types.h"
#include "video_core/host1x/vp9_types.h"

namespace Vp9Reader {

// The boolean decoder, reading past the end as 0s.
class BoolDecoder {
public:
    explicit BoolDecoder(std::span<const u8> bytes);
    bool MarkerWasZero() const { return marker_zero; }
    bool Read(u32 probability);
    u32 Literal(int bits);

private:
    u32 Next() { return position < bytes.size() ? bytes[position++] : 0; }

    std::span<const u8> bytes;
    std::size_t position = 0;
    u32 value = 0;
    u32 range = 255;
    int bit_count = 0;
    bool marker_zero = false;
};

// decode_term_subexp and inv_remap_prob of the VP9 decoding process.
s32 DecodeTermSubExp(BoolDecoder& decoder);
s32 InvRemapProb(s32 delta, s32 probability);

// Fixed-width fields, most significant bit first.
class BitReader {
public:
    explicit BitReader(std::span<const u8> bytes_) : bytes{bytes_} {}
    u32 F(int bits);
    // su(n): magnitude then sign.
    s32 Su(int bits);
    std::size_t BitPosition() const { return position; }

private:
    std::span<const u8> bytes;
    std::size_t position = 0;
};

// Fields of an uncompressed header, as a decoder reads them.
struct UncompressedHeader {
    bool show_existing_frame{};
    bool key_frame{};
    bool show_frame{};
    bool error_resilient_mode{};
    bool intra_only{};
    u32 reset_frame_context{};
    u32 refresh_frame_flags{};
    std::array<u32, 3> ref_frame_idx{};
    std::array<u8, 4> ref_frame_sign_bias{};
    u32 width{};
    u32 height{};
    bool allow_high_precision_mv{};
    u32 interp_filter{}; // the raw literal, 4 when switchable
    bool refresh_frame_context{};
    bool frame_parallel_decoding_mode{};
    u32 frame_context_idx{};
    u32 filter_level{};
    u32 sharpness{};
    bool delta_enabled{};
    bool delta_update{};
    std::array<bool, 4> ref_delta_updated{};
    std::array<s32, 4> ref_deltas{};
    std::array<bool, 2> mode_delta_updated{};
    std::array<s32, 2> mode_deltas{};
    u32 base_q_idx{};
    std::array<s32, 3> delta_q{}; // y dc, uv dc, uv ac
    bool segmentation_enabled{};
    u32 log2_tile_cols{};
    u32 log2_tile_rows{};
    u32 header_size_in_bytes{};
    std::size_t size_in_bytes{}; // including its trailing bits
};

// Reads an uncompressed header; `last_width`/`last_height` give the size
// of a frame that takes it from its references.
UncompressedHeader ReadUncompressedHeader(std::span<const u8> frame, u32 last_width, u32 last_height);

// What a guest driver hands the video decoder for one frame.
struct GuestFrame {
    UncompressedHeader header;
    Tegra::Decoders::Vp9PictureInfo picture;
    Tegra::Decoders::Vp9EntropyTable table;
    Tegra::Decoders::Vp9EntropyProbs probs;
    std::vector<u8> tile_data;
};

// The hardware table layout of a set of probabilities.
Tegra::Decoders::Vp9EntropyTable TableFromProbs(const Tegra::Decoders::Vp9EntropyProbs& probs);

// Follows one stream frame by frame. Throws std::runtime_error on a frame
// it cannot follow.
class StreamReader {
public:
    GuestFrame Read(std::span<const u8> frame);

private:
    void ReadCompressedHeader(std::span<const u8> bytes, const UncompressedHeader& header, GuestFrame& out);

    std::array<Tegra::Decoders::Vp9EntropyProbs, 4> contexts{};
    std::array<s8, 4> ref_deltas{};
    std::array<s8, 2> mode_deltas{};
    u32 width = 0;
    u32 height = 0;
    bool last_shown = false;
};

} // namespace Vp9Reader
