// ASTC colour endpoint modes: the LDR modes to 8-bit endpoints and the HDR
// modes to 12-bit logarithmic endpoints.
#include <algorithm>
#include <utility>

#include "video_core/textures/astc_internal.h"

namespace Tegra::Texture::ASTC {

namespace {

// Alpha 1.0 in the 12-bit logarithmic form: widened to 16 bits it is 0x7800, exponent 15 with a
// zero mantissa.
constexpr s32 kHdrAlphaOne = 0x780;

// The lower bound matters too: offsets and differences can take a channel below zero.
s32 Clamp(s32 value, s32 max) {
    return std::clamp(value, 0, max);
}

Endpoint Ldr(s32 r, s32 g, s32 b, s32 a) {
    return {{Clamp(r, 255), Clamp(g, 255), Clamp(b, 255), Clamp(a, 255)}};
}

// Moves the top bit of b into a and makes b a signed 6-bit offset.
void BitTransferSigned(s32& b, s32& a) {
    a >>= 1;
    // Reads b's top bit before b is shifted, so it must stay ahead of the next step. With a = 0x40
    // and b = 0xC0, a becomes 0x20 | 0x80 = 0xA0 and b becomes 0x20, which sign-extends to -32.
    a |= b & 0x80;
    b >>= 1;
    b &= 0x3F;
    if ((b & 0x20) != 0) {
        b -= 0x40;
    }
}

// Pulls red and green halfway towards blue. The inputs may lie outside 0..255, since Ldr clamps
// only after the averaging.
Endpoint BlueContract(s32 r, s32 g, s32 b, s32 a) {
    return Ldr((r + b) >> 1, (g + b) >> 1, b, a);
}

EndpointPair LdrPair(Endpoint e0, Endpoint e1) {
    return {e0, e1, {}};
}

EndpointPair RgbDirect(const s32* v, s32 a0, s32 a1) {
    // The order of the two sums carries a flag: a smaller second sum swaps the endpoints and
    // blue-contracts both. Alpha travels with its colour, so a1 then lands in e0.
    if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4]) {
        return LdrPair(Ldr(v[0], v[2], v[4], a0), Ldr(v[1], v[3], v[5], a1));
    }
    return LdrPair(BlueContract(v[1], v[3], v[5], a1), BlueContract(v[0], v[2], v[4], a0));
}

// Rewrites v in place: each odd entry becomes an offset of -32..31 to the even entry before it.
// Alpha must arrive already split into base and offset; mode 9 passes 255 and 0 to keep both ends
// opaque.
EndpointPair RgbBaseOffset(s32* v, s32 a0, s32 a1) {
    BitTransferSigned(v[1], v[0]);
    BitTransferSigned(v[3], v[2]);
    BitTransferSigned(v[5], v[4]);
    if (v[1] + v[3] + v[5] >= 0) {
        return LdrPair(Ldr(v[0], v[2], v[4], a0), Ldr(v[0] + v[1], v[2] + v[3], v[4] + v[5], a0 + a1));
    }
    return LdrPair(BlueContract(v[0] + v[1], v[2] + v[3], v[4] + v[5], a0 + a1), BlueContract(v[0], v[2], v[4], a0));
}

EndpointPair HdrLuminance(s32 y0, s32 y1) {
    EndpointPair pair{{{y0, y0, y0, kHdrAlphaOne}}, {{y1, y1, y1, kHdrAlphaOne}}, {true, true, true, true}};
    return pair;
}

// Mode 2: HDR luminance, large range.
EndpointPair HdrLuminanceLarge(const s32* v) {
    if (v[1] >= v[0]) {
        return HdrLuminance(v[0] << 4, v[1] << 4);
    }
    // Falling values swap and move half a step inwards: {5, 3} gives 3 * 16 + 8 = 56 and 5 * 16 -
    // 8 = 72. No clamp is needed, because v[0] is at least 1 here.
    return HdrLuminance((v[1] << 4) + 8, (v[0] << 4) - 8);
}

// Mode 3: HDR luminance, small range.
EndpointPair HdrLuminanceSmall(const s32* v) {
    s32 y0;
    s32 d;
    // The top bit of v[0] picks the step: 4 with offsets up to 124, or 2 with offsets up to 30.
    // {0x85, 0x23} gives y0 = 0x200 | 0x14 = 0x214, d = 12 and y1 = 0x220.
    if ((v[0] & 0x80) != 0) {
        y0 = ((v[1] & 0xE0) << 4) | ((v[0] & 0x7F) << 2);
        d = (v[1] & 0x1F) << 2;
    } else {
        y0 = ((v[1] & 0xF0) << 4) | ((v[0] & 0x7F) << 1);
        d = (v[1] & 0x0F) << 1;
    }
    return HdrLuminance(y0, std::min(y0 + d, 0xFFF));
}

// Puts the dominant channel, decoded in red's place, back where it belongs. It must follow the
// arithmetic that is relative to red; major 0 needs no swap.
void SwapMajor(Endpoint& e, s32 major) {
    if (major == 1) {
        std::swap(e.channel[0], e.channel[1]);
    } else if (major == 2) {
        std::swap(e.channel[0], e.channel[2]);
    }
}

// Mode 7: HDR RGB, base and scale.
EndpointPair DecodeHDREndpointMode7(const s32* v) {
    // Four scattered bits select channel and layout: 0b0110 gives major 1, mode 2; 0b1101 gives
    // major 1, mode 4; 0b1111 gives major 0, mode 5.
    const s32 modeval = ((v[0] & 0xC0) >> 6) | ((v[1] & 0x80) >> 5) | ((v[2] & 0x80) >> 4);
    s32 major;
    s32 mode;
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
    s32 red = v[0] & 0x3F;
    s32 green = v[1] & 0x1F;
    s32 blue = v[2] & 0x1F;
    s32 scale = v[3] & 0x1F;
    const s32 x0 = (v[1] >> 6) & 1, x1 = (v[1] >> 5) & 1, x2 = (v[2] >> 6) & 1, x3 = (v[2] >> 5) & 1;
    const s32 x4 = (v[3] >> 7) & 1, x5 = (v[3] >> 6) & 1, x6 = (v[3] >> 5) & 1;
    // A one-hot mode, so each mask below lists the modes in which a spare bit goes to that
    // position: 0x30 means modes 4 and 5.
    const s32 ohm = 1 << mode;
    if (ohm & 0x30) green |= x0 << 6;
    if (ohm & 0x3A) green |= x1 << 5;
    if (ohm & 0x30) blue |= x2 << 6;
    if (ohm & 0x3A) blue |= x3 << 5;
    if (ohm & 0x3D) scale |= x6 << 5;
    if (ohm & 0x2D) scale |= x5 << 6;
    if (ohm & 0x04) scale |= x4 << 7;
    if (ohm & 0x3B) red |= x4 << 6;
    if (ohm & 0x04) red |= x3 << 6;
    if (ohm & 0x10) red |= x5 << 7;
    if (ohm & 0x0F) red |= x2 << 7;
    if (ohm & 0x05) red |= x1 << 8;
    if (ohm & 0x0A) red |= x0 << 8;
    if (ohm & 0x05) red |= x0 << 9;
    if (ohm & 0x02) red |= x6 << 9;
    if (ohm & 0x01) red |= x3 << 10;
    if (ohm & 0x02) red |= x5 << 10;
    static constexpr s32 shamts[6]{1, 1, 2, 3, 4, 5};
    // Brings red to 12 bits: mode 0 gathers 11 bits and shifts by 1, mode 5 gathers 7 and shifts
    // by 5.
    const s32 shamt = shamts[mode];
    red <<= shamt;
    green <<= shamt;
    blue <<= shamt;
    scale <<= shamt;
    // Modes 0 to 4 store green and blue as distances below red; mode 5 stores them directly.
    if (mode != 5) {
        green = red - green;
        blue = red - blue;
    }
    Endpoint e1{{Clamp(red, 0xFFF), Clamp(green, 0xFFF), Clamp(blue, 0xFFF), kHdrAlphaOne}};
    Endpoint e0{{Clamp(red - scale, 0xFFF), Clamp(green - scale, 0xFFF), Clamp(blue - scale, 0xFFF), kHdrAlphaOne}};
    SwapMajor(e0, major);
    SwapMajor(e1, major);
    return {e0, e1, {true, true, true, true}};
}

// Mode 11 (and the RGB of modes 14 and 15): HDR RGB, direct or base and
// offsets; six 12-bit values.
EndpointPair DecodeHDREndpointMode11(const s32* v) {
    const s32 major = ((v[4] & 0x80) >> 7) | ((v[5] & 0x80) >> 6);
    // Direct form: the top bits of v[4] and v[5] are spent on the selector, so blue has 7 bits and
    // shifts by 5 instead of 4.
    if (major == 3) {
        return {{{v[0] << 4, v[2] << 4, (v[4] & 0x7F) << 5, kHdrAlphaOne}},
                {{v[1] << 4, v[3] << 4, (v[5] & 0x7F) << 5, kHdrAlphaOne}},
                {true, true, true, true}};
    }
    const s32 mode = ((v[1] & 0x80) >> 7) | ((v[2] & 0x80) >> 6) | ((v[3] & 0x80) >> 5);
    s32 a = v[0] | ((v[1] & 0x40) << 2);
    s32 b0 = v[2] & 0x3F;
    s32 b1 = v[3] & 0x3F;
    s32 c = v[1] & 0x3F;
    s32 d0 = v[4] & 0x1F;
    s32 d1 = v[5] & 0x1F;
    static constexpr s32 kDeltaBits[8]{7, 6, 7, 6, 5, 6, 5, 6};
    const s32 x0 = (v[2] >> 6) & 1, x1 = (v[3] >> 6) & 1, x2 = (v[4] >> 6) & 1, x3 = (v[5] >> 6) & 1;
    const s32 x4 = (v[4] >> 5) & 1, x5 = (v[5] >> 5) & 1;
    const s32 ohm = 1 << mode;
    if (ohm & 0xA4) a |= x0 << 9;
    if (ohm & 0x08) a |= x2 << 9;
    if (ohm & 0x50) a |= x4 << 9;
    if (ohm & 0x50) a |= x5 << 10;
    if (ohm & 0xA0) a |= x1 << 10;
    if (ohm & 0xC0) a |= x2 << 11;
    if (ohm & 0x04) c |= x1 << 6;
    if (ohm & 0xE8) c |= x3 << 6;
    if (ohm & 0x20) c |= x2 << 7;
    if (ohm & 0x5B) {
        b0 |= x0 << 6;
        b1 |= x1 << 6;
    }
    if (ohm & 0x12) {
        b0 |= x2 << 7;
        b1 |= x3 << 7;
    }
    if (ohm & 0xAF) {
        d0 |= x4 << 5;
        d1 |= x5 << 5;
    }
    if (ohm & 0x05) {
        d0 |= x2 << 6;
        d1 |= x3 << 6;
    }
    // Sign-extends from the mode's field width by moving its sign bit to bit 31 and back: a 5-bit
    // 0x1F becomes -1.
    const s32 sign_shift = 32 - kDeltaBits[mode];
    d0 = static_cast<s32>(static_cast<u32>(d0) << sign_shift) >> sign_shift;
    d1 = static_cast<s32>(static_cast<u32>(d1) << sign_shift) >> sign_shift;
    // Mode pairs shift by 3, 2, 1 and 0, matching a base a of 9, 10, 11 and 12 bits.
    const s32 shamt = (mode >> 1) ^ 3;
    a = static_cast<s32>(static_cast<u32>(a) << shamt);
    b0 = static_cast<s32>(static_cast<u32>(b0) << shamt);
    b1 = static_cast<s32>(static_cast<u32>(b1) << shamt);
    c = static_cast<s32>(static_cast<u32>(c) << shamt);
    d0 = d0 * (1 << shamt);
    d1 = d1 * (1 << shamt);
    Endpoint e1{{Clamp(a, 0xFFF), Clamp(a - b0, 0xFFF), Clamp(a - b1, 0xFFF), kHdrAlphaOne}};
    // The low endpoint lies c below the high one, with d0 and d1 correcting green and blue.
    Endpoint e0{{Clamp(a - c, 0xFFF), Clamp(a - b0 - c - d0, 0xFFF), Clamp(a - b1 - c - d1, 0xFFF), kHdrAlphaOne}};
    SwapMajor(e0, major);
    SwapMajor(e1, major);
    return {e0, e1, {true, true, true, true}};
}

// Mode 15's alpha: two 12-bit HDR values from v6 and v7.
std::pair<s32, s32> HdrAlpha(s32 v6, s32 v7) {
    const s32 selector = ((v6 >> 7) & 1) | ((v7 >> 6) & 2);
    v6 &= 0x7F;
    v7 &= 0x7F;
    if (selector == 3) {
        return {v6 << 5, v7 << 5};
    }
    // The upper bits of v7 extend the base and the rest is a signed offset. For v6 = 0x10, v7 =
    // 0x60 and selector 0, the base is 0x90 << 4 = 0x900 and the offset -32 * 16 = -512, giving
    // 0x900 and 0x700.
    v6 |= (v7 << (selector + 1)) & 0x780;
    v7 &= 0x3F >> selector;
    v7 ^= 32 >> selector;
    v7 -= 32 >> selector;
    v6 <<= 4 - selector;
    v7 *= 1 << (4 - selector);
    v7 += v6;
    return {v6, Clamp(v7, 0xFFF)};
}

} // namespace

EndpointPair DecodeColorEndpoints(u32 mode, const u32* values) {
    s32 v[8];
    // The mode must be at most 15, which fills all eight entries. Entries past the count stay
    // unset, so a case may read only its own values.
    for (u32 i = 0; i < 2 * (mode / 4 + 1); ++i) {
        v[i] = static_cast<s32>(values[i]);
    }
    switch (mode) {
    case 0:
        return LdrPair(Ldr(v[0], v[0], v[0], 255), Ldr(v[1], v[1], v[1], 255));
    case 1: {
        // {0x80, 0x45} gives l0 = 0x20 | 0x40 = 0x60 and l1 = 0x60 + 5 = 0x65.
        const s32 l0 = (v[0] >> 2) | (v[1] & 0xC0);
        const s32 l1 = std::min(l0 + (v[1] & 0x3F), 255);
        return LdrPair(Ldr(l0, l0, l0, 255), Ldr(l1, l1, l1, 255));
    }
    case 2:
        return HdrLuminanceLarge(v);
    case 3:
        return HdrLuminanceSmall(v);
    case 4:
        return LdrPair(Ldr(v[0], v[0], v[0], v[2]), Ldr(v[1], v[1], v[1], v[3]));
    case 5:
        BitTransferSigned(v[1], v[0]);
        BitTransferSigned(v[3], v[2]);
        return LdrPair(Ldr(v[0], v[0], v[0], v[2]),
                       Ldr(v[0] + v[1], v[0] + v[1], v[0] + v[1], v[2] + v[3]));
    case 6:
        // The low endpoint is the high one times v[3] / 256, so 128 halves it.
        return LdrPair(Ldr((v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, 255),
                       Ldr(v[0], v[1], v[2], 255));
    case 7:
        return DecodeHDREndpointMode7(v);
    case 8:
        return RgbDirect(v, 255, 255);
    case 9:
        return RgbBaseOffset(v, 255, 0);
    case 10:
        return LdrPair(Ldr((v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, v[4]),
                       Ldr(v[0], v[1], v[2], v[5]));
    case 11:
        return DecodeHDREndpointMode11(v);
    case 12:
        return RgbDirect(v, v[6], v[7]);
    case 13:
        // Must run before the call, which takes both alpha values by copy.
        BitTransferSigned(v[7], v[6]);
        return RgbBaseOffset(v, v[6], v[7]);
    case 14: {
        EndpointPair pair = DecodeHDREndpointMode11(v);
        pair.e0.channel[3] = v[6];
        pair.e1.channel[3] = v[7];
        // This alpha is a plain 8-bit value beside HDR colour, so its flag is cleared to keep it
        // from being treated as logarithmic.
        pair.hdr[3] = false;
        return pair;
    }
    default: {
        EndpointPair pair = DecodeHDREndpointMode11(v);
        const auto [a0, a1] = HdrAlpha(v[6], v[7]);
        pair.e0.channel[3] = a0;
        pair.e1.channel[3] = a1;
        return pair;
    }
    }
}

} // namespace Tegra::Texture::ASTC
