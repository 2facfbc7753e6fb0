#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "interpreter_ops.h"
#include "shader_compiler/frontend/ir/modifiers.h"

namespace Shader::Test {
namespace {
using IR::Opcode;

InterpValue Make(u64 raw) {
    InterpValue value;
    value.elements[0] = raw;
    return value;
}
InterpValue MakeBool(bool value) {
    return Make(value ? 1 : 0);
}

u32 W(const InterpValue& value, size_t index = 0) {
    return static_cast<u32>(value.elements[index]);
}
u64 Q(const InterpValue& value) {
    return value.elements[0];
}
bool B(const InterpValue& value) {
    return (value.elements[0] & 1) != 0;
}
f32 F(const InterpValue& value, size_t index = 0) {
    return std::bit_cast<f32>(W(value, index));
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
    if (exponent == 0) {
        const f32 magnitude{std::ldexp(static_cast<f32>(mantissa), -24)};
        return sign != 0 ? -magnitude : magnitude;
    }
    return std::bit_cast<f32>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

u16 FloatToHalf(f32 value) {
    const u32 bits{std::bit_cast<u32>(value)};
    const u16 sign{static_cast<u16>((bits >> 16) & 0x8000)};
    if (std::isnan(value)) {
        return static_cast<u16>(sign | 0x7e00);
    }
    const f32 magnitude{std::fabs(value)};
    if (magnitude >= 65520.0f) {
        return static_cast<u16>(sign | 0x7c00);
    }
    if (magnitude < 0x1p-14f) {
        // Subnormal: units of 2^-24, rounded to nearest even.
        const f32 units{std::nearbyint(std::ldexp(magnitude, 24))};
        return static_cast<u16>(sign | static_cast<u16>(units));
    }
    int exponent{};
    const f32 fraction{std::frexp(magnitude, &exponent)}; // [0.5, 1)
    const f32 scaled{std::nearbyint(std::ldexp(fraction, 11))}; // [1024, 2048]
    u32 mantissa{static_cast<u32>(scaled)};
    if (mantissa == 2048) {
        mantissa = 1024;
        ++exponent;
    }
    const u32 biased{static_cast<u32>(exponent - 1 + 15)};
    if (biased >= 0x1f) {
        return static_cast<u16>(sign | 0x7c00);
    }
    return static_cast<u16>(sign | (biased << 10) | (mantissa & 0x3ff));
}

IR::FpControl Control(u32 flags_word) {
    IR::FpControl control;
    std::memcpy(reinterpret_cast<char*>(&control), &flags_word, sizeof(control));
    return control;
}

u32 FindMsb(u32 value) {
    return value == 0 ? 0xffffffffU : static_cast<u32>(31 - std::countl_zero(value));
}

u32 BitFieldInsert(u32 base, u32 insert, u32 offset, u32 count) {
    if (count == 0 || offset >= 32) {
        return base;
    }
    count = std::min(count, 32 - offset);
    const u32 mask{(count == 32 ? 0xffffffffU : ((1U << count) - 1)) << offset};
    return (base & ~mask) | ((insert << offset) & mask);
}

u32 BitFieldExtract(u32 base, u32 offset, u32 count, bool is_signed) {
    if (count == 0 || offset >= 32) {
        return 0;
    }
    count = std::min(count, 32 - offset);
    const u32 field{static_cast<u32>(static_cast<u64>(base) >> offset)};
    const u32 shift{32 - count};
    if (is_signed) {
        return static_cast<u32>(static_cast<s32>(field << shift) >> shift);
    }
    return count == 32 ? field : field & ((1U << count) - 1);
}

std::optional<InterpValue> Integer32Op(Opcode op, std::span<const InterpValue> args,
                                       OpFlags& flags) {
    const auto shift_amount{[&] { return W(args[1]); }};
    switch (op) {
    case Opcode::IAdd32: {
        const u64 sum{static_cast<u64>(W(args[0])) + W(args[1])};
        const u32 result{static_cast<u32>(sum)};
        flags.carry = (sum >> 32) != 0;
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
        if (b == 0) {
            return Make(0xffffffffU);
        }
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
        return Make(S(args[0]) < 0 ? 0U - W(args[0]) : W(args[0]));
    case Opcode::ShiftLeftLogical32:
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
        return Make(static_cast<u32>(std::min(std::max(S(args[0]), S(args[1])), S(args[2]))));
    case Opcode::UClamp32:
        return Make(std::min(std::max(W(args[0]), W(args[1])), W(args[2])));
    default:
        return std::nullopt;
    }
}

std::optional<InterpValue> Integer64Op(Opcode op, std::span<const InterpValue> args) {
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

std::optional<InterpValue> Composite(Opcode op, std::span<const InterpValue> args) {
    const std::string_view name{IR::NameOf(op)};
    if (name.starts_with("CompositeConstruct")) {
        InterpValue result;
        for (size_t i = 0; i < args.size(); ++i) {
            result.elements[i] = args[i].elements[0];
        }
        return result;
    }
    if (name.starts_with("CompositeExtract")) {
        return Make(args[0].elements.at(W(args[1])));
    }
    if (name.starts_with("CompositeInsert")) {
        InterpValue result{args[0]};
        result.elements.at(W(args[2])) = args[1].elements[0];
        return result;
    }
    if (name.starts_with("Select")) {
        return B(args[0]) ? args[1] : args[2];
    }
    if (name.starts_with("BitCast")) {
        return args[0];
    }
    return std::nullopt;
}

std::optional<InterpValue> Packing(Opcode op, std::span<const InterpValue> args) {
    InterpValue result;
    switch (op) {
    case Opcode::PackUint2x32:
    case Opcode::PackDouble2x32:
        return Make(W(args[0], 0) | (static_cast<u64>(W(args[0], 1)) << 32));
    case Opcode::UnpackUint2x32:
    case Opcode::UnpackDouble2x32:
        result.elements[0] = Q(args[0]) & 0xffffffff;
        result.elements[1] = Q(args[0]) >> 32;
        return result;
    case Opcode::PackFloat2x16:
        return Make((args[0].elements[0] & 0xffff) | ((args[0].elements[1] & 0xffff) << 16));
    case Opcode::UnpackFloat2x16:
        result.elements[0] = W(args[0]) & 0xffff;
        result.elements[1] = W(args[0]) >> 16;
        return result;
    case Opcode::PackHalf2x16:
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
// Compares, conversions, composites, packing and float operations.
std::optional<InterpValue> OtherPure(Opcode op, std::span<const InterpValue> args,
                                     IR::FpControl control) {
    if (auto result{EvaluateFloat(op, args, control)}) {
        return result;
    }
    if (auto result{IntegerCompare(op, args)}) {
        return result;
    }
    if (auto result{EvaluateConversion(op, args, control)}) {
        return result;
    }
    if (auto result{Composite(op, args)}) {
        return result;
    }
    return Packing(op, args);
}
} // namespace

std::optional<InterpValue> EvaluatePure(IR::Opcode op, std::span<const InterpValue> args,
                                        u32 flags_word, OpFlags& flags) {
    const IR::FpControl control{Control(flags_word)};
    std::optional<InterpValue> result{Integer32Op(op, args, flags)};
    int width{32};
    if (!result) {
        result = Integer64Op(op, args);
        width = 64;
    }
    if (!result) {
        result = OtherPure(op, args, control);
        width = 32;
    }
    // Zero and sign follow the result of any producer, in its width.
    if (result) {
        const u64 raw{result->Raw()};
        flags.zero = (width == 64 ? raw : raw & 0xffffffff) == 0;
        flags.sign = ((raw >> (width - 1)) & 1) != 0;
    }
    return result;
}

} // namespace Shader::Test
