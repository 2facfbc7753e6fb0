// The interpreter's floating-point operations, compares and conversions:
// each computed on the host in the operation's own width, under the
// instruction's rounding mode and, with FTZ, with denormal inputs and
// results flushed to zero.
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter_ops.h"

namespace Shader::Test {
namespace {

// A scalar's bits sit in element 0, whatever its width.
InterpValue Scalar(u64 bits) {
    InterpValue value;
    value.elements[0] = bits;
    return value;
}

// Only the low 32 bits count; anything above them is dropped. AsF16 does the same with the low 16.
f32 AsF32(u64 bits) {
    return std::bit_cast<f32>(static_cast<u32>(bits));
}
f64 AsF64(u64 bits) {
    return std::bit_cast<f64>(bits);
}
_Float16 AsF16(u64 bits) {
    return std::bit_cast<_Float16>(static_cast<u16>(bits));
}
// The Bits overloads go through the unsigned type of the same size, so the upper bits of the u64
// are zero even for a negative value: -1.0f gives 0xBF800000.
u64 Bits(f32 value) {
    return std::bit_cast<u32>(value);
}
u64 Bits(f64 value) {
    return std::bit_cast<u64>(value);
}
u64 Bits(_Float16 value) {
    return std::bit_cast<u16>(value);
}

// The float width of an opcode from its name's suffix (FPAdd16, FPAdd32...).
int WidthOf(std::string_view name) {
    if (name.ends_with("16")) {
        return 16;
    }
    if (name.ends_with("64")) {
        return 64;
    }
    // Names without a width suffix, such as FPSqrt or FPSin, count as 32-bit.
    return 32;
}

// Classified in its own type: a float denormal is a normal double.
template <typename T>
T FlushDenormal(T value) {
    if (std::fpclassify(value) == FP_SUBNORMAL) {
        // The sign survives the flush: -1e-40f becomes -0.0f.
        return std::signbit(value) ? T(-0.0) : T(0.0);
    }
    return value;
}

// Denormal flushing of half values: their smallest normal is 2^-14.
_Float16 FlushHalf(_Float16 value) {
    const double magnitude{std::fabs(static_cast<double>(value))};
    // The test is on the magnitude because a half denormal is a normal number once widened to
    // double. The smallest one, 2^-24, lies below the limit and becomes zero, while 2^-14 itself
    // stays. A NaN fails the second comparison and is returned as it is.
    if (magnitude != 0.0 && magnitude < 6.103515625e-05) {
        return std::signbit(static_cast<double>(value)) ? _Float16(-0.0) : _Float16(0.0);
    }
    return value;
}

int RoundingOf(IR::FpRounding rounding) {
    switch (rounding) {
    case IR::FpRounding::RM:
        return FE_DOWNWARD;
    case IR::FpRounding::RP:
        return FE_UPWARD;
    case IR::FpRounding::RZ:
        return FE_TOWARDZERO;
    default:
        return FE_TONEAREST;
    }
}

// Applies an arithmetic operation under the instruction's control: its
// rounding mode and, with FTZ, flushing of denormal inputs and results.
template <typename Function>
u64 FloatOperation(int width, IR::FpControl control, const std::vector<u64>& inputs,
                   Function&& function) {
    // FMZ flushes denormals here just as FTZ does.
    const bool ftz{control.fmz_mode == IR::FmzMode::FTZ || control.fmz_mode == IR::FmzMode::FMZ};
    const int old_rounding{std::fegetround()};
    // The rounding mode belongs to the whole thread, so the old one is put back at the end. It has
    // to stay set through the function call, since narrowing a double result to the operand type
    // rounds by it too.
    std::fesetround(RoundingOf(control.rounding));
    u64 result{};
    if (width == 32) {
        std::vector<f32> values;
        for (u64 input : inputs) {
            values.push_back(ftz ? FlushDenormal(AsF32(input)) : AsF32(input));
        }
        // The generic function is instantiated once for each operand type, so it must compile for
        // vectors of f32, f64 and _Float16 alike.
        const f32 value{function(values)};
        result = Bits(ftz ? FlushDenormal(value) : value);
    } else if (width == 64) {
        std::vector<f64> values;
        for (u64 input : inputs) {
            values.push_back(ftz ? FlushDenormal(AsF64(input)) : AsF64(input));
        }
        const f64 value{function(values)};
        result = Bits(ftz ? FlushDenormal(value) : value);
    } else {
        std::vector<_Float16> values;
        for (u64 input : inputs) {
            values.push_back(ftz ? FlushHalf(AsF16(input)) : AsF16(input));
        }
        const _Float16 value{function(values)};
        result = Bits(ftz ? FlushHalf(value) : value);
    }
    std::fesetround(old_rounding);
    return result;
}

u64 Mask(int width) {
    // Shifting a u64 by 64 is undefined, so the full width is a case of its own. Width 16 gives
    // 0xFFFF.
    return width == 64 ? ~u64{0} : (u64{1} << width) - 1;
}

s64 SignExtend(u64 value, int width) {
    const u64 sign{u64{1} << (width - 1)};
    // Flipping the sign bit and then subtracting it carries the sign upward. At width 16, 0xFFFE
    // becomes 0x7FFE, and minus 0x8000 that is -2; 0x7FFF becomes 0xFFFF and returns to 0x7FFF.
    return static_cast<s64>(((value & Mask(width)) ^ sign) - sign);
}

// Float to integer conversion saturating to the destination range, NaN to 0.
template <typename Int, typename Float>
Int SaturatingConvert(Float value) {
    // NaN has to go first: it fails both range comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(static_cast<double>(value))) {
        return 0;
    }
    const long double v{static_cast<long double>(value)};
    // The limits are tested before the cast, because casting an out-of-range value is undefined.
    // For an unsigned type the minimum is 0, so -3.5 gives 0; for s16, 300000 gives 32767.
    if (v <= static_cast<long double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    if (v >= static_cast<long double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    // The cast drops the fraction whatever the rounding mode: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<Int>(v);
}

// fmin and fmax through double, which holds every operand width exactly.
template <typename T>
T Min(T a, T b) {
    // When just one operand is NaN, fmin and fmax return the other one.
    return static_cast<T>(std::fmin(static_cast<double>(a), static_cast<double>(b)));
}
template <typename T>
T Max(T a, T b) {
    return static_cast<T>(std::fmax(static_cast<double>(a), static_cast<double>(b)));
}

bool Compare(std::string_view name, double a, double b) {
    const bool unordered{std::isnan(a) || std::isnan(b)};
    const bool ordered_form{name.starts_with("FPOrd")};
    if (unordered) {
        // With a NaN operand the relation itself does not matter: ordered forms are false, even
        // for NotEqual, and the others are true.
        return !ordered_form;
    }
    // The longer names are searched first because they contain the shorter ones. If "LessThan"
    // came before "LessThanEqual", equal operands would compare as false for the latter.
    if (name.find("NotEqual") != std::string_view::npos) {
        return a != b;
    }
    if (name.find("LessThanEqual") != std::string_view::npos) {
        return a <= b;
    }
    if (name.find("GreaterThanEqual") != std::string_view::npos) {
        return a >= b;
    }
    if (name.find("LessThan") != std::string_view::npos) {
        return a < b;
    }
    if (name.find("GreaterThan") != std::string_view::npos) {
        return a > b;
    }
    return a == b;
}

// Widening to double is exact for the three widths, so comparing the doubles gives the same answer
// as comparing the originals.
double ToDouble(u64 bits, int width) {
    switch (width) {
    case 16:
        return static_cast<double>(AsF16(bits));
    case 64:
        return AsF64(bits);
    default:
        return static_cast<double>(AsF32(bits));
    }
}

} // namespace

std::optional<InterpValue> EvaluateFloat(IR::Opcode op, std::span<const InterpValue> args,
                                         IR::FpControl control) {
    const std::string_view name{IR::NameOf(op)};
    // An empty result says that the opcode is not handled here, which is different from a computed
    // zero.
    if (!name.starts_with("FP")) {
        return std::nullopt;
    }
    const int width{WidthOf(name)};
    std::vector<u64> inputs;
    for (const InterpValue& arg : args) {
        inputs.push_back(arg.Raw());
    }
    const auto operation = [&](auto&& function) {
        return Scalar(FloatOperation(width, control, inputs, function));
    };
    if (name.starts_with("FPAdd")) {
        return operation([](auto& v) { return v[0] + v[1]; });
    }
    if (name.starts_with("FPMul")) {
        return operation([](auto& v) { return v[0] * v[1]; });
    }
    if (name.starts_with("FPFma")) {
        return operation([](auto& v) {
            using T = std::decay_t<decltype(v[0])>;
            // Halves use the double fma, in which the product of two halves is exact, and the sum
            // is then narrowed. The other widths use the fma of their own type, which rounds once.
            if constexpr (std::is_same_v<T, _Float16>) {
                return static_cast<_Float16>(std::fma(static_cast<double>(v[0]),
                                                      static_cast<double>(v[1]),
                                                      static_cast<double>(v[2])));
            } else {
                return std::fma(v[0], v[1], v[2]);
            }
        });
    }
    if (name.starts_with("FPMin")) {
        return operation([](auto& v) { return Min(v[0], v[1]); });
    }
    if (name.starts_with("FPMax")) {
        return operation([](auto& v) { return Max(v[0], v[1]); });
    }
    if (name.starts_with("FPNeg")) {
        // Working on the sign bit alone avoids rounding and flushing, so denormals and NaN
        // payloads stay intact. At width 16, 0x3C00 becomes 0xBC00.
        return Scalar(inputs.at(0) ^ (u64{1} << (width - 1)));
    }
    if (name.starts_with("FPAbs")) {
        return Scalar(inputs.at(0) & ~(u64{1} << (width - 1)));
    }
    // Widens the operand to double, applies the function there and narrows the result under the
    // rounding mode that FloatOperation has set.
    const auto unary = [&](auto&& function) {
        return operation([&](auto& v) {
            using T = std::decay_t<decltype(v[0])>;
            return static_cast<T>(function(static_cast<double>(v[0])));
        });
    };
    if (name.starts_with("FPSaturate")) {
        // std::clamp would hand a NaN back, so NaN is turned into 0 explicitly.
        return unary([](double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); });
    }
    if (name.starts_with("FPClamp")) {
        // The lower bound is applied first. A NaN value therefore becomes the lower bound, and
        // when the bounds cross the upper one wins: value 0 with bounds 2 and 1 gives 1.
        return operation([](auto& v) { return Min(Max(v[0], v[1]), v[2]); });
    }
    if (name.starts_with("FPRoundEven")) {
        // nearbyint obeys the rounding mode in force; with nearest, 2.5 gives 2 and 3.5 gives 4.
        return unary([](double x) { return std::nearbyint(x); });
    }
    if (name.starts_with("FPFloor")) {
        return unary([](double x) { return std::floor(x); });
    }
    if (name.starts_with("FPCeil")) {
        return unary([](double x) { return std::ceil(x); });
    }
    if (name.starts_with("FPTrunc")) {
        return unary([](double x) { return std::trunc(x); });
    }
    // This must be tested before "FPRecip", which is a prefix of it and would otherwise compute 1
    // / x.
    if (name.starts_with("FPRecipSqrt")) {
        return unary([](double x) { return 1.0 / std::sqrt(x); });
    }
    if (name.starts_with("FPRecip")) {
        return unary([](double x) { return 1.0 / x; });
    }
    if (name == "FPSqrt") {
        return unary([](double x) { return std::sqrt(x); });
    }
    if (name == "FPSin") {
        return unary([](double x) { return std::sin(x); });
    }
    if (name == "FPCos") {
        return unary([](double x) { return std::cos(x); });
    }
    if (name == "FPExp2") {
        return unary([](double x) { return std::exp2(x); });
    }
    if (name == "FPLog2") {
        return unary([](double x) { return std::log2(x); });
    }
    if (name.starts_with("FPIsNan")) {
        return Scalar(std::isnan(ToDouble(inputs.at(0), width)) ? 1 : 0);
    }
    if (name.starts_with("FPOrd") || name.starts_with("FPUnord")) {
        const bool ftz{control.fmz_mode == IR::FmzMode::FTZ};
        double a{ToDouble(inputs.at(0), width)};
        double b{ToDouble(inputs.at(1), width)};
        if (ftz) {
            // The operands are doubles by now, where a float denormal looks normal, so they go
            // back to f32 for the flush. With FTZ, 1e-40f and 0 then compare equal. Operands of 16
            // and 64 bits are compared unflushed.
            a = width == 32 ? static_cast<double>(FlushDenormal(static_cast<f32>(a))) : a;
            b = width == 32 ? static_cast<double>(FlushDenormal(static_cast<f32>(b))) : b;
        }
        return Scalar(Compare(name, a, b) ? 1 : 0);
    }
    return std::nullopt;
}

std::optional<InterpValue> EvaluateConversion(IR::Opcode op, std::span<const InterpValue> args,
                                              IR::FpControl control) {
    const std::string_view name{IR::NameOf(op)};
    if (!name.starts_with("Convert")) {
        return std::nullopt;
    }
    // ConvertDS: destination D from source S.
    const std::string_view types{name.substr(7)};
    // The search starts at 1 to step over the destination's own letter. For the name
    // ConvertF32S16, types is "F32S16", the split is at 3, dest is "F32" and src is "S16".
    const size_t split{types.find_first_of("FSU", 1)};
    const std::string_view dest{types.substr(0, split)};
    const std::string_view src{types.substr(split)};
    const u64 value{args[0].Raw()};
    const int old_rounding{std::fegetround()};
    // This governs the conversions that yield a float; float to integer truncates regardless.
    std::fesetround(RoundingOf(control.rounding));
    long double number{};
    const int src_width{std::stoi(std::string{src.substr(1)})};
    switch (src[0]) {
    case 'F':
        number = static_cast<long double>(ToDouble(value, src_width));
        break;
    case 'S':
        number = static_cast<long double>(SignExtend(value, src_width));
        break;
    default:
        // Masking removes whatever lies above the source width.
        number = static_cast<long double>(value & Mask(src_width));
        break;
    }
    const int dest_width{std::stoi(std::string{dest.substr(1)})};
    u64 result{};
    if (dest[0] == 'F') {
        if (src[0] == 'F' && src_width == 16 && dest_width == 32) {
            result = Bits(static_cast<f32>(AsF16(value)));
        } else if (dest_width == 16) {
            result = src[0] == 'F' && src_width == 32
                         ? Bits(static_cast<_Float16>(AsF32(value)))
                         : Bits(static_cast<_Float16>(static_cast<f32>(number)));
        } else if (dest_width == 32) {
            // Integers are cast straight to f32, so they round once in the current mode: 16777217
            // gives 16777216 to nearest and 16777218 upward.
            result = src[0] == 'F' && src_width == 64 ? Bits(static_cast<f32>(AsF64(value)))
                     : src[0] == 'S' ? Bits(static_cast<f32>(SignExtend(value, src_width)))
                     : src[0] == 'U' ? Bits(static_cast<f32>(value & Mask(src_width)))
                                     : Bits(static_cast<f32>(number));
        } else {
            result = src[0] == 'S' ? Bits(static_cast<f64>(SignExtend(value, src_width)))
                     : src[0] == 'U' ? Bits(static_cast<f64>(value & Mask(src_width)))
                                     : Bits(static_cast<f64>(number));
        }
    } else if (src[0] == 'F') {
        // A float source entered number through a double, so going back to double loses nothing.
        const double real{static_cast<double>(number)};
        if (dest[0] == 'S') {
            // The 32-bit case passes through u32 to keep the upper half of the result zero: -1.0
            // gives 0xFFFFFFFF. A 16-bit result is sign-extended to 32 bits, so -1.0 gives
            // 0xFFFFFFFF there too.
            result = dest_width == 64 ? static_cast<u64>(SaturatingConvert<s64>(real))
                     : dest_width == 32 ? static_cast<u32>(SaturatingConvert<s32>(real))
                                        : static_cast<u32>(SaturatingConvert<s16>(real));
        } else {
            // Negative inputs saturate to 0, and 70000 to 16 bits gives 65535.
            result = dest_width == 64 ? SaturatingConvert<u64>(real)
                     : dest_width == 32 ? SaturatingConvert<u32>(real)
                                        : SaturatingConvert<u16>(real);
        }
    } else if (dest[0] == 'S') {
        // Extends from the source width, then cuts to the destination: S8 0x80 to S32 gives
        // 0xFFFFFF80.
        result = static_cast<u64>(SignExtend(value, src_width)) & Mask(dest_width);
    } else {
        // The narrower width decides: 0x12345 from 32 to 16 bits gives 0x2345, and widening fills
        // with zeros.
        result = value & Mask(std::min(src_width, dest_width));
    }
    // Restored only after the last cast that depends on the mode.
    std::fesetround(old_rounding);
    return Scalar(result);
}

} // namespace Shader::Test
