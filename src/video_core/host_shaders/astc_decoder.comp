#version 450
// Decodes ASTC blocks, read from the guest's block-linear layout, into an
// image: one invocation per 128-bit block of a 2D footprint. Block modes,
// void extents, one to four partitions, bounded integer sequences, every
// LDR and HDR colour endpoint mode, weight infill and dual planes. Texels
// past the image edge are not written; a block the format forbids decodes
// to (0, 0, 0, 0).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, binding = 0) readonly buffer AstcData {
    uvec4 astc_data[];
};

layout(binding = 1) writeonly uniform image2DArray dest_image;

layout(push_constant) uniform PushConstants {
    uvec2 block_dims;
    uint layer_stride;
    uint block_size;
    uint x_shift;
    uint block_height;
    uint block_height_mask;
};

const uint JUST_BITS = 0;
const uint QUINT = 1;
const uint TRIT = 2;

const uint MAX_WEIGHTS = 64;
const uint MAX_COLOR_VALUES = 18;
// The 12-bit logarithmic 1.0 of HDR alpha.
const int HDR_ALPHA_ONE = 0x780;

// The block as four little-endian words, and its bits reversed (the weights
// are stored from bit 127 downwards).
uint block[4];
uint reversed[4];

uint color_start;
uint color_limit;
uint weight_limit;

// Bits [start, start + count) of `words`, count <= 32; bits outside the
// 128 read as zero.
uint FieldOf(uint words[4], int start, int count) {
    const int low = max(start, 0);
    const int high = min(start + count, 128);
    if (count <= 0 || low >= high) {
        return 0;
    }
    const uint word = uint(low) >> 5;
    const uint shift = uint(low) & 31;
    uint bits = words[word] >> shift;
    if (shift != 0 && word < 3) {
        bits |= words[word + 1] << (32 - shift);
    }
    const uint length = uint(high - low);
    if (length < 32) {
        bits &= (1u << length) - 1;
    }
    return bits << uint(low - start);
}

uint BlockBits(int start, int count) {
    return FieldOf(block, start, count);
}

// A bit stream over the colour data or the weight data, zero past its end.
uint StreamBits(bool weights, uint position, uint count) {
    const uint limit = weights ? weight_limit : color_limit;
    if (count == 0 || position >= limit) {
        return 0;
    }
    count = min(count, limit - position);
    if (weights) {
        return FieldOf(reversed, int(position), int(count));
    }
    return FieldOf(block, int(color_start + position), int(count));
}

uint Bit(uint value, uint index) {
    return (value >> index) & 1;
}

uint BitRange(uint value, uint low, uint count) {
    return (value >> low) & ((1u << count) - 1);
}

// Bounded integer sequences.
struct Encoding {
    uint kind;
    uint bits;
};

uint MaxOf(Encoding encoding) {
    const uint digits = encoding.kind == TRIT ? 3 : (encoding.kind == QUINT ? 5 : 1);
    return digits * (1u << encoding.bits) - 1;
}

// The encoding with the largest range whose maximum does not exceed m.
Encoding EncodingForMax(uint m) {
    Encoding best = Encoding(JUST_BITS, 0);
    uint best_max = 0;
    for (uint bits = 0; bits <= 8; ++bits) {
        for (uint kind = 0; kind < 3; ++kind) {
            const Encoding candidate = Encoding(kind, bits);
            const uint candidate_max = MaxOf(candidate);
            if (candidate_max <= m && candidate_max > best_max) {
                best = candidate;
                best_max = candidate_max;
            }
        }
    }
    return best;
}

uint SequenceBits(Encoding encoding, uint count) {
    if (encoding.kind == TRIT) {
        return count * encoding.bits + (count * 8 + 4) / 5;
    }
    if (encoding.kind == QUINT) {
        return count * encoding.bits + (count * 7 + 2) / 3;
    }
    return count * encoding.bits;
}

// Digit k of the five trits packed in the 8 bits t.
uint TritDigit(uint t, uint k) {
    uint digits[5];
    uint c;
    if (BitRange(t, 2, 3) == 7) {
        c = (BitRange(t, 5, 3) << 2) | BitRange(t, 0, 2);
        digits[4] = 2;
        digits[3] = 2;
    } else {
        c = BitRange(t, 0, 5);
        if (BitRange(t, 5, 2) == 3) {
            digits[4] = 2;
            digits[3] = Bit(t, 7);
        } else {
            digits[4] = Bit(t, 7);
            digits[3] = BitRange(t, 5, 2);
        }
    }
    if (BitRange(c, 0, 2) == 3) {
        digits[2] = 2;
        digits[1] = Bit(c, 4);
        digits[0] = (Bit(c, 3) << 1) | (Bit(c, 2) & ~Bit(c, 3) & 1);
    } else if (BitRange(c, 2, 2) == 3) {
        digits[2] = 2;
        digits[1] = 2;
        digits[0] = BitRange(c, 0, 2);
    } else {
        digits[2] = Bit(c, 4);
        digits[1] = BitRange(c, 2, 2);
        digits[0] = (Bit(c, 1) << 1) | (Bit(c, 0) & ~Bit(c, 1) & 1);
    }
    return digits[k];
}

// Digit k of the three quints packed in the 7 bits q.
uint QuintDigit(uint q, uint k) {
    uint digits[3];
    if (BitRange(q, 1, 2) == 3 && BitRange(q, 5, 2) == 0) {
        digits[2] = (Bit(q, 0) << 2) | ((Bit(q, 4) & ~Bit(q, 0) & 1) << 1) |
                    (Bit(q, 3) & ~Bit(q, 0) & 1);
        digits[1] = 4;
        digits[0] = 4;
    } else {
        uint c;
        if (BitRange(q, 1, 2) == 3) {
            digits[2] = 4;
            c = (BitRange(q, 3, 2) << 3) | ((~BitRange(q, 5, 2) & 3) << 1) | Bit(q, 0);
        } else {
            digits[2] = BitRange(q, 5, 2);
            c = BitRange(q, 0, 5);
        }
        if (BitRange(c, 0, 3) == 5) {
            digits[1] = 4;
            digits[0] = BitRange(c, 3, 2);
        } else {
            digits[1] = BitRange(c, 3, 2);
            digits[0] = BitRange(c, 0, 3);
        }
    }
    return digits[k];
}

// Value i of a sequence: its plain bits (x) and its trit or quint (y).
uvec2 SequenceValue(bool weights, Encoding encoding, uint i) {
    const uint n = encoding.bits;
    if (encoding.kind == TRIT) {
        const uint start = (i / 5) * (5 * n + 8);
        const uint k = i % 5;
        const uint value_at[5] = uint[5](0, n + 2, 2 * n + 4, 3 * n + 5, 4 * n + 7);
        const uint t = StreamBits(weights, start + n, 2) |
                       (StreamBits(weights, start + 2 * n + 2, 2) << 2) |
                       (StreamBits(weights, start + 3 * n + 4, 1) << 4) |
                       (StreamBits(weights, start + 4 * n + 5, 2) << 5) |
                       (StreamBits(weights, start + 5 * n + 7, 1) << 7);
        return uvec2(StreamBits(weights, start + value_at[k], n), TritDigit(t, k));
    }
    if (encoding.kind == QUINT) {
        const uint start = (i / 3) * (3 * n + 7);
        const uint k = i % 3;
        const uint value_at[3] = uint[3](0, n + 3, 2 * n + 5);
        const uint q = StreamBits(weights, start + n, 3) |
                       (StreamBits(weights, start + 2 * n + 3, 2) << 3) |
                       (StreamBits(weights, start + 3 * n + 5, 2) << 5);
        return uvec2(StreamBits(weights, start + value_at[k], n), QuintDigit(q, k));
    }
    return uvec2(StreamBits(weights, i * n, n), 0);
}

// The low `bits` bits of value repeated to fill `to` bits.
uint Replicate(uint value, uint bits, uint to) {
    if (bits == 0) {
        return 0;
    }
    uint result = 0;
    int shift = int(to) - int(bits);
    for (; shift > -int(bits); shift -= int(bits)) {
        result |= shift >= 0 ? value << uint(shift) : value >> uint(-shift);
    }
    return result & ((1u << to) - 1);
}

// A colour value to 0..255.
uint UnquantizeColor(Encoding encoding, uvec2 value) {
    const uint bits = encoding.bits;
    const uint m = value.x;
    if (encoding.kind == JUST_BITS) {
        return Replicate(m, bits, 8);
    }
    const uint a = Bit(m, 0) != 0 ? 0x1FF : 0;
    const uint b1 = Bit(m, 1), b2 = Bit(m, 2), b3 = Bit(m, 3), b4 = Bit(m, 4), b5 = Bit(m, 5);
    uint b = 0;
    uint c = 0;
    if (encoding.kind == TRIT) {
        switch (bits) {
        case 1: c = 204; break;
        case 2: c = 93; b = (b1 << 8) | (b1 << 4) | (b1 << 2) | (b1 << 1); break;
        case 3: c = 44; b = (b2 << 8) | (b1 << 7) | (b2 << 3) | (b1 << 2) | (b2 << 1) | b1; break;
        case 4: c = 22; b = (b3 << 8) | (b2 << 7) | (b1 << 6) | (b3 << 2) | (b2 << 1) | b1; break;
        case 5: c = 11; b = (b4 << 8) | (b3 << 7) | (b2 << 6) | (b1 << 5) | (b4 << 1) | b3; break;
        case 6: c = 5; b = (b5 << 8) | (b4 << 7) | (b3 << 6) | (b2 << 5) | (b1 << 4) | b5; break;
        default: return 0;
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
    const uint t = (value.y * c + b) ^ a;
    return (a & 0x80) | (t >> 2);
}

// A texel weight to 0..64.
uint UnquantizeWeight(Encoding encoding, uvec2 value) {
    const uint bits = encoding.bits;
    const uint m = value.x;
    uint result;
    if (encoding.kind == JUST_BITS) {
        result = Replicate(m, bits, 6);
    } else if (bits == 0) {
        const uint trits[3] = uint[3](0, 32, 63);
        const uint quints[5] = uint[5](0, 16, 32, 47, 63);
        result = encoding.kind == TRIT ? trits[min(value.y, 2)] : quints[min(value.y, 4)];
    } else {
        const uint a = Bit(m, 0) != 0 ? 0x7F : 0;
        const uint b1 = Bit(m, 1), b2 = Bit(m, 2);
        uint b = 0;
        uint c;
        if (encoding.kind == TRIT) {
            if (bits == 1) {
                c = 50;
            } else if (bits == 2) {
                c = 23;
                b = (b1 << 6) | (b1 << 2) | b1;
            } else {
                c = 11;
                b = (b2 << 6) | (b1 << 5) | (b2 << 1) | b1;
            }
        } else if (bits == 1) {
            c = 28;
        } else {
            c = 13;
            b = (b1 << 6) | (b1 << 1);
        }
        const uint t = (value.y * c + b) ^ a;
        result = (a & 0x20) | (t >> 2);
    }
    return result > 32 ? result + 1 : result;
}

// Colour endpoints: LDR channels 0..255, HDR channels 12-bit logarithmic.
struct Endpoints {
    ivec4 e0;
    ivec4 e1;
    bvec4 hdr;
};

ivec4 Ldr(int r, int g, int b, int a) {
    return clamp(ivec4(r, g, b, a), ivec4(0), ivec4(255));
}

ivec4 BlueContract(int r, int g, int b, int a) {
    return Ldr((r + b) >> 1, (g + b) >> 1, b, a);
}

Endpoints LdrPair(ivec4 e0, ivec4 e1) {
    return Endpoints(e0, e1, bvec4(false));
}

// Moves the top bit of b into a and makes b a signed 6-bit offset.
void BitTransferSigned(inout int b, inout int a) {
    a >>= 1;
    a |= b & 0x80;
    b >>= 1;
    b &= 0x3F;
    if ((b & 0x20) != 0) {
        b -= 0x40;
    }
}

Endpoints RgbDirect(int v[8], int a0, int a1) {
    if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4]) {
        return LdrPair(Ldr(v[0], v[2], v[4], a0), Ldr(v[1], v[3], v[5], a1));
    }
    return LdrPair(BlueContract(v[1], v[3], v[5], a1), BlueContract(v[0], v[2], v[4], a0));
}

Endpoints RgbBaseOffset(int v[8], int a0, int a1) {
    BitTransferSigned(v[1], v[0]);
    BitTransferSigned(v[3], v[2]);
    BitTransferSigned(v[5], v[4]);
    if (v[1] + v[3] + v[5] >= 0) {
        return LdrPair(Ldr(v[0], v[2], v[4], a0),
                       Ldr(v[0] + v[1], v[2] + v[3], v[4] + v[5], a0 + a1));
    }
    return LdrPair(BlueContract(v[0] + v[1], v[2] + v[3], v[4] + v[5], a0 + a1),
                   BlueContract(v[0], v[2], v[4], a0));
}

Endpoints HdrLuminance(int y0, int y1) {
    return Endpoints(ivec4(y0, y0, y0, HDR_ALPHA_ONE), ivec4(y1, y1, y1, HDR_ALPHA_ONE),
                     bvec4(true));
}

Endpoints HdrLuminanceLarge(int v[8]) {
    if (v[1] >= v[0]) {
        return HdrLuminance(v[0] << 4, v[1] << 4);
    }
    return HdrLuminance((v[1] << 4) + 8, (v[0] << 4) - 8);
}

Endpoints HdrLuminanceSmall(int v[8]) {
    int y0;
    int d;
    if ((v[0] & 0x80) != 0) {
        y0 = ((v[1] & 0xE0) << 4) | ((v[0] & 0x7F) << 2);
        d = (v[1] & 0x1F) << 2;
    } else {
        y0 = ((v[1] & 0xF0) << 4) | ((v[0] & 0x7F) << 1);
        d = (v[1] & 0x0F) << 1;
    }
    return HdrLuminance(y0, min(y0 + d, 0xFFF));
}

ivec4 SwapMajor(ivec4 e, int major) {
    if (major == 1) {
        return e.grba;
    }
    if (major == 2) {
        return e.bgra;
    }
    return e;
}

ivec4 Hdr12(int r, int g, int b) {
    return ivec4(clamp(ivec3(r, g, b), ivec3(0), ivec3(0xFFF)), HDR_ALPHA_ONE);
}

// Mode 7: HDR RGB, base and scale.
Endpoints HdrRgbScale(int v[8]) {
    const int modeval = ((v[0] & 0xC0) >> 6) | ((v[1] & 0x80) >> 5) | ((v[2] & 0x80) >> 4);
    int major;
    int mode;
    if ((modeval & 0xC) != 0xC) {
        major = modeval >> 2;
        mode = modeval & 3;
    } else if (modeval != 0xF) {
        major = modeval & 3;
        mode = 4;
    } else {
        major = 0;
        mode = 5;
    }
    int red = v[0] & 0x3F;
    int green = v[1] & 0x1F;
    int blue = v[2] & 0x1F;
    int scale = v[3] & 0x1F;
    const int x0 = (v[1] >> 6) & 1, x1 = (v[1] >> 5) & 1, x2 = (v[2] >> 6) & 1,
              x3 = (v[2] >> 5) & 1;
    const int x4 = (v[3] >> 7) & 1, x5 = (v[3] >> 6) & 1, x6 = (v[3] >> 5) & 1;
    const int ohm = 1 << mode;
    if ((ohm & 0x30) != 0) green |= x0 << 6;
    if ((ohm & 0x3A) != 0) green |= x1 << 5;
    if ((ohm & 0x30) != 0) blue |= x2 << 6;
    if ((ohm & 0x3A) != 0) blue |= x3 << 5;
    if ((ohm & 0x3D) != 0) scale |= x6 << 5;
    if ((ohm & 0x2D) != 0) scale |= x5 << 6;
    if ((ohm & 0x04) != 0) scale |= x4 << 7;
    if ((ohm & 0x3B) != 0) red |= x4 << 6;
    if ((ohm & 0x04) != 0) red |= x3 << 6;
    if ((ohm & 0x10) != 0) red |= x5 << 7;
    if ((ohm & 0x0F) != 0) red |= x2 << 7;
    if ((ohm & 0x05) != 0) red |= x1 << 8;
    if ((ohm & 0x0A) != 0) red |= x0 << 8;
    if ((ohm & 0x05) != 0) red |= x0 << 9;
    if ((ohm & 0x02) != 0) red |= x6 << 9;
    if ((ohm & 0x01) != 0) red |= x3 << 10;
    if ((ohm & 0x02) != 0) red |= x5 << 10;
    const int shifts[6] = int[6](1, 1, 2, 3, 4, 5);
    const int shift = shifts[mode];
    red <<= shift;
    green <<= shift;
    blue <<= shift;
    scale <<= shift;
    if (mode != 5) {
        green = red - green;
        blue = red - blue;
    }
    return Endpoints(SwapMajor(Hdr12(red - scale, green - scale, blue - scale), major),
                     SwapMajor(Hdr12(red, green, blue), major), bvec4(true));
}

// Mode 11 (and the RGB of modes 14 and 15): HDR RGB, direct or base and
// offsets.
Endpoints HdrRgb(int v[8]) {
    const int major = ((v[4] & 0x80) >> 7) | ((v[5] & 0x80) >> 6);
    if (major == 3) {
        return Endpoints(ivec4(v[0] << 4, v[2] << 4, (v[4] & 0x7F) << 5, HDR_ALPHA_ONE),
                         ivec4(v[1] << 4, v[3] << 4, (v[5] & 0x7F) << 5, HDR_ALPHA_ONE),
                         bvec4(true));
    }
    const int mode = ((v[1] & 0x80) >> 7) | ((v[2] & 0x80) >> 6) | ((v[3] & 0x80) >> 5);
    int a = v[0] | ((v[1] & 0x40) << 2);
    int b0 = v[2] & 0x3F;
    int b1 = v[3] & 0x3F;
    int c = v[1] & 0x3F;
    int d0 = v[4] & 0x1F;
    int d1 = v[5] & 0x1F;
    const int delta_bits[8] = int[8](7, 6, 7, 6, 5, 6, 5, 6);
    const int x0 = (v[2] >> 6) & 1, x1 = (v[3] >> 6) & 1, x2 = (v[4] >> 6) & 1,
              x3 = (v[5] >> 6) & 1;
    const int x4 = (v[4] >> 5) & 1, x5 = (v[5] >> 5) & 1;
    const int ohm = 1 << mode;
    if ((ohm & 0xA4) != 0) a |= x0 << 9;
    if ((ohm & 0x08) != 0) a |= x2 << 9;
    if ((ohm & 0x50) != 0) a |= x4 << 9;
    if ((ohm & 0x50) != 0) a |= x5 << 10;
    if ((ohm & 0xA0) != 0) a |= x1 << 10;
    if ((ohm & 0xC0) != 0) a |= x2 << 11;
    if ((ohm & 0x04) != 0) c |= x1 << 6;
    if ((ohm & 0xE8) != 0) c |= x3 << 6;
    if ((ohm & 0x20) != 0) c |= x2 << 7;
    if ((ohm & 0x5B) != 0) {
        b0 |= x0 << 6;
        b1 |= x1 << 6;
    }
    if ((ohm & 0x12) != 0) {
        b0 |= x2 << 7;
        b1 |= x3 << 7;
    }
    if ((ohm & 0xAF) != 0) {
        d0 |= x4 << 5;
        d1 |= x5 << 5;
    }
    if ((ohm & 0x05) != 0) {
        d0 |= x2 << 6;
        d1 |= x3 << 6;
    }
    // The offsets are signed numbers of delta_bits bits.
    d0 = bitfieldExtract(d0, 0, delta_bits[mode]);
    d1 = bitfieldExtract(d1, 0, delta_bits[mode]);
    const int shift = (mode >> 1) ^ 3;
    a <<= shift;
    b0 <<= shift;
    b1 <<= shift;
    c <<= shift;
    d0 *= 1 << shift;
    d1 *= 1 << shift;
    return Endpoints(SwapMajor(Hdr12(a - c, a - b0 - c - d0, a - b1 - c - d1), major),
                     SwapMajor(Hdr12(a, a - b0, a - b1), major), bvec4(true));
}

// Mode 15's alpha: two 12-bit HDR values.
ivec2 HdrAlpha(int v6, int v7) {
    const int selector = ((v6 >> 7) & 1) | ((v7 >> 6) & 2);
    v6 &= 0x7F;
    v7 &= 0x7F;
    if (selector == 3) {
        return ivec2(v6 << 5, v7 << 5);
    }
    v6 |= (v7 << (selector + 1)) & 0x780;
    v7 &= 0x3F >> selector;
    v7 ^= 32 >> selector;
    v7 -= 32 >> selector;
    v6 <<= 4 - selector;
    v7 *= 1 << (4 - selector);
    v7 += v6;
    return ivec2(v6, clamp(v7, 0, 0xFFF));
}

Endpoints DecodeEndpoints(uint mode, int v[8]) {
    switch (mode) {
    case 0:
        return LdrPair(Ldr(v[0], v[0], v[0], 255), Ldr(v[1], v[1], v[1], 255));
    case 1: {
        const int l0 = (v[0] >> 2) | (v[1] & 0xC0);
        const int l1 = min(l0 + (v[1] & 0x3F), 255);
        return LdrPair(Ldr(l0, l0, l0, 255), Ldr(l1, l1, l1, 255));
    }
    case 2:
        return HdrLuminanceLarge(v);
    case 3:
        return HdrLuminanceSmall(v);
    case 4:
        return LdrPair(Ldr(v[0], v[0], v[0], v[2]), Ldr(v[1], v[1], v[1], v[3]));
    case 5: {
        BitTransferSigned(v[1], v[0]);
        BitTransferSigned(v[3], v[2]);
        const int l1 = v[0] + v[1];
        return LdrPair(Ldr(v[0], v[0], v[0], v[2]), Ldr(l1, l1, l1, v[2] + v[3]));
    }
    case 6:
        return LdrPair(Ldr((v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, 255),
                       Ldr(v[0], v[1], v[2], 255));
    case 7:
        return HdrRgbScale(v);
    case 8:
        return RgbDirect(v, 255, 255);
    case 9:
        return RgbBaseOffset(v, 255, 0);
    case 10:
        return LdrPair(Ldr((v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, v[4]),
                       Ldr(v[0], v[1], v[2], v[5]));
    case 11:
        return HdrRgb(v);
    case 12:
        return RgbDirect(v, v[6], v[7]);
    case 13:
        BitTransferSigned(v[7], v[6]);
        return RgbBaseOffset(v, v[6], v[7]);
    case 14: {
        // HDR colour with LDR alpha.
        Endpoints pair = HdrRgb(v);
        pair.e0.a = v[6];
        pair.e1.a = v[7];
        pair.hdr.a = false;
        return pair;
    }
    default: {
        Endpoints pair = HdrRgb(v);
        const ivec2 alpha = HdrAlpha(v[6], v[7]);
        pair.e0.a = alpha.x;
        pair.e1.a = alpha.y;
        return pair;
    }
    }
}

// The partition of texel (x, y) by the format's hash.
uint SelectPartition(uint seed, uint x, uint y, uint partition_count, bool small_block) {
    if (partition_count == 1) {
        return 0;
    }
    if (small_block) {
        x <<= 1;
        y <<= 1;
    }
    seed += (partition_count - 1) * 1024;
    uint rnum = seed;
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
    uint s[8];
    for (uint i = 0; i < 8; ++i) {
        s[i] = (rnum >> (4 * i)) & 0xF;
        s[i] *= s[i];
    }
    uint sh1;
    uint sh2;
    if ((seed & 1) != 0) {
        sh1 = (seed & 2) != 0 ? 4 : 5;
        sh2 = partition_count == 3 ? 6 : 5;
    } else {
        sh1 = partition_count == 3 ? 6 : 5;
        sh2 = (seed & 2) != 0 ? 4 : 5;
    }
    for (uint i = 0; i < 8; ++i) {
        s[i] >>= (i % 2 == 0) ? sh1 : sh2;
    }
    // z is 0 for 2D blocks: s[8..11] take no part.
    const uint a = (s[0] * x + s[1] * y + (rnum >> 14)) & 0x3F;
    const uint b = (s[2] * x + s[3] * y + (rnum >> 10)) & 0x3F;
    const uint c = partition_count < 3 ? 0 : (s[4] * x + s[5] * y + (rnum >> 6)) & 0x3F;
    const uint d = partition_count < 4 ? 0 : (s[6] * x + s[7] * y + (rnum >> 2)) & 0x3F;
    if (a >= b && a >= c && a >= d) {
        return 0;
    }
    if (b >= c && b >= d) {
        return 1;
    }
    return c >= d ? 2 : 3;
}

// Block mode: weight grid size, dual plane, weight range.
struct BlockMode {
    bool error;
    bool void_extent;
    bool dual_plane;
    uint width;
    uint height;
    uint max_weight;
};

BlockMode DecodeBlockMode(uint mode) {
    BlockMode result = BlockMode(false, false, false, 0, 0, 0);
    if (BitRange(mode, 0, 9) == 0x1FC) {
        result.void_extent = true;
        return result;
    }
    if (BitRange(mode, 0, 4) == 0 || (BitRange(mode, 0, 2) == 0 && BitRange(mode, 6, 3) == 7)) {
        result.error = true;
        return result;
    }
    const uint a = BitRange(mode, 5, 2);
    uint range;
    bool high_precision = Bit(mode, 9) != 0;
    result.dual_plane = Bit(mode, 10) != 0;
    if (BitRange(mode, 0, 2) != 0) {
        range = (BitRange(mode, 0, 2) << 1) | Bit(mode, 4);
        const uint b = BitRange(mode, 7, 2);
        switch (BitRange(mode, 2, 2)) {
        case 0: result.width = b + 4; result.height = a + 2; break;
        case 1: result.width = b + 8; result.height = a + 2; break;
        case 2: result.width = a + 2; result.height = b + 8; break;
        default:
            if (Bit(mode, 8) == 0) {
                result.width = a + 2;
                result.height = Bit(mode, 7) + 6;
            } else {
                result.width = Bit(mode, 7) + 2;
                result.height = a + 2;
            }
            break;
        }
    } else {
        range = (BitRange(mode, 2, 2) << 1) | Bit(mode, 4);
        switch (BitRange(mode, 7, 2)) {
        case 0: result.width = 12; result.height = a + 2; break;
        case 1: result.width = a + 2; result.height = 12; break;
        case 2:
            result.width = a + 6;
            result.height = BitRange(mode, 9, 2) + 6;
            high_precision = false;
            result.dual_plane = false;
            break;
        default:
            result.width = Bit(mode, 5) == 0 ? 6 : 10;
            result.height = Bit(mode, 5) == 0 ? 10 : 6;
            break;
        }
    }
    const uint low_ranges[8] = uint[8](0, 0, 1, 2, 3, 4, 5, 7);
    const uint high_ranges[8] = uint[8](0, 0, 9, 11, 15, 19, 23, 31);
    result.max_weight = high_precision ? high_ranges[range] : low_ranges[range];
    return result;
}

ivec3 texel_base;
ivec3 image_size;

void Fill(vec4 color) {
    for (uint t = 0; t < block_dims.y; ++t) {
        for (uint s = 0; s < block_dims.x; ++s) {
            const ivec3 texel = texel_base + ivec3(s, t, 0);
            if (texel.x < image_size.x && texel.y < image_size.y) {
                imageStore(dest_image, texel, color);
            }
        }
    }
}

const vec4 ERROR_COLOR = vec4(0.0);

// Void extent: one colour for the footprint, 16-bit UNORM values or, with
// the HDR flag, half floats.
void DecodeVoidExtent() {
    if (BlockBits(10, 2) != 3) {
        Fill(ERROR_COLOR);
        return;
    }
    const uvec4 rgba = uvec4(block[2] & 0xFFFF, block[2] >> 16, block[3] & 0xFFFF, block[3] >> 16);
    if (Bit(block[0], 9) != 0) {
        Fill(vec4(unpackHalf2x16(block[2]), unpackHalf2x16(block[3])));
        return;
    }
    Fill(vec4(rgba) / 65535.0);
}

// A 16-bit logarithmic HDR value as a half float, at most 0x7BFF.
float HdrToFloat(uint c16) {
    const uint e = c16 >> 11;
    const uint m = c16 & 0x7FF;
    uint mt;
    if (m < 512) {
        mt = 3 * m;
    } else if (m >= 1536) {
        mt = 5 * m - 2048;
    } else {
        mt = 4 * m - 512;
    }
    const uint half_bits = min((e << 10) + (mt >> 3), 0x7BFFu);
    return unpackHalf2x16(half_bits).x;
}

float Interpolate(int e0, int e1, uint weight, bool hdr) {
    if (hdr) {
        const uint c16 = (uint(e0 << 4) * (64 - weight) + uint(e1 << 4) * weight + 32) >> 6;
        return HdrToFloat(c16);
    }
    const uint c16 = (uint(e0) * 257 * (64 - weight) + uint(e1) * 257 * weight + 32) >> 6;
    return float(c16) / 65535.0;
}

uint grid[MAX_WEIGHTS];

uint GridWeight(uint index, uint plane, uint planes, uint count) {
    return index < count ? grid[index * planes + plane] : 0;
}

// The weight of texel (s, t) of one plane, infilled from the grid.
uint InfillWeight(uint s, uint t, uint plane, uint planes, BlockMode mode) {
    const uint ds = (1024 + block_dims.x / 2) / (block_dims.x - 1);
    const uint dt = (1024 + block_dims.y / 2) / (block_dims.y - 1);
    const uint n = mode.width;
    const uint count = mode.width * mode.height;
    const uint gs = (ds * s * (n - 1) + 32) >> 6;
    const uint gt = (dt * t * (mode.height - 1) + 32) >> 6;
    const uint fs = gs & 0xF;
    const uint ft = gt & 0xF;
    const uint v0 = (gs >> 4) + (gt >> 4) * n;
    const uint w11 = (fs * ft + 8) >> 4;
    const uint w10 = ft - w11;
    const uint w01 = fs - w11;
    const uint w00 = 16 - fs - ft + w11;
    const uint p00 = GridWeight(v0, plane, planes, count);
    const uint p01 = w01 != 0 || w11 != 0 ? GridWeight(v0 + 1, plane, planes, count) : 0;
    const uint p10 = w10 != 0 || w11 != 0 ? GridWeight(v0 + n, plane, planes, count) : 0;
    const uint p11 = w11 != 0 ? GridWeight(v0 + n + 1, plane, planes, count) : 0;
    return (p00 * w00 + p01 * w01 + p10 * w10 + p11 * w11 + 8) >> 4;
}

// The colour endpoint range: the largest whose sequence of `count` values
// fits `available` bits (at least 0..5, else the block is illegal).
const uint COLOR_RANGES = 17;
const uint COLOR_RANGE_MAX[COLOR_RANGES] = uint[COLOR_RANGES](
    255, 191, 159, 127, 95, 79, 63, 47, 39, 31, 23, 19, 15, 11, 9, 7, 5);

bool ColorEncoding(uint count, uint available, out Encoding encoding) {
    for (uint i = 0; i < COLOR_RANGES; ++i) {
        encoding = EncodingForMax(COLOR_RANGE_MAX[i]);
        if (SequenceBits(encoding, count) <= available) {
            return true;
        }
    }
    return false;
}

void DecodeBlock() {
    const BlockMode mode = DecodeBlockMode(block[0] & 0x7FF);
    if (mode.void_extent) {
        DecodeVoidExtent();
        return;
    }
    if (mode.error || mode.width > block_dims.x || mode.height > block_dims.y) {
        Fill(ERROR_COLOR);
        return;
    }
    const uint planes = mode.dual_plane ? 2 : 1;
    const uint weight_count = mode.width * mode.height * planes;
    const Encoding weight_encoding = EncodingForMax(mode.max_weight);
    const uint weight_bits = SequenceBits(weight_encoding, weight_count);
    const uint partitions = BlockBits(11, 2) + 1;
    if (weight_count > MAX_WEIGHTS || weight_bits < 24 || weight_bits > 96 ||
        (partitions == 4 && mode.dual_plane)) {
        Fill(ERROR_COLOR);
        return;
    }

    // Colour endpoint modes: one for all partitions, or a class with
    // per-partition bits whose rest sits below the weights.
    uint modes[4] = uint[4](0, 0, 0, 0);
    uint partition_index = 0;
    uint extra_mode_bits = 0;
    color_start = 17;
    if (partitions == 1) {
        modes[0] = BlockBits(13, 4);
    } else {
        partition_index = BlockBits(13, 10);
        uint cem = BlockBits(23, 6);
        color_start = 29;
        if ((cem & 3) == 0) {
            for (uint p = 0; p < partitions; ++p) {
                modes[p] = cem >> 2;
            }
        } else {
            extra_mode_bits = 3 * partitions - 4;
            const int extra_start =
                128 - int(weight_bits) - (mode.dual_plane ? 2 : 0) - int(extra_mode_bits);
            cem |= BlockBits(extra_start, int(extra_mode_bits)) << 6;
            const uint base_class = (cem & 3) - 1;
            for (uint p = 0; p < partitions; ++p) {
                const uint class_bit = (cem >> (2 + p)) & 1;
                const uint low = (cem >> (2 + partitions + 2 * p)) & 3;
                modes[p] = ((base_class + class_bit) << 2) | low;
            }
        }
    }
    uint color_count = 0;
    for (uint p = 0; p < partitions; ++p) {
        color_count += 2 * (modes[p] / 4 + 1);
    }
    const int color_bits = 128 - int(weight_bits) - (mode.dual_plane ? 2 : 0) -
                           int(extra_mode_bits) - int(color_start);
    Encoding color_encoding;
    if (color_count > MAX_COLOR_VALUES || color_bits <= 0 ||
        !ColorEncoding(color_count, uint(color_bits), color_encoding)) {
        Fill(ERROR_COLOR);
        return;
    }
    color_limit = uint(color_bits);

    Endpoints endpoints[4];
    uint next_value = 0;
    for (uint p = 0; p < partitions; ++p) {
        int v[8] = int[8](0, 0, 0, 0, 0, 0, 0, 0);
        const uint count = 2 * (modes[p] / 4 + 1);
        for (uint i = 0; i < count; ++i) {
            v[i] = int(UnquantizeColor(color_encoding,
                                       SequenceValue(false, color_encoding, next_value + i)));
        }
        next_value += count;
        endpoints[p] = DecodeEndpoints(modes[p], v);
    }

    // With dual planes, the channel of the second plane sits just below the
    // weights.
    const uint selector = mode.dual_plane ? BlockBits(128 - int(weight_bits) - 2, 2) : 4;
    for (uint i = 0; i < 4; ++i) {
        reversed[i] = bitfieldReverse(block[3 - i]);
    }
    weight_limit = weight_bits;
    for (uint i = 0; i < weight_count; ++i) {
        grid[i] = UnquantizeWeight(weight_encoding, SequenceValue(true, weight_encoding, i));
    }

    const bool small_block = block_dims.x * block_dims.y < 31;
    for (uint t = 0; t < block_dims.y; ++t) {
        for (uint s = 0; s < block_dims.x; ++s) {
            const ivec3 texel = texel_base + ivec3(s, t, 0);
            if (texel.x >= image_size.x || texel.y >= image_size.y) {
                continue;
            }
            const uint part = SelectPartition(partition_index, s, t, partitions, small_block);
            const Endpoints pair = endpoints[part];
            const uint weight0 = InfillWeight(s, t, 0, planes, mode);
            const uint weight1 = mode.dual_plane ? InfillWeight(s, t, 1, planes, mode) : weight0;
            vec4 color;
            for (uint c = 0; c < 4; ++c) {
                const uint weight = c == selector ? weight1 : weight0;
                color[c] = Interpolate(pair.e0[c], pair.e1[c], weight, pair.hdr[c]);
            }
            imageStore(dest_image, texel, color);
        }
    }
}

// Byte offset of byte column x, row y inside a 512-byte GOB.
uint GobSwizzle(uint x, uint y) {
    return ((x & 32) << 3) | ((y & 6) << 5) | ((x & 16) << 1) | ((y & 1) << 4) | (x & 15);
}

void main() {
    const uvec3 position = gl_GlobalInvocationID;
    image_size = imageSize(dest_image);
    texel_base = ivec3(position.xy * block_dims, position.z);
    if (texel_base.x >= image_size.x || texel_base.y >= image_size.y ||
        texel_base.z >= image_size.z) {
        return;
    }
    const uint x = position.x * 16;
    const uint y = position.y;
    const uint offset = position.z * layer_stride + ((y >> 3) >> block_height) * block_size +
                        (((y >> 3) & block_height_mask) << 9) + ((x >> 6) << x_shift) +
                        GobSwizzle(x, y);
    // A block past the guest data reads as zeros: a reserved block mode.
    const uint index = offset / 16;
    const uvec4 data = index < astc_data.length() ? astc_data[index] : uvec4(0);
    block = uint[4](data.x, data.y, data.z, data.w);
    DecodeBlock();
}
