// The fixed-point arithmetic of the effects: samples, gains and coefficients
// are signed 64-bit values with 14 (delay, reverbs) or 15 (limiter) fraction
// bits; products and quotients are formed in 128 bits.
#pragma once

#include <cmath>
#include <limits>

#include "common/common_types.h"
#include "common/fixed_point.h"

namespace AudioCore::Renderer::EffectMath {

template <u32 F>
using Fixed = Common::FixedPoint<64 - F, F>;

// (a × b) >> F in 128 bits, low 64 bits.
template <u32 F>
inline s64 Mul(s64 a, s64 b) {
    return (Fixed<F>::FromRaw(a) * Fixed<F>::FromRaw(b)).Raw();
}

// (a << F) / b in 128 bits, truncating; a quotient by 0 gives 0.
template <u32 F>
inline s64 Div(s64 a, s64 b) {
    return (Fixed<F>::FromRaw(a) / Fixed<F>::FromRaw(b)).Raw();
}

// The integer of a fixed-point value, half of the fraction added first.
template <u32 F>
inline s64 ToInt(s64 v) {
    return Fixed<F>::FromRaw(v).ToIntRounded();
}

// A float times 2^F, truncated toward zero (saturating, NaN 0).
template <u32 F>
inline s64 FromFloat(f32 x) {
    const f64 scaled = static_cast<f64>(x) * static_cast<f64>(u64{1} << F);
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 9223372036854775808.0) {
        return std::numeric_limits<s64>::max();
    }
    if (scaled < -9223372036854775808.0) {
        return std::numeric_limits<s64>::min();
    }
    return static_cast<s64>(scaled);
}

// The single-precision value of v × 2^-F.
template <u32 F>
inline f32 ToFloat(s64 v) {
    return static_cast<f32>(v) * (1.0f / static_cast<f32>(u64{1} << F));
}

inline s64 Mul14(s64 a, s64 b) {
    return Mul<14>(a, b);
}
inline s64 Div14(s64 a, s64 b) {
    return Div<14>(a, b);
}
inline s64 ToInt14(s64 v) {
    return ToInt<14>(v);
}
inline s64 Q14(f32 x) {
    return FromFloat<14>(x);
}
inline f32 F14(s64 v) {
    return ToFloat<14>(v);
}

// Sums and differences wrap like the DSP's registers.
inline s64 Add(s64 a, s64 b) {
    return static_cast<s64>(static_cast<u64>(a) + static_cast<u64>(b));
}
inline s64 Sub(s64 a, s64 b) {
    return static_cast<s64>(static_cast<u64>(a) - static_cast<u64>(b));
}
inline s64 Shl(s64 a, u32 bits) {
    return static_cast<s64>(static_cast<u64>(a) << bits);
}

// A float truncated toward zero to s64, saturating (NaN 0).
inline s64 Trunc(f32 x) {
    return FromFloat<0>(x);
}

} // namespace AudioCore::Renderer::EffectMath
