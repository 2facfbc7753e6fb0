#include "video_core/renderer_vulkan/present/fsr_constants.h"

#include <array>
#include <bit>
#include <cmath>

namespace FSR {
namespace {

// base and shift of the table-driven conversion, indexed by the float's
// sign and biased exponent.
struct HalfTables {
    std::array<u32, 512> base{};
    std::array<s8, 512> shift{};
};

constexpr HalfTables MakeHalfTables() {
    HalfTables tables;
    for (u32 exponent = 0; exponent < 256; ++exponent) {
        u32 base;
        s8 shift;
        if (exponent <= 102) { // below the smallest half: signed zero
            base = 0;
            shift = 24;
        } else if (exponent <= 112) { // subnormal halves
            base = 1u << (exponent - 103);
            shift = static_cast<s8>(126 - exponent);
        } else if (exponent <= 142) {
            base = (exponent - 112) << 10;
            shift = 13;
        } else { // too large, infinities and NaN: the largest finite half
            base = 0x7bff;
            shift = 24;
        }
        tables.base[exponent] = base;
        tables.shift[exponent] = shift;
        tables.base[exponent | 0x100] = base | 0x8000;
        tables.shift[exponent | 0x100] = shift;
    }
    return tables;
}

constexpr HalfTables kHalfTables = MakeHalfTables();

u32 Bits(float value) {
    return std::bit_cast<u32>(value);
}

} // namespace

u16 FloatToHalf(float value) {
    const u32 bits = Bits(value);
    const u32 index = bits >> 23;
    const u32 mantissa = bits & 0x7fffff;
    return static_cast<u16>(kHalfTables.base[index] + (mantissa >> kHalfTables.shift[index]));
}

void FsrEasuConOffset(u32* con0, u32* con1, u32* con2, u32* con3, float viewport_x, float viewport_y,
                      float input_size_x, float input_size_y, float output_size_x, float output_size_y,
                      float offset_x, float offset_y) {
    // Output pixel to input position, with the half-pixel centre shifts.
    con0[0] = Bits(viewport_x / output_size_x);
    con0[1] = Bits(viewport_y / output_size_y);
    con0[2] = Bits(0.5f * viewport_x / output_size_x - 0.5f + offset_x);
    con0[3] = Bits(0.5f * viewport_y / output_size_y - 0.5f + offset_y);
    // Where the four gathers of the 12-tap kernel sit, in texture space.
    con1[0] = Bits(1.0f / input_size_x);
    con1[1] = Bits(1.0f / input_size_y);
    con1[2] = Bits(1.0f / input_size_x);
    con1[3] = Bits(-1.0f / input_size_y);
    con2[0] = Bits(-1.0f / input_size_x);
    con2[1] = Bits(2.0f / input_size_y);
    con2[2] = Bits(1.0f / input_size_x);
    con2[3] = Bits(2.0f / input_size_y);
    con3[0] = Bits(0.0f / input_size_x);
    con3[1] = Bits(4.0f / input_size_y);
    con3[2] = 0;
    con3[3] = 0;
}

void FsrRcasCon(u32* con, float sharpness) {
    const float scale = std::exp2(-sharpness);
    const u32 half = FloatToHalf(scale);
    con[0] = Bits(scale);
    con[1] = half | (half << 16);
    con[2] = 0;
    con[3] = 0;
}

} // namespace FSR
