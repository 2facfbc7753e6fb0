// Comparisons and predicate combinations shared by the integer, float,
// double, half and video compare instructions.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

enum class CompareOp : u64 {
    False,
    LessThan,
    Equal,
    LessThanEqual,
    GreaterThan,
    NotEqual,
    GreaterThanEqual,
    True,
};

enum class BooleanOp : u64 {
    AND,
    OR,
    XOR,
};

enum class PredicateOp : u64 {
    False,
    True,
    Zero,
    NonZero,
};

enum class FPCompareOp : u64 {
    False,
    LessThan,
    Equal,
    LessThanEqual,
    GreaterThan,
    NotEqual,
    GreaterThanEqual,
    Ordered,
    Unordered,
    LessThanUnordered,
    EqualUnordered,
    LessThanEqualUnordered,
    GreaterThanUnordered,
    NotEqualUnordered,
    GreaterThanEqualUnordered,
    True,
};

// The rounding field of the float instructions: RN, RM, RP, RZ.
enum class FpRounding : u64 {
    RN,
    RM,
    RP,
    RZ,
};

// The denormal field of FMUL and FFMA: 3 is invalid.
enum class FmzMode : u64 {
    None,
    FTZ,
    FMZ,
};

[[nodiscard]] IR::FpRounding CastFpRounding(FpRounding rounding);

// FMZ flushes like FTZ; its multiply-by-zero rule is emitted separately.
[[nodiscard]] IR::FmzMode CastFmzMode(FmzMode fmz_mode);

// The one-bit ftz field: FTZ when set, None when clear.
[[nodiscard]] IR::FmzMode FtzMode(bool ftz);

[[nodiscard]] IR::U1 IntegerCompare(IR::IREmitter& ir, const IR::U32& operand_1,
                                    const IR::U32& operand_2, CompareOp compare_op, bool is_signed);

// The upper-word step of a 64-bit comparison (the X forms): C set means the
// lower words' subtraction did not borrow, Z that the lower words are equal.
[[nodiscard]] IR::U1 ExtendedIntegerCompare(IR::IREmitter& ir, const IR::U32& operand_1,
                                            const IR::U32& operand_2, CompareOp compare_op,
                                            bool is_signed);

[[nodiscard]] IR::U1 PredicateCombine(IR::IREmitter& ir, const IR::U1& predicate_1,
                                      const IR::U1& predicate_2, BooleanOp bop);

[[nodiscard]] IR::U1 PredicateOperation(IR::IREmitter& ir, const IR::U32& result, PredicateOp op);

[[nodiscard]] bool IsCompareOpOrdered(FPCompareOp op);

[[nodiscard]] IR::U1 FloatingPointCompare(IR::IREmitter& ir, const IR::F16F32F64& operand_1,
                                          const IR::F16F32F64& operand_2, FPCompareOp compare_op,
                                          IR::FpControl control = {});

// Select(condition, 1.0f or all ones, 0) of the set-to-register forms.
[[nodiscard]] IR::U32 BooleanToRegister(IR::IREmitter& ir, const IR::U1& condition,
                                        bool float_result);

// The function of three operands whose truth table is `table` (bit 4a+2b+c
// is the result for operand bits a, b, c); tables 0, 0xff and the three
// operands themselves append nothing.
[[nodiscard]] IR::U32 ApplyLUT(IR::IREmitter& ir, const IR::U32& a, const IR::U32& b,
                               const IR::U32& c, u32 table);

// ISET and ISETP: IntegerCompare, or ExtendedIntegerCompare with X (bit
// 43); comparison at bits 49-51, signed at bit 48.
[[nodiscard]] IR::U1 IntegerSetCompare(TranslatorVisitor& v, u64 insn, const IR::U32& op_a,
                                       const IR::U32& op_b);

// The two destinations of the set-predicate forms: predicate A (bits 3-5)
// gets PredicateCombine(cmp, q, bop), predicate B (bits 0-2) the same of
// the negated comparison; q is the predicate at bits 39-41 negated by bit
// 42, bop the operation at bits 45-46.
void SetPredicatePair(TranslatorVisitor& v, u64 insn, const IR::U1& cmp);

// Condition flag `index` of the flag modes of P2R and R2P: Z, S, C, O.
[[nodiscard]] IR::U1 ReadFlag(IR::IREmitter& ir, u32 index);

// FSET and DSET after their operands: the comparison (bits 48-51) of a and
// b combined with the predicate at bits 39-41 (negated by bit 42) by the
// operation at bits 45-46, written as 1.0 (bf, bit 52) or all ones, with
// the flags when cc (bit 47) is set.
void FloatingPointSetRegister(TranslatorVisitor& v, u64 insn, const IR::F16F32F64& op_a,
                              const IR::F16F32F64& op_b, IR::FpControl control);

// The condition codes of the set-to-register forms: Z when the written value
// is 0, S its negation unless the value is the float 1.0, C and O cleared
// (O before C when `overflow_first`).
void SetFlagsOfBoolean(TranslatorVisitor& v, const IR::U32& result, bool float_result,
                       bool overflow_first = false);

// Z and S from comparisons of the result with 0 (S signed), C and O cleared.
void SetComparedFlags(TranslatorVisitor& v, const IR::U32& result);

// The four flags from the pseudo-results of the instruction producing `result`.
void SetFlagsFromOp(TranslatorVisitor& v, const IR::U32& result);

} // namespace Shader::Maxwell
