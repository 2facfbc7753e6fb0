// BC6H: RGB half-float blocks, unsigned or signed, fourteen modes with one
// or two regions.
#include <array>
#include <cstring>

#include "video_core/bc_decoder/bc_decoder.h"
#include "video_core/bc_decoder/block_writer.h"
#include "video_core/bc_decoder/bptc_tables.h"

namespace bcn {

namespace {

using namespace detail;

// Header fields: the four endpoints w, x (region 0) and y, z (region 1) of
// each channel, and the partition number.
enum Field : std::uint8_t { RW, RX, RY, RZ, GW, GX, GY, GZ, BW, BX, BY, BZ, D, End };

// Bits `first` to `last` of a field, read in that order (a run with
// first > last stores its bits in reverse).
struct FieldBits {
    Field field;
    std::uint8_t first;
    std::uint8_t last;
};

// One way to lay out the header of a block. Everything that differs between modes is held here, so
// ReadHeader and FinishEndpoints have no code for a particular mode.
struct Bc6Mode {
    std::uint8_t code;
    unsigned regions;
    // When set, x, y and z are stored as signed differences from w; otherwise they are endpoint
    // values in their own right.
    bool transformed;
    unsigned precision;                   // endpoint w
    // Indexed by channel (R, G, B), not by endpoint: x, y and z of one channel share a width. In
    // the modes without deltas it equals `precision`.
    std::array<unsigned, 3> delta_bits;   // endpoints x, y, z per channel
    // Modes 0x01 and 0x1E fill all 24 entries and have no End, so a reader must also stop at the
    // end of the array.
    std::array<FieldBits, 24> layout;     // after the mode bits; ends with End
};

// The runs of a mode must add up exactly, because the indices start right after them. With the
// mode bits, a two-region header takes 82 bits (mode 0x00: 2 + 30 + 45 + 5) and a one-region
// header 65 (mode 0x03: 5 + 60). The rest of the 128 bits holds the indices.
constexpr std::array<Bc6Mode, 14> kModes{{
    {0x00, 2, true, 10, {5, 5, 5},
     {{{GY, 4, 4}, {BY, 4, 4}, {BZ, 4, 4}, {RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4}, {GZ, 4, 4},
       {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4},
       {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}, {End, 0, 0}}}},
    {0x01, 2, true, 7, {6, 6, 6},
     {{{GY, 5, 5}, {GZ, 4, 4}, {GZ, 5, 5}, {RW, 0, 6}, {BZ, 0, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 6},
       {BY, 5, 5}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 6}, {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 5},
       {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}, {D, 0, 4}}}},
    {0x02, 2, true, 11, {5, 4, 4},
     {{{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4}, {RW, 10, 10}, {GY, 0, 3}, {GX, 0, 3}, {GW, 10, 10},
       {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2},
       {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}, {End, 0, 0}}}},
    {0x06, 2, true, 11, {4, 5, 4},
     {{{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4},
       {GW, 10, 10}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 3}, {BZ, 0, 0},
       {BZ, 2, 2}, {RZ, 0, 3}, {GY, 4, 4}, {BZ, 3, 3}, {D, 0, 4}, {End, 0, 0}}}},
    {0x0A, 2, true, 11, {4, 4, 5},
     {{{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {BY, 4, 4}, {GY, 0, 3}, {GX, 0, 3},
       {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BW, 10, 10}, {BY, 0, 3}, {RY, 0, 3}, {BZ, 1, 1},
       {BZ, 2, 2}, {RZ, 0, 3}, {BZ, 4, 4}, {BZ, 3, 3}, {D, 0, 4}, {End, 0, 0}}}},
    {0x0E, 2, true, 9, {5, 5, 5},
     {{{RW, 0, 8}, {BY, 4, 4}, {GW, 0, 8}, {GY, 4, 4}, {BW, 0, 8}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4},
       {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4},
       {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}, {End, 0, 0}}}},
    {0x12, 2, true, 8, {6, 5, 5},
     {{{RW, 0, 7}, {GZ, 4, 4}, {BY, 4, 4}, {GW, 0, 7}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 7}, {BZ, 3, 3},
       {BZ, 4, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1},
       {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}, {D, 0, 4}, {End, 0, 0}}}},
    {0x16, 2, true, 8, {5, 6, 5},
     {{{RW, 0, 7}, {BZ, 0, 0}, {BY, 4, 4}, {GW, 0, 7}, {GY, 5, 5}, {GY, 4, 4}, {BW, 0, 7}, {GZ, 5, 5},
       {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1},
       {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}, {End, 0, 0}}}},
    {0x1A, 2, true, 8, {5, 5, 6},
     {{{RW, 0, 7}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 7}, {BY, 5, 5}, {GY, 4, 4}, {BW, 0, 7}, {BZ, 5, 5},
       {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 5},
       {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}, {End, 0, 0}}}},
    {0x1E, 2, false, 6, {6, 6, 6},
     {{{RW, 0, 5}, {GZ, 4, 4}, {BZ, 0, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 5}, {GY, 5, 5}, {BY, 5, 5},
       {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 5}, {GZ, 5, 5}, {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 5},
       {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}, {D, 0, 4}}}},
    {0x03, 1, false, 10, {10, 10, 10},
     {{{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 9}, {GX, 0, 9}, {BX, 0, 9}, {End, 0, 0}}}},
    {0x07, 1, true, 11, {9, 9, 9},
     {{{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 8}, {RW, 10, 10}, {GX, 0, 8}, {GW, 10, 10}, {BX, 0, 8},
       {BW, 10, 10}, {End, 0, 0}}}},
    {0x0B, 1, true, 12, {8, 8, 8},
     {{{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 7}, {RW, 11, 10}, {GX, 0, 7}, {GW, 11, 10}, {BX, 0, 7},
       {BW, 11, 10}, {End, 0, 0}}}},
    {0x0F, 1, true, 16, {4, 4, 4},
     {{{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 15, 10}, {GX, 0, 3}, {GW, 15, 10}, {BX, 0, 3},
       {BW, 15, 10}, {End, 0, 0}}}},
}};

// Of the codes DecodeBc6 can form, 0x13, 0x17, 0x1B and 0x1F have no entry and give null, which
// the caller must test for.
const Bc6Mode* FindMode(unsigned code) {
    for (const Bc6Mode& mode : kModes) {
        if (mode.code == code) {
            return &mode;
        }
    }
    return nullptr; // reserved
}

// Moves the field's top bit into bit 31, then shifts back arithmetically so that the sign fills
// the upper bits. With 5 bits, 0x1F becomes -1 and 0x10 becomes -16. `bits` must be 1 to 32, as a
// shift by 32 is undefined.
int SignExtend(int value, unsigned bits) {
    const int shift = 32 - static_cast<int>(bits);
    return static_cast<int>(static_cast<unsigned>(value) << shift) >> shift;
}

// Scales an endpoint of `precision` bits to the 16-bit range used for interpolation. Signed values
// must already be sign-extended.
int Unquantize(int value, unsigned precision, bool is_signed) {
    if (!is_signed) {
        if (precision >= 15 || value == 0) {
            return value;
        }
        // Zero and the largest code map exactly to the ends of the range; the formula below would
        // miss them. For 10 bits, 1023 would give 65504 instead of 0xFFFF.
        if (value == (1 << precision) - 1) {
            return 0xFFFF;
        }
        return ((value << 16) + 0x8000) >> precision;
    }
    if (precision >= 16) {
        return value;
    }
    // Works on the magnitude so that positive and negative values scale symmetrically.
    const bool negative = value < 0;
    const int magnitude = negative ? -value : value;
    int result;
    if (magnitude == 0) {
        result = 0;
    } else if (magnitude >= (1 << (precision - 1)) - 1) {
        result = 0x7FFF;
    } else {
        result = ((magnitude << 15) + 0x4000) >> (precision - 1);
    }
    return negative ? -result : result;
}

// Turns an interpolated value into the bits of a half float. The factor 31/64, or 31/32 for signed
// data, takes 0xFFFF and 0x7FFF alike to 0x7BFF, the largest finite half.
std::uint16_t FinishUnquantize(int value, bool is_signed) {
    if (!is_signed) {
        return static_cast<std::uint16_t>((value * 31) >> 6);
    }
    if (value < 0) {
        const int magnitude = ((-value) * 31) >> 5;
        // Half floats store sign and magnitude, so the sign is set as a bit instead of negating. A
        // magnitude that rounds to 0 gives plain zero, not negative zero.
        return magnitude == 0 ? 0 : static_cast<std::uint16_t>(magnitude | 0x8000);
    }
    return static_cast<std::uint16_t>((value * 31) >> 5);
}

struct Header {
    // Must start at zero, since ReadHeader ORs single bits in. In one-region modes y and z stay
    // zero and are not used.
    std::array<std::array<int, 3>, 4> endpoints{}; // w, x, y, z by R, G, B
    unsigned partition = 0;
};

// Follows the mode's layout one bit at a time, as a field may be split over several runs. `bits`
// must stand just after the mode bits, and is left at the first index.
Header ReadHeader(const Bc6Mode& mode, BlockBits& bits) {
    Header header;
    for (const FieldBits& run : mode.layout) {
        if (run.field == End) {
            break;
        }
        // A reversed run counts down: {RW, 15, 10} puts the first bit read into bit 15 and the
        // sixth into bit 10.
        const int step = run.first <= run.last ? 1 : -1;
        for (int bit = run.first;; bit += step) {
            const unsigned value = bits.Read(1) << bit;
            if (run.field == D) {
                header.partition |= value;
            } else {
                // The enum lists four endpoints per channel, so GY (6) goes to endpoint 6 % 4 = 2
                // and channel 6 / 4 = 1. Reordering Field would break this.
                header.endpoints[run.field % 4][run.field / 4] |= static_cast<int>(value);
            }
            if (bit == run.last) {
                break;
            }
        }
    }
    return header;
}

// Sign extension, delta decoding and unquantisation of the endpoints.
void FinishEndpoints(const Bc6Mode& mode, bool is_signed, Header& header) {
    const unsigned count = mode.regions * 2;
    for (unsigned c = 0; c < 3; ++c) {
        // A reference, so the deltas below are added to the sign-extended w.
        int& base = header.endpoints[0][c];
        if (is_signed) {
            base = SignExtend(base, mode.precision);
        }
        for (unsigned e = 1; e < count; ++e) {
            int& value = header.endpoints[e][c];
            if (is_signed || mode.transformed) {
                value = SignExtend(value, mode.delta_bits[c]);
            }
            if (mode.transformed) {
                // The sum wraps within `precision` bits: with 10 bits, w = 1020 and a delta of 7
                // give 1027 & 1023 = 3. The mask also strips the sign bits, hence the second
                // extension for signed data.
                value = (base + value) & ((1 << mode.precision) - 1);
                if (is_signed) {
                    value = SignExtend(value, mode.precision);
                }
            }
        }
        // Needs its own loop: the deltas apply to the quantised w, so w must not be scaled until
        // x, y and z are done.
        for (unsigned e = 0; e < count; ++e) {
            header.endpoints[e][c] = Unquantize(header.endpoints[e][c], mode.precision, is_signed);
        }
    }
}

void FillBlock(std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width, std::size_t height,
               const std::array<std::uint16_t, 4>& texel) {
    StoreBlock<8>(dst, x, y, width, height,
                  [&](std::size_t, std::size_t, std::uint8_t* out) { std::memcpy(out, texel.data(), 8); });
}

} // namespace

void DecodeBc6(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, bool is_signed) {
    BlockBits bits(src);
    // Codes 0 and 1 are complete in two bits. With bit 1 set, three more bits follow as bits 2 to
    // 4, so 2 followed by 1 makes 0x06.
    unsigned code = bits.Read(2);
    if ((code & 2) != 0) {
        code |= bits.Read(3) << 2;
    }
    const Bc6Mode* const mode = FindMode(code);
    if (mode == nullptr) {
        // 0x3C00 is 1.0 as a half float.
        FillBlock(dst, x, y, width, height, {0, 0, 0, 0x3C00});
        return;
    }
    Header header = ReadHeader(*mode, bits);
    FinishEndpoints(*mode, is_signed, header);

    const unsigned index_bits = mode->regions == 1 ? 4 : 3;
    std::array<unsigned, 16> indices{};
    // All sixteen indices are read before storing, because the stream is sequential and StoreBlock
    // skips texels outside the image.
    for (unsigned k = 0; k < 16; ++k) {
        // An anchor texel's index has an implied top bit of 0 and is stored one bit shorter. The
        // partition decides which texels are anchors, so the header has to be read first.
        indices[k] = bits.Read(index_bits - (IsAnchor(mode->regions, header.partition, k) ? 1 : 0));
    }
    const std::uint8_t* weights = WeightsFor(index_bits);
    StoreBlock<8>(dst, x, y, width, height, [&](std::size_t i, std::size_t j, std::uint8_t* out) {
        const unsigned k = static_cast<unsigned>(j * 4 + i);
        const unsigned region = RegionOf(mode->regions, header.partition, k);
        const int weight = weights[indices[k]];
        std::array<std::uint16_t, 4> texel{0, 0, 0, 0x3C00};
        for (unsigned c = 0; c < 3; ++c) {
            const int e0 = header.endpoints[2 * region][c];
            const int e1 = header.endpoints[2 * region + 1][c];
            // The two factors add up to 64, and 32 rounds the division by 64. Interpolation runs
            // on the integer values; the conversion to half float comes last.
            texel[c] = FinishUnquantize((e0 * (64 - weight) + e1 * weight + 32) >> 6, is_signed);
        }
        std::memcpy(out, texel.data(), 8);
    });
}

} // namespace bcn
