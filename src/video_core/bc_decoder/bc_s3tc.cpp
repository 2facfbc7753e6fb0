// BC1 to BC5: the S3TC colour and alpha blocks and the RGTC channel blocks.
#include <array>
#include <cstring>

#include "video_core/bc_decoder/bc_decoder.h"
#include "video_core/bc_decoder/block_writer.h"

namespace bcn {

namespace {

using detail::StoreBlock;

using Rgba = std::array<std::uint8_t, 4>;

// Little-endian load from single bytes, so neither the host's byte order nor the alignment of `p`
// matters.
std::uint16_t Load16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Load32(const std::uint8_t* p) {
    // Each byte is widened before shifting; as a promoted int, p[3] << 24 could run into the sign
    // bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Load64(const std::uint8_t* p) {
    // The upper half is made 64 bits wide first, as shifting a 32-bit value by 32 is undefined.
    return Load32(p) | (std::uint64_t{Load32(p + 4)} << 32);
}

// Repeats the top bits of each channel in the low ones, so that full scale is reached: 31 gives
// 248 | 7 = 255, and 16 gives 128 | 4 = 132.
Rgba Expand565(std::uint16_t c) {
    const unsigned r = (c >> 11) & 31;
    const unsigned g = (c >> 5) & 63;
    const unsigned b = c & 31;
    return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
            static_cast<std::uint8_t>((b << 3) | (b >> 2)), 255};
}

// The palette of an 8-byte colour block; BC2 and BC3 always use four colours.
std::array<Rgba, 4> ColorPalette(const std::uint8_t* block, bool allow_three_color) {
    const std::uint16_t word0 = Load16(block);
    const std::uint16_t word1 = Load16(block + 2);
    const Rgba c0 = Expand565(word0);
    const Rgba c1 = Expand565(word1);
    std::array<Rgba, 4> palette{c0, c1, {}, {}};
    // The order of the raw 16-bit words selects the layout, so it must be tested before expansion.
    // Equal words count as three-colour. For red 0xF800 and black 0, the extra entries have red
    // 170 and 85.
    if (word0 > word1 || !allow_three_color) {
        for (int c = 0; c < 3; ++c) {
            palette[2][c] = static_cast<std::uint8_t>((2 * c0[c] + c1[c]) / 3);
            palette[3][c] = static_cast<std::uint8_t>((c0[c] + 2 * c1[c]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        // With the words swapped, black first, entry 2 is the midpoint with red 127 and entry 3 is
        // transparent black.
        for (int c = 0; c < 3; ++c) {
            palette[2][c] = static_cast<std::uint8_t>((c0[c] + c1[c]) / 2);
        }
        palette[2][3] = 255;
        palette[3] = {0, 0, 0, 0};
    }
    return palette;
}

// Decodes the colour block and passes each texel's colour with its index k
// (row-major) to `store`.
template <typename Store>
void DecodeColor(const std::uint8_t* block, bool allow_three_color, std::uint8_t* dst, std::size_t x,
                 std::size_t y, std::size_t width, std::size_t height, Store&& store) {
    const std::array<Rgba, 4> palette = ColorPalette(block, allow_three_color);
    // Two bits per texel, with texel 0 lowest; the texel at column 1, row 2 has k = 9 and uses
    // bits 18 and 19.
    const std::uint32_t indices = Load32(block + 4);
    StoreBlock<4>(dst, x, y, width, height, [&](std::size_t i, std::size_t j, std::uint8_t* out) {
        const std::size_t k = j * 4 + i;
        // `store` decides which bytes of the output texel to write, which lets BC2 and BC3 supply
        // their own alpha.
        store(k, palette[(indices >> (2 * k)) & 3], out);
    });
}

// The eight values of a BC3 alpha or BC4 channel block, as ints (signed
// blocks give -128..127).
std::array<int, 8> ChannelPalette(const std::uint8_t* block, bool is_signed) {
    // The cast makes 0xFF mean -1, so the comparison that picks the layout below is a signed one.
    const int e0 = is_signed ? static_cast<std::int8_t>(block[0]) : block[0];
    const int e1 = is_signed ? static_cast<std::int8_t>(block[1]) : block[1];
    std::array<int, 8> values{e0, e1};
    // With e0 above e1, six values are interpolated: 255 and 0 give 218 for k = 1 and 36 for k =
    // 6.
    if (e0 > e1) {
        for (int k = 1; k <= 6; ++k) {
            values[k + 1] = ((7 - k) * e0 + k * e1) / 7; // truncates toward zero
        }
    } else {
        // Otherwise, equal endpoints included, only four values are interpolated and the last two
        // entries are the fixed extremes. Endpoints 0 and 255 give 51, 102, 153 and 204.
        for (int k = 1; k <= 4; ++k) {
            values[k + 1] = ((5 - k) * e0 + k * e1) / 5;
        }
        values[6] = is_signed ? -128 : 0;
        values[7] = is_signed ? 127 : 255;
    }
    return values;
}

// Writes one channel of a BC4-style block at byte `channel` of texels of
// `texel_bytes` bytes.
template <std::size_t TexelBytes>
void DecodeChannel(const std::uint8_t* block, bool is_signed, std::size_t channel, std::uint8_t* dst,
                   std::size_t x, std::size_t y, std::size_t width, std::size_t height) {
    const std::array<int, 8> values = ChannelPalette(block, is_signed);
    // Drops the two endpoint bytes, leaving 48 bits: sixteen 3-bit indices with texel 0 lowest.
    const std::uint64_t indices = Load64(block) >> 16;
    StoreBlock<TexelBytes>(dst, x, y, width, height, [&](std::size_t i, std::size_t j, std::uint8_t* out) {
        const std::size_t k = j * 4 + i;
        // Writes this byte alone, so other channels of the texel are kept. Negative values are
        // stored in two's complement, -1 as 0xFF.
        out[channel] = static_cast<std::uint8_t>(values[(indices >> (3 * k)) & 7]);
    });
}

} // namespace

void DecodeBc1(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height) {
    // The only caller that allows the three-colour layout; all four bytes are copied, so its
    // transparent entry reaches the output.
    DecodeColor(src, true, dst, x, y, width, height,
                [](std::size_t, const Rgba& color, std::uint8_t* out) { std::memcpy(out, color.data(), 4); });
}

void DecodeBc2(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height) {
    // The first 8 bytes hold sixteen 4-bit alphas, and the colour block follows them.
    const std::uint64_t alpha = Load64(src);
    DecodeColor(src + 8, false, dst, x, y, width, height, [&](std::size_t k, const Rgba& color, std::uint8_t* out) {
        std::memcpy(out, color.data(), 3);
        // Multiplying by 17 repeats the four bits in both halves of the byte: 8 gives 136 and 15
        // gives 255.
        out[3] = static_cast<std::uint8_t>(((alpha >> (4 * k)) & 15) * 17);
    });
}

void DecodeBc3(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height) {
    // Copies three bytes only; the alpha byte is filled by the second pass. The passes write
    // separate bytes, so neither depends on the other.
    DecodeColor(src + 8, false, dst, x, y, width, height,
                [](std::size_t, const Rgba& color, std::uint8_t* out) { std::memcpy(out, color.data(), 3); });
    DecodeChannel<4>(src, false, 3, dst, x, y, width, height);
}

void DecodeBc4(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, bool is_signed) {
    DecodeChannel<1>(src, is_signed, 0, dst, x, y, width, height);
}

void DecodeBc5(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, bool is_signed) {
    // Two independent 8-byte channel blocks, the first for red and the second for green,
    // interleaved by the channel offset.
    DecodeChannel<2>(src, is_signed, 0, dst, x, y, width, height);
    DecodeChannel<2>(src + 8, is_signed, 1, dst, x, y, width, height);
}

} // namespace bcn
