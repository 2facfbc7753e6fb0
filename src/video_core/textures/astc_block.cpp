// Decoding of one ASTC block: block mode, partitions, colour endpoints,
// weights and the texels they give.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "video_core/textures/astc.h"
#include "video_core/textures/astc_internal.h"

namespace Tegra::Texture::ASTC {

namespace {

// Turns 16 bytes into texels by reading the block from both ends: mode, partition and colour data
// upwards from bit 0, weights downwards from bit 127. The block mode comes first, since it gives
// the size of the weight area, and the extra endpoint mode bits and the room left for colours are
// both located from that size. Weights are then unquantised and stretched from their grid to the
// footprint, and each texel blends the endpoints of its partition. Constant-colour blocks leave
// early, and rejected ones are filled with zeros. Nothing is kept between calls.
struct BlockMode {
    bool error = false;
    bool void_extent = false;
    bool dual_plane = false;
    u32 width = 0;  // weight grid
    u32 height = 0;
    u32 max_weight = 0;
};

// The count must stay below 32, as a wider shift is undefined.
u32 Bits(u32 value, u32 low, u32 count) {
    return (value >> low) & ((1u << count) - 1);
}

BlockMode DecodeBlockMode(u32 mode) {
    BlockMode result;
    // This test must precede the next one: 0x1FC has its two low bits clear and bits 6 to 8 set,
    // so it would otherwise be rejected as an error.
    if (Bits(mode, 0, 9) == 0x1FC) {
        result.void_extent = true;
        return result;
    }
    if (Bits(mode, 0, 4) == 0 || (Bits(mode, 0, 2) == 0 && Bits(mode, 6, 3) == 7)) {
        result.error = true;
        return result;
    }
    const u32 a = Bits(mode, 5, 2);
    u32 range;
    bool high_precision = Bits(mode, 9, 1) != 0;
    result.dual_plane = Bits(mode, 10, 1) != 0;
    if (Bits(mode, 0, 2) != 0) {
        // In both layouts the two upper bits of the range index are not both zero, because the
        // check above rejects those modes. The index is thus at least 2, and the first two entries
        // of the tables below are just padding.
        range = (Bits(mode, 0, 2) << 1) | Bits(mode, 4, 1);
        const u32 b = Bits(mode, 7, 2);
        switch (Bits(mode, 2, 2)) {
        // For example, mode 0x42 has a = 2 and b = 0, giving a 4x4 grid, and range index 4, giving
        // weights from 0 to 3 at low precision.
        case 0: result.width = b + 4; result.height = a + 2; break;
        case 1: result.width = b + 8; result.height = a + 2; break;
        case 2: result.width = a + 2; result.height = b + 8; break;
        default:
            if (Bits(mode, 8, 1) == 0) {
                result.width = a + 2;
                result.height = Bits(mode, 7, 1) + 6;
            } else {
                result.width = Bits(mode, 7, 1) + 2;
                result.height = a + 2;
            }
            break;
        }
    } else {
        range = (Bits(mode, 2, 2) << 1) | Bits(mode, 4, 1);
        switch (Bits(mode, 7, 2)) {
        case 0: result.width = 12; result.height = a + 2; break;
        case 1: result.width = a + 2; result.height = 12; break;
        case 2:
            result.width = a + 6;
            result.height = Bits(mode, 9, 2) + 6;
            // In this layout bits 9 and 10 hold the grid height, so the precision and dual-plane
            // flags read from them earlier must be dropped.
            high_precision = false;
            result.dual_plane = false;
            break;
        default:
            // Bit 6 is known to be clear here, since bits 6 to 8 all set were rejected above, so
            // bit 5 alone picks between 6x10 and 10x6.
            result.width = Bits(mode, 5, 1) == 0 ? 6 : 10;
            result.height = Bits(mode, 5, 1) == 0 ? 10 : 6;
            break;
        }
    }
    static constexpr std::array<u32, 8> kLow{0, 0, 1, 2, 3, 4, 5, 7};
    static constexpr std::array<u32, 8> kHigh{0, 0, 9, 11, 15, 19, 23, 31};
    result.max_weight = high_precision ? kHigh[range] : kLow[range];
    return result;
}

void Fill(BlockTexels& texels, u32 count, u32 value) {
    std::fill_n(texels.begin(), count, value);
}

void DecodeVoidExtent(const u8* block, u32 texel_count, BlockTexels& texels) {
    const bool hdr = (block[1] & 0x02) != 0;
    const bool extents_all_ones = (block[1] & 0x0C) == 0x0C;
    // HDR constant colours are not converted; they give zeros, as do blocks whose bits 10 and 11
    // are not both set.
    if (hdr || !extents_all_ones) {
        Fill(texels, texel_count, 0);
        return;
    }
    // Each 16-bit channel keeps its high byte.
    const u32 r = block[9], g = block[11], b = block[13], a = block[15];
    Fill(texels, texel_count, r | (g << 8) | (b << 16) | (a << 24));
}

// The partition of texel (x, y) by the standard's hash.
u32 SelectPartition(u32 seed, u32 x, u32 y, u32 partition_count, bool small_block) {
    if (partition_count == 1) {
        return 0;
    }
    // Small footprints double their coordinates so that the pattern varies enough across few
    // texels.
    if (small_block) {
        x <<= 1;
        y <<= 1;
    }
    // The same index yields a different pattern for each partition count. The mixing below relies
    // on 32-bit unsigned wraparound, and its steps must keep their exact order to match what
    // encoders assumed.
    seed += (partition_count - 1) * 1024;
    u32 rnum = seed;
    rnum ^= rnum >> 15;
    rnum -= rnum << 17;
    rnum += rnum << 7;
    rnum += rnum << 4;
    rnum ^= rnum >> 5;
    rnum += rnum << 16;
    rnum ^= rnum >> 7;
    rnum ^= rnum >> 3;
    rnum ^= rnum << 6;
    rnum ^= rnum >> 17;
    std::array<u32, 12> s{};
    for (u32 i = 0; i < 8; ++i) {
        s[i] = (rnum >> (4 * i)) & 0xF;
    }
    s[8] = (rnum >> 18) & 0xF;
    s[9] = (rnum >> 22) & 0xF;
    s[10] = (rnum >> 26) & 0xF;
    // This nibble wraps around the word: bits 30 and 31 become its low half, bits 0 and 1 its high
    // half.
    s[11] = ((rnum >> 30) | (rnum << 2)) & 0xF;
    for (u32& value : s) {
        value *= value;
    }
    u32 sh1;
    u32 sh2;
    if ((seed & 1) != 0) {
        sh1 = (seed & 2) != 0 ? 4 : 5;
        sh2 = partition_count == 3 ? 6 : 5;
    } else {
        sh1 = partition_count == 3 ? 6 : 5;
        sh2 = (seed & 2) != 0 ? 4 : 5;
    }
    const u32 sh3 = (seed & 0x10) != 0 ? sh1 : sh2;
    for (u32 i = 0; i < 8; ++i) {
        s[i] >>= (i % 2 == 0) ? sh1 : sh2;
    }
    for (u32 i = 8; i < 12; ++i) {
        s[i] >>= sh3;
    }
    // z is 0 for two-dimensional blocks.
    u32 a = (s[0] * x + s[1] * y + (rnum >> 14)) & 0x3F;
    u32 b = (s[2] * x + s[3] * y + (rnum >> 10)) & 0x3F;
    u32 c = (s[4] * x + s[5] * y + (rnum >> 6)) & 0x3F;
    u32 d = (s[6] * x + s[7] * y + (rnum >> 2)) & 0x3F;
    // Unused candidates are zeroed, and ties go to the lower index, so the result stays below the
    // partition count. With two partitions c and d are 0: if a does not win, b does.
    if (partition_count < 4) {
        d = 0;
    }
    if (partition_count < 3) {
        c = 0;
    }
    if (a >= b && a >= c && a >= d) {
        return 0;
    }
    if (b >= c && b >= d) {
        return 1;
    }
    return c >= d ? 2 : 3;
}

// The block's bits reversed, then cleared above the weight area, so that
// the weights read from bit 0 upwards.
std::array<u8, 16> WeightBits(const u8* block, u32 weight_bits) {
    std::array<u8, 16> reversed{};
    for (u32 i = 0; i < 16; ++i) {
        u8 byte = block[15 - i];
        // Reverses the bits of one byte by multiplying and masking; the cast drops the surplus
        // high bits. Together with the swapped byte order, bit i of the result is bit 127 - i of
        // the block.
        byte = static_cast<u8>(((byte * 0x0802u & 0x22110u) | (byte * 0x8020u & 0x88440u)) * 0x10101u >> 16);
        reversed[i] = byte;
    }
    // Without this, colour bits would follow the weights in the stream. With 32 weight bits, bytes
    // 4 to 15 become zero.
    for (u32 bit = weight_bits; bit < 128; ++bit) {
        reversed[bit / 8] &= static_cast<u8>(~(1u << (bit % 8)));
    }
    return reversed;
}

// Bits [start, start + count) of the block; bits outside it read as 0.
u32 ReadBitsAt(const u8* block, s32 start, u32 count) {
    u32 value = 0;
    for (u32 i = 0; i < count; ++i) {
        // The position is signed because callers subtract field sizes from 128, which can go below
        // zero when the mode asks for many weight bits.
        const s32 bit = start + static_cast<s32>(i);
        if (bit >= 0 && bit < 128) {
            value |= ((block[bit / 8] >> (bit % 8)) & 1u) << i;
        }
    }
    return value;
}

// Copies bits [start, start + count) of the block into a zeroed buffer.
std::array<u8, 16> ExtractBits(const u8* block, u32 start, u32 count) {
    std::array<u8, 16> out{};
    for (u32 i = 0; i < count; ++i) {
        const u32 bit = start + i;
        if (bit >= 128) {
            break;
        }
        out[i / 8] |= static_cast<u8>(((block[bit / 8] >> (bit % 8)) & 1) << (i % 8));
    }
    return out;
}

// Bilinear infill of the weight grid to the footprint, one plane.
void InfillWeights(const std::array<u32, 128>& grid, u32 plane, u32 planes, const BlockMode& mode, u32 block_width,
                   u32 block_height, std::array<u32, 144>& out) {
    // Steps are fractions of 1024 across the footprint, which must be over one texel wide and high
    // to avoid dividing by zero. For width 4, ds is 342; on a grid 4 wide, texel 3 gives gs = (342
    // * 3 * 3 + 32) >> 6 = 48, which is column 3 with fraction 0.
    const u32 ds = (1024 + block_width / 2) / (block_width - 1);
    const u32 dt = (1024 + block_height / 2) / (block_height - 1);
    const u32 n = mode.width;
    const u32 m = mode.height;
    // With two planes the values are interleaved, so a grid point's index is scaled by the plane
    // count. Points past the grid read as 0.
    auto at = [&](u32 index) { return index < n * m ? grid[index * planes + plane] : 0; };
    for (u32 t = 0; t < block_height; ++t) {
        for (u32 s = 0; s < block_width; ++s) {
            const u32 gs = (ds * s * (n - 1) + 32) >> 6;
            const u32 gt = (dt * t * (m - 1) + 32) >> 6;
            const u32 js = gs >> 4, fs = gs & 0xF;
            const u32 jt = gt >> 4, ft = gt & 0xF;
            const u32 v0 = js + jt * n;
            // The four factors sum to 16, which the final shift by 4 divides out after rounding.
            // Deriving the other three from w11 keeps that sum exact.
            const u32 w11 = (fs * ft + 8) >> 4;
            const u32 w10 = ft - w11;
            const u32 w01 = fs - w11;
            const u32 w00 = 16 - fs - ft + w11;
            const u32 p00 = at(v0);
            const u32 p01 = w01 != 0 || w11 != 0 ? at(v0 + 1) : 0;
            const u32 p10 = w10 != 0 || w11 != 0 ? at(v0 + n) : 0;
            const u32 p11 = w11 != 0 ? at(v0 + n + 1) : 0;
            out[t * block_width + s] = (p00 * w00 + p01 * w01 + p10 * w10 + p11 * w11 + 8) >> 4;
        }
    }
}

// Logarithmic HDR value (16 bits) to an 8-bit unorm value, clamped to 0..1.
u32 HdrToUnorm8(u32 c16) {
    const u32 e = c16 >> 11;
    const u32 m = c16 & 0x7FF;
    u32 mt;
    // The three slopes meet at their joints: both formulas give 1536 at m = 512 and 5632 at m =
    // 1536. The largest result, 8187, becomes 1023 after the shift by 3 and so never carries into
    // the exponent.
    if (m < 512) {
        mt = 3 * m;
    } else if (m >= 1536) {
        mt = 5 * m - 2048;
    } else {
        mt = 4 * m - 512;
    }
    u32 half = (e << 10) + (mt >> 3);
    // 0x7BFF is the largest finite half float; anything above would be infinity or NaN.
    if (half > 0x7BFF) {
        half = 0x7BFF;
    }
    // A positive half float: exponent and mantissa to single precision.
    const u32 exponent = half >> 10;
    const u32 mantissa = half & 0x3FF;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else {
        value = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    }
    if (value > 1.0f) {
        return 255;
    }
    return static_cast<u32>(std::trunc(value * 255.0f + 0.5f));
}

struct Config {
    u32 partitions = 1;
    u32 partition_index = 0;
    std::array<u32, 4> modes{};
    // A single partition uses 11 mode bits, 2 count bits and 4 endpoint mode bits, so colours
    // start at bit 17. Several partitions add a 10-bit index and have a 6-bit mode field, which
    // gives 29.
    u32 color_start = 17;
    u32 extra_mode_bits = 0;
    bool error = false;
};

Config DecodeConfig(const u8* block, u32 weight_bits, bool dual_plane) {
    InputBitStream bits(block, 16);
    bits.ReadBits(11);
    Config config;
    config.partitions = bits.ReadBits(2) + 1;
    if (config.partitions == 4 && dual_plane) {
        config.error = true;
        return config;
    }
    if (config.partitions == 1) {
        config.modes[0] = bits.ReadBits(4);
        return config;
    }
    config.partition_index = bits.ReadBits(10);
    u32 cem = bits.ReadBits(6);
    config.color_start = 29;
    // Zero in the two low bits means that the partitions share one endpoint mode, held in the
    // other four bits.
    if ((cem & 3) == 0) {
        for (u32 p = 0; p < config.partitions; ++p) {
            config.modes[p] = cem >> 2;
        }
        return config;
    }
    // The rest of the mode field sits just below the weights (and below the
    // dual-plane selector).
    config.extra_mode_bits = 3 * config.partitions - 4;
    const s32 extra_start = 128 - static_cast<s32>(weight_bits) - (dual_plane ? 2 : 0) -
                            static_cast<s32>(config.extra_mode_bits);
    cem |= ReadBitsAt(block, extra_start, config.extra_mode_bits) << 6;
    const u32 base_class = (cem & 3) - 1;
    for (u32 p = 0; p < config.partitions; ++p) {
        const u32 class_bit = (cem >> (2 + p)) & 1;
        const u32 low = (cem >> (2 + config.partitions + 2 * p)) & 3;
        // A base class of 1 with class bit 1 and low bits 2 gives mode (2 << 2) | 2 = 10.
        config.modes[p] = ((base_class + class_bit) << 2) | low;
    }
    return config;
}

// Reads and unquantises the colour values of every partition.
std::array<u32, 32> DecodeColorValues(const u8* block, const Config& config, s32 available_bits, u32 count) {
    std::array<u32, 32> values{};
    if (available_bits <= 0 || count > 32) {
        return values;
    }
    // The block does not store the colour range. It is implied as the largest one whose encoded
    // sequence fits the bits left over, so the search runs downwards and stops at the first fit.
    u32 range = 0;
    for (u32 m = 255; m >= 1; --m) {
        if (EncodingForMax(m).SequenceBits(count) <= static_cast<u32>(available_bits)) {
            range = m;
            break;
        }
    }
    if (range == 0) {
        return values;
    }
    // The copy ends where the colour area does, so the sequence decoder sees zeros rather than
    // mode or weight bits beyond it.
    const std::array<u8, 16> data = ExtractBits(block, config.color_start, static_cast<u32>(available_bits));
    InputBitStream bits(data.data(), data.size());
    IntegerSequence sequence;
    DecodeIntegerSequence(sequence, bits, range, count);
    for (u32 i = 0; i < count && i < sequence.size(); ++i) {
        values[i] = UnquantizeColorValue(sequence[i]);
    }
    return values;
}

} // namespace

// Blends two endpoints at 16-bit precision with a weight from 0 (all e0) to 64 (all e1). LDR
// endpoints are widened by 257, so 255 becomes 65535. For 0 and 255 at weight 32, c16 is 32768 and
// the result 128.
u32 InterpolateChannel(s32 e0, s32 e1, u32 weight, bool hdr) {
    if (hdr) {
        const u32 c16 = ((static_cast<u32>(e0) << 4) * (64 - weight) + (static_cast<u32>(e1) << 4) * weight + 32) >> 6;
        return HdrToUnorm8(c16);
    }
    const u32 c16 = (static_cast<u32>(e0) * 257 * (64 - weight) + static_cast<u32>(e1) * 257 * weight + 32) >> 6;
    if (c16 == 65535) {
        return 255;
    }
    return static_cast<u32>(std::trunc(static_cast<double>(c16) / 65536.0 * 255.0 + 0.5));
}

void DecompressBlock(std::span<const u8, 16> block_span, u32 block_width, u32 block_height, BlockTexels& texels) {
    const u8* const block = block_span.data();
    const u32 texel_count = block_width * block_height;
    const BlockMode mode = DecodeBlockMode(block[0] | (u32{block[1]} << 8));
    if (mode.void_extent) {
        DecodeVoidExtent(block, texel_count, texels);
        return;
    }
    if (mode.error || mode.width > block_width || mode.height > block_height) {
        Fill(texels, texel_count, 0);
        return;
    }
    const u32 planes = mode.dual_plane ? 2 : 1;
    // The two-plane maximum is 12x5 or 6x10 times 2, which is 120; the 9x9 grid has one plane. The
    // 128-entry grid array below depends on this.
    const u32 weight_count = mode.width * mode.height * planes;
    // At most 120 weights: the grid fits the footprint (checked above).
    const u32 weight_bits = EncodingForMax(mode.max_weight).SequenceBits(weight_count);
    const Config config = DecodeConfig(block, weight_bits, mode.dual_plane);
    if (config.error) {
        Fill(texels, texel_count, 0);
        return;
    }

    u32 color_value_count = 0;
    for (u32 p = 0; p < config.partitions; ++p) {
        // Modes 0 to 3 take 2 values, and each further group of four takes 2 more, up to 8. Four
        // partitions thus need at most 32, the size of the value array.
        color_value_count += 2 * (config.modes[p] / 4 + 1);
    }
    // Kept signed, since a mode can claim more bits than the block has; the colour values are then
    // zeros. A one-partition, one-plane block with 32 weight bits leaves 128 - 32 - 17 = 79.
    const s32 color_bits = 128 - static_cast<s32>(weight_bits) - (mode.dual_plane ? 2 : 0) -
                           static_cast<s32>(config.extra_mode_bits) - static_cast<s32>(config.color_start);
    const std::array<u32, 32> color_values = DecodeColorValues(block, config, color_bits, color_value_count);
    std::array<EndpointPair, 4> endpoints{};
    u32 offset = 0;
    for (u32 p = 0; p < config.partitions; ++p) {
        endpoints[p] = DecodeColorEndpoints(config.modes[p], color_values.data() + offset);
        // Must advance by the same amount as the count above, or later partitions would read their
        // neighbours' values.
        offset += 2 * (config.modes[p] / 4 + 1);
    }
    // With dual planes, the selector of the second plane's channel sits just
    // below the weights.
    const u32 selector = mode.dual_plane ? ReadBitsAt(block, 128 - static_cast<s32>(weight_bits) - 2, 2) : 4;

    const std::array<u8, 16> weight_data = WeightBits(block, weight_bits);
    InputBitStream weight_stream(weight_data.data(), weight_data.size());
    IntegerSequence weight_sequence;
    DecodeIntegerSequence(weight_sequence, weight_stream, mode.max_weight, weight_count);
    std::array<u32, 128> grid{};
    for (u32 i = 0; i < weight_count && i < weight_sequence.size(); ++i) {
        grid[i] = UnquantizeTexelWeight(weight_sequence[i]);
    }
    std::array<std::array<u32, 144>, 2> weights{};
    for (u32 plane = 0; plane < planes; ++plane) {
        InfillWeights(grid, plane, planes, mode, block_width, block_height, weights[plane]);
    }

    const bool small_block = texel_count < 31;
    for (u32 y = 0; y < block_height; ++y) {
        for (u32 x = 0; x < block_width; ++x) {
            const u32 index = y * block_width + x;
            const u32 partition =
                SelectPartition(config.partition_index, x, y, config.partitions, small_block);
            const EndpointPair& pair = endpoints[partition];
            u32 texel = 0;
            for (u32 c = 0; c < 4; ++c) {
                // Only the selected channel follows the second plane; the others share the first.
                const u32 weight = c == selector ? weights[1][index] : weights[0][index];
                texel |= InterpolateChannel(pair.e0.channel[c], pair.e1.channel[c], weight, pair.hdr[c]) << (8 * c);
            }
            texels[index] = texel;
        }
    }
}

} // namespace Tegra::Texture::ASTC
