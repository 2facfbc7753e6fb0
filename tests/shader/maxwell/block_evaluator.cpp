/*
 * Interprets one IR block on the host, one instruction after another, applying its effects to a
 * MachineState that a test prepares and inspects. Evaluate builds an Evaluator, whose Run stores
 * the value of each instruction so that later instructions can read it as an operand. Execute
 * picks a rule by the opcode's name prefix first and by the opcode itself last, handing float,
 * conversion and memory opcodes to their own methods. Values travel as raw bits, and float work is
 * done under a temporarily changed host rounding mode that is put back afterwards. An opcode
 * without a rule throws, so a test cannot pass on a silently ignored instruction.
 */
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "block_evaluator.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/frontend/ir/opcodes.h"
#include "shader_compiler/frontend/ir/value.h"

namespace Shader::Maxwell::Test {
namespace {
using IR::Opcode;

// Up to four elements of up to 64 bits; scalars use element 0, floats are
// kept as their bits.
struct Val {
    // A 64-bit integer or double fills element 0 as a whole, while 64-bit and 128-bit memory
    // accesses use one 32-bit word per element. The pack and unpack opcodes convert between the
    // two layouts.
    std::array<u64, 4> e{};
};

// Clears the other elements, so a scalar read as a composite shows zeros there.
Val Scalar(u64 bits) {
    return Val{{bits, 0, 0, 0}};
}

// Takes the low 32 bits and ignores the rest of the element.
f32 AsF32(u64 bits) {
    return std::bit_cast<f32>(static_cast<u32>(bits));
}
f64 AsF64(u64 bits) {
    return std::bit_cast<f64>(bits);
}
_Float16 AsF16(u64 bits) {
    return std::bit_cast<_Float16>(static_cast<u16>(bits));
}
// Goes through u32, so the upper half of the returned element is zero. Comparisons on whole
// elements rely on that.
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
    // A name without a width suffix, such as FPSin, counts as 32 bits, as does one ending in 32.
    if (name.ends_with("16")) {
        return 16;
    }
    if (name.ends_with("64")) {
        return 64;
    }
    return 32;
}

// Classified in its own type: a float denormal is a normal double.
template <typename T>
T FlushDenormal(T value) {
    // The sign survives the flush: a negative denormal becomes -0.0, which still matters to a
    // later reciprocal.
    if (std::fpclassify(value) == FP_SUBNORMAL) {
        return std::signbit(value) ? T(-0.0) : T(0.0);
    }
    return value;
}

// Denormal flushing of half values: their smallest normal is 2^-14.
_Float16 FlushHalf(_Float16 value) {
    // Measured in double, where each half value is exact. 2^-15 is flushed, while 2^-14 itself is
    // kept; zero is excluded so that it passes through unchanged.
    const double magnitude{std::fabs(static_cast<double>(value))};
    if (magnitude != 0.0 && magnitude < 6.103515625e-05) {
        return std::signbit(static_cast<double>(value)) ? _Float16(-0.0) : _Float16(0.0);
    }
    return value;
}

// Maps the IR rounding to the constants of the host's floating-point environment. A value without
// a case of its own rounds to nearest.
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
    // The rounding mode belongs to the whole thread, so it is saved here and restored once the
    // result has been narrowed to bits.
    const int old_rounding{std::fegetround()};
    std::fesetround(RoundingOf(control.rounding));
    u64 result{};
    if (width == 32) {
        std::vector<f32> values;
        for (u64 input : inputs) {
            // Flushing happens before the operation and again on its result. With FTZ, 2^-140 +
            // 2^-140 gives 0, since both inputs are already zero when they are added.
            values.push_back(ftz ? FlushDenormal(AsF32(input)) : AsF32(input));
        }
        // Brace initialization rejects narrowing, so a function that returned double for f32
        // values would not compile. Each rule must cast back to the element type itself.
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
        // Width 16, the one value of WidthOf left after the two tests above.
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
    // Shifting a 64-bit value by 64 is undefined, so the full width needs its own case. A width of
    // 0 gives an empty mask and 8 gives 0xff.
    return width == 64 ? ~u64{0} : (u64{1} << width) - 1;
}

s64 SignExtend(u64 value, int width) {
    // Flipping the sign bit and then subtracting it copies it upwards. For width 8, 0x80 becomes 0
    // and then -128, while 0x7f becomes 0xff and then 127 again. The width must be 1 to 64.
    const u64 sign{u64{1} << (width - 1)};
    return static_cast<s64>(((value & Mask(width)) ^ sign) - sign);
}

// Float to integer conversion saturating to the destination range, NaN to 0.
template <typename Int, typename Float>
Int SaturatingConvert(Float value) {
    // NaN has to leave first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(static_cast<double>(value))) {
        return 0;
    }
    const long double v{static_cast<long double>(value)};
    // Both limits are tested before the cast because converting an out-of-range value is
    // undefined.
    if (v <= static_cast<long double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    if (v >= static_cast<long double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    // The cast drops the fraction whatever the rounding mode is, so 2.7 gives 2 and -2.7 gives -2.
    return static_cast<Int>(v);
}

// Holds the instruction results of one run and a reference to the caller's state, which must
// outlive it.
class Evaluator {
public:
    explicit Evaluator(MachineState& state_) : state{state_} {}

    // Executes in block order without following branches. An operand must be defined earlier in
    // the same block, because its result is looked up in the map filled here.
    void Run(const IR::Block& block) {
        for (const IR::Inst& inst : block) {
            results[&inst] = Execute(inst);
        }
    }

private:
    // Yields an operand as a Val, whether it is an immediate or the result of an earlier
    // instruction. The lookup uses at(), so an operand that has not been executed throws instead
    // of reading as zero.
    Val Arg(const IR::Inst& inst, size_t index) const {
        const IR::Value value{inst.Arg(index).Resolve()};
        if (!value.IsImmediate()) {
            return results.at(value.InstRecursive());
        }
        switch (value.Type()) {
        case IR::Type::U1:
            return Scalar(value.U1() ? 1 : 0);
        case IR::Type::U8:
            return Scalar(value.U8());
        case IR::Type::U16:
            return Scalar(value.U16());
        case IR::Type::U32:
        // A float immediate is read as its bits, the same form in which computed floats are
        // stored.
        case IR::Type::F32:
            return Scalar(value.U32());
        default:
            return Scalar(value.U64());
        }
    }
    // Returns the whole of element 0. A32 cuts it to 32 bits, and A1 treats anything but zero as
    // true.
    u64 A(const IR::Inst& inst, size_t index) const {
        return Arg(inst, index).e[0];
    }
    u32 A32(const IR::Inst& inst, size_t index) const {
        return static_cast<u32>(A(inst, index));
    }
    bool A1(const IR::Inst& inst, size_t index) const {
        return A(inst, index) != 0;
    }

    // Flags of the instruction that produced the pseudo-operation's operand.
    bool PseudoFlag(const IR::Inst& pseudo) const {
        const IR::Inst* producer{pseudo.Arg(0).InstRecursive()};
        const u64 result{results.at(producer).e[0]};
        // Decides which bit is the sign and how many bits must be zero. A 64-bit result of
        // 0x100000000 is not zero, though its low word is.
        const bool wide{producer->GetOpcode() == Opcode::IAdd64 ||
                        producer->GetOpcode() == Opcode::ISub64 ||
                        producer->GetOpcode() == Opcode::INeg64};
        const int width{wide ? 64 : 32};
        switch (pseudo.GetOpcode()) {
        case Opcode::GetZeroFromOp:
            return (result & Mask(width)) == 0;
        case Opcode::GetSignFromOp:
            return ((result >> (width - 1)) & 1) != 0;
        case Opcode::GetCarryFromOp:
        case Opcode::GetOverflowFromOp: {
            // Carry and overflow are worked out for a 32-bit addition; with another producer they
            // read as false.
            if (producer->GetOpcode() != Opcode::IAdd32) {
                return false;
            }
            const u32 a{A32(*producer, 0)};
            const u32 b{A32(*producer, 1)};
            if (pseudo.GetOpcode() == Opcode::GetCarryFromOp) {
                // The sum is formed in 64 bits so the carry stays visible: 0xffffffff + 1 gives
                // 0x100000000 and sets it.
                return u64{a} + u64{b} > 0xffffffffULL;
            }
            // The same addition on signed values. 0x7fffffff + 1 is 2147483648, above the s32
            // maximum, so it overflows although it does not carry.
            const s64 sum{s64{static_cast<s32>(a)} + s64{static_cast<s32>(b)}};
            return sum > std::numeric_limits<s32>::max() || sum < std::numeric_limits<s32>::min();
        }
        default:
            throw std::runtime_error("pseudo-operation without a rule");
        }
    }

    // Assembles bytes in little-endian order: 0x34 followed by 0x12 reads as 0x1234. A byte that
    // was never written reads as zero and is not added to the map.
    u64 LoadGlobal(u64 address, int bytes) const {
        u64 value{};
        for (int i = 0; i < bytes; ++i) {
            const auto it{state.global.find(address + static_cast<u64>(i))};
            value |= u64{it == state.global.end() ? u8{0} : it->second} << (8 * i);
        }
        return value;
    }
    // Writes the low bytes of the value, lowest first, and creates map entries as needed. Bits
    // above the given size are dropped.
    void StoreGlobal(u64 address, u64 value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            state.global[address + static_cast<u64>(i)] = static_cast<u8>(value >> (8 * i));
        }
    }
    // Shared memory has a fixed extent, unlike global memory: at() throws for an offset outside
    // it.
    u64 LoadShared(u32 offset, int bytes) const {
        u64 value{};
        for (int i = 0; i < bytes; ++i) {
            value |= u64{state.shared.at(offset + static_cast<u32>(i))} << (8 * i);
        }
        return value;
    }
    // Stores byte by byte, so a write that crosses the end has already changed the bytes before it
    // when at() throws.
    void StoreShared(u32 offset, u64 value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            state.shared.at(offset + static_cast<u32>(i)) = static_cast<u8>(value >> (8 * i));
        }
    }
    // Looks up the exact offset as a key, with no alignment, and gives zero for a word the test
    // did not set.
    u32 Cbuf(u32 index, u32 offset) const {
        const auto it{state.cbufs.find({index, offset})};
        return it == state.cbufs.end() ? 0 : it->second;
    }
    // Unaligned constant reads assemble the bytes of the words around them.
    u32 CbufBytes(u32 index, u32 offset, int bytes) const {
        // Joins the aligned word and its successor, then shifts the wanted bytes down. Two bytes
        // at offset 7 use the words at 4 and 8 and a shift of 24, taking the last byte of the
        // first and the first byte of the second.
        u64 word{Cbuf(index, offset & ~3U)};
        word |= u64{Cbuf(index, (offset & ~3U) + 4)} << 32;
        return static_cast<u32>((word >> ((offset & 3) * 8)) & Mask(bytes * 8));
    }

    Val Execute(const IR::Inst& inst);
    Val ExecuteFloat(const IR::Inst& inst, std::string_view name);
    Val ExecuteMemory(const IR::Inst& inst);
    Val ExecuteConversion(const IR::Inst& inst, std::string_view name);

    MachineState& state;
    // Keyed by instruction address, so the block must not be changed or freed during a run.
    std::unordered_map<const IR::Inst*, Val> results;
};

// fmin and fmax through double, which holds every operand width exactly.
template <typename T>
T Min(T a, T b) {
    // fmin ignores a single NaN: Min(NaN, 2.0) is 2.0. The result is one of the operands, so the
    // cast back loses nothing.
    return static_cast<T>(std::fmin(static_cast<double>(a), static_cast<double>(b)));
}
template <typename T>
T Max(T a, T b) {
    // A single NaN is ignored here too, which FPClamp relies on to turn NaN into its lower limit.
    return static_cast<T>(std::fmax(static_cast<double>(a), static_cast<double>(b)));
}

// Picks the relation from the opcode's name; the operands have already been widened to double.
bool Compare(std::string_view name, double a, double b) {
    const bool unordered{std::isnan(a) || std::isnan(b)};
    const bool ordered_form{name.starts_with("FPOrd")};
    // With a NaN operand the relation no longer matters: ordered forms are false and the others
    // true, NotEqual included.
    if (unordered) {
        return !ordered_form;
    }
    // The order of these searches matters, since each looks for a substring. LessThan also occurs
    // in LessThanEqual, and Equal in several names, so the longer names come first and plain
    // equality is what remains.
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

// Widening to double is exact for the three widths, so comparisons and NaN tests give the same
// answer as in the original type.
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

// Matches the opcode by name prefix, which lets one rule serve the 16, 32 and 64-bit forms.
// Arithmetic goes through FloatOperation, while sign changes, NaN tests and comparisons work on
// the operands directly.
Val Evaluator::ExecuteFloat(const IR::Inst& inst, std::string_view name) {
    const int width{WidthOf(name)};
    const IR::FpControl control{inst.Flags<IR::FpControl>()};
    std::vector<u64> inputs;
    for (size_t i = 0; i < inst.NumArgs(); ++i) {
        // Empty and U32 operands are not float inputs. Positions in the list count just the
        // operands that remain, so they can differ from argument indices.
        if (!inst.Arg(i).IsEmpty() && inst.Arg(i).Type() != IR::Type::U32) {
            inputs.push_back(A(inst, i));
        }
    }
    const auto op = [&](auto&& function) {
        return Scalar(FloatOperation(width, control, inputs, function));
    };
    if (name.starts_with("FPAdd")) {
        return op([](auto& v) { return v[0] + v[1]; });
    }
    if (name.starts_with("FPMul")) {
        return op([](auto& v) { return v[0] * v[1]; });
    }
    if (name.starts_with("FPFma")) {
        return op([](auto& v) {
            using T = std::decay_t<decltype(v[0])>;
            // Halves are widened to double for the call, and the cast back rounds in the mode that
            // FloatOperation has set.
            if constexpr (std::is_same_v<T, _Float16>) {
                return static_cast<_Float16>(std::fma(static_cast<double>(v[0]),
                                                      static_cast<double>(v[1]),
                                                      static_cast<double>(v[2])));
            } else {
                // fma rounds once, after the addition. A separate multiplication and addition
                // would round twice and could differ in the last bit.
                return std::fma(v[0], v[1], v[2]);
            }
        });
    }
    if (name.starts_with("FPMin")) {
        return op([](auto& v) { return Min(v[0], v[1]); });
    }
    if (name.starts_with("FPMax")) {
        return op([](auto& v) { return Max(v[0], v[1]); });
    }
    // Flips the sign bit directly, so denormals are not flushed and a NaN keeps its payload. For a
    // half, 0x3c00 (1.0) becomes 0xbc00 (-1.0).
    if (name.starts_with("FPNeg")) {
        return Scalar(A(inst, 0) ^ (u64{1} << (width - 1)));
    }
    // Clears the sign bit, again without flushing or rounding.
    if (name.starts_with("FPAbs")) {
        return Scalar(A(inst, 0) & ~(u64{1} << (width - 1)));
    }
    // The function runs in double and the cast narrows its result to the operand width, both under
    // the active rounding mode.
    const auto unary = [&](auto&& function) {
        return op([&](auto& v) {
            using T = std::decay_t<decltype(v[0])>;
            return static_cast<T>(function(static_cast<double>(v[0])));
        });
    };
    if (name.starts_with("FPSaturate")) {
        // The NaN test is needed because clamp compares, and NaN fails both comparisons and would
        // come through unchanged.
        return unary([](double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); });
    }
    if (name.starts_with("FPClamp")) {
        // The lower limit is applied first, so the upper one wins if the two cross. A NaN value
        // ends up at the lower limit.
        return op([](auto& v) { return Min(Max(v[0], v[1]), v[2]); });
    }
    if (name.starts_with("FPRoundEven")) {
        // nearbyint follows the active rounding mode. Under round to nearest, ties go to the even
        // integer: 2.5 gives 2 and 3.5 gives 4.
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
    // Must be tested before FPRecip, which is a prefix of this name and would otherwise take it.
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
    // Inspects the bits as they are; neither flushing nor rounding can change whether a value is
    // NaN.
    if (name.starts_with("FPIsNan")) {
        return Scalar(std::isnan(ToDouble(A(inst, 0), width)) ? 1 : 0);
    }
    if (name.starts_with("FPOrd") || name.starts_with("FPUnord")) {
        const bool ftz{control.fmz_mode == IR::FmzMode::FTZ};
        double a{ToDouble(A(inst, 0), width)};
        double b{ToDouble(A(inst, 1), width)};
        // Flushing applies to 32-bit operands. They go back to f32 first, since 2^-140 is an
        // ordinary number in double; once flushed it compares equal to 0.
        if (ftz) {
            a = width == 32 ? static_cast<double>(FlushDenormal(static_cast<f32>(a))) : a;
            b = width == 32 ? static_cast<double>(FlushDenormal(static_cast<f32>(b))) : b;
        }
        return Scalar(Compare(name, a, b) ? 1 : 0);
    }
    throw std::runtime_error(fmt::format("evaluator: no rule for {}", name));
}

// Reads both types from the opcode's name and converts under the instruction's rounding mode.
// Float to integer saturates, whereas integer to integer wraps to the destination width.
Val Evaluator::ExecuteConversion(const IR::Inst& inst, std::string_view name) {
    // ConvertDS: destination D from source S.
    const std::string_view types{name.substr(7)};
    // The search starts at 1 to step over the destination's own letter. ConvertS32F16 leaves
    // S32F16, which splits at 3 into S32 and F16.
    const size_t split{types.find_first_of("FSU", 1)};
    const std::string_view dest{types.substr(0, split)};
    const std::string_view src{types.substr(split)};
    const u64 value{A(inst, 0)};
    const IR::FpControl control{inst.Flags<IR::FpControl>()};
    const int old_rounding{std::fegetround()};
    // Set before the casts below, because integer to float and narrowing float casts round in the
    // host's current mode.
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
        number = static_cast<long double>(value & Mask(src_width));
        break;
    }
    const int dest_width{std::stoi(std::string{dest.substr(1)})};
    u64 result{};
    if (dest[0] == 'F') {
        if (src[0] == 'F' && src_width == 16 && dest_width == 32) {
            result = Bits(static_cast<f32>(AsF16(value)));
        } else if (dest_width == 16) {
            // An f32 source is narrowed to half in one step, so it is rounded once.
            result = src[0] == 'F' && src_width == 32
                         ? Bits(static_cast<_Float16>(AsF32(value)))
                         : Bits(static_cast<_Float16>(static_cast<f32>(number)));
        } else if (dest_width == 32) {
            // Integer sources are cast straight to f32. 16777217 does not fit its 24-bit
            // significand and becomes 16777216 to nearest or 16777218 with RP.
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
        // Loses nothing: for a float source the number came from a double.
        const double real{static_cast<double>(number)};
        if (dest[0] == 'S') {
            // The 32 and 16-bit results pass through u32, which leaves the upper half of the
            // element zero. For S16, 40000.0 gives 32767 and -1.0 gives 0xffffffff, sign-extended
            // to 32 bits.
            result = dest_width == 64 ? static_cast<u64>(SaturatingConvert<s64>(real))
                     : dest_width == 32 ? static_cast<u32>(SaturatingConvert<s32>(real))
                                        : static_cast<u32>(SaturatingConvert<s16>(real));
        } else {
            // Negative values saturate to 0, and 70000.0 to U16 gives 65535.
            result = dest_width == 64 ? SaturatingConvert<u64>(real)
                     : dest_width == 32 ? SaturatingConvert<u32>(real)
                                        : SaturatingConvert<u16>(real);
        }
    } else if (dest[0] == 'S') {
        // Extends from the source width before cutting to the destination: 0xff from S8 to S32
        // becomes 0xffffffff.
        result = static_cast<u64>(SignExtend(value, src_width)) & Mask(dest_width);
    } else {
        // The smaller width decides. Narrowing 0x12345 from U32 to U16 keeps 0x2345, and widening
        // fills with zeros.
        result = value & Mask(std::min(src_width, dest_width));
    }
    std::fesetround(old_rounding);
    return Scalar(result);
}

// Global addresses are 64 bits wide, and shared offsets are 32-bit byte counts. Writes return an
// empty Val, which Run stores like any other result.
Val Evaluator::ExecuteMemory(const IR::Inst& inst) {
    switch (inst.GetOpcode()) {
    case Opcode::LoadGlobalU8:
        return Scalar(LoadGlobal(A(inst, 0), 1));
    case Opcode::LoadGlobalS8:
        // Extended to 32 bits and no further: a byte of 0x80 gives 0xffffff80 with a zero upper
        // half, like other 32-bit results.
        return Scalar(static_cast<u32>(SignExtend(LoadGlobal(A(inst, 0), 1), 8)));
    case Opcode::LoadGlobalU16:
        return Scalar(LoadGlobal(A(inst, 0), 2));
    case Opcode::LoadGlobalS16:
        return Scalar(static_cast<u32>(SignExtend(LoadGlobal(A(inst, 0), 2), 16)));
    case Opcode::LoadGlobal32:
        return Scalar(LoadGlobal(A(inst, 0), 4));
    case Opcode::LoadGlobal64:
    // Both sizes come back as 32-bit words in separate elements, so a 64-bit load has to be packed
    // before it can serve as one integer.
    case Opcode::LoadGlobal128: {
        Val v{};
        const int words{inst.GetOpcode() == Opcode::LoadGlobal64 ? 2 : 4};
        for (int i = 0; i < words; ++i) {
            v.e[static_cast<size_t>(i)] = LoadGlobal(A(inst, 0) + static_cast<u64>(4 * i), 4);
        }
        return v;
    }
    // Signedness makes no difference to a store, which keeps the low bytes.
    case Opcode::WriteGlobalU8:
    case Opcode::WriteGlobalS8:
        StoreGlobal(A(inst, 0), A(inst, 1), 1);
        return {};
    case Opcode::WriteGlobalU16:
    case Opcode::WriteGlobalS16:
        StoreGlobal(A(inst, 0), A(inst, 1), 2);
        return {};
    case Opcode::WriteGlobal32:
        StoreGlobal(A(inst, 0), A(inst, 1), 4);
        return {};
    case Opcode::WriteGlobal64:
    // The counterpart of the wide loads: element i goes to address + 4 * i.
    case Opcode::WriteGlobal128: {
        const Val v{Arg(inst, 1)};
        const int words{inst.GetOpcode() == Opcode::WriteGlobal64 ? 2 : 4};
        for (int i = 0; i < words; ++i) {
            StoreGlobal(A(inst, 0) + static_cast<u64>(4 * i), v.e[static_cast<size_t>(i)], 4);
        }
        return {};
    }
    // Local memory is indexed by whole words; the operand is used as the element index, not as a
    // byte offset.
    case Opcode::LoadLocal:
        return Scalar(state.local.at(A32(inst, 0)));
    case Opcode::WriteLocal:
        state.local.at(A32(inst, 0)) = A32(inst, 1);
        return {};
    case Opcode::LoadSharedU8:
        return Scalar(LoadShared(A32(inst, 0), 1));
    case Opcode::LoadSharedS8:
        return Scalar(static_cast<u32>(SignExtend(LoadShared(A32(inst, 0), 1), 8)));
    case Opcode::LoadSharedU16:
        return Scalar(LoadShared(A32(inst, 0), 2));
    case Opcode::LoadSharedS16:
        return Scalar(static_cast<u32>(SignExtend(LoadShared(A32(inst, 0), 2), 16)));
    case Opcode::LoadSharedU32:
        return Scalar(LoadShared(A32(inst, 0), 4));
    case Opcode::LoadSharedU64:
    case Opcode::LoadSharedU128: {
        Val v{};
        const int words{inst.GetOpcode() == Opcode::LoadSharedU64 ? 2 : 4};
        for (int i = 0; i < words; ++i) {
            v.e[static_cast<size_t>(i)] = LoadShared(A32(inst, 0) + static_cast<u32>(4 * i), 4);
        }
        return v;
    }
    case Opcode::WriteSharedU8:
        StoreShared(A32(inst, 0), A(inst, 1), 1);
        return {};
    case Opcode::WriteSharedU16:
        StoreShared(A32(inst, 0), A(inst, 1), 2);
        return {};
    case Opcode::WriteSharedU32:
        StoreShared(A32(inst, 0), A(inst, 1), 4);
        return {};
    case Opcode::WriteSharedU64:
    case Opcode::WriteSharedU128: {
        const Val v{Arg(inst, 1)};
        const int words{inst.GetOpcode() == Opcode::WriteSharedU64 ? 2 : 4};
        for (int i = 0; i < words; ++i) {
            StoreShared(A32(inst, 0) + static_cast<u32>(4 * i), v.e[static_cast<size_t>(i)], 4);
        }
        return {};
    }
    default:
        throw std::runtime_error(fmt::format("evaluator: no rule for {}", inst.GetOpcode()));
    }
}

// Widens the base to 64 bits, so a field that reaches past bit 31 reads zeros there. Base 0xf0
// with offset 4 and count 4 gives 15 unsigned and 0xffffffff signed.
u32 BitFieldExtract(u32 base, u32 offset, u32 count, bool is_signed) {
    // An empty field has no sign bit, and SignExtend would shift by -1.
    if (count == 0) {
        return 0;
    }
    const u64 field{(u64{base} >> offset) & Mask(static_cast<int>(count))};
    return is_signed ? static_cast<u32>(SignExtend(field, static_cast<int>(count)))
                     : static_cast<u32>(field);
}

// The prefix tests run before the switch, so an opcode they match never reaches a case below.
// Operands are read from the stored results and are not executed again.
Val Evaluator::Execute(const IR::Inst& inst) {
    // The string is kept in a local because the view below points into it.
    const std::string name{IR::NameOf(inst.GetOpcode())};
    const std::string_view view{name};
    if (view.starts_with("FP")) {
        return ExecuteFloat(inst, view);
    }
    if (view.starts_with("Convert")) {
        return ExecuteConversion(inst, view);
    }
    if (view.starts_with("Load") || view.starts_with("Write")) {
        return ExecuteMemory(inst);
    }
    if (view.starts_with("CompositeConstruct")) {
        Val v{};
        // One argument per element; elements beyond the last argument stay zero.
        for (size_t i = 0; i < inst.NumArgs(); ++i) {
            v.e[i] = A(inst, i);
        }
        return v;
    }
    if (view.starts_with("CompositeExtract")) {
        return Scalar(Arg(inst, 0).e.at(A(inst, 1)));
    }
    // Arguments are composite, value and index. The change is made to a copy, so the composite's
    // own stored result stays valid for other users.
    if (view.starts_with("CompositeInsert")) {
        Val v{Arg(inst, 0)};
        v.e.at(A(inst, 2)) = A(inst, 1);
        return v;
    }
    // Both alternatives have already been executed as earlier instructions; this just picks one,
    // with all of its elements.
    if (view.starts_with("Select")) {
        return A1(inst, 0) ? Arg(inst, 1) : Arg(inst, 2);
    }
    // Nothing to do, since floats are already held as their bits.
    if (view.starts_with("BitCast")) {
        return Arg(inst, 0);
    }
    if (view.find("Image") != std::string_view::npos) {
        // Every texture and image access returns the state's texel.
        Val v{};
        for (size_t i = 0; i < 4; ++i) {
            v.e[i] = state.texel[i];
        }
        return v;
    }
    // Converts two f32 values to half and packs them, the first in the low 16 bits: 1.0 and -2.0
    // give 0xc0003c00. PackFloat2x16 below instead packs values that are already halves.
    if (inst.GetOpcode() == Opcode::PackHalf2x16) {
        const Val pair{Arg(inst, 0)};
        return Scalar(Bits(static_cast<_Float16>(AsF32(pair.e[0]))) |
                      (Bits(static_cast<_Float16>(AsF32(pair.e[1]))) << 16));
    }
    if (view.ends_with("FromOp")) {
        return Scalar(PseudoFlag(inst) ? 1 : 0);
    }
    const auto s32_of = [&](size_t index) { return static_cast<s32>(A32(inst, index)); };
    switch (inst.GetOpcode()) {
    case Opcode::Identity:
        return Arg(inst, 0);
    case Opcode::Void:
        return {};
    case Opcode::GetRegister:
        return Scalar(state.Reg(static_cast<u32>(inst.Arg(0).Reg())));
    case Opcode::SetRegister:
        // Writes to RZ are discarded.
        if (inst.Arg(0).Reg() != IR::RZ) {
            state.regs[static_cast<size_t>(inst.Arg(0).Reg())] = A32(inst, 1);
        }
        return {};
    case Opcode::GetPred: {
        const size_t index{static_cast<size_t>(inst.Arg(0).Pred())};
        // Predicate 7 is the constant true predicate: it reads as 1 here, and SetPred ignores
        // writes to it.
        return Scalar(index == 7 ? 1 : (state.preds[index] ? 1 : 0));
    }
    case Opcode::SetPred: {
        const size_t index{static_cast<size_t>(inst.Arg(0).Pred())};
        if (index != 7) {
            state.preds[index] = A1(inst, 1);
        }
        return {};
    }
    case Opcode::GetZFlag:
        return Scalar(state.zero);
    case Opcode::GetSFlag:
        return Scalar(state.sign);
    case Opcode::GetCFlag:
        return Scalar(state.carry);
    case Opcode::GetOFlag:
        return Scalar(state.overflow);
    case Opcode::SetZFlag:
        state.zero = A1(inst, 0);
        return {};
    case Opcode::SetSFlag:
        state.sign = A1(inst, 0);
        return {};
    case Opcode::SetCFlag:
        state.carry = A1(inst, 0);
        return {};
    case Opcode::SetOFlag:
        state.overflow = A1(inst, 0);
        return {};
    case Opcode::GetCbufU8:
        return Scalar(CbufBytes(A32(inst, 0), A32(inst, 1), 1));
    case Opcode::GetCbufS8:
        return Scalar(static_cast<u32>(SignExtend(CbufBytes(A32(inst, 0), A32(inst, 1), 1), 8)));
    case Opcode::GetCbufU16:
        return Scalar(CbufBytes(A32(inst, 0), A32(inst, 1), 2));
    case Opcode::GetCbufS16:
        return Scalar(
            static_cast<u32>(SignExtend(CbufBytes(A32(inst, 0), A32(inst, 1), 2), 16)));
    case Opcode::GetCbufU32:
    // Both forms return the same bits, so the float one needs no conversion.
    case Opcode::GetCbufF32:
        return Scalar(Cbuf(A32(inst, 0), A32(inst, 1)));
    case Opcode::GetCbufU32x2:
        return Val{{Cbuf(A32(inst, 0), A32(inst, 1)), Cbuf(A32(inst, 0), A32(inst, 1) + 4), 0,
                    0}};
    case Opcode::GetAttribute:
        // The second part of the key is argument 1 here but argument 2 in SetAttribute, where the
        // value sits in between. Reading a missing entry through [] creates it as zero.
        return Scalar(state.attributes[{static_cast<u64>(inst.Arg(0).Attribute()), A32(inst, 1)}]);
    case Opcode::GetAttributeIndexed:
        return Scalar(state.indexed_attributes[A32(inst, 0)]);
    case Opcode::SetAttribute:
        state.attributes[{static_cast<u64>(inst.Arg(0).Attribute()), A32(inst, 2)}] =
            A32(inst, 1);
        return {};
    case Opcode::GetPatch:
        return Scalar(state.patches[static_cast<u64>(inst.Arg(0).Patch())]);
    case Opcode::SetPatch:
        state.patches[static_cast<u64>(inst.Arg(0).Patch())] = A32(inst, 1);
        return {};
    case Opcode::SetFragColor:
        // Keyed by the two leading operands, so a second write to the same pair replaces the
        // colour, while the event list keeps both writes in order.
        state.frag_colors[{A32(inst, 0), A32(inst, 1)}] = AsF32(A(inst, 2));
        state.events.push_back(fmt::format("FragColor {}.{}", A32(inst, 0), A32(inst, 1)));
        return {};
    case Opcode::SetSampleMask:
        state.sample_mask = A32(inst, 0);
        state.events.push_back("SampleMask");
        return {};
    case Opcode::SetFragDepth:
        state.frag_depth = AsF32(A(inst, 0));
        state.events.push_back("FragDepth");
        return {};
    case Opcode::EmitVertex:
    case Opcode::EndPrimitive:
        // Records the name and the operand, such as "EmitVertex 0", so that the order of emissions
        // can be checked.
        state.events.push_back(fmt::format("{} {}", name, A32(inst, 0)));
        return {};
    // With one invocation there is nothing to synchronize, so a barrier leaves just its name in
    // the event list.
    case Opcode::Barrier:
    case Opcode::WorkgroupMemoryBarrier:
    case Opcode::DeviceMemoryBarrier:
        state.events.push_back(name);
        return {};
    case Opcode::LaneId:
        return Scalar(state.lane_id);
    case Opcode::SampleId:
        return Scalar(state.sample_id);
    case Opcode::InvocationId:
        return Scalar(state.invocation_id);
    case Opcode::InvocationInfo:
        return Scalar(state.invocation_info);
    case Opcode::IsHelperInvocation:
        return Scalar(state.helper_invocation);
    case Opcode::YDirection:
        return Scalar(Bits(state.y_direction));
    case Opcode::LocalInvocationId:
        return Val{{state.local_invocation_id[0], state.local_invocation_id[1],
                    state.local_invocation_id[2], 0}};
    case Opcode::WorkgroupId:
        return Val{{state.workgroup_id[0], state.workgroup_id[1], state.workgroup_id[2], 0}};
    case Opcode::SubgroupEqMask:
        // The mask rules need a lane below 32. For lane 3 they give Eq 0x8, Lt 0x7, Le 0xf, Gt
        // 0xfffffff0 and Ge 0xfffffff8.
        return Scalar(u32{1} << state.lane_id);
    case Opcode::SubgroupLtMask:
        return Scalar((u32{1} << state.lane_id) - 1);
    case Opcode::SubgroupLeMask:
        // Computed in 64 bits for lane 31, where 2 << 31 no longer fits 32 bits; the cut result is
        // then 0xffffffff.
        return Scalar(static_cast<u32>((u64{2} << state.lane_id) - 1));
    case Opcode::SubgroupGtMask:
        return Scalar(static_cast<u32>(~((u64{2} << state.lane_id) - 1)));
    case Opcode::SubgroupGeMask:
        return Scalar(~((u32{1} << state.lane_id) - 1));
    // A single invocation: votes see its own predicate only.
    case Opcode::VoteAll:
    case Opcode::VoteAny:
        return Scalar(A(inst, 0));
    case Opcode::VoteEqual:
        // A lone invocation agrees with itself, whatever its predicate.
        return Scalar(1);
    case Opcode::SubgroupBallot:
        // Sets the bit of the invocation's own lane if its predicate holds; the other lanes count
        // as inactive.
        return Scalar(A1(inst, 0) ? u32{1} << state.lane_id : 0);
    case Opcode::PackUint2x32:
    case Opcode::PackDouble2x32:
        // Element 0 becomes the low word. It is not masked, so it must already fit 32 bits.
        return Scalar(Arg(inst, 0).e[0] | (Arg(inst, 0).e[1] << 32));
    case Opcode::UnpackUint2x32:
    case Opcode::UnpackDouble2x32:
        return Val{{A(inst, 0) & 0xffffffff, A(inst, 0) >> 32, 0, 0}};
    case Opcode::PackFloat2x16:
        return Scalar((Arg(inst, 0).e[0] & 0xffff) | ((Arg(inst, 0).e[1] & 0xffff) << 16));
    case Opcode::UnpackFloat2x16:
        return Val{{A(inst, 0) & 0xffff, (A(inst, 0) >> 16) & 0xffff, 0, 0}};
    case Opcode::IAdd32:
        // The sum is cut to 32 bits, so it wraps and leaves the upper half zero. The other 32-bit
        // arithmetic rules do the same.
        return Scalar(static_cast<u32>(A(inst, 0) + A(inst, 1)));
    case Opcode::IAdd64:
        return Scalar(A(inst, 0) + A(inst, 1));
    case Opcode::ISub32:
        return Scalar(static_cast<u32>(A(inst, 0) - A(inst, 1)));
    case Opcode::ISub64:
        return Scalar(A(inst, 0) - A(inst, 1));
    case Opcode::IMul32:
        return Scalar(static_cast<u32>(A(inst, 0) * A(inst, 1)));
    case Opcode::INeg32:
        return Scalar(static_cast<u32>(0 - A(inst, 0)));
    case Opcode::INeg64:
        return Scalar(0 - A(inst, 0));
    case Opcode::IAbs32:
        // Negating as unsigned avoids signed overflow: 0x80000000 has no positive counterpart and
        // stays as it is.
        return Scalar(s32_of(0) < 0 ? static_cast<u32>(0U - A32(inst, 0)) : A32(inst, 0));
    case Opcode::IAbs64:
        return Scalar(static_cast<s64>(A(inst, 0)) < 0 ? 0 - A(inst, 0) : A(inst, 0));
    // Shifts of the width or more are undefined in the IR; the evaluator
    // gives 0 (the sign for arithmetic shifts) so such a use shows.
    case Opcode::ShiftLeftLogical32:
        // The count is tested first because such a shift is undefined in C++ as well.
        return Scalar(A32(inst, 1) >= 32 ? 0 : static_cast<u32>(A32(inst, 0) << A32(inst, 1)));
    case Opcode::ShiftLeftLogical64:
        return Scalar(A32(inst, 1) >= 64 ? 0 : A(inst, 0) << A32(inst, 1));
    case Opcode::ShiftRightLogical32:
        return Scalar(A32(inst, 1) >= 32 ? 0 : A32(inst, 0) >> A32(inst, 1));
    case Opcode::ShiftRightLogical64:
        return Scalar(A32(inst, 1) >= 64 ? 0 : A(inst, 0) >> A32(inst, 1));
    case Opcode::ShiftRightArithmetic32:
        // Capping the count at 31 leaves copies of the sign bit: 0 for a non-negative value and
        // 0xffffffff for a negative one.
        return Scalar(static_cast<u32>(s32_of(0) >> std::min(A32(inst, 1), 31U)));
    case Opcode::ShiftRightArithmetic64:
        return Scalar(static_cast<u64>(static_cast<s64>(A(inst, 0)) >> std::min(A32(inst, 1), 63U)));
    case Opcode::BitwiseAnd32:
        return Scalar(A32(inst, 0) & A32(inst, 1));
    case Opcode::BitwiseOr32:
        return Scalar(A32(inst, 0) | A32(inst, 1));
    case Opcode::BitwiseXor32:
        return Scalar(A32(inst, 0) ^ A32(inst, 1));
    case Opcode::BitwiseNot32:
        return Scalar(~A32(inst, 0));
    case Opcode::BitFieldInsert: {
        const u32 offset{A32(inst, 2)};
        const u32 count{A32(inst, 3)};
        if (count == 0) {
            return Scalar(A32(inst, 0));
        }
        // Built in 64 bits so that a count of 32 or a field reaching past bit 31 does not
        // overflow; the final cast drops the excess. Inserting 5 into 0xffffffff at offset 4 with
        // count 4 uses mask 0xf0 and gives 0xffffff5f.
        const u64 mask{Mask(static_cast<int>(count)) << offset};
        const u64 merged{(u64{A32(inst, 0)} & ~mask) | ((u64{A32(inst, 1)} << offset) & mask)};
        return Scalar(static_cast<u32>(merged));
    }
    case Opcode::BitFieldSExtract:
    case Opcode::BitFieldUExtract:
        return Scalar(BitFieldExtract(A32(inst, 0), A32(inst, 1), A32(inst, 2),
                                      inst.GetOpcode() == Opcode::BitFieldSExtract));
    case Opcode::BitReverse32: {
        u32 value{A32(inst, 0)};
        u32 reversed{};
        // Moves the lowest bit out first, so it ends up highest: 1 becomes 0x80000000. All 32
        // rounds are needed even once the value is zero, to push the bits into place.
        for (int i = 0; i < 32; ++i, value >>= 1) {
            reversed = (reversed << 1) | (value & 1);
        }
        return Scalar(reversed);
    }
    case Opcode::BitCount32:
        return Scalar(static_cast<u32>(std::popcount(A32(inst, 0))));
    case Opcode::FindUMsb32:
        // The position counts from bit 0: 0x10 has 27 leading zeros and gives 4. Zero has no set
        // bit and gives 0xffffffff.
        return Scalar(A32(inst, 0) == 0 ? 0xffffffffU
                                        : 31U - static_cast<u32>(std::countl_zero(A32(inst, 0))));
    case Opcode::FindSMsb32: {
        // For a negative value the highest zero bit is wanted, so the bits are inverted first. -5
        // becomes 4 and gives 2, while -1 becomes 0 and gives 0xffffffff, as 0 does.
        const u32 value{s32_of(0) < 0 ? ~A32(inst, 0) : A32(inst, 0)};
        return Scalar(value == 0 ? 0xffffffffU : 31U - static_cast<u32>(std::countl_zero(value)));
    }
    case Opcode::SMin32:
        return Scalar(static_cast<u32>(std::min(s32_of(0), s32_of(1))));
    case Opcode::SMax32:
        return Scalar(static_cast<u32>(std::max(s32_of(0), s32_of(1))));
    case Opcode::UMin32:
        return Scalar(std::min(A32(inst, 0), A32(inst, 1)));
    case Opcode::UMax32:
        return Scalar(std::max(A32(inst, 0), A32(inst, 1)));
    case Opcode::SClamp32:
        // The upper limit is applied last, so it wins if the limits cross; UClamp32 has the same
        // order.
        return Scalar(static_cast<u32>(std::min(std::max(s32_of(0), s32_of(1)), s32_of(2))));
    case Opcode::UClamp32:
        return Scalar(std::min(std::max(A32(inst, 0), A32(inst, 1)), A32(inst, 2)));
    case Opcode::IEqual:
        // Compares the whole element, so 64-bit operands work too. 32-bit ones compare correctly
        // because their upper halves are kept zero.
        return Scalar(A(inst, 0) == A(inst, 1));
    case Opcode::INotEqual:
        return Scalar(A32(inst, 0) != A32(inst, 1));
    case Opcode::SLessThan:
        return Scalar(s32_of(0) < s32_of(1));
    case Opcode::SLessThanEqual:
        return Scalar(s32_of(0) <= s32_of(1));
    case Opcode::SGreaterThan:
        return Scalar(s32_of(0) > s32_of(1));
    case Opcode::SGreaterThanEqual:
        return Scalar(s32_of(0) >= s32_of(1));
    case Opcode::ULessThan:
        return Scalar(A32(inst, 0) < A32(inst, 1));
    case Opcode::ULessThanEqual:
        return Scalar(A32(inst, 0) <= A32(inst, 1));
    case Opcode::UGreaterThan:
        return Scalar(A32(inst, 0) > A32(inst, 1));
    case Opcode::UGreaterThanEqual:
        return Scalar(A32(inst, 0) >= A32(inst, 1));
    case Opcode::LogicalAnd:
        return Scalar(A1(inst, 0) && A1(inst, 1));
    case Opcode::LogicalOr:
        return Scalar(A1(inst, 0) || A1(inst, 1));
    case Opcode::LogicalXor:
        return Scalar(A1(inst, 0) != A1(inst, 1));
    case Opcode::LogicalNot:
        return Scalar(!A1(inst, 0));
    default:
        throw std::runtime_error(fmt::format("evaluator: no rule for {}", name));
    }
}
} // namespace

f32 MachineState::FloatReg(u32 index) const {
    return std::bit_cast<f32>(Reg(index));
}

// The lower register holds the low word. 1.0 is 0 in the first and 0x3ff00000 in the second,
// matching SetDoubleReg.
f64 MachineState::DoubleReg(u32 index) const {
    return std::bit_cast<f64>(u64{Reg(index)} | (u64{Reg(index + 1)} << 32));
}

void MachineState::SetFloatReg(u32 index, f32 value) {
    regs[index] = std::bit_cast<u32>(value);
}

// Occupies two registers, so index + 1 must also be a valid index.
void MachineState::SetDoubleReg(u32 index, f64 value) {
    const u64 bits{std::bit_cast<u64>(value)};
    regs[index] = static_cast<u32>(bits);
    regs[index + 1] = static_cast<u32>(bits >> 32);
}

// Uses the byte order of the evaluator's global memory, so a value set here is what LoadGlobal32
// reads at the same address.
void MachineState::SetGlobal32(u64 address, u32 value) {
    for (u64 i = 0; i < 4; ++i) {
        global[address + i] = static_cast<u8>(value >> (8 * i));
    }
}

// Bytes that were never written read as zero, as they do for a load inside the block.
u32 MachineState::Global32(u64 address) const {
    u32 value{};
    for (u64 i = 0; i < 4; ++i) {
        const auto it{global.find(address + i)};
        value |= u32{it == global.end() ? u8{0} : it->second} << (8 * i);
    }
    return value;
}

// Each call starts with no instruction results, so consecutive blocks share values through the
// state alone. If a rule throws, the effects of the instructions before it remain in the state.
void Evaluate(const IR::Block& block, MachineState& state) {
    Evaluator{state}.Run(block);
}

} // namespace Shader::Maxwell::Test
