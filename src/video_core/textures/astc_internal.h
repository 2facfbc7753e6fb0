// The pieces of the ASTC block decoder: the bit reader, integer sequences
// with their unquantisation, and colour endpoint decoding.
#pragma once

#include <array>
#include <cstddef>

#include <boost/container/static_vector.hpp>

#include "common/common_types.h"

namespace Tegra::Texture::ASTC {

// A little-endian bit reader over a byte buffer; reads past its end yield
// zero bits.
class InputBitStream {
public:
    InputBitStream(const u8* data, std::size_t size_bytes) : data{data}, size_bits{size_bytes * 8} {}

    u32 ReadBit() {
        if (position >= size_bits) {
            ++position;
            return 0;
        }
        const u32 bit = (data[position / 8] >> (position % 8)) & 1;
        ++position;
        return bit;
    }

    u32 ReadBits(u32 count) {
        u32 value = 0;
        for (u32 i = 0; i < count; ++i) {
            value |= ReadBit() << i;
        }
        return value;
    }

private:
    const u8* data;
    std::size_t size_bits;
    std::size_t position = 0;
};

enum class IntegerEncoding : u32 { JustBits = 0, Quint = 1, Trit = 2 };

struct IntegerEncodedValue {
    IntegerEncoding encoding = IntegerEncoding::JustBits;
    u32 num_bits = 0;
    u32 bit_value = 0;
    union {
        u32 quint_value = 0;
        u32 trit_value;
    };

    // The largest value this encoding can hold.
    [[nodiscard]] u32 MaxValue() const;
    // The bits a sequence of `count` such values takes.
    [[nodiscard]] u32 SequenceBits(u32 count) const;
};

// Room for the longest sequence plus one partial trit group.
using IntegerSequence = boost::container::static_vector<IntegerEncodedValue, 256>;

// The encoding with the largest range whose maximum does not exceed m.
[[nodiscard]] IntegerEncodedValue EncodingForMax(u32 max_value);

// Appends `count` values (whole trit or quint groups) read from `bits`.
void DecodeIntegerSequence(IntegerSequence& result, InputBitStream& bits, u32 max_value, u32 count);

// Colour values to 0..255 and weights to 0..64.
[[nodiscard]] u32 UnquantizeColorValue(const IntegerEncodedValue& value);
[[nodiscard]] u32 UnquantizeTexelWeight(const IntegerEncodedValue& value);

// One endpoint channel: 0..255 for LDR modes, 0..4095 for HDR modes.
struct Endpoint {
    std::array<s32, 4> channel{}; // R, G, B, A
};

struct EndpointPair {
    Endpoint e0;
    Endpoint e1;
    std::array<bool, 4> hdr{}; // channels decoded by an HDR mode
};

// Decodes the endpoints of colour endpoint mode `mode` from its values
// (2 * (mode / 4 + 1) of them, each 0..255).
[[nodiscard]] EndpointPair DecodeColorEndpoints(u32 mode, const u32* values);

// One channel at weight 0..64 between two endpoints, as an 8-bit value:
// LDR endpoints interpolate in 16 bits and round to 8; HDR endpoints
// interpolate in the logarithmic form and are clamped to 0..1.
[[nodiscard]] u32 InterpolateChannel(s32 e0, s32 e1, u32 weight, bool hdr);

} // namespace Tegra::Texture::ASTC
