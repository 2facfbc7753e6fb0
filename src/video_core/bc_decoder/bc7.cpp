// BC7: RGBA8 blocks with one to three regions, eight modes.
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "video_core/bc_decoder/bc_decoder.h"
#include "video_core/bc_decoder/block_writer.h"
#include "video_core/bc_decoder/bptc_tables.h"

namespace bcn {

namespace {

using namespace detail;

// Field widths in bits, in the order DecodeBc7 reads them after the mode number; 0 means that the
// mode lacks the field.
struct Bc7Mode {
    unsigned regions;
    unsigned partition_bits;
    unsigned rotation_bits;
    unsigned selector_bits;
    unsigned color_bits;
    unsigned alpha_bits;
    unsigned endpoint_pbits; // one p-bit per endpoint
    unsigned shared_pbits;   // one p-bit per region
    unsigned index_bits;
    // Nonzero only in modes 4 and 5, which index colour and alpha separately.
    unsigned index2_bits;
};

// Indexed by mode number, so the order of the rows matters.
constexpr std::array<Bc7Mode, 8> kBc7Modes{{
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
}};

using Endpoints = std::array<std::array<unsigned, 4>, 6>;

// Widens a value of `precision` bits to 8 by repeating its top bits.
unsigned Expand(unsigned value, unsigned precision) {
    // One repetition fills the byte only from 4 bits up, and the modes give at least 5. For 5
    // bits, 19 becomes 152, and 152 | 4 = 156.
    value <<= 8 - precision;
    return value | (value >> precision);
}

// Returns endpoints widened to 8 bits; region r owns entries 2r and 2r + 1. The stream holds the
// reds of all endpoints, then greens, blues, alphas and finally the p-bits, so the loops must keep
// this order.
Endpoints ReadEndpoints(const Bc7Mode& mode, BlockBits& bits) {
    const unsigned count = mode.regions * 2;
    Endpoints endpoints{};
    for (unsigned c = 0; c < 3; ++c) {
        for (unsigned e = 0; e < count; ++e) {
            endpoints[e][c] = bits.Read(mode.color_bits);
        }
    }
    for (unsigned e = 0; e < count && mode.alpha_bits != 0; ++e) {
        endpoints[e][3] = bits.Read(mode.alpha_bits);
    }
    std::array<unsigned, 6> pbits{};
    if (mode.endpoint_pbits != 0) {
        for (unsigned e = 0; e < count; ++e) {
            pbits[e] = bits.Read(1);
        }
    }
    if (mode.shared_pbits != 0) {
        for (unsigned r = 0; r < mode.regions; ++r) {
            // A single read serves both endpoints of the region.
            pbits[2 * r] = pbits[2 * r + 1] = bits.Read(1);
        }
    }
    const bool has_pbits = mode.endpoint_pbits != 0 || mode.shared_pbits != 0;
    for (unsigned e = 0; e < count; ++e) {
        for (unsigned c = 0; c < 4; ++c) {
            unsigned precision = c < 3 ? mode.color_bits : mode.alpha_bits;
            // Modes without alpha are opaque. This test comes before the p-bit step, which would
            // otherwise treat the bit as a 1-bit alpha.
            if (precision == 0) {
                endpoints[e][c] = 255;
                continue;
            }
            if (has_pbits) {
                // The p-bit becomes the lowest bit of each stored channel: in mode 6, a 7-bit 100
                // with p-bit 1 gives the 8-bit value 201.
                endpoints[e][c] = (endpoints[e][c] << 1) | pbits[e];
                ++precision;
            }
            endpoints[e][c] = Expand(endpoints[e][c], precision);
        }
    }
    return endpoints;
}

unsigned Interpolate(unsigned e0, unsigned e1, unsigned weight) {
    return (e0 * (64 - weight) + e1 * weight + 32) >> 6;
}

} // namespace

void DecodeBc7(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height) {
    // Also keeps the table lookup in range, since countr_zero of a zero byte is 8 and the last
    // mode is 7.
    if (src[0] == 0) {
        StoreBlock<4>(dst, x, y, width, height,
                      [](std::size_t, std::size_t, std::uint8_t* out) { std::memset(out, 0, 4); });
        return;
    }
    // The mode is the number of zero bits below the first 1: a first byte of 0x40 means mode 6.
    const unsigned mode_number = static_cast<unsigned>(std::countr_zero(src[0]));
    const Bc7Mode& mode = kBc7Modes[mode_number];
    BlockBits bits(src);
    // Skips those zeros and the 1 that ends them.
    bits.Read(mode_number + 1);
    // Reading 0 bits returns 0 and does not advance, so absent fields need no special case.
    const unsigned partition = bits.Read(mode.partition_bits);
    const unsigned rotation = bits.Read(mode.rotation_bits);
    const unsigned selector = bits.Read(mode.selector_bits);
    const Endpoints endpoints = ReadEndpoints(mode, bits);

    std::array<unsigned, 16> indices{};
    std::array<unsigned, 16> indices2{};
    for (unsigned k = 0; k < 16; ++k) {
        indices[k] = bits.Read(mode.index_bits - (IsAnchor(mode.regions, partition, k) ? 1 : 0));
    }
    // Modes with a second index set have one region, so texel 0 is its only anchor.
    for (unsigned k = 0; k < 16 && mode.index2_bits != 0; ++k) {
        indices2[k] = bits.Read(mode.index2_bits - (k == 0 ? 1 : 0));
    }
    // Colour and alpha index sets; the selector bit swaps them.
    const std::array<unsigned, 16>* color_indices = &indices;
    const std::array<unsigned, 16>* alpha_indices = mode.index2_bits != 0 ? &indices2 : &indices;
    unsigned color_bits = mode.index_bits;
    unsigned alpha_bits = mode.index2_bits != 0 ? mode.index2_bits : mode.index_bits;
    // The widths must be swapped along with the sets, as each width selects the weight table. In
    // mode 4 with the selector set, colour uses the 3-bit indices and alpha the 2-bit ones.
    if (selector != 0) {
        std::swap(color_indices, alpha_indices);
        std::swap(color_bits, alpha_bits);
    }
    const std::uint8_t* color_weights = WeightsFor(color_bits);
    const std::uint8_t* alpha_weights = WeightsFor(alpha_bits);

    StoreBlock<4>(dst, x, y, width, height, [&](std::size_t i, std::size_t j, std::uint8_t* out) {
        const unsigned k = static_cast<unsigned>(j * 4 + i);
        const unsigned region = RegionOf(mode.regions, partition, k);
        const auto& e0 = endpoints[2 * region];
        const auto& e1 = endpoints[2 * region + 1];
        std::array<std::uint8_t, 4> texel{};
        for (unsigned c = 0; c < 3; ++c) {
            texel[c] = static_cast<std::uint8_t>(Interpolate(e0[c], e1[c], color_weights[(*color_indices)[k]]));
        }
        texel[3] = static_cast<std::uint8_t>(Interpolate(e0[3], e1[3], alpha_weights[(*alpha_indices)[k]]));
        // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It has to follow
        // interpolation, because the stored alpha channel uses its own indices.
        if (rotation != 0) {
            std::swap(texel[3], texel[rotation - 1]);
        }
        std::memcpy(out, texel.data(), 4);
    });
}

} // namespace bcn
