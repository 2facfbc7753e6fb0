/*
 * Computes the result of one IR opcode from operands that are already evaluated, touching no state
 * but the caller's OpFlags and, briefly, the floating-point rounding mode. Values travel as raw
 * 64-bit elements, which small helpers reinterpret as the type an opcode expects and pack again
 * afterwards. EvaluatePure decodes the float control word, then offers the opcode to one family of
 * operations after another; a family answers nullopt for an opcode it does not handle, and the
 * first result wins. Some families switch on the opcode, while float comparisons, conversions and
 * composites parse its name, so the spelling of opcode names affects behaviour here. An opcode
 * that no family accepts yields nullopt.
 */
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "interpreter_ops.h"
#include "shader_compiler/frontend/ir/modifiers.h"

namespace Shader::Test {
namespace {
using IR::Opcode;

// Writes element 0 only. Callers pass 32-bit results as u32, so they arrive zero-extended and the
// upper half of the element is clear.
InterpValue Make(u64 raw) {
    InterpValue value;
    value.elements[0] = raw;
    return value;
}
InterpValue MakeBool(bool value) {
    return Make(value ? 1 : 0);
}
InterpValue MakeF32(f32 value) {
    return Make(std::bit_cast<u32>(value));
}
InterpValue MakeF64(f64 value) {
    return Make(std::bit_cast<u64>(value));
}

// Drops the upper 32 bits of the element, so 32-bit operations work whatever the upper half holds.
u32 W(const InterpValue& value, size_t index = 0) {
    return static_cast<u32>(value.elements[index]);
}
u64 Q(const InterpValue& value) {
    return value.elements[0];
}
// Tests bit 0 alone, which matches the 0 or 1 that MakeBool stores.
bool B(const InterpValue& value) {
    return (value.elements[0] & 1) != 0;
}
f32 F(const InterpValue& value, size_t index = 0) {
    return std::bit_cast<f32>(W(value, index));
}
f64 D(const InterpValue& value) {
    return std::bit_cast<f64>(Q(value));
}
s32 S(const InterpValue& value) {
    return static_cast<s32>(W(value));
}

// IEEE half <-> single, rounding to nearest even.
f32 HalfToFloat(u16 half) {
    const u32 sign{static_cast<u32>(half & 0x8000) << 16};
    const u32 exponent{(half >> 10) & 0x1fU};
    const u32 mantissa{half & 0x3ffU};
    if (exponent == 0x1f) {
        return std::bit_cast<f32>(sign | 0x7f800000U | (mantissa << 13));
    }
    // Zero and subnormal halves have no implicit leading bit: the value is mantissa * 2^-24, so
    // 0x0001 gives 2^-24. Negating the float afterwards keeps the sign even for 0x8000, which
    // becomes -0.0.
    if (exponent == 0) {
        const f32 magnitude{std::ldexp(static_cast<f32>(mantissa), -24)};
        return sign != 0 ? -magnitude : magnitude;
    }
    // Moves the exponent from bias 15 to bias 127 by adding 112 and widens the 10-bit mantissa to
    // 23 bits. For 0x3c00 the exponent is 15, 15 + 112 = 127, and the result is 0x3f800000, which
    // is 1.0.
    return std::bit_cast<f32>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// Rounds with nearbyint, which follows the current rounding mode, so ties go to even only while
// that mode is round to nearest. Sign is split off first and the rest works on the magnitude.
u16 FloatToHalf(f32 value) {
    const u32 bits{std::bit_cast<u32>(value)};
    const u16 sign{static_cast<u16>((bits >> 16) & 0x8000)};
    if (std::isnan(value)) {
        // Any NaN becomes the same quiet NaN with its sign kept; the payload is dropped.
        return static_cast<u16>(sign | 0x7e00);
    }
    const f32 magnitude{std::fabs(value)};
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so a tie to even
    // already overflows to infinity. Infinite inputs leave here too, which keeps them away from
    // frexp.
    if (magnitude >= 65520.0f) {
        return static_cast<u16>(sign | 0x7c00);
    }
    if (magnitude < 0x1p-14f) {
        // Subnormal: units of 2^-24, rounded to nearest even.
        const f32 units{std::nearbyint(std::ldexp(magnitude, 24))};
        // A magnitude just under 2^-14 can round up to 1024 units. That is 0x0400, the encoding of
        // the smallest normal half, so the carry into the exponent needs no extra handling.
        return static_cast<u16>(sign | static_cast<u16>(units));
    }
    int exponent{};
    const f32 fraction{std::frexp(magnitude, &exponent)}; // [0.5, 1)
    const f32 scaled{std::nearbyint(std::ldexp(fraction, 11))}; // [1024, 2048]
    u32 mantissa{static_cast<u32>(scaled)};
    // Rounding can carry out of the 11-bit significand. Halving it and raising the exponent keeps
    // the value and brings the significand back to the range with its top bit at 1024.
    if (mantissa == 2048) {
        mantissa = 1024;
        ++exponent;
    }
    // frexp returns a fraction below 1, so its exponent is one higher than the IEEE one, hence the
    // -1 before the bias of 15. For 1.5 it gives 0.75 and exponent 1: scaled is 1536, biased is
    // 15, and the low ten bits are 512, which makes 0x3e00.
    const u32 biased{static_cast<u32>(exponent - 1 + 15)};
    if (biased >= 0x1f) {
        return static_cast<u16>(sign | 0x7c00);
    }
    return static_cast<u16>(sign | (biased << 10) | (mantissa & 0x3ff));
}

f32 H(const InterpValue& value, size_t index = 0) {
    return HalfToFloat(static_cast<u16>(value.elements[index]));
}
InterpValue MakeF16(f32 value) {
    return Make(FloatToHalf(value));
}

// Reinterprets the instruction's flag word as FpControl by copying its bytes. The copy length is
// the size of FpControl, so that type must not grow beyond the four bytes of flags_word.
IR::FpControl Control(u32 flags_word) {
    IR::FpControl control;
    std::memcpy(reinterpret_cast<char*>(&control), &flags_word, sizeof(control));
    return control;
}

// Both modes flush in the same way here. Float32 is the sole caller, so the double and half
// families never flush.
bool FlushesDenormals(IR::FpControl control) {
    return control.fmz_mode == IR::FmzMode::FTZ || control.fmz_mode == IR::FmzMode::FMZ;
}

// Replaces a subnormal by a zero of the same sign: -1e-40f becomes -0.0f. Normal numbers,
// infinities and NaN pass unchanged.
f32 Flush(f32 value, bool flush) {
    return flush && std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

// Runs one operation under the instruction's rounding mode.
template <typename Function>
auto Rounded(IR::FpControl control, Function&& function) {
    int mode{FE_TONEAREST};
    switch (control.rounding) {
    case IR::FpRounding::RM:
        mode = FE_DOWNWARD;
        break;
    case IR::FpRounding::RP:
        mode = FE_UPWARD;
        break;
    case IR::FpRounding::RZ:
        mode = FE_TOWARDZERO;
        break;
    default:
        break;
    }
    // The mode belongs to the floating-point environment, not to this call, so it has to be put
    // back. The result is computed into a local between the two fesetround calls; work the caller
    // does on it later runs under the previous mode.
    const int previous{std::fegetround()};
    std::fesetround(mode);
    const auto result{function()};
    std::fesetround(previous);
    return result;
}

// Hands the flush decision to the operation so that it can flush its operands, then applies the
// same decision to the rounded result. Both ends are needed, since two normal operands can still
// produce a subnormal.
template <typename Function>
InterpValue Float32(IR::FpControl control, Function&& function) {
    const bool flush{FlushesDenormals(control)};
    const f32 result{Rounded(control, [&] { return function(flush); })};
    return MakeF32(Flush(result, flush));
}

// Float to integer, saturating, NaN to 0.
template <typename Int>
Int Saturate(f64 value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both range checks come before the cast because converting an out-of-range double to an
    // integer is undefined in C++. For an unsigned type the minimum is 0, so negative input ends
    // here as 0.
    if (value <= static_cast<f64>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    // The s64 and u64 maxima are not representable as f64 and round up to 2^63 and 2^64. Using >=
    // therefore still catches the first value that would not fit. As an example, 40000.0 to s16
    // gives 32767.
    if (value >= static_cast<f64>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(std::trunc(value));
}

// Returns the bit index counted from the least significant bit, or all ones when no bit is set.
// For 0x10 there are 27 leading zeros, so the result is 4.
u32 FindMsb(u32 value) {
    return value == 0 ? 0xffffffffU : static_cast<u32>(31 - std::countl_zero(value));
}

// Replaces count bits of base, starting at offset, with the low bits of insert. An empty field or
// an offset past the word leaves base as it is. With base 0xffff0000, insert 0xab, offset 8 and
// count 8 the mask is 0xff00 and the result is 0xffffab00.
u32 BitFieldInsert(u32 base, u32 insert, u32 offset, u32 count) {
    if (count == 0 || offset >= 32) {
        return base;
    }
    // Cuts off a field that runs past bit 31: offset 28 with count 8 becomes count 4. It also
    // means count is 32 only when offset is 0.
    count = std::min(count, 32 - offset);
    // A full-width field needs its own case, as shifting a 32-bit value by 32 is undefined.
    const u32 mask{(count == 32 ? 0xffffffffU : ((1U << count) - 1)) << offset};
    return (base & ~mask) | ((insert << offset) & mask);
}

// Reads count bits starting at offset, with the same clipping as BitFieldInsert, and gives 0 for
// an empty or out-of-range field.
u32 BitFieldExtract(u32 base, u32 offset, u32 count, bool is_signed) {
    if (count == 0 || offset >= 32) {
        return 0;
    }
    count = std::min(count, 32 - offset);
    const u32 field{static_cast<u32>(static_cast<u64>(base) >> offset)};
    const u32 shift{32 - count};
    if (is_signed) {
        // Moves the field's top bit to bit 31 and shifts back arithmetically, which copies the
        // sign down. For base 0xf0, offset 4, count 4 the field is 0xf and the result is
        // 0xffffffff, where the unsigned path gives 0xf. count is at least 1 here, so the shift
        // stays below 32.
        return static_cast<u32>(static_cast<s32>(field << shift) >> shift);
    }
    return count == 32 ? field : field & ((1U << count) - 1);
}

// Takes the relation from the opcode's name, then settles NaN by its prefix: an ordered comparison
// is false if either operand is NaN, an unordered one is true.
template <typename T>
bool Compare(Opcode op, T a, T b) {
    const bool unordered{std::isnan(a) || std::isnan(b)};
    const std::string_view name{IR::NameOf(op)};
    const bool is_ordered{name.starts_with("FPOrd")};
    bool result{};
    // The order of these substring tests matters. "NotEqual", "LessThanEqual" and
    // "GreaterThanEqual" all contain "Equal", and the last two also contain the plain "LessThan"
    // or "GreaterThan", so the longer names must be recognised or excluded before the shorter
    // ones.
    if (name.find("NotEqual") != std::string_view::npos) {
        result = a != b;
    } else if (name.find("Equal") != std::string_view::npos &&
               name.find("LessThanEqual") == std::string_view::npos &&
               name.find("GreaterThanEqual") == std::string_view::npos) {
        result = a == b;
    } else if (name.find("LessThanEqual") != std::string_view::npos) {
        result = a <= b;
    } else if (name.find("GreaterThanEqual") != std::string_view::npos) {
        result = a >= b;
    } else if (name.find("LessThan") != std::string_view::npos) {
        result = a < b;
    } else {
        result = a > b;
    }
    // The NaN rule has to override the C++ operator, because a != b is true for NaN and would
    // otherwise make an ordered NotEqual true.
    return is_ordered ? (!unordered && result) : (unordered || result);
}

// The name's suffix selects the operand width; a comparison ending in neither 16 nor 32 is read as
// double.
std::optional<InterpValue> FloatCompare(Opcode op, std::span<const InterpValue> args) {
    const std::string_view name{IR::NameOf(op)};
    if (!name.starts_with("FPOrd") && !name.starts_with("FPUnord")) {
        return std::nullopt;
    }
    if (name.ends_with("16")) {
        return MakeBool(Compare(op, H(args[0]), H(args[1])));
    }
    if (name.ends_with("32")) {
        return MakeBool(Compare(op, F(args[0]), F(args[1])));
    }
    return MakeBool(Compare(op, D(args[0]), D(args[1])));
}

std::optional<InterpValue> Float32Op(Opcode op, std::span<const InterpValue> args,
                                     IR::FpControl control) {
    // Operands are flushed inside the operation, so a subnormal input acts as a signed zero: with
    // flushing on, the reciprocal of 1e-40f is infinity.
    const auto in{[&](size_t i, bool flush) { return Flush(F(args[i]), flush); }};
    switch (op) {
    case Opcode::FPAbs32:
        return MakeF32(std::fabs(F(args[0])));
    case Opcode::FPNeg32:
        return MakeF32(-F(args[0]));
    case Opcode::FPAdd32:
        return Float32(control, [&](bool f) { return in(0, f) + in(1, f); });
    case Opcode::FPMul32:
        return Float32(control, [&](bool f) { return in(0, f) * in(1, f); });
    case Opcode::FPFma32:
        // fma rounds once, after the exact product and sum. A separate multiply and add would
        // round twice and can differ in the last bit.
        return Float32(control, [&](bool f) { return std::fma(in(0, f), in(1, f), in(2, f)); });
    case Opcode::FPMax32:
        return Float32(control, [&](bool f) { return std::fmax(in(0, f), in(1, f)); });
    case Opcode::FPMin32:
        return Float32(control, [&](bool f) { return std::fmin(in(0, f), in(1, f)); });
    case Opcode::FPRecip32:
        return Float32(control, [&](bool f) { return 1.0f / in(0, f); });
    case Opcode::FPRecipSqrt32:
        return Float32(control, [&](bool f) { return 1.0f / std::sqrt(in(0, f)); });
    case Opcode::FPSqrt:
        return MakeF32(std::sqrt(F(args[0])));
    case Opcode::FPSin:
        return MakeF32(std::sin(F(args[0])));
    case Opcode::FPCos:
        return MakeF32(std::cos(F(args[0])));
    case Opcode::FPExp2:
        return MakeF32(std::exp2(F(args[0])));
    case Opcode::FPLog2:
        return MakeF32(std::log2(F(args[0])));
    case Opcode::FPSaturate32: {
        const f32 value{F(args[0])};
        // NaN is tested first because std::clamp would return it unchanged: both of its
        // comparisons are false for NaN.
        return MakeF32(std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f));
    }
    case Opcode::FPClamp32:
        // fmax and fmin return the other operand when one is NaN, so a NaN value yields the lower
        // bound. The upper bound is applied last and wins if the bounds are crossed.
        return MakeF32(std::fmin(std::fmax(F(args[0]), F(args[1])), F(args[2])));
    case Opcode::FPRoundEven32:
        // nearbyint obeys the current rounding mode, so this runs under a default FpControl
        // instead of the instruction's control.
        return MakeF32(Rounded(IR::FpControl{}, [&] { return std::nearbyint(F(args[0])); }));
    case Opcode::FPFloor32:
        return MakeF32(std::floor(F(args[0])));
    case Opcode::FPCeil32:
        return MakeF32(std::ceil(F(args[0])));
    case Opcode::FPTrunc32:
        return MakeF32(std::trunc(F(args[0])));
    case Opcode::FPIsNan32:
        return MakeBool(std::isnan(F(args[0])));
    default:
        return std::nullopt;
    }
}

std::optional<InterpValue> Float64Op(Opcode op, std::span<const InterpValue> args,
                                     IR::FpControl control) {
    // Applies the instruction's rounding mode but, unlike Float32, no flushing of subnormals.
    const auto rounded{[&](auto function) { return MakeF64(Rounded(control, function)); }};
    switch (op) {
    case Opcode::FPAbs64:
        return MakeF64(std::fabs(D(args[0])));
    case Opcode::FPNeg64:
        return MakeF64(-D(args[0]));
    case Opcode::FPAdd64:
        return rounded([&] { return D(args[0]) + D(args[1]); });
    case Opcode::FPMul64:
        return rounded([&] { return D(args[0]) * D(args[1]); });
    case Opcode::FPFma64:
        return rounded([&] { return std::fma(D(args[0]), D(args[1]), D(args[2])); });
    case Opcode::FPMax64:
        return MakeF64(std::fmax(D(args[0]), D(args[1])));
    case Opcode::FPMin64:
        return MakeF64(std::fmin(D(args[0]), D(args[1])));
    case Opcode::FPRecip64:
        return MakeF64(1.0 / D(args[0]));
    case Opcode::FPRecipSqrt64:
        return MakeF64(1.0 / std::sqrt(D(args[0])));
    case Opcode::FPSaturate64: {
        const f64 value{D(args[0])};
        return MakeF64(std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0));
    }
    case Opcode::FPClamp64:
        return MakeF64(std::fmin(std::fmax(D(args[0]), D(args[1])), D(args[2])));
    case Opcode::FPRoundEven64:
        return MakeF64(Rounded(IR::FpControl{}, [&] { return std::nearbyint(D(args[0])); }));
    case Opcode::FPFloor64:
        return MakeF64(std::floor(D(args[0])));
    case Opcode::FPCeil64:
        return MakeF64(std::ceil(D(args[0])));
    case Opcode::FPTrunc64:
        return MakeF64(std::trunc(D(args[0])));
    case Opcode::FPIsNan64:
        return MakeBool(std::isnan(D(args[0])));
    default:
        return std::nullopt;
    }
}

// Half operations are computed in single precision and rounded to half.
std::optional<InterpValue> Float16Op(Opcode op, std::span<const InterpValue> args,
                                     IR::FpControl control) {
    const auto rounded{[&](auto function) { return MakeF16(Rounded(control, function)); }};
    switch (op) {
    case Opcode::FPAbs16:
        // Sign changes work on the raw bits, so a NaN payload survives; going through MakeF16
        // would replace it.
        return Make(Q(args[0]) & 0x7fff);
    case Opcode::FPNeg16:
        return Make(Q(args[0]) ^ 0x8000);
    case Opcode::FPAdd16:
        return rounded([&] { return H(args[0]) + H(args[1]); });
    case Opcode::FPMul16:
        return rounded([&] { return H(args[0]) * H(args[1]); });
    case Opcode::FPFma16:
        return rounded([&] { return std::fma(H(args[0]), H(args[1]), H(args[2])); });
    case Opcode::FPSaturate16: {
        const f32 value{H(args[0])};
        return MakeF16(std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f));
    }
    case Opcode::FPClamp16:
        return MakeF16(std::fmin(std::fmax(H(args[0]), H(args[1])), H(args[2])));
    case Opcode::FPRoundEven16:
        return MakeF16(std::nearbyint(H(args[0])));
    case Opcode::FPFloor16:
        return MakeF16(std::floor(H(args[0])));
    case Opcode::FPCeil16:
        return MakeF16(std::ceil(H(args[0])));
    case Opcode::FPTrunc16:
        return MakeF16(std::trunc(H(args[0])));
    case Opcode::FPIsNan16:
        return MakeBool(std::isnan(H(args[0])));
    default:
        return std::nullopt;
    }
}

// Handles the 32-bit integer opcodes. Carry and overflow are written by IAdd32 alone and keep the
// caller's values for other opcodes; EvaluatePure adds zero and sign for this whole family.
std::optional<InterpValue> Integer32Op(Opcode op, std::span<const InterpValue> args,
                                       OpFlags& flags) {
    const auto shift_amount{[&] { return W(args[1]); }};
    switch (op) {
    case Opcode::IAdd32: {
        // The sum is formed in 64 bits so that bit 32 holds the carry: 0xffffffff + 1 gives result
        // 0 with carry set.
        const u64 sum{static_cast<u64>(W(args[0])) + W(args[1])};
        const u32 result{static_cast<u32>(sum)};
        flags.carry = (sum >> 32) != 0;
        // Signed overflow happened when the result's sign differs from the sign of both operands.
        // 0x7fffffff + 1 gives 0x80000000, so both XORs have bit 31 set: overflow is true while
        // carry is false.
        flags.overflow = (((W(args[0]) ^ result) & (W(args[1]) ^ result)) >> 31) != 0;
        return Make(result);
    }
    case Opcode::ISub32:
        return Make(W(args[0]) - W(args[1]));
    case Opcode::IMul32:
        return Make(W(args[0]) * W(args[1]));
    case Opcode::SDiv32: {
        const s32 a{S(args[0])};
        const s32 b{S(args[1])};
        // Division by zero is undefined in C++, so it gets a fixed result of all ones, the same as
        // UDiv32.
        if (b == 0) {
            return Make(0xffffffffU);
        }
        // The quotient 2^31 does not fit in s32 and the C++ division would be undefined; returning
        // the dividend gives the wrapped value 0x80000000.
        if (a == std::numeric_limits<s32>::min() && b == -1) {
            return Make(static_cast<u32>(a));
        }
        return Make(static_cast<u32>(a / b));
    }
    case Opcode::UDiv32:
        return Make(W(args[1]) == 0 ? 0xffffffffU : W(args[0]) / W(args[1]));
    case Opcode::INeg32:
        return Make(0U - W(args[0]));
    case Opcode::IAbs32:
        // Negates in unsigned arithmetic, so the most negative value wraps to itself, 0x80000000,
        // without signed overflow.
        return Make(S(args[0]) < 0 ? 0U - W(args[0]) : W(args[0]));
    case Opcode::ShiftLeftLogical32:
        // C++ leaves shifts by 32 or more undefined, so large amounts are given a result
        // explicitly: 0 for logical shifts. The arithmetic shift below caps the amount at 31
        // instead, which fills the word with the sign bit.
        return Make(shift_amount() >= 32 ? 0U : W(args[0]) << shift_amount());
    case Opcode::ShiftRightLogical32:
        return Make(shift_amount() >= 32 ? 0U : W(args[0]) >> shift_amount());
    case Opcode::ShiftRightArithmetic32:
        return Make(static_cast<u32>(S(args[0]) >> std::min(shift_amount(), 31U)));
    case Opcode::BitwiseAnd32:
        return Make(W(args[0]) & W(args[1]));
    case Opcode::BitwiseOr32:
        return Make(W(args[0]) | W(args[1]));
    case Opcode::BitwiseXor32:
        return Make(W(args[0]) ^ W(args[1]));
    case Opcode::BitwiseNot32:
        return Make(~W(args[0]));
    case Opcode::BitFieldInsert:
        return Make(BitFieldInsert(W(args[0]), W(args[1]), W(args[2]), W(args[3])));
    case Opcode::BitFieldSExtract:
        return Make(BitFieldExtract(W(args[0]), W(args[1]), W(args[2]), true));
    case Opcode::BitFieldUExtract:
        return Make(BitFieldExtract(W(args[0]), W(args[1]), W(args[2]), false));
    case Opcode::BitReverse32: {
        u32 value{W(args[0])};
        u32 result{0};
        for (int i = 0; i < 32; ++i, value >>= 1) {
            result = (result << 1) | (value & 1);
        }
        return Make(result);
    }
    case Opcode::BitCount32:
        return Make(static_cast<u32>(std::popcount(W(args[0]))));
    case Opcode::FindSMsb32:
        // For a negative number this finds the highest bit that differs from the sign. -8 inverts
        // to 7 and gives 2; both 0 and -1 end up as 0 and give 0xffffffff.
        return Make(FindMsb(S(args[0]) < 0 ? ~W(args[0]) : W(args[0])));
    case Opcode::FindUMsb32:
        return Make(FindMsb(W(args[0])));
    case Opcode::SMin32:
        return Make(static_cast<u32>(std::min(S(args[0]), S(args[1]))));
    case Opcode::UMin32:
        return Make(std::min(W(args[0]), W(args[1])));
    case Opcode::SMax32:
        return Make(static_cast<u32>(std::max(S(args[0]), S(args[1]))));
    case Opcode::UMax32:
        return Make(std::max(W(args[0]), W(args[1])));
    case Opcode::SClamp32:
        // Written as max then min because std::clamp requires ordered bounds; here crossed bounds
        // simply yield the upper one.
        return Make(static_cast<u32>(std::min(std::max(S(args[0]), S(args[1])), S(args[2]))));
    case Opcode::UClamp32:
        return Make(std::min(std::max(W(args[0]), W(args[1])), W(args[2])));
    default:
        return std::nullopt;
    }
}

std::optional<InterpValue> Integer64Op(Opcode op, std::span<const InterpValue> args) {
    // The second operand is read for shift opcodes only, since unary opcodes such as INeg64 use
    // just args[0] and may come without another. The amount is a 32-bit value even though the
    // shifted operand has 64 bits.
    const u64 shift{op == Opcode::ShiftLeftLogical64 || op == Opcode::ShiftRightLogical64 ||
                            op == Opcode::ShiftRightArithmetic64
                        ? W(args[1])
                        : 0};
    switch (op) {
    case Opcode::IAdd64:
        return Make(Q(args[0]) + Q(args[1]));
    case Opcode::ISub64:
        return Make(Q(args[0]) - Q(args[1]));
    case Opcode::INeg64:
        return Make(0ULL - Q(args[0]));
    case Opcode::IAbs64:
        return Make(static_cast<s64>(Q(args[0])) < 0 ? 0ULL - Q(args[0]) : Q(args[0]));
    case Opcode::ShiftLeftLogical64:
        return Make(shift >= 64 ? 0 : Q(args[0]) << shift);
    case Opcode::ShiftRightLogical64:
        return Make(shift >= 64 ? 0 : Q(args[0]) >> shift);
    case Opcode::ShiftRightArithmetic64:
        return Make(static_cast<u64>(static_cast<s64>(Q(args[0])) >> std::min<u64>(shift, 63)));
    default:
        return std::nullopt;
    }
}

std::optional<InterpValue> IntegerCompare(Opcode op, std::span<const InterpValue> args) {
    switch (op) {
    case Opcode::SLessThan:
        return MakeBool(S(args[0]) < S(args[1]));
    case Opcode::ULessThan:
        return MakeBool(W(args[0]) < W(args[1]));
    case Opcode::IEqual:
        return MakeBool(W(args[0]) == W(args[1]));
    case Opcode::SLessThanEqual:
        return MakeBool(S(args[0]) <= S(args[1]));
    case Opcode::ULessThanEqual:
        return MakeBool(W(args[0]) <= W(args[1]));
    case Opcode::SGreaterThan:
        return MakeBool(S(args[0]) > S(args[1]));
    case Opcode::UGreaterThan:
        return MakeBool(W(args[0]) > W(args[1]));
    case Opcode::INotEqual:
        return MakeBool(W(args[0]) != W(args[1]));
    case Opcode::SGreaterThanEqual:
        return MakeBool(S(args[0]) >= S(args[1]));
    case Opcode::UGreaterThanEqual:
        return MakeBool(W(args[0]) >= W(args[1]));
    case Opcode::LogicalOr:
        return MakeBool(B(args[0]) || B(args[1]));
    case Opcode::LogicalAnd:
        return MakeBool(B(args[0]) && B(args[1]));
    case Opcode::LogicalXor:
        return MakeBool(B(args[0]) != B(args[1]));
    case Opcode::LogicalNot:
        return MakeBool(!B(args[0]));
    default:
        return std::nullopt;
    }
}

// Float to integer conversions saturate and give 0 for NaN.
std::optional<InterpValue> Conversion(Opcode op, std::span<const InterpValue> args,
                                      IR::FpControl control) {
    const std::string_view name{IR::NameOf(op)};
    if (!name.starts_with("Convert")) {
        return std::nullopt;
    }
    // "Convert" + destination + source, each a letter and its width.
    const size_t split{name.find_first_of("SUF", 8)};
    const std::string_view dest{name.substr(7, split - 7)};
    const std::string_view source{name.substr(split)};
    const bool source_float{source.starts_with('F')};
    const bool dest_float{dest.starts_with('F')};
    const auto source_float_value{[&]() -> f64 {
        if (source == "F16") {
            return H(args[0]);
        }
        if (source == "F32") {
            return F(args[0]);
        }
        return D(args[0]);
    }};
    // Goes through f64, which represents integers of up to 32 bits exactly. Narrow sources are
    // first cut to their width and sign- or zero-extended, so stray upper bits do not count.
    const auto source_int_value{[&]() -> f64 {
        if (source == "S8") {
            return static_cast<s8>(W(args[0]));
        }
        if (source == "S16") {
            return static_cast<s16>(W(args[0]));
        }
        if (source == "S32") {
            return S(args[0]);
        }
        if (source == "S64") {
            return static_cast<f64>(static_cast<s64>(Q(args[0])));
        }
        if (source == "U8") {
            return static_cast<u8>(W(args[0]));
        }
        if (source == "U16") {
            return static_cast<u16>(W(args[0]));
        }
        if (source == "U32") {
            return W(args[0]);
        }
        return static_cast<f64>(Q(args[0]));
    }};
    if (dest_float) {
        if (source == "S64" || source == "U64") {
            // Round once, from the exact 64-bit integer.
            const bool is_signed{source == "S64"};
            const u64 raw{Q(args[0])};
            if (dest == "F32") {
                // Going through f64 would round twice. Under round to nearest, 2^60 + 2^36 + 1
                // should become 2^60 + 2^37, but f64 first drops the 1, leaving a tie that then
                // falls back to 2^60.
                return MakeF32(Rounded(control, [&] {
                    return is_signed ? static_cast<f32>(static_cast<s64>(raw))
                                     : static_cast<f32>(raw);
                }));
            }
        }
        const f64 value{source_float ? source_float_value() : source_int_value()};
        if (dest == "F16") {
            return MakeF16(static_cast<f32>(value));
        }
        if (dest == "F32") {
            return MakeF32(Rounded(control, [&] { return static_cast<f32>(value); }));
        }
        return MakeF64(value);
    }
    if (source_float) {
        const f64 value{source_float_value()};
        if (dest == "S16") {
            // Sign-extends the result to 32 bits only: -1 is stored as 0xffffffff with the upper
            // half of the element clear.
            return Make(static_cast<u32>(static_cast<s32>(Saturate<s16>(value))));
        }
        if (dest == "S32") {
            return Make(static_cast<u32>(Saturate<s32>(value)));
        }
        if (dest == "S64") {
            return Make(static_cast<u64>(Saturate<s64>(value)));
        }
        if (dest == "U16") {
            return Make(Saturate<u16>(value));
        }
        if (dest == "U32") {
            return Make(Saturate<u32>(value));
        }
        return Make(Saturate<u64>(value));
    }
    // Integer width changes.
    switch (op) {
    case Opcode::ConvertU64U32:
        return Make(W(args[0]));
    case Opcode::ConvertU32U64:
    case Opcode::ConvertU32U16:
    case Opcode::ConvertU32U8:
        return Make(W(args[0]));
    case Opcode::ConvertU16U32:
        return Make(W(args[0]) & 0xffff);
    case Opcode::ConvertU8U32:
        return Make(W(args[0]) & 0xff);
    case Opcode::ConvertS32S8:
        // The cast to s8 discards everything above the low byte and the one to s32 extends its
        // sign, so 0x80 becomes 0xffffff80.
        return Make(static_cast<u32>(static_cast<s32>(static_cast<s8>(W(args[0])))));
    case Opcode::ConvertS32S16:
        return Make(static_cast<u32>(static_cast<s32>(static_cast<s16>(W(args[0])))));
    default:
        return std::nullopt;
    }
}

// Moves whole elements without interpreting them, so one branch per name prefix serves every
// component type and width.
std::optional<InterpValue> Composite(Opcode op, std::span<const InterpValue> args) {
    const std::string_view name{IR::NameOf(op)};
    if (name.starts_with("CompositeConstruct")) {
        InterpValue result;
        for (size_t i = 0; i < args.size(); ++i) {
            // Each operand supplies its element 0 as one component, in operand order, so there
            // must be no more operands than elements.
            result.elements[i] = args[i].elements[0];
        }
        return result;
    }
    if (name.starts_with("CompositeExtract")) {
        return Make(args[0].elements.at(W(args[1])));
    }
    if (name.starts_with("CompositeInsert")) {
        InterpValue result{args[0]};
        // The operand order is composite, new component, index. The change is made on a copy, so
        // the input composite stays as it was.
        result.elements.at(W(args[2])) = args[1].elements[0];
        return result;
    }
    if (name.starts_with("Select")) {
        return B(args[0]) ? args[1] : args[2];
    }
    if (name.starts_with("BitCast")) {
        // Elements already hold raw bits, so reinterpreting them needs no work.
        return args[0];
    }
    return std::nullopt;
}

std::optional<InterpValue> Packing(Opcode op, std::span<const InterpValue> args) {
    InterpValue result;
    switch (op) {
    case Opcode::PackUint2x32:
    case Opcode::PackDouble2x32:
        // Element 0 becomes the low word and element 1 the high word: {1, 2} packs to
        // 0x0000000200000001. The widening cast must precede the shift by 32.
        return Make(W(args[0], 0) | (static_cast<u64>(W(args[0], 1)) << 32));
    case Opcode::UnpackUint2x32:
    case Opcode::UnpackDouble2x32:
        result.elements[0] = Q(args[0]) & 0xffffffff;
        result.elements[1] = Q(args[0]) >> 32;
        return result;
    case Opcode::PackFloat2x16:
        // The components are already half bit patterns here and are only placed side by side,
        // whereas PackHalf2x16 takes singles and converts them.
        return Make((args[0].elements[0] & 0xffff) | ((args[0].elements[1] & 0xffff) << 16));
    case Opcode::UnpackFloat2x16:
        result.elements[0] = W(args[0]) & 0xffff;
        result.elements[1] = W(args[0]) >> 16;
        return result;
    case Opcode::PackHalf2x16:
        // Singles 1.0 and -2.0 become the halves 0x3c00 and 0xc000 and pack to 0xc0003c00.
        return Make(static_cast<u32>(FloatToHalf(F(args[0], 0))) |
                    (static_cast<u32>(FloatToHalf(F(args[0], 1))) << 16));
    case Opcode::UnpackHalf2x16:
        result.elements[0] = std::bit_cast<u32>(HalfToFloat(static_cast<u16>(W(args[0]))));
        result.elements[1] = std::bit_cast<u32>(HalfToFloat(static_cast<u16>(W(args[0]) >> 16)));
        return result;
    default:
        return std::nullopt;
    }
}
} // namespace

// Returns nullopt when no family handles the opcode. Operands must match the opcode in number and
// order, as the families index args without checking its size.
std::optional<InterpValue> EvaluatePure(IR::Opcode op, std::span<const InterpValue> args,
                                        u32 flags_word, OpFlags& flags) {
    const IR::FpControl control{Control(flags_word)};
    if (auto result{Integer32Op(op, args, flags)}) {
        // Zero and sign come from the 32-bit result of this family alone; for other opcodes flags
        // stays as the caller passed it.
        flags.zero = W(*result) == 0;
        flags.sign = (W(*result) >> 31) != 0;
        return result;
    }
    // These three share one signature, so a single loop over function pointers can try them; the
    // other families take different arguments and are called one by one.
    for (auto* const family : {&Float32Op, &Float64Op, &Float16Op}) {
        if (auto result{family(op, args, control)}) {
            return result;
        }
    }
    if (auto result{Integer64Op(op, args)}) {
        return result;
    }
    if (auto result{IntegerCompare(op, args)}) {
        return result;
    }
    if (auto result{FloatCompare(op, args)}) {
        return result;
    }
    if (auto result{Conversion(op, args, control)}) {
        return result;
    }
    if (auto result{Composite(op, args)}) {
        return result;
    }
    return Packing(op, args);
}

} // namespace Shader::Test
