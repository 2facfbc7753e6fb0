// A signed fixed-point number in a 64-bit integer with F fraction bits, as
// the audio DSP computes: Q14 (50.14) and Q15 (49.15). Products and
// quotients go through 128 bits.
#pragma once

#include <cmath>
#include <limits>

#include "common/common_types.h"

namespace Common {

template <u32 I, u32 F>
class FixedPoint {
    static_assert(I + F == 64, "a 64-bit value");
    __extension__ using s128 = __int128;
    __extension__ using u128 = unsigned __int128;

public:
    constexpr FixedPoint() = default;

    static constexpr FixedPoint FromRaw(s64 raw) {
        FixedPoint value;
        value.raw = raw;
        return value;
    }
    // value x 2^F, truncated toward zero; NaN gives 0 and values outside the
    // range saturate.
    static FixedPoint FromFloat(f64 value) {
        const f64 scaled = value * static_cast<f64>(u64{1} << F);
        if (std::isnan(scaled)) {
            return FromRaw(0);
        }
        if (scaled >= 9223372036854775808.0) {
            return FromRaw(std::numeric_limits<s64>::max());
        }
        if (scaled < -9223372036854775808.0) {
            return FromRaw(std::numeric_limits<s64>::min());
        }
        return FromRaw(static_cast<s64>(scaled));
    }
    static constexpr FixedPoint FromInt(s64 value) { return FromRaw(static_cast<s64>(static_cast<u64>(value) << F)); }

    constexpr s64 Raw() const { return raw; }
    f64 ToFloat() const { return static_cast<f64>(raw) * (1.0 / static_cast<f64>(u64{1} << F)); }
    // Rounds by the bit below the point: (v + ((v & (2^F - 1)) >> 1)) >> F.
    constexpr s64 ToIntRounded() const {
        const s64 half = (raw & static_cast<s64>((u64{1} << F) - 1)) >> 1;
        return static_cast<s64>(static_cast<u64>(raw) + static_cast<u64>(half)) >> F;
    }
    constexpr s64 ToIntFloor() const { return raw >> F; }

    constexpr FixedPoint operator+(FixedPoint other) const {
        return FromRaw(static_cast<s64>(static_cast<u64>(raw) + static_cast<u64>(other.raw)));
    }
    constexpr FixedPoint operator-(FixedPoint other) const {
        return FromRaw(static_cast<s64>(static_cast<u64>(raw) - static_cast<u64>(other.raw)));
    }
    // The 128-bit product shifted right by F, keeping its low 64 bits.
    constexpr FixedPoint operator*(FixedPoint other) const {
        return FromRaw(static_cast<s64>((s128{raw} * s128{other.raw}) >> F));
    }
    // (a << F) / b in 128 bits, truncating; a zero divisor gives 0.
    constexpr FixedPoint operator/(FixedPoint other) const {
        if (other.raw == 0) {
            return FromRaw(0);
        }
        const s128 shifted = static_cast<s128>(static_cast<u128>(s128{raw}) << F);
        return FromRaw(static_cast<s64>(shifted / other.raw));
    }

private:
    s64 raw{};
};

} // namespace Common
