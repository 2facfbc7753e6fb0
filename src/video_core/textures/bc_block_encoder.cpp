/*
 * Encodes single 4x4 blocks, passing opaque BC1 and all BC3 straight to stb and building BC1
 * blocks with transparency here. For those, stb only supplies the two endpoints: its indices are
 * dropped, the endpoints are put in the order that selects the three-colour mode, and every texel
 * is matched again to the new palette. The functions keep no state between calls.
 */
#include "video_core/textures/bc_block_encoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include <stb_dxt.h>

namespace Tegra::Texture::BCN {

namespace {

// All four bytes must be zero, so opaque black counts as a colour, and so does a texel with zero
// alpha but non-zero colour.
bool IsTransparent(const unsigned char* texel) {
    return texel[0] == 0 && texel[1] == 0 && texel[2] == 0 && texel[3] == 0;
}

// Repeats the top bits in the low ones so that full scale stays full: 31 becomes 248 | 7 = 255.
std::array<int, 3> Expand565(std::uint16_t c) {
    const int r = (c >> 11) & 31;
    const int g = (c >> 5) & 63;
    const int b = c & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

int Distance(const std::array<int, 3>& a, const unsigned char* texel) {
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = a[c] - texel[c];
        sum += d * d;
    }
    return sum;
}

// Writes byte by byte, low byte first, so the layout does not depend on the host's byte order.
void WriteBlock(unsigned char* dest, std::uint16_t color0, std::uint16_t color1, std::uint32_t indices) {
    dest[0] = static_cast<unsigned char>(color0);
    dest[1] = static_cast<unsigned char>(color0 >> 8);
    dest[2] = static_cast<unsigned char>(color1);
    dest[3] = static_cast<unsigned char>(color1 >> 8);
    for (int i = 0; i < 4; ++i) {
        dest[4 + i] = static_cast<unsigned char>(indices >> (8 * i));
    }
}

// The three-colour mode: endpoints fitted by stb to the opaque texels alone,
// ordered so that color0 <= color1; index 3 marks the transparent texels.
void CompressThreeColor(unsigned char* dest, const unsigned char* texels, int mode) {
    const unsigned char* fill = nullptr;
    for (int k = 0; k < 16 && fill == nullptr; ++k) {
        if (!IsTransparent(texels + 4 * k)) {
            fill = texels + 4 * k;
        }
    }
    if (fill == nullptr) {
        // Equal endpoints still select the three-colour mode, and all-ones indices make every
        // texel index 3.
        WriteBlock(dest, 0, 0, 0xFFFFFFFFu);
        return;
    }
    // Transparent texels take an opaque texel's colour so that they do not
    // pull the fitted endpoints.
    std::array<unsigned char, 64> opaque;
    for (int k = 0; k < 16; ++k) {
        std::memcpy(&opaque[4 * k], IsTransparent(texels + 4 * k) ? fill : texels + 4 * k, 4);
    }
    unsigned char fitted[8];
    stb_compress_dxt_block(fitted, opaque.data(), 0, mode);
    std::uint16_t color0 = static_cast<std::uint16_t>(fitted[0] | (fitted[1] << 8));
    std::uint16_t color1 = static_cast<std::uint16_t>(fitted[2] | (fitted[3] << 8));
    // A BC1 decoder picks the palette by comparing the endpoints; color0 > color1 would turn index
    // 3 into a colour.
    if (color0 > color1) {
        std::swap(color0, color1);
    }
    const std::array<int, 3> c0 = Expand565(color0);
    const std::array<int, 3> c1 = Expand565(color1);
    const std::array<int, 3> mid{(c0[0] + c1[0]) / 2, (c0[1] + c1[1]) / 2, (c0[2] + c1[2]) / 2};
    std::uint32_t indices = 0;
    for (int k = 0; k < 16; ++k) {
        const unsigned char* texel = texels + 4 * k;
        std::uint32_t index = 3;
        if (!IsTransparent(texel)) {
            index = 0;
            int best = Distance(c0, texel);
            // Strict comparisons keep the lower index on a tie, as when both endpoints are equal.
            if (const int d = Distance(c1, texel); d < best) {
                best = d;
                index = 1;
            }
            if (Distance(mid, texel) < best) {
                index = 2;
            }
        }
        // Texel 0 takes the lowest two bits.
        indices |= index << (2 * k);
    }
    WriteBlock(dest, color0, color1, indices);
}

} // namespace

void stb_compress_bc1_block(unsigned char* dest, const unsigned char* texels, int has_transparency, int mode) {
    if (has_transparency != 0) {
        CompressThreeColor(dest, texels, mode);
    } else {
        stb_compress_dxt_block(dest, texels, 0, mode);
    }
}

void stb_compress_bc3_block(unsigned char* dest, const unsigned char* texels, int mode) {
    // The alpha argument 1 makes stb write the alpha block ahead of the colour block.
    stb_compress_dxt_block(dest, texels, 1, mode);
}

} // namespace Tegra::Texture::BCN
