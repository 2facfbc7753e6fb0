// Arithmetic, comparisons, logic and conversions of the IR builder. The
// opcode follows the operand type; nothing is folded.
#include "shader_compiler/frontend/ir/ir_emitter.h"

namespace Shader::IR {

namespace {

// The width helpers below look at one operand only, so mixed operands have to be refused before an
// opcode is chosen. With an F32 a and an F64 b, FPAdd would otherwise emit FPAdd32 with a 64-bit
// second operand.
void CheckSameType(const Value& a, const Value& b) {
    if (a.Type() != b.Type()) {
        throw InvalidArgument("Mismatching types {} and {}", a.Type(), b.Type());
    }
}

// Comparing b and c against a is enough: if both match a, they also match each other.
void CheckSameType(const Value& a, const Value& b, const Value& c) {
    if (a.Type() != b.Type() || a.Type() != c.Type()) {
        throw InvalidArgument("Mismatching types {}, {}, and {}", a.Type(), b.Type(), c.Type());
    }
}

// The 16-, 32- or 64-bit opcode for a floating-point operand.
Opcode ByFloatWidth(const Value& value, Opcode op16, Opcode op32, Opcode op64) {
    switch (value.Type()) {
    case Type::F16:
        return op16;
    case Type::F32:
        return op32;
    case Type::F64:
        return op64;
    default:
        // Reached for integer and other non-float types. It ends the call by throwing, so no
        // opcode is returned from here.
        ThrowInvalidType(value.Type());
    }
}

// As ByFloatWidth for operations without a 16-bit form.
Opcode ByFloatWidth(const Value& value, Opcode op32, Opcode op64) {
    switch (value.Type()) {
    case Type::F32:
        return op32;
    case Type::F64:
        return op64;
    default:
        ThrowInvalidType(value.Type());
    }
}

// Only U32 and U64 are accepted. U8 and U16 values throw and must first be widened with UConvert
// or SConvert.
Opcode ByIntegerWidth(const Value& value, Opcode op32, Opcode op64) {
    switch (value.Type()) {
    case Type::U32:
        return op32;
    case Type::U64:
        return op64;
    default:
        ThrowInvalidType(value.Type());
    }
}

} // namespace

// Model for the arithmetic methods that follow: check that the types agree, pick the opcode from
// the first operand, then emit. The control travels in Flags, apart from the operands, so it does
// not count as an argument of the instruction.
F16F32F64 IREmitter::FPAdd(const F16F32F64& a, const F16F32F64& b, FpControl control) {
    CheckSameType(a, b);
    const Opcode op{ByFloatWidth(a, Opcode::FPAdd16, Opcode::FPAdd32, Opcode::FPAdd64)};
    return Inst<F16F32F64>(op, Flags{control}, a, b);
}

F16F32F64 IREmitter::FPMul(const F16F32F64& a, const F16F32F64& b, FpControl control) {
    CheckSameType(a, b);
    const Opcode op{ByFloatWidth(a, Opcode::FPMul16, Opcode::FPMul32, Opcode::FPMul64)};
    return Inst<F16F32F64>(op, Flags{control}, a, b);
}

// The operands are passed on in the order a, b, c, where c is the addend of a * b + c. All three
// must share one type, since the opcode has a single width suffix.
F16F32F64 IREmitter::FPFma(const F16F32F64& a, const F16F32F64& b, const F16F32F64& c,
                           FpControl control) {
    CheckSameType(a, b, c);
    const Opcode op{ByFloatWidth(a, Opcode::FPFma16, Opcode::FPFma32, Opcode::FPFma64)};
    return Inst<F16F32F64>(op, Flags{control}, a, b, c);
}

// Has no 16-bit form, unlike FPAdd and FPClamp. An F16 operand would have to go through FPConvert
// to 32 bits first.
F32F64 IREmitter::FPMin(const F32F64& a, const F32F64& b, FpControl control) {
    CheckSameType(a, b);
    const Opcode op{ByFloatWidth(a, Opcode::FPMin32, Opcode::FPMin64)};
    return Inst<F32F64>(op, Flags{control}, a, b);
}

F32F64 IREmitter::FPMax(const F32F64& a, const F32F64& b, FpControl control) {
    CheckSameType(a, b);
    const Opcode op{ByFloatWidth(a, Opcode::FPMax32, Opcode::FPMax64)};
    return Inst<F32F64>(op, Flags{control}, a, b);
}

// The bounds are IR values like the input and must have its type. No FpControl is taken, and the
// order of min_value and max_value is not checked here.
F16F32F64 IREmitter::FPClamp(const F16F32F64& value, const F16F32F64& min_value,
                             const F16F32F64& max_value) {
    CheckSameType(value, min_value, max_value);
    const Opcode op{
        ByFloatWidth(value, Opcode::FPClamp16, Opcode::FPClamp32, Opcode::FPClamp64)};
    return Inst<F16F32F64>(op, value, min_value, max_value);
}

F16F32F64 IREmitter::FPAbs(const F16F32F64& value) {
    return Inst<F16F32F64>(
        ByFloatWidth(value, Opcode::FPAbs16, Opcode::FPAbs32, Opcode::FPAbs64), value);
}

F16F32F64 IREmitter::FPNeg(const F16F32F64& value) {
    return Inst<F16F32F64>(
        ByFloatWidth(value, Opcode::FPNeg16, Opcode::FPNeg32, Opcode::FPNeg64), value);
}

// The absolute value is applied before the negation, so both flags together give -|x|: for 3 or -3
// the result is -3. In the reverse order the sign would be lost and the result would be 3. With
// neither flag set, the input value is returned and no instruction is emitted.
F16F32F64 IREmitter::FPAbsNeg(const F16F32F64& value, bool abs, bool neg) {
    F16F32F64 result{value};
    if (abs) {
        result = FPAbs(result);
    }
    if (neg) {
        result = FPNeg(result);
    }
    return result;
}

// Differs from FPClamp in that the bounds are implied by the opcode, the range 0 to 1, so the
// input is the sole operand.
F16F32F64 IREmitter::FPSaturate(const F16F32F64& value) {
    return Inst<F16F32F64>(
        ByFloatWidth(value, Opcode::FPSaturate16, Opcode::FPSaturate32, Opcode::FPSaturate64),
        value);
}

// Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. The result stays a float of the
// input's type; an integer needs ConvertFToI afterwards.
F16F32F64 IREmitter::FPRoundEven(const F16F32F64& value, FpControl control) {
    const Opcode op{ByFloatWidth(value, Opcode::FPRoundEven16, Opcode::FPRoundEven32,
                                 Opcode::FPRoundEven64)};
    return Inst<F16F32F64>(op, Flags{control}, value);
}

// Rounds toward negative infinity, so -1.5 becomes -2, whereas FPCeil and FPTrunc both turn it
// into -1.
F16F32F64 IREmitter::FPFloor(const F16F32F64& value, FpControl control) {
    const Opcode op{ByFloatWidth(value, Opcode::FPFloor16, Opcode::FPFloor32, Opcode::FPFloor64)};
    return Inst<F16F32F64>(op, Flags{control}, value);
}

F16F32F64 IREmitter::FPCeil(const F16F32F64& value, FpControl control) {
    const Opcode op{ByFloatWidth(value, Opcode::FPCeil16, Opcode::FPCeil32, Opcode::FPCeil64)};
    return Inst<F16F32F64>(op, Flags{control}, value);
}

// Rounds toward zero: 1.5 becomes 1 as with FPFloor, and -1.5 becomes -1 as with FPCeil.
F16F32F64 IREmitter::FPTrunc(const F16F32F64& value, FpControl control) {
    const Opcode op{ByFloatWidth(value, Opcode::FPTrunc16, Opcode::FPTrunc32, Opcode::FPTrunc64)};
    return Inst<F16F32F64>(op, Flags{control}, value);
}

F32F64 IREmitter::FPRecip(const F32F64& value) {
    return Inst<F32F64>(ByFloatWidth(value, Opcode::FPRecip32, Opcode::FPRecip64), value);
}

F32F64 IREmitter::FPRecipSqrt(const F32F64& value) {
    return Inst<F32F64>(ByFloatWidth(value, Opcode::FPRecipSqrt32, Opcode::FPRecipSqrt64),
                        value);
}

// From here to FPLog2 the parameter type admits F32 alone, so there is one opcode without a width
// suffix and no type switch. Callers convert other widths beforehand.
F32 IREmitter::FPSqrt(const F32& value) {
    return Inst<F32>(Opcode::FPSqrt, value);
}

F32 IREmitter::FPSin(const F32& value) {
    return Inst<F32>(Opcode::FPSin, value);
}

F32 IREmitter::FPCos(const F32& value) {
    return Inst<F32>(Opcode::FPCos, value);
}

F32 IREmitter::FPExp2(const F32& value) {
    return Inst<F32>(Opcode::FPExp2, value);
}

F32 IREmitter::FPLog2(const F32& value) {
    return Inst<F32>(Opcode::FPLog2, value);
}

namespace {
// The six opcodes of one comparison: ordered 16/32/64, unordered 16/32/64.
struct FpCompareOpcodes {
    Opcode ordered[3];
    Opcode unordered[3];
};

// Chooses the row by NaN behaviour and the column by operand width. An F64 lhs with ordered false
// yields unordered[2]. Only lhs is examined, so the caller must have matched the types already.
Opcode PickCompare(const FpCompareOpcodes& ops, const Value& lhs, bool ordered) {
    // Points into the caller's table without copying it; the pointer is used only within this
    // call.
    const Opcode* const row{ordered ? ops.ordered : ops.unordered};
    return ByFloatWidth(lhs, row[0], row[1], row[2]);
}
} // namespace

// Generates one comparison method per use, pasting the name into six opcode identifiers.
// FPLessThan on F32 operands becomes FPOrdLessThan32 when ordered and FPUnordLessThan32 otherwise.
// An ordered comparison is false if either side is NaN, an unordered one is then true. A new
// comparison therefore needs all six opcodes to exist.
#define FP_COMPARE(method, name)                                                                 \
    U1 IREmitter::method(const F16F32F64& lhs, const F16F32F64& rhs, FpControl control,          \
                         bool ordered) {                                                         \
        CheckSameType(lhs, rhs);                                                                 \
        static constexpr FpCompareOpcodes ops{                                                   \
            {Opcode::FPOrd##name##16, Opcode::FPOrd##name##32, Opcode::FPOrd##name##64},         \
            {Opcode::FPUnord##name##16, Opcode::FPUnord##name##32, Opcode::FPUnord##name##64}};  \
        return Inst<U1>(PickCompare(ops, lhs, ordered), Flags{control}, lhs, rhs);               \
    }

FP_COMPARE(FPEqual, Equal)
FP_COMPARE(FPNotEqual, NotEqual)
FP_COMPARE(FPLessThan, LessThan)
FP_COMPARE(FPGreaterThan, GreaterThan)
FP_COMPARE(FPLessThanEqual, LessThanEqual)
FP_COMPARE(FPGreaterThanEqual, GreaterThanEqual)

#undef FP_COMPARE

U1 IREmitter::FPIsNan(const F16F32F64& value) {
    return Inst<U1>(ByFloatWidth(value, Opcode::FPIsNan16, Opcode::FPIsNan32, Opcode::FPIsNan64),
                    value);
}

// True when neither operand is NaN. It is composed of FPIsNan, LogicalNot and LogicalAnd instead
// of having its own opcode, so one call emits several instructions.
U1 IREmitter::FPOrdered(const F16F32F64& lhs, const F16F32F64& rhs) {
    CheckSameType(lhs, rhs);
    // Named locals fix the emission order, rhs before lhs. Nesting the calls as arguments of
    // LogicalAnd would leave it to the compiler, because C++ does not specify the order in which
    // function arguments are evaluated.
    const U1 rhs_not_nan{LogicalNot(FPIsNan(rhs))};
    const U1 lhs_not_nan{LogicalNot(FPIsNan(lhs))};
    return LogicalAnd(lhs_not_nan, rhs_not_nan);
}

// The exact complement of FPOrdered: true as soon as one operand is NaN. The locals again pin the
// emission order to rhs first.
U1 IREmitter::FPUnordered(const F16F32F64& lhs, const F16F32F64& rhs) {
    CheckSameType(lhs, rhs);
    const U1 rhs_nan{FPIsNan(rhs)};
    const U1 lhs_nan{FPIsNan(lhs)};
    return LogicalOr(lhs_nan, rhs_nan);
}

U32U64 IREmitter::IAdd(const U32U64& a, const U32U64& b) {
    CheckSameType(a, b);
    return Inst<U32U64>(ByIntegerWidth(a, Opcode::IAdd32, Opcode::IAdd64), a, b);
}

U32U64 IREmitter::ISub(const U32U64& a, const U32U64& b) {
    CheckSameType(a, b);
    return Inst<U32U64>(ByIntegerWidth(a, Opcode::ISub32, Opcode::ISub64), a, b);
}

// Needs no is_signed, unlike IDiv, because the low 32 bits of a product are the same either way:
// 0xFFFFFFFF * 2 gives 0xFFFFFFFE, which is also -1 * 2 = -2.
U32 IREmitter::IMul(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::IMul32, a, b);
}

// Signedness changes the quotient: 0xFFFFFFFE / 2 is 0xFFFFFFFF (-1) when signed and 0x7FFFFFFF
// when unsigned. The divisor is not inspected while emitting.
U32 IREmitter::IDiv(const U32& a, const U32& b, bool is_signed) {
    return Inst<U32>(is_signed ? Opcode::SDiv32 : Opcode::UDiv32, a, b);
}

U32U64 IREmitter::INeg(const U32U64& value) {
    return Inst<U32U64>(ByIntegerWidth(value, Opcode::INeg32, Opcode::INeg64), value);
}

U32U64 IREmitter::IAbs(const U32U64& value) {
    return Inst<U32U64>(ByIntegerWidth(value, Opcode::IAbs32, Opcode::IAbs64), value);
}

// The shift count is U32 even for a 64-bit base, so the width comes from base alone and
// CheckSameType must not be applied to the pair. The same holds for both right shifts. The count's
// range is not checked here.
U32U64 IREmitter::ShiftLeftLogical(const U32U64& base, const U32& shift) {
    return Inst<U32U64>(
        ByIntegerWidth(base, Opcode::ShiftLeftLogical32, Opcode::ShiftLeftLogical64), base, shift);
}

U32U64 IREmitter::ShiftRightLogical(const U32U64& base, const U32& shift) {
    return Inst<U32U64>(
        ByIntegerWidth(base, Opcode::ShiftRightLogical32, Opcode::ShiftRightLogical64), base,
        shift);
}

// Copies the sign bit into the vacated positions: 0x80000000 shifted by 4 gives 0xF8000000, where
// ShiftRightLogical gives 0x08000000.
U32U64 IREmitter::ShiftRightArithmetic(const U32U64& base, const U32& shift) {
    return Inst<U32U64>(
        ByIntegerWidth(base, Opcode::ShiftRightArithmetic32, Opcode::ShiftRightArithmetic64),
        base, shift);
}

U32 IREmitter::BitwiseAnd(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::BitwiseAnd32, a, b);
}

U32 IREmitter::BitwiseOr(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::BitwiseOr32, a, b);
}

U32 IREmitter::BitwiseXor(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::BitwiseXor32, a, b);
}

U32 IREmitter::BitwiseNot(const U32& value) {
    return Inst<U32>(Opcode::BitwiseNot32, value);
}

// Replaces count bits of base, starting at bit offset, with the low bits of insert. For base
// 0xFF00, insert 0xA, offset 4 and count 4 the result is 0xFFA0.
U32 IREmitter::BitFieldInsert(const U32& base, const U32& insert, const U32& offset,
                              const U32& count) {
    return Inst<U32>(Opcode::BitFieldInsert, base, insert, offset, count);
}

// The signed form extends the top bit of the extracted field. With base 0xF0, offset 4 and count
// 4, the unsigned result is 0xF and the signed one 0xFFFFFFFF.
U32 IREmitter::BitFieldExtract(const U32& base, const U32& offset, const U32& count,
                               bool is_signed) {
    return Inst<U32>(is_signed ? Opcode::BitFieldSExtract : Opcode::BitFieldUExtract, base,
                     offset, count);
}

U32 IREmitter::BitReverse(const U32& value) {
    return Inst<U32>(Opcode::BitReverse32, value);
}

U32 IREmitter::BitCount(const U32& value) {
    return Inst<U32>(Opcode::BitCount32, value);
}

U32 IREmitter::FindSMsb(const U32& value) {
    return Inst<U32>(Opcode::FindSMsb32, value);
}

U32 IREmitter::FindUMsb(const U32& value) {
    return Inst<U32>(Opcode::FindUMsb32, value);
}

U32 IREmitter::SMin(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::SMin32, a, b);
}

U32 IREmitter::UMin(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::UMin32, a, b);
}

// Signedness decides which operand wins: for 0xFFFFFFFF and 1 the signed minimum is 0xFFFFFFFF
// (-1), the unsigned one is 1.
U32 IREmitter::IMin(const U32& a, const U32& b, bool is_signed) {
    return is_signed ? SMin(a, b) : UMin(a, b);
}

U32 IREmitter::SMax(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::SMax32, a, b);
}

U32 IREmitter::UMax(const U32& a, const U32& b) {
    return Inst<U32>(Opcode::UMax32, a, b);
}

// Mirrors IMin: for 0xFFFFFFFF and 1 the signed maximum is 1, the unsigned one 0xFFFFFFFF.
U32 IREmitter::IMax(const U32& a, const U32& b, bool is_signed) {
    return is_signed ? SMax(a, b) : UMax(a, b);
}

// Signedness is part of the name here; there is no wrapper with an is_signed flag as IMin and IMax
// offer.
U32 IREmitter::SClamp(const U32& value, const U32& min, const U32& max) {
    return Inst<U32>(Opcode::SClamp32, value, min, max);
}

U32 IREmitter::UClamp(const U32& value, const U32& min, const U32& max) {
    return Inst<U32>(Opcode::UClamp32, value, min, max);
}

// The one integer comparison here that accepts U64. Both widths give a single U1, but the 64-bit
// path emits a chain of instructions instead of one.
U1 IREmitter::IEqual(const U32U64& lhs, const U32U64& rhs) {
    CheckSameType(lhs, rhs);
    switch (lhs.Type()) {
    case Type::U32:
        return Inst<U1>(Opcode::IEqual, lhs, rhs);
    case Type::U64: {
        // No 64-bit comparison exists: compare the two words, high first.
        const Value lhs_vector{UnpackUint2x32(lhs)};
        const Value rhs_vector{UnpackUint2x32(rhs)};
        const U32 rhs_high{CompositeExtract(rhs_vector, 1)};
        const U32 lhs_high{CompositeExtract(lhs_vector, 1)};
        const U1 high_equal{Inst<U1>(Opcode::IEqual, lhs_high, rhs_high)};
        const U32 rhs_low{CompositeExtract(rhs_vector, 0)};
        const U32 lhs_low{CompositeExtract(lhs_vector, 0)};
        const U1 low_equal{Inst<U1>(Opcode::IEqual, lhs_low, rhs_low)};
        return LogicalAnd(low_equal, high_equal);
    }
    default:
        ThrowInvalidType(lhs.Type());
    }
}

// Takes U32 only. A 64-bit inequality can be had as LogicalNot of IEqual.
U1 IREmitter::INotEqual(const U32& lhs, const U32& rhs) {
    return Inst<U1>(Opcode::INotEqual, lhs, rhs);
}

// The U32 type carries no sign, so is_signed must say how to read the bits: 0xFFFFFFFF < 1 is true
// when signed (-1) and false when unsigned. This applies to the three comparisons below as well.
U1 IREmitter::ILessThan(const U32& lhs, const U32& rhs, bool is_signed) {
    return Inst<U1>(is_signed ? Opcode::SLessThan : Opcode::ULessThan, lhs, rhs);
}

U1 IREmitter::ILessThanEqual(const U32& lhs, const U32& rhs, bool is_signed) {
    return Inst<U1>(is_signed ? Opcode::SLessThanEqual : Opcode::ULessThanEqual, lhs, rhs);
}

U1 IREmitter::IGreaterThan(const U32& lhs, const U32& rhs, bool is_signed) {
    return Inst<U1>(is_signed ? Opcode::SGreaterThan : Opcode::UGreaterThan, lhs, rhs);
}

U1 IREmitter::IGreaterThanEqual(const U32& lhs, const U32& rhs, bool is_signed) {
    return Inst<U1>(is_signed ? Opcode::SGreaterThanEqual : Opcode::UGreaterThanEqual, lhs, rhs);
}

// The logical operations work on U1 conditions, such as the comparison results above; the Bitwise
// methods are their U32 counterparts.
U1 IREmitter::LogicalOr(const U1& a, const U1& b) {
    return Inst<U1>(Opcode::LogicalOr, a, b);
}

U1 IREmitter::LogicalAnd(const U1& a, const U1& b) {
    return Inst<U1>(Opcode::LogicalAnd, a, b);
}

U1 IREmitter::LogicalXor(const U1& a, const U1& b) {
    return Inst<U1>(Opcode::LogicalXor, a, b);
}

U1 IREmitter::LogicalNot(const U1& value) {
    return Inst<U1>(Opcode::LogicalNot, value);
}

namespace {

// Index 0, 1, 2 for F16, F32, F64 sources.
size_t FloatIndex(const Value& value) {
    switch (value.Type()) {
    case Type::F16:
        return 0;
    case Type::F32:
        return 1;
    case Type::F64:
        return 2;
    default:
        ThrowInvalidType(value.Type());
    }
}

// Index 0, 1, 2, 3 for 8-, 16-, 32- and 64-bit widths; 4 for any other.
size_t WidthIndex(size_t bitsize) {
    switch (bitsize) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 32:
        return 2;
    case 64:
        return 3;
    default:
        return 4;
    }
}

// [destination 16/32/64][source F16/F32/F64]
constexpr Opcode FTOS[3][3]{
    {Opcode::ConvertS16F16, Opcode::ConvertS16F32, Opcode::ConvertS16F64},
    {Opcode::ConvertS32F16, Opcode::ConvertS32F32, Opcode::ConvertS32F64},
    {Opcode::ConvertS64F16, Opcode::ConvertS64F32, Opcode::ConvertS64F64},
};
// Same layout as FTOS, so FloatToIntegerOpcode can read either table with the same indices.
constexpr Opcode FTOU[3][3]{
    {Opcode::ConvertU16F16, Opcode::ConvertU16F32, Opcode::ConvertU16F64},
    {Opcode::ConvertU32F16, Opcode::ConvertU32F32, Opcode::ConvertU32F64},
    {Opcode::ConvertU64F16, Opcode::ConvertU64F32, Opcode::ConvertU64F64},
};
// [destination 16/32/64][source 8/16/32/64]
constexpr Opcode STOF[3][4]{
    {Opcode::ConvertF16S8, Opcode::ConvertF16S16, Opcode::ConvertF16S32, Opcode::ConvertF16S64},
    {Opcode::ConvertF32S8, Opcode::ConvertF32S16, Opcode::ConvertF32S32, Opcode::ConvertF32S64},
    {Opcode::ConvertF64S8, Opcode::ConvertF64S16, Opcode::ConvertF64S32, Opcode::ConvertF64S64},
};
// Same layout as STOF. The integer source has four columns because 8-bit sources are allowed,
// while destinations start at 16 bits.
constexpr Opcode UTOF[3][4]{
    {Opcode::ConvertF16U8, Opcode::ConvertF16U16, Opcode::ConvertF16U32, Opcode::ConvertF16U64},
    {Opcode::ConvertF32U8, Opcode::ConvertF32U16, Opcode::ConvertF32U32, Opcode::ConvertF32U64},
    {Opcode::ConvertF64U8, Opcode::ConvertF64U16, Opcode::ConvertF64U32, Opcode::ConvertF64U64},
};

// Float-to-integer: the width is tested first, then the source type.
Opcode FloatToIntegerOpcode(const Opcode (&table)[3][3], size_t bitsize, const Value& value) {
    const size_t width{WidthIndex(bitsize)};
    // Index 0 (8 bits) has no row, and subtracting 1 from it would wrap the unsigned index around.
    // Both rejected values must be caught before the table access.
    if (width == 0 || width == 4) {
        throw InvalidArgument("Invalid destination bitsize {}", bitsize);
    }
    // The subtraction skips the absent 8-bit row. For bitsize 32 and an F64 value, width is 2, the
    // row is 1 and the column 2, which in FTOS is ConvertS32F64.
    return table[width - 1][FloatIndex(value)];
}

// Works from the two bit sizes alone and never sees the value, unlike FloatToIntegerOpcode, which
// reads the source type from its operand.
Opcode IntegerToFloatOpcode(const Opcode (&table)[3][4], size_t dest_bitsize,
                            size_t src_bitsize) {
    const size_t dest{WidthIndex(dest_bitsize)};
    const size_t src{WidthIndex(src_bitsize)};
    // An 8-bit source is legal, hence src is tested only against 4, while dest must not be 0
    // either.
    if (dest == 0 || dest == 4 || src == 4) {
        throw InvalidArgument("Invalid bit size combination dst={} src={}", dest_bitsize,
                              src_bitsize);
    }
    // Only the destination index is shifted by one. A 32-bit destination with an 8-bit source
    // gives row 1, column 0: ConvertF32S8 in STOF.
    return table[dest - 1][src];
}

} // namespace

// Accepts 16, 32 and 64 bits and throws for other sizes. The 16-bit result is also handed back as
// U32U64, not as U16.
U32U64 IREmitter::ConvertFToS(size_t bitsize, const F16F32F64& value) {
    return Inst<U32U64>(FloatToIntegerOpcode(FTOS, bitsize, value), value);
}

U32U64 IREmitter::ConvertFToU(size_t bitsize, const F16F32F64& value) {
    return Inst<U32U64>(FloatToIntegerOpcode(FTOU, bitsize, value), value);
}

U32U64 IREmitter::ConvertFToI(size_t bitsize, bool is_signed, const F16F32F64& value) {
    return is_signed ? ConvertFToS(bitsize, value) : ConvertFToU(bitsize, value);
}

// The value is a plain Value and its type is not compared with src_bitsize, so the caller is
// responsible for passing a size that fits it.
F16F32F64 IREmitter::ConvertSToF(size_t dest_bitsize, size_t src_bitsize, const Value& value,
                                 FpControl control) {
    return Inst<F16F32F64>(IntegerToFloatOpcode(STOF, dest_bitsize, src_bitsize),
                           Flags{control}, value);
}

F16F32F64 IREmitter::ConvertUToF(size_t dest_bitsize, size_t src_bitsize, const Value& value,
                                 FpControl control) {
    return Inst<F16F32F64>(IntegerToFloatOpcode(UTOF, dest_bitsize, src_bitsize),
                           Flags{control}, value);
}

// The sign flag picks the table and thereby how the source bits are read: an 8-bit 0xFF converts
// to -1.0 when signed and to 255.0 when unsigned.
F16F32F64 IREmitter::ConvertIToF(size_t dest_bitsize, size_t src_bitsize, bool is_signed,
                                 const Value& value, FpControl control) {
    return is_signed ? ConvertSToF(dest_bitsize, src_bitsize, value, control)
                     : ConvertUToF(dest_bitsize, src_bitsize, value, control);
}

// U32 is the hub: each other width converts to and from it, but not directly to one another. U8 to
// U64 throws, so callers go through 32 bits in two calls. A value that already has the requested
// width is returned without emitting an instruction.
U8U16U32U64 IREmitter::UConvert(size_t result_bitsize, const U8U16U32U64& value) {
    const Type type{value.Type()};
    switch (result_bitsize) {
    case 8:
        if (type == Type::U8) {
            return value;
        }
        if (type == Type::U32) {
            return Inst<U8>(Opcode::ConvertU8U32, value);
        }
        // Unsupported source types leave the switch here and reach the shared throw at the end.
        break;
    case 16:
        if (type == Type::U16) {
            return value;
        }
        if (type == Type::U32) {
            return Inst<U16>(Opcode::ConvertU16U32, value);
        }
        break;
    case 32:
        switch (type) {
        case Type::U8:
            return Inst<U32>(Opcode::ConvertU32U8, value);
        case Type::U16:
            return Inst<U32>(Opcode::ConvertU32U16, value);
        case Type::U32:
            return value;
        case Type::U64:
            return Inst<U32>(Opcode::ConvertU32U64, value);
        default:
            break;
        }
        // The breaks of the inner switch leave only that switch; this one keeps case 32 from
        // running on into case 64.
        break;
    case 64:
        if (type == Type::U64) {
            return value;
        }
        if (type == Type::U32) {
            return Inst<U64>(Opcode::ConvertU64U32, value);
        }
        break;
    default:
        break;
    }
    throw NotImplementedException("Conversion from {} to {} bits", type, result_bitsize);
}

// Sign-extends U8 or U16 to 32 bits: a U8 of 0x80 becomes 0xFFFFFF80, where UConvert gives 0x80.
// Anything else throws, including a U32 source, which UConvert would simply return.
U32 IREmitter::SConvert(size_t result_bitsize, const U8U16U32U64& value) {
    if (result_bitsize == 32) {
        switch (value.Type()) {
        case Type::U8:
            return Inst<U32>(Opcode::ConvertS32S8, value);
        case Type::U16:
            return Inst<U32>(Opcode::ConvertS32S16, value);
        default:
            break;
        }
    }
    throw NotImplementedException("Signed Conversion from {} to {} bits", value.Type(),
                                  result_bitsize);
}

// Moves one step at a time between F16, F32 and F64. Equal widths return the input and leave
// control unused.
F16F32F64 IREmitter::FPConvert(size_t result_bitsize, const F16F32F64& value,
                               FpControl control) {
    const Type type{value.Type()};
    switch (result_bitsize) {
    case 16:
        switch (type) {
        case Type::F16:
            return value;
        case Type::F32:
            return Inst<F16>(Opcode::ConvertF16F32, Flags{control}, value);
        case Type::F64:
            // F64 and F16 are never converted directly, in either direction, and raise LogicError,
            // not the NotImplementedException used for unknown sizes. A caller has to convert to
            // 32 bits first and then call again.
            throw LogicError("Illegal conversion from F64 to F16");
        default:
            break;
        }
        break;
    case 32:
        switch (type) {
        case Type::F16:
            return Inst<F32>(Opcode::ConvertF32F16, Flags{control}, value);
        case Type::F32:
            return value;
        case Type::F64:
            return Inst<F32>(Opcode::ConvertF32F64, Flags{control}, value);
        default:
            break;
        }
        break;
    case 64:
        switch (type) {
        case Type::F16:
            throw LogicError("Illegal conversion from F16 to F64");
        case Type::F32:
            return Inst<F64>(Opcode::ConvertF64F32, Flags{control}, value);
        case Type::F64:
            return value;
        default:
            break;
        }
        break;
    default:
        break;
    }
    // Reached for result sizes other than 16, 32 and 64, and for source types outside the three
    // float types.
    throw NotImplementedException("Conversion from {} to {} bits", type, result_bitsize);
}

} // namespace Shader::IR
