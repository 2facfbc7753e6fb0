// ASTC integer sequences: bits, trits and quints, and their unquantisation
// to colour values (0..255) and texel weights (0..64).
#include <array>

#include "video_core/textures/astc_internal.h"

namespace Tegra::Texture::ASTC {

namespace {

constexpr IntegerEncodedValue Make(IntegerEncoding encoding, u32 num_bits) {
    IntegerEncodedValue value;
    value.encoding = encoding;
    value.num_bits = num_bits;
    return value;
}

// A trit or quint multiplies the range of the plain bits by 3 or 5: a trit with 3 bits reaches 3 *
// 8 - 1 = 23.
constexpr u32 MaxOf(IntegerEncoding encoding, u32 num_bits) {
    const u32 digits = encoding == IntegerEncoding::Trit ? 3 : encoding == IntegerEncoding::Quint ? 5 : 1;
    return digits * (1u << num_bits) - 1;
}

// Entry m: the encoding with the largest range whose maximum is at most m.
constexpr std::array<IntegerEncodedValue, 256> BuildEncodings() {
    std::array<IntegerEncodedValue, 256> table{};
    for (u32 m = 0; m < 256; ++m) {
        IntegerEncodedValue best = Make(IntegerEncoding::JustBits, 0);
        u32 best_max = 0;
        for (u32 bits = 0; bits <= 8; ++bits) {
            for (const IntegerEncoding encoding :
                 {IntegerEncoding::JustBits, IntegerEncoding::Trit, IntegerEncoding::Quint}) {
                const u32 max = MaxOf(encoding, bits);
                // The strict comparison leaves entry 0 at zero plain bits. For m = 10 the
                // candidates include 7 (3 bits), 5 (trit, 1 bit) and 9 (quint, 1 bit), so the
                // quint wins.
                if (max <= m && max > best_max) {
                    best = Make(encoding, bits);
                    best_max = max;
                }
            }
        }
        table[m] = best;
    }
    return table;
}

constexpr std::array<IntegerEncodedValue, 256> ASTC_ENCODINGS_VALUES = BuildEncodings();

u32 Bit(u32 value, u32 index) {
    return (value >> index) & 1;
}

// Both ends are inclusive, and the field must be narrower than 32 bits for the mask shift to be
// valid.
u32 Bits(u32 value, u32 low, u32 high) {
    return (value >> low) & ((1u << (high - low + 1)) - 1);
}

// Five values sharing eight trit bits interleaved with their plain bits.
void DecodeTritBlock(InputBitStream& bits, IntegerSequence& result, u32 num_bits) {
    std::array<u32, 5> m{};
    u32 t = 0;
    static constexpr std::array<u32, 5> kTritBits{2, 2, 1, 2, 1};
    u32 shift = 0;
    // The stream alternates each value's plain bits with its share of t, so both must be read in
    // this order, even when num_bits is 0.
    for (u32 i = 0; i < 5; ++i) {
        m[i] = bits.ReadBits(num_bits);
        t |= bits.ReadBits(kTritBits[i]) << shift;
        shift += kTritBits[i];
    }
    std::array<u32, 5> digits{};
    u32 c;
    // Five trits have 243 combinations, which fit in 8 bits. The packing is not plain base 3:
    // reserved bit patterns mark digits equal to 2, and c carries what is left for the lower three
    // digits. For t = 6 no pattern matches at this level, c = 6, and the digits come out as 2, 1,
    // 0, 0, 0.
    if (Bits(t, 2, 4) == 7) {
        c = (Bits(t, 5, 7) << 2) | Bits(t, 0, 1);
        digits[4] = digits[3] = 2;
    } else {
        c = Bits(t, 0, 4);
        if (Bits(t, 5, 6) == 3) {
            digits[4] = 2;
            digits[3] = Bit(t, 7);
        } else {
            digits[4] = Bit(t, 7);
            digits[3] = Bits(t, 5, 6);
        }
    }
    if (Bits(c, 0, 1) == 3) {
        digits[2] = 2;
        digits[1] = Bit(c, 4);
        // Masking the low bit with the inverse of the high one keeps the digit at 2 or less, so no
        // bit pattern yields a 3.
        digits[0] = (Bit(c, 3) << 1) | (Bit(c, 2) & ~Bit(c, 3) & 1);
    } else if (Bits(c, 2, 3) == 3) {
        digits[2] = 2;
        digits[1] = 2;
        digits[0] = Bits(c, 0, 1);
    } else {
        digits[2] = Bit(c, 4);
        digits[1] = Bits(c, 2, 3);
        digits[0] = (Bit(c, 1) << 1) | (Bit(c, 0) & ~Bit(c, 1) & 1);
    }
    for (u32 i = 0; i < 5; ++i) {
        IntegerEncodedValue value = Make(IntegerEncoding::Trit, num_bits);
        value.bit_value = m[i];
        value.trit_value = digits[i];
        result.push_back(value);
    }
}

// Three values sharing seven quint bits.
void DecodeQuintBlock(InputBitStream& bits, IntegerSequence& result, u32 num_bits) {
    std::array<u32, 3> m{};
    u32 q = 0;
    static constexpr std::array<u32, 3> kQuintBits{3, 2, 2};
    u32 shift = 0;
    // As with trits, plain and shared bits alternate, here with 3, 2 and 2 shared bits.
    for (u32 i = 0; i < 3; ++i) {
        m[i] = bits.ReadBits(num_bits);
        q |= bits.ReadBits(kQuintBits[i]) << shift;
        shift += kQuintBits[i];
    }
    std::array<u32, 3> digits{};
    // Three quints have 125 combinations in 7 bits, and reserved patterns mark digits equal to 4.
    // For q = 0x25 the last digit is 1 and c = 5, which matches the pattern 101, so the digits are
    // 0, 4, 1.
    if (Bits(q, 1, 2) == 3 && Bits(q, 5, 6) == 0) {
        digits[2] = (Bit(q, 0) << 2) | ((Bit(q, 4) & ~Bit(q, 0) & 1) << 1) | (Bit(q, 3) & ~Bit(q, 0) & 1);
        digits[1] = digits[0] = 4;
    } else {
        u32 c;
        if (Bits(q, 1, 2) == 3) {
            digits[2] = 4;
            // The inverted bits cannot both be 1 here, because the branch above took the case
            // where bits 5 and 6 are zero. That keeps the first digit at 4 or less.
            c = (Bits(q, 3, 4) << 3) | ((~Bits(q, 5, 6) & 3) << 1) | Bit(q, 0);
        } else {
            digits[2] = Bits(q, 5, 6);
            c = Bits(q, 0, 4);
        }
        if (Bits(c, 0, 2) == 5) {
            digits[1] = 4;
            digits[0] = Bits(c, 3, 4);
        } else {
            digits[1] = Bits(c, 3, 4);
            digits[0] = Bits(c, 0, 2);
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        IntegerEncodedValue value = Make(IntegerEncoding::Quint, num_bits);
        value.bit_value = m[i];
        value.quint_value = digits[i];
        result.push_back(value);
    }
}

// Replicates the low `bits` bits of value to fill `to` bits.
u32 Replicate(u32 value, u32 bits, u32 to) {
    // Without this exit a zero step would keep the loop below from ending.
    if (bits == 0) {
        return 0;
    }
    u32 result = 0;
    int shift = static_cast<int>(to) - static_cast<int>(bits);
    // Copies are laid down from the top, the last one cut off on the right: 0b101 to 8 bits is 160
    // | 20 | 2 = 182. All ones therefore stay all ones, so the maximum maps to the maximum.
    for (; shift > -static_cast<int>(bits); shift -= static_cast<int>(bits)) {
        result |= shift >= 0 ? value << shift : value >> -shift;
    }
    return result & ((1u << to) - 1);
}

} // namespace

u32 IntegerEncodedValue::MaxValue() const {
    return MaxOf(encoding, num_bits);
}

u32 IntegerEncodedValue::SequenceBits(u32 count) const {
    switch (encoding) {
    case IntegerEncoding::Trit:
        // Rounds the shared bits up, so a partial group pays only for what it needs: 7 trits take
        // (56 + 4) / 5 = 12 bits beside their plain bits.
        return count * num_bits + (count * 8 + 4) / 5;
    case IntegerEncoding::Quint:
        // The same rounding for 7 bits per three values: 4 quints take (28 + 2) / 3 = 10.
        return count * num_bits + (count * 7 + 2) / 3;
    default:
        return count * num_bits;
    }
}

IntegerEncodedValue EncodingForMax(u32 max_value) {
    // Larger maxima share the last entry, 8 plain bits, which keeps the index inside the table.
    return ASTC_ENCODINGS_VALUES[max_value > 255 ? 255 : max_value];
}

void DecodeIntegerSequence(IntegerSequence& result, InputBitStream& bits, u32 max_value, u32 count) {
    const IntegerEncodedValue encoding = EncodingForMax(max_value);
    // Counted from the current size, since the result may already hold values. Groups are appended
    // whole, so asking for 7 trits adds 10 entries.
    const std::size_t target = result.size() + count;
    // Groups past the capacity cannot occur for legal blocks; stop there.
    while (result.size() < target && result.size() + 5 <= result.capacity()) {
        switch (encoding.encoding) {
        case IntegerEncoding::Trit:
            DecodeTritBlock(bits, result, encoding.num_bits);
            break;
        case IntegerEncoding::Quint:
            DecodeQuintBlock(bits, result, encoding.num_bits);
            break;
        default: {
            IntegerEncodedValue value = encoding;
            value.bit_value = bits.ReadBits(encoding.num_bits);
            result.push_back(value);
            break;
        }
        }
    }
}

u32 UnquantizeColorValue(const IntegerEncodedValue& value) {
    const u32 bits = value.num_bits;
    const u32 bit_value = value.bit_value;
    if (value.encoding == IntegerEncoding::JustBits) {
        // Plain bits need no table; zero bits give 0.
        return Replicate(bit_value, bits, 8);
    }
    // The lowest bit, spread over nine bits, mirrors the result: codes that differ only in it add
    // up to 255.
    const u32 a = (bit_value & 1) != 0 ? 0x1FF : 0;
    const u32 b1 = Bit(bit_value, 1), b2 = Bit(bit_value, 2), b3 = Bit(bit_value, 3), b4 = Bit(bit_value, 4),
              b5 = Bit(bit_value, 5);
    u32 b = 0;
    u32 c = 0;
    // The two digit members share one union slot, so this reads the quint digit as well.
    const u32 d = value.trit_value;
    if (value.encoding == IntegerEncoding::Trit) {
        switch (bits) {
        case 1: c = 204; break;
        case 2: c = 93; b = (b1 << 8) | (b1 << 4) | (b1 << 2) | (b1 << 1); break;
        case 3: c = 44; b = (b2 << 8) | (b1 << 7) | (b2 << 3) | (b1 << 2) | (b2 << 1) | b1; break;
        case 4: c = 22; b = (b3 << 8) | (b2 << 7) | (b1 << 6) | (b3 << 2) | (b2 << 1) | b1; break;
        case 5: c = 11; b = (b4 << 8) | (b3 << 7) | (b2 << 6) | (b1 << 5) | (b4 << 1) | b3; break;
        case 6: c = 5; b = (b5 << 8) | (b4 << 7) | (b3 << 6) | (b2 << 5) | (b1 << 4) | b5; break;
        default: return 0; // 0 bits: not a colour range
        }
    } else {
        switch (bits) {
        case 1: c = 113; break;
        case 2: c = 54; b = (b1 << 8) | (b1 << 3) | (b1 << 2); break;
        case 3: c = 26; b = (b2 << 8) | (b1 << 7) | (b2 << 2) | (b1 << 1) | b2; break;
        case 4: c = 13; b = (b3 << 8) | (b2 << 7) | (b1 << 6) | (b3 << 1) | b2; break;
        case 5: c = 6; b = (b4 << 8) | (b3 << 7) | (b2 << 6) | (b1 << 5) | b4; break;
        default: return 0;
        }
    }
    // For a trit with 2 bits, digit 1 and bit_value 3: b = 278, t = 93 + 278 = 371, the XOR gives
    // 140, and 128 | 35 = 163. With bit_value 2 there is no XOR and the result is 371 >> 2 = 92,
    // its mirror.
    u32 t = d * c + b;
    t ^= a;
    return (a & 0x80) | (t >> 2);
}

u32 UnquantizeTexelWeight(const IntegerEncodedValue& value) {
    const u32 bits = value.num_bits;
    const u32 bit_value = value.bit_value;
    u32 result;
    if (value.encoding == IntegerEncoding::JustBits) {
        result = Replicate(bit_value, bits, 6);
    } else if (bits == 0) {
        // With no plain bits there is nothing to mirror, so the digit indexes a table on the 0..63
        // scale. The index clamps keep an out-of-range digit inside it.
        static constexpr std::array<u32, 3> kTrits{0, 32, 63};
        static constexpr std::array<u32, 5> kQuints{0, 16, 32, 47, 63};
        const u32 d = value.trit_value;
        result = value.encoding == IntegerEncoding::Trit ? kTrits[d > 2 ? 2 : d] : kQuints[d > 4 ? 4 : d];
    } else {
        const u32 a = (bit_value & 1) != 0 ? 0x7F : 0;
        const u32 b1 = Bit(bit_value, 1), b2 = Bit(bit_value, 2);
        u32 b = 0;
        u32 c = 0;
        if (value.encoding == IntegerEncoding::Trit) {
            switch (bits) {
            case 1: c = 50; break;
            case 2: c = 23; b = (b1 << 6) | (b1 << 2) | b1; break;
            default: c = 11; b = (b2 << 6) | (b1 << 5) | (b2 << 1) | b1; break;
            }
        } else {
            switch (bits) {
            case 1: c = 28; break;
            default: c = 13; b = (b1 << 6) | (b1 << 1); break;
            }
        }
        // The colour scheme on a 7-bit scale: a trit with 1 bit, digit 1 and the bit set gives 50
        // ^ 127 = 77, then 32 | 19 = 51.
        u32 t = value.trit_value * c + b;
        t ^= a;
        result = (a & 0x20) | (t >> 2);
    }
    // Stretches 0..63 to 0..64 so that the top weight selects an endpoint exactly; 32 stays the
    // midpoint, and 51 becomes 52.
    return result > 32 ? result + 1 : result;
}

} // namespace Tegra::Texture::ASTC
