/*
 * Takes VP9 frames apart so the tests can compare their fields, probabilities and tile bytes with
 * what was sent. StreamReader::Read parses the raw header bits through BitReader, copies one of
 * four held probability contexts, then runs BoolDecoder over the next header_size_in_bytes bytes
 * and edits that copy in place. What remains of the frame is tile data, and the result is also
 * laid out as picture bytes and a probability table. Contexts, loop filter deltas, frame size and
 * the last show_frame carry over between calls, so frames must be passed once each, in stream
 * order.
 */
#include "vp9_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vp9Reader {

using Tegra::Decoders::Vp9EntropyProbs;
using Tegra::Decoders::Vp9EntropyTable;

// The marker is the first coded symbol, so it has to be consumed here for later reads to line up
// with the encoder's. It is recorded, not rejected; callers ask MarkerWasZero.
BoolDecoder::BoolDecoder(std::span<const u8> bytes_) : bytes{bytes_} {
    value = (Next() << 8) | Next();
    marker_zero = !Read(128);
}

// Splits the range in proportion to the probability of a 0 and keeps the part the window falls in.
// At range 255 and probability 128 the split is 1 + (254 * 128 >> 8) = 128, so a window of 0x8000
// or more reads as 1 and leaves range 127; a smaller one reads as 0 and leaves 128.
bool BoolDecoder::Read(u32 probability) {
    const u32 split = 1 + (((range - 1) * probability) >> 8);
    // value is a two-byte window and range is on the scale of its upper byte, hence the shift
    // before comparing.
    const u32 big_split = split << 8;
    bool bit;
    if (value >= big_split) {
        bit = true;
        range -= split;
        value -= big_split;
    } else {
        bit = false;
        range = split;
    }
    // Doubles range back to at least 128 so the next split keeps its precision; 127 takes one
    // shift to 254. value shifts in step, and after eight shifts its low byte is used up and a new
    // one is merged in.
    while (range < 128) {
        value <<= 1;
        range <<= 1;
        if (++bit_count == 8) {
            bit_count = 0;
            value |= Next();
        }
    }
    return bit;
}

u32 BoolDecoder::Literal(int bits) {
    u32 v = 0;
    while (bits-- > 0) v = (v << 1) | (Read(128) ? 1 : 0);
    return v;
}

// Longer prefixes cover larger values: 0 gives 0 to 15, 10 gives 16 to 31, 110 gives 32 to 63 and
// 111 gives 64 and up. So 100101 is 16 + 5 = 21.
s32 DecodeTermSubExp(BoolDecoder& d) {
    if (d.Literal(1) == 0) return static_cast<s32>(d.Literal(4));
    if (d.Literal(1) == 0) return static_cast<s32>(d.Literal(4)) + 16;
    if (d.Literal(1) == 0) return static_cast<s32>(d.Literal(5)) + 32;
    const s32 v = static_cast<s32>(d.Literal(7));
    // Seven bits below 65 stand for 64 to 128. From 65 on one more bit is read: 65 gives 129 or
    // 130, and 127 gives 253 or 254. InvRemapProb's table ends at index 253, and its at() throws
    // on 254.
    if (v < 65) return v + 64;
    return (v << 1) - 1 + static_cast<s32>(d.Literal(1));
}

// Turns a decoded index into a new probability relative to the old one. Against 128, index 21 is
// table value 2, one step above, giving 129; index 70 is value 55, 28 steps below, giving 100.
s32 InvRemapProb(s32 delta, s32 probability) {
    static const std::array<s32, 254> table = [] {
        std::array<s32, 254> t{};
        std::size_t n = 0;
        // The first 20 entries, 7 to 254 in steps of 13, put coarse changes on the short codes.
        // The second loop appends the other 234 values in order, which fills the 254 slots without
        // a repeat.
        for (s32 v = 7; v <= 254; v += 13) t[n++] = v;
        for (s32 v = 1; v <= 253; ++v) {
            if (v % 13 != 7) t[n++] = v;
        }
        return t;
    }();
    // Up to 2 * m the values alternate around m, odd ones below and even ones above. Past that the
    // lower side has run out, so v is the result itself.
    auto inv_recenter_nonneg = [](s32 v, s32 m) {
        if (v > 2 * m) return v;
        return (v & 1) ? m - ((v + 1) >> 1) : m + (v >> 1);
    };
    const s32 v = table.at(static_cast<std::size_t>(delta));
    const s32 m = probability - 1;
    // The lower half counts up from 1 and the upper half down from 255. Old probability 255 with
    // index 19 gives m = 254 and v = 254, so the result is 255 - 254 = 1.
    if ((m << 1) <= 255) return 1 + inv_recenter_nonneg(v, m);
    return 255 - inv_recenter_nonneg(v, 254 - m);
}

u32 BitReader::F(int bits) {
    u32 v = 0;
    for (int i = 0; i < bits; ++i, ++position) {
        const std::size_t byte = position / 8;
        // Checked for each bit, so a truncated frame throws before anything outside the span is
        // read.
        if (byte >= bytes.size()) throw std::runtime_error("VP9 header runs past its frame");
        v = (v << 1) | ((bytes[byte] >> (7 - position % 8)) & 1);
    }
    return v;
}

s32 BitReader::Su(int bits) {
    const s32 magnitude = static_cast<s32>(F(bits));
    return F(1) ? -magnitude : magnitude;
}

namespace {

void ReadFrameSize(BitReader& r, UncompressedHeader& h) {
    h.width = r.F(16) + 1;
    h.height = r.F(16) + 1;
}

// Two 16-bit sizes are dropped in one read. They must still be consumed, or the fields after them
// would be read from the wrong bits.
void ReadRenderSize(BitReader& r) {
    if (r.F(1)) r.F(32);
}

void ReadLoopFilter(BitReader& r, UncompressedHeader& h) {
    h.filter_level = r.F(6);
    h.sharpness = r.F(3);
    h.delta_enabled = r.F(1) != 0;
    if (!h.delta_enabled) return;
    h.delta_update = r.F(1) != 0;
    if (!h.delta_update) return;
    // An entry whose flag is 0 has no value in the stream. The flag is kept so that Read leaves
    // the held delta alone instead of storing this header's 0.
    for (std::size_t i = 0; i < 4; ++i) {
        h.ref_delta_updated[i] = r.F(1) != 0;
        if (h.ref_delta_updated[i]) h.ref_deltas[i] = r.Su(6);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        h.mode_delta_updated[i] = r.F(1) != 0;
        if (h.mode_delta_updated[i]) h.mode_deltas[i] = r.Su(6);
    }
}

void ReadSegmentation(BitReader& r, UncompressedHeader& h) {
    h.segmentation_enabled = r.F(1) != 0;
    if (h.segmentation_enabled) {
        throw std::runtime_error("segmentation is not followed by this reader");
    }
}

void ReadTileInfo(BitReader& r, UncompressedHeader& h) {
    // The width in 64-pixel units bounds the column count. 320 pixels are 5 units, so minimum and
    // maximum are both 0 and no column bit is read; 1920 pixels are 30 units with a maximum of 2.
    const u32 sb64_cols = (h.width + 63) / 64;
    u32 min_log2 = 0;
    while ((64u << min_log2) < sb64_cols) ++min_log2;
    u32 max_log2 = 1;
    while ((sb64_cols >> max_log2) >= 4) ++max_log2;
    --max_log2;
    // A unary count on top of the minimum: each 1 adds one, and it ends at a 0 or at the maximum,
    // where no closing 0 follows.
    h.log2_tile_cols = min_log2;
    while (h.log2_tile_cols < max_log2 && r.F(1)) ++h.log2_tile_cols;
    h.log2_tile_rows = r.F(1);
    if (h.log2_tile_rows) h.log2_tile_rows += r.F(1);
}

} // namespace

UncompressedHeader ReadUncompressedHeader(std::span<const u8> frame, u32 last_width, u32 last_height) {
    BitReader r{frame};
    UncompressedHeader h;
    if (r.F(2) != 2) throw std::runtime_error("no VP9 frame marker");
    if (r.F(2) != 0) throw std::runtime_error("only profile 0 is read");
    h.show_existing_frame = r.F(1) != 0;
    if (h.show_existing_frame) throw std::runtime_error("show_existing_frame is not followed");
    h.key_frame = r.F(1) == 0;
    h.show_frame = r.F(1) != 0;
    h.error_resilient_mode = r.F(1) != 0;
    // These stay when a found_ref bit is 1; otherwise the size read from the header replaces them.
    h.width = last_width;
    h.height = last_height;
    if (h.key_frame) {
        if (r.F(24) != 0x498342) throw std::runtime_error("bad frame sync code");
        if (r.F(3) != 7) r.F(1); // color_space, color_range
        ReadFrameSize(r, h);
        ReadRenderSize(r);
        h.refresh_frame_flags = 0xFF;
    } else {
        h.intra_only = h.show_frame ? false : r.F(1) != 0;
        h.reset_frame_context = h.error_resilient_mode ? 0 : r.F(2);
        if (h.intra_only) {
            if (r.F(24) != 0x498342) throw std::runtime_error("bad frame sync code");
            h.refresh_frame_flags = r.F(8);
            ReadFrameSize(r, h);
            ReadRenderSize(r);
        } else {
            h.refresh_frame_flags = r.F(8);
            for (std::size_t i = 0; i < 3; ++i) {
                h.ref_frame_idx[i] = r.F(3);
                h.ref_frame_sign_bias[i + 1] = static_cast<u8>(r.F(1));
            }
            bool found_ref = false;
            // Stops at the first 1, because the bits after it already belong to the next field.
            for (std::size_t i = 0; i < 3 && !found_ref; ++i) found_ref = r.F(1) != 0;
            if (!found_ref) ReadFrameSize(r, h);
            ReadRenderSize(r);
            h.allow_high_precision_mv = r.F(1) != 0;
            h.interp_filter = r.F(1) ? 4 : r.F(2);
        }
    }
    if (!h.error_resilient_mode) {
        h.refresh_frame_context = r.F(1) != 0;
        h.frame_parallel_decoding_mode = r.F(1) != 0;
    } else {
        // Error resilient frames carry neither bit. refresh_frame_context stays false, so Read
        // saves no context for them.
        h.frame_parallel_decoding_mode = true;
    }
    h.frame_context_idx = r.F(2);
    ReadLoopFilter(r, h);
    h.base_q_idx = r.F(8);
    for (s32& delta : h.delta_q) delta = r.F(1) ? r.Su(4) : 0;
    ReadSegmentation(r, h);
    ReadTileInfo(r, h);
    h.header_size_in_bytes = r.F(16);
    // Rounds up to the whole byte where the compressed header starts: 81 bits give 11.
    h.size_in_bytes = (r.BitPosition() + 7) / 8;
    return h;
}

// Undoes InsertEntropy, as the round trip in Vp9DefaultProbabilities checks, so an offset changed
// here has to change there too.
Vp9EntropyTable TableFromProbs(const Vp9EntropyProbs& p) {
    Vp9EntropyTable t;
    auto put = [&](std::size_t offset, std::span<const u8> values) {
        std::copy(values.begin(), values.end(), t.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    for (std::size_t row = 0; row < 4; ++row) {
        // Rows of nine are split: eight entries go from 0x480 on, the ninth from 0x47C on. Row 1
        // fills 0x488 to 0x48F and 0x47D.
        for (std::size_t i = 0; i < 8; ++i) t.bytes[0x480 + row * 8 + i] = p.y_mode_prob[row * 9 + i];
        t.bytes[0x47C + row] = p.y_mode_prob[row * 9 + 8];
    }
    put(0x4E0, p.partition_prob);
    for (std::size_t group = 0; group < 576; ++group) {
        // Three packed nodes take four bytes in the table, so group 7, node 1 moves from index 22
        // to 0x5BD.
        for (std::size_t node = 0; node < 3; ++node) t.bytes[0x5A0 + group * 4 + node] = p.coef_probs[group * 3 + node];
    }
    put(0x52A, p.switchable_interp_prob);
    put(0x400, p.inter_mode_prob);
    put(0x41C, p.intra_inter_prob);
    put(0x532, p.comp_inter_prob);
    put(0x580, p.single_ref_prob);
    put(0x58A, p.comp_ref_prob);
    put(0x476, p.tx_32x32_prob);
    put(0x472, p.tx_16x16_prob);
    put(0x470, p.tx_8x8_prob);
    put(0x537, p.skip_probs);
    put(0x53B, p.joints);
    put(0x53E, p.sign);
    put(0x54C, p.classes);
    put(0x540, p.class_0);
    put(0x56C, p.prob_bits);
    put(0x560, p.class_0_fr);
    put(0x542, p.fr);
    put(0x548, p.class_0_hp);
    put(0x54A, p.high_precision);
    // Absent segmentation probabilities.
    std::fill_n(t.bytes.begin() + Vp9EntropyTable::kSegmentationTreeProbs, 7, 255);
    std::fill_n(t.bytes.begin() + Vp9EntropyTable::kSegmentationPredProbs, 3, 255);
    return t;
}

namespace {

// The change is coded against the current value, so the probability must still be the one the
// encoder started from.
void DiffUpdate(BoolDecoder& d, u8& probability) {
    if (d.Read(252)) {
        probability = static_cast<u8>(InvRemapProb(DecodeTermSubExp(d), probability));
    }
}

void DiffUpdates(BoolDecoder& d, std::span<u8> probabilities) {
    for (u8& probability : probabilities) DiffUpdate(d, probability);
}

// Rows of `used` entries, `stride` apart.
void DiffUpdateRows(BoolDecoder& d, std::span<u8> table, std::size_t used, std::size_t stride) {
    // Padding past `used` has no update flag in the stream; reading one for it would put the
    // decoder out of step.
    for (std::size_t row = 0; row < table.size() / stride; ++row) DiffUpdates(d, table.subspan(row * stride, used));
}

// Replaces the value outright with seven bits and a low bit of 1, so an updated probability is
// odd: 33 gives 67.
void MvUpdates(BoolDecoder& d, std::span<u8> probabilities) {
    for (u8& probability : probabilities) {
        if (d.Read(252)) probability = static_cast<u8>((d.Literal(7) << 1) | 1);
    }
}

} // namespace

// Edits out.probs in place, so Read must have copied the chosen context there first. The reads
// follow the encoder's order, and one missed or extra symbol garbles those after it.
void StreamReader::ReadCompressedHeader(std::span<const u8> bytes, const UncompressedHeader& h, GuestFrame& out) {
    BoolDecoder d{bytes};
    if (!d.MarkerWasZero()) throw std::runtime_error("compressed header marker bit set");
    Vp9EntropyProbs& p = out.probs;
    const bool lossless = h.base_q_idx == 0 && h.delta_q == std::array<s32, 3>{};
    u32 tx_mode = 0;
    if (!lossless) {
        tx_mode = d.Literal(2);
        // Codes 0 to 2 take two bits; after a 3 one more bit picks 3 or 4.
        if (tx_mode == 3) tx_mode += d.Literal(1);
    }
    if (tx_mode == 4) {
        DiffUpdates(d, p.tx_8x8_prob);
        DiffUpdates(d, p.tx_16x16_prob);
        DiffUpdates(d, p.tx_32x32_prob);
    }
    const u32 largest = std::min(tx_mode, 3u);
    for (u32 tx = 0; tx <= largest; ++tx) {
        if (!d.Literal(1)) continue;
        for (std::size_t plane_ref = 0; plane_ref < 4; ++plane_ref) {
            for (std::size_t band = 0; band < 6; ++band) {
                for (std::size_t context = 0; context < (band == 0 ? 3u : 6u); ++context) {
                    // Band 0 codes three contexts but the layout keeps six, so the index
                    // multiplies by 6. Size 0, plane_ref 0, band 1, context 1 starts at 7 * 3 =
                    // 21.
                    const std::size_t at = ((((tx * 4) + plane_ref) * 6 + band) * 6 + context) * 3;
                    DiffUpdates(d, std::span<u8>{p.coef_probs}.subspan(at, 3));
                }
            }
        }
    }
    DiffUpdates(d, p.skip_probs);
    u32 reference_mode = 0;
    const bool intra = h.key_frame || h.intra_only;
    if (!intra) {
        DiffUpdateRows(d, p.inter_mode_prob, 3, 4);
        if (h.interp_filter == 4) DiffUpdates(d, p.switchable_interp_prob);
        DiffUpdates(d, p.intra_inter_prob);
        const auto& bias = h.ref_frame_sign_bias;
        // Without differing sign biases no mode bit is present and reference_mode stays 0. Mode 0
        // updates the single reference table, 1 the compound one, and 2 both, after
        // comp_inter_prob.
        if (bias[2] != bias[1] || bias[3] != bias[1]) {
            if (d.Literal(1)) reference_mode = d.Literal(1) ? 2 : 1;
        }
        if (reference_mode == 2) DiffUpdates(d, p.comp_inter_prob);
        if (reference_mode != 1) DiffUpdates(d, p.single_ref_prob);
        if (reference_mode != 0) DiffUpdates(d, p.comp_ref_prob);
        DiffUpdates(d, p.y_mode_prob);
        DiffUpdateRows(d, p.partition_prob, 3, 4);
        MvUpdates(d, p.joints);
        for (std::size_t c = 0; c < 2; ++c) {
            MvUpdates(d, std::span<u8>{p.sign}.subspan(c, 1));
            MvUpdates(d, std::span<u8>{p.classes}.subspan(c * 10, 10));
            MvUpdates(d, std::span<u8>{p.class_0}.subspan(c, 1));
            MvUpdates(d, std::span<u8>{p.prob_bits}.subspan(c * 10, 10));
        }
        // A second loop, since these tables follow the first loop's for both components; merging
        // the two would change the read order.
        for (std::size_t c = 0; c < 2; ++c) {
            MvUpdates(d, std::span<u8>{p.class_0_fr}.subspan(c * 6, 6));
            MvUpdates(d, std::span<u8>{p.fr}.subspan(c * 3, 3));
        }
        if (h.allow_high_precision_mv) {
            for (std::size_t c = 0; c < 2; ++c) {
                MvUpdates(d, std::span<u8>{p.class_0_hp}.subspan(c, 1));
                MvUpdates(d, std::span<u8>{p.high_precision}.subspan(c, 1));
            }
        }
    }
    out.picture.bytes[0x76] = lossless ? 1 : 0;
    out.picture.bytes[0x77] = static_cast<u8>(tx_mode);
    out.picture.bytes[0x7A] = static_cast<u8>(reference_mode);
}

GuestFrame StreamReader::Read(std::span<const u8> frame) {
    GuestFrame out;
    UncompressedHeader& h = out.header;
    h = ReadUncompressedHeader(frame, width, height);
    if (!h.frame_parallel_decoding_mode) throw std::runtime_error("backward adaptation is not followed");
    width = h.width;
    height = h.height;
    u32 context = h.frame_context_idx;
    const bool intra = h.key_frame || h.intra_only;
    if (intra || h.error_resilient_mode) {
        // setup_past_independence
        ref_deltas = {1, 0, -1, -1};
        mode_deltas = {0, 0};
        // The header's own context is reset before context becomes 0, since value 2 names it.
        // Values 0 and 1 leave the held contexts as they are, unless the frame is a key or error
        // resilient one.
        if (h.key_frame || h.error_resilient_mode || h.reset_frame_context == 3) {
            contexts.fill(Vp9EntropyProbs::Defaults());
        } else if (h.reset_frame_context == 2) {
            contexts[context] = Vp9EntropyProbs::Defaults();
        }
        context = 0;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (h.ref_delta_updated[i]) ref_deltas[i] = static_cast<s8>(h.ref_deltas[i]);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (h.mode_delta_updated[i]) mode_deltas[i] = static_cast<s8>(h.mode_deltas[i]);
    }
    out.probs = contexts[context];
    const std::size_t compressed_end = h.size_in_bytes + h.header_size_in_bytes;
    // Has to come before subspan, which does not check its bounds.
    if (compressed_end > frame.size()) throw std::runtime_error("compressed header runs past its frame");
    ReadCompressedHeader(frame.subspan(h.size_in_bytes, h.header_size_in_bytes), h, out);
    if (h.refresh_frame_context) contexts[context] = out.probs;
    out.tile_data.assign(frame.begin() + static_cast<std::ptrdiff_t>(compressed_end), frame.end());

    auto& b = out.picture.bytes;
    auto put = [&](std::size_t offset, auto value) { std::memcpy(b.data() + offset, &value, sizeof(value)); };
    put(0x30, static_cast<u32>(out.tile_data.size()));
    put(0x60, static_cast<u16>(h.width));
    put(0x62, static_cast<u16>(h.height));
    // Bit 16 describes the frame before this one, so last_shown may be replaced only after this
    // line.
    put(0x68, static_cast<u32>((h.key_frame ? 1 : 0) | (h.error_resilient_mode ? 8 : 0) | (last_shown ? 16 : 0) |
                               (h.intra_only ? 32 : 0)));
    std::copy(h.ref_frame_sign_bias.begin(), h.ref_frame_sign_bias.end(), b.begin() + 0x6C);
    b[0x70] = static_cast<u8>(h.filter_level);
    b[0x71] = static_cast<u8>(h.sharpness);
    b[0x72] = static_cast<u8>(h.base_q_idx);
    put(0x73, static_cast<s8>(h.delta_q[0]));
    // The header holds uv dc before uv ac and the picture bytes the reverse, hence index 2 before
    // index 1.
    put(0x74, static_cast<s8>(h.delta_q[2]));
    put(0x75, static_cast<s8>(h.delta_q[1]));
    b[0x78] = h.allow_high_precision_mv ? 1 : 0;
    b[0x79] = static_cast<u8>(h.interp_filter);
    b[0x7E] = static_cast<u8>(h.log2_tile_cols);
    b[0x7F] = static_cast<u8>(h.log2_tile_rows);
    b[0xE4] = h.delta_enabled ? 1 : 0;
    // The held deltas go out, not the header's, which has values just for the entries it updated.
    put(0xE5, ref_deltas);
    put(0xE9, mode_deltas);
    out.table = TableFromProbs(out.probs);
    last_shown = h.show_frame;
    return out;
}

} // namespace Vp9Reader
