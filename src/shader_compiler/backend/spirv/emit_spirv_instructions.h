// The emitters, one per IR opcode, named Emit and the opcode's name, taking
// the emit context first. Emitter<op> binds an opcode to its emitter for the
// dispatch; an opcode without a binding has no SPIR-V translation yet.
#pragma once

#include "shader_compiler/backend/spirv/spirv_emit_context.h"
#include "shader_compiler/frontend/ir/opcodes.h"

namespace Shader::Backend::SPIRV {

// Emits one instruction and stores its id as the instruction's definition.
void EmitInst(EmitContext& ctx, IR::Inst* inst);

// Fallback chosen for an opcode that has no specialization. It has no function member, so code
// that names Emitter<op>::function for such an opcode does not compile; the dispatch has to test
// provided first, in a context where the untaken branch is discarded.
template <IR::Opcode op>
struct Emitter {
    // A compile-time constant, so the test costs nothing at run time. The specializations made by
    // the macro below set it to true.
    static constexpr bool provided = false;
};

// Binds an opcode by pasting its name twice: SPIRV_EMITTER(FPAdd32) specializes
// Emitter<IR::Opcode::FPAdd32> with function set to &EmitFPAdd32. The emitter must be declared
// above the use and must not be overloaded, since auto could not pick an overload. Binding the
// same opcode twice is a redefinition error. The pointer's type keeps the exact return type and
// parameter list of the emitter, so the dispatch can derive the arguments from it. The expansion
// ends in its own semicolon, which is why uses have none.
#define SPIRV_EMITTER(name)                                  \
    template <>                                              \
    struct Emitter<IR::Opcode::name> {                       \
        static constexpr bool provided = true;               \
        static constexpr auto function = &Emit##name;        \
    };

// Phi nodes, aliases and empty operations.
Id EmitPhi(EmitContext& ctx, IR::Inst* inst);
// A void return means the opcode yields no id, so there is no definition to store for it.
void EmitVoid(EmitContext& ctx);
void EmitReference(EmitContext& ctx);
// Receives the IR value itself instead of an already emitted id, which sets it apart from the
// arithmetic emitters further down.
Id EmitIdentity(EmitContext& ctx, const IR::Value& value);
Id EmitConditionRef(EmitContext& ctx, const IR::Value& value);
// Each group of bindings follows the declarations it needs, because taking the address of an
// undeclared function would not compile.
SPIRV_EMITTER(Phi)
SPIRV_EMITTER(Void)
SPIRV_EMITTER(Reference)
SPIRV_EMITTER(Identity)
SPIRV_EMITTER(ConditionRef)

// Operations the back end rejects.
void EmitPhiMove(EmitContext& ctx);
// From here to the bindings below, the emitters take just the context and return nothing. They are
// still bound, so Emitter reports provided as true for them: rejection happens when such an
// instruction is emitted, not when the dispatch is compiled.
void EmitGetZeroFromOp(EmitContext& ctx);
void EmitGetSignFromOp(EmitContext& ctx);
void EmitGetCarryFromOp(EmitContext& ctx);
void EmitGetOverflowFromOp(EmitContext& ctx);
void EmitGetSparseFromOp(EmitContext& ctx);
void EmitGetInBoundsFromOp(EmitContext& ctx);
// Register, predicate, goto and flag accesses are listed as rejected, so a program must be rid of
// them before it reaches emission.
void EmitGetRegister(EmitContext& ctx);
void EmitSetRegister(EmitContext& ctx);
void EmitGetPred(EmitContext& ctx);
void EmitSetPred(EmitContext& ctx);
void EmitSetGotoVariable(EmitContext& ctx);
void EmitGetGotoVariable(EmitContext& ctx);
void EmitSetIndirectBranchVariable(EmitContext& ctx);
void EmitGetIndirectBranchVariable(EmitContext& ctx);
void EmitGetZFlag(EmitContext& ctx);
void EmitGetSFlag(EmitContext& ctx);
void EmitGetCFlag(EmitContext& ctx);
void EmitGetOFlag(EmitContext& ctx);
void EmitSetZFlag(EmitContext& ctx);
void EmitSetSFlag(EmitContext& ctx);
void EmitSetCFlag(EmitContext& ctx);
void EmitSetOFlag(EmitContext& ctx);
void EmitJoin(EmitContext& ctx);
// The bindless and bound image operations throw LogicError, since the texture pass should have
// replaced them with the indexed emitters declared at the end of this header.
void EmitBindlessImageSampleImplicitLod(EmitContext& ctx);
void EmitBindlessImageSampleExplicitLod(EmitContext& ctx);
void EmitBindlessImageSampleDrefImplicitLod(EmitContext& ctx);
void EmitBindlessImageSampleDrefExplicitLod(EmitContext& ctx);
void EmitBindlessImageGather(EmitContext& ctx);
void EmitBindlessImageGatherDref(EmitContext& ctx);
void EmitBindlessImageFetch(EmitContext& ctx);
void EmitBindlessImageQueryDimensions(EmitContext& ctx);
void EmitBindlessImageQueryLod(EmitContext& ctx);
void EmitBindlessImageGradient(EmitContext& ctx);
void EmitBindlessImageRead(EmitContext& ctx);
void EmitBindlessImageWrite(EmitContext& ctx);
// Mirrors the bindless list above entry for entry; both lead to the same indexed operations.
void EmitBoundImageSampleImplicitLod(EmitContext& ctx);
void EmitBoundImageSampleExplicitLod(EmitContext& ctx);
void EmitBoundImageSampleDrefImplicitLod(EmitContext& ctx);
void EmitBoundImageSampleDrefExplicitLod(EmitContext& ctx);
void EmitBoundImageGather(EmitContext& ctx);
void EmitBoundImageGatherDref(EmitContext& ctx);
void EmitBoundImageFetch(EmitContext& ctx);
void EmitBoundImageQueryDimensions(EmitContext& ctx);
void EmitBoundImageQueryLod(EmitContext& ctx);
void EmitBoundImageGradient(EmitContext& ctx);
void EmitBoundImageRead(EmitContext& ctx);
void EmitBoundImageWrite(EmitContext& ctx);
// These two are indexed, not bindless or bound, yet they are rejected too, with
// NotImplementedException. The other indexed image atomics are declared with operands near the
// end.
void EmitImageAtomicInc32(EmitContext& ctx);
void EmitImageAtomicDec32(EmitContext& ctx);
// Unlike bindless sampling, these throw NotImplementedException, so a handler that separates the
// two exception types sees them as unsupported operations and not as a pass error.
void EmitBindlessImageAtomicIAdd32(EmitContext& ctx);
void EmitBindlessImageAtomicSMin32(EmitContext& ctx);
void EmitBindlessImageAtomicUMin32(EmitContext& ctx);
void EmitBindlessImageAtomicSMax32(EmitContext& ctx);
void EmitBindlessImageAtomicUMax32(EmitContext& ctx);
void EmitBindlessImageAtomicInc32(EmitContext& ctx);
void EmitBindlessImageAtomicDec32(EmitContext& ctx);
void EmitBindlessImageAtomicAnd32(EmitContext& ctx);
void EmitBindlessImageAtomicOr32(EmitContext& ctx);
void EmitBindlessImageAtomicXor32(EmitContext& ctx);
void EmitBindlessImageAtomicExchange32(EmitContext& ctx);
// Same eleven operations and same exception as the bindless atomics.
void EmitBoundImageAtomicIAdd32(EmitContext& ctx);
void EmitBoundImageAtomicSMin32(EmitContext& ctx);
void EmitBoundImageAtomicUMin32(EmitContext& ctx);
void EmitBoundImageAtomicSMax32(EmitContext& ctx);
void EmitBoundImageAtomicUMax32(EmitContext& ctx);
void EmitBoundImageAtomicInc32(EmitContext& ctx);
void EmitBoundImageAtomicDec32(EmitContext& ctx);
void EmitBoundImageAtomicAnd32(EmitContext& ctx);
void EmitBoundImageAtomicOr32(EmitContext& ctx);
void EmitBoundImageAtomicXor32(EmitContext& ctx);
void EmitBoundImageAtomicExchange32(EmitContext& ctx);
// Atomics on global addresses are rejected at every width. The storage atomics declared further
// down cover the same operations, but take a binding, an offset and a value.
void EmitGlobalAtomicIAdd32(EmitContext& ctx);
void EmitGlobalAtomicSMin32(EmitContext& ctx);
void EmitGlobalAtomicUMin32(EmitContext& ctx);
void EmitGlobalAtomicSMax32(EmitContext& ctx);
void EmitGlobalAtomicUMax32(EmitContext& ctx);
void EmitGlobalAtomicInc32(EmitContext& ctx);
void EmitGlobalAtomicDec32(EmitContext& ctx);
void EmitGlobalAtomicAnd32(EmitContext& ctx);
void EmitGlobalAtomicOr32(EmitContext& ctx);
void EmitGlobalAtomicXor32(EmitContext& ctx);
void EmitGlobalAtomicExchange32(EmitContext& ctx);
// The 64-bit set has no increment or decrement, just as the 64-bit storage atomics have none.
void EmitGlobalAtomicIAdd64(EmitContext& ctx);
void EmitGlobalAtomicSMin64(EmitContext& ctx);
void EmitGlobalAtomicUMin64(EmitContext& ctx);
void EmitGlobalAtomicSMax64(EmitContext& ctx);
void EmitGlobalAtomicUMax64(EmitContext& ctx);
void EmitGlobalAtomicAnd64(EmitContext& ctx);
void EmitGlobalAtomicOr64(EmitContext& ctx);
void EmitGlobalAtomicXor64(EmitContext& ctx);
void EmitGlobalAtomicExchange64(EmitContext& ctx);
// The x2 forms repeat the nine operations of the 64-bit set.
void EmitGlobalAtomicIAdd32x2(EmitContext& ctx);
void EmitGlobalAtomicSMin32x2(EmitContext& ctx);
void EmitGlobalAtomicUMin32x2(EmitContext& ctx);
void EmitGlobalAtomicSMax32x2(EmitContext& ctx);
void EmitGlobalAtomicUMax32x2(EmitContext& ctx);
void EmitGlobalAtomicAnd32x2(EmitContext& ctx);
void EmitGlobalAtomicOr32x2(EmitContext& ctx);
void EmitGlobalAtomicXor32x2(EmitContext& ctx);
void EmitGlobalAtomicExchange32x2(EmitContext& ctx);
// Addition comes in a scalar F32 form as well as two-component forms; minimum and maximum come in
// two-component forms alone.
void EmitGlobalAtomicAddF32(EmitContext& ctx);
void EmitGlobalAtomicAddF16x2(EmitContext& ctx);
void EmitGlobalAtomicAddF32x2(EmitContext& ctx);
void EmitGlobalAtomicMinF16x2(EmitContext& ctx);
void EmitGlobalAtomicMinF32x2(EmitContext& ctx);
void EmitGlobalAtomicMaxF16x2(EmitContext& ctx);
void EmitGlobalAtomicMaxF32x2(EmitContext& ctx);
// Only the 16 and 64-bit bit casts are rejected; the casts between U32 and F32 have working
// signatures in the conversion group below.
void EmitBitCastU16F16(EmitContext& ctx);
void EmitBitCastU64F64(EmitContext& ctx);
void EmitBitCastF16U16(EmitContext& ctx);
void EmitBitCastF64U64(EmitContext& ctx);
// For 64-bit float vectors, construction and extraction are rejected while insertion is not: the
// three F64 insert emitters are declared with operands in the composite group.
void EmitCompositeConstructF64x2(EmitContext& ctx);
void EmitCompositeConstructF64x3(EmitContext& ctx);
void EmitCompositeConstructF64x4(EmitContext& ctx);
void EmitCompositeExtractF64x2(EmitContext& ctx);
void EmitCompositeExtractF64x3(EmitContext& ctx);
void EmitCompositeExtractF64x4(EmitContext& ctx);
// Global memory accesses narrower than 32 bits are rejected. The 32, 64 and 128-bit ones are
// declared with an address in the memory group.
void EmitLoadGlobalU8(EmitContext& ctx);
void EmitLoadGlobalS8(EmitContext& ctx);
void EmitLoadGlobalU16(EmitContext& ctx);
void EmitLoadGlobalS16(EmitContext& ctx);
void EmitWriteGlobalU8(EmitContext& ctx);
void EmitWriteGlobalS8(EmitContext& ctx);
void EmitWriteGlobalU16(EmitContext& ctx);
void EmitWriteGlobalS16(EmitContext& ctx);
// The 8-bit select is the one width refused here; the remaining select emitters take a condition
// and two values.
void EmitSelectU8(EmitContext& ctx);
// Undefined values of 8, 16 and 64 bits are rejected, while U1 and U32 have emitters that return
// an id.
void EmitUndefU8(EmitContext& ctx);
void EmitUndefU16(EmitContext& ctx);
void EmitUndefU64(EmitContext& ctx);

// Bindings of the rejected group. To support one of these opcodes, change its declaration and
// definition to take the operands and return an id; the binding can stay, because function takes
// its type from the declaration.
SPIRV_EMITTER(PhiMove)
SPIRV_EMITTER(GetZeroFromOp)
SPIRV_EMITTER(GetSignFromOp)
SPIRV_EMITTER(GetCarryFromOp)
SPIRV_EMITTER(GetOverflowFromOp)
SPIRV_EMITTER(GetSparseFromOp)
SPIRV_EMITTER(GetInBoundsFromOp)
SPIRV_EMITTER(GetRegister)
SPIRV_EMITTER(SetRegister)
SPIRV_EMITTER(GetPred)
SPIRV_EMITTER(SetPred)
SPIRV_EMITTER(SetGotoVariable)
SPIRV_EMITTER(GetGotoVariable)
SPIRV_EMITTER(SetIndirectBranchVariable)
SPIRV_EMITTER(GetIndirectBranchVariable)
SPIRV_EMITTER(GetZFlag)
SPIRV_EMITTER(GetSFlag)
SPIRV_EMITTER(GetCFlag)
SPIRV_EMITTER(GetOFlag)
SPIRV_EMITTER(SetZFlag)
SPIRV_EMITTER(SetSFlag)
SPIRV_EMITTER(SetCFlag)
SPIRV_EMITTER(SetOFlag)
SPIRV_EMITTER(Join)
SPIRV_EMITTER(BindlessImageSampleImplicitLod)
SPIRV_EMITTER(BindlessImageSampleExplicitLod)
SPIRV_EMITTER(BindlessImageSampleDrefImplicitLod)
SPIRV_EMITTER(BindlessImageSampleDrefExplicitLod)
SPIRV_EMITTER(BindlessImageGather)
SPIRV_EMITTER(BindlessImageGatherDref)
SPIRV_EMITTER(BindlessImageFetch)
SPIRV_EMITTER(BindlessImageQueryDimensions)
SPIRV_EMITTER(BindlessImageQueryLod)
SPIRV_EMITTER(BindlessImageGradient)
SPIRV_EMITTER(BindlessImageRead)
SPIRV_EMITTER(BindlessImageWrite)
SPIRV_EMITTER(BoundImageSampleImplicitLod)
SPIRV_EMITTER(BoundImageSampleExplicitLod)
SPIRV_EMITTER(BoundImageSampleDrefImplicitLod)
SPIRV_EMITTER(BoundImageSampleDrefExplicitLod)
SPIRV_EMITTER(BoundImageGather)
SPIRV_EMITTER(BoundImageGatherDref)
SPIRV_EMITTER(BoundImageFetch)
SPIRV_EMITTER(BoundImageQueryDimensions)
SPIRV_EMITTER(BoundImageQueryLod)
SPIRV_EMITTER(BoundImageGradient)
SPIRV_EMITTER(BoundImageRead)
SPIRV_EMITTER(BoundImageWrite)
SPIRV_EMITTER(ImageAtomicInc32)
SPIRV_EMITTER(ImageAtomicDec32)
SPIRV_EMITTER(BindlessImageAtomicIAdd32)
SPIRV_EMITTER(BindlessImageAtomicSMin32)
SPIRV_EMITTER(BindlessImageAtomicUMin32)
SPIRV_EMITTER(BindlessImageAtomicSMax32)
SPIRV_EMITTER(BindlessImageAtomicUMax32)
SPIRV_EMITTER(BindlessImageAtomicInc32)
SPIRV_EMITTER(BindlessImageAtomicDec32)
SPIRV_EMITTER(BindlessImageAtomicAnd32)
SPIRV_EMITTER(BindlessImageAtomicOr32)
SPIRV_EMITTER(BindlessImageAtomicXor32)
SPIRV_EMITTER(BindlessImageAtomicExchange32)
SPIRV_EMITTER(BoundImageAtomicIAdd32)
SPIRV_EMITTER(BoundImageAtomicSMin32)
SPIRV_EMITTER(BoundImageAtomicUMin32)
SPIRV_EMITTER(BoundImageAtomicSMax32)
SPIRV_EMITTER(BoundImageAtomicUMax32)
SPIRV_EMITTER(BoundImageAtomicInc32)
SPIRV_EMITTER(BoundImageAtomicDec32)
SPIRV_EMITTER(BoundImageAtomicAnd32)
SPIRV_EMITTER(BoundImageAtomicOr32)
SPIRV_EMITTER(BoundImageAtomicXor32)
SPIRV_EMITTER(BoundImageAtomicExchange32)
SPIRV_EMITTER(GlobalAtomicIAdd32)
SPIRV_EMITTER(GlobalAtomicSMin32)
SPIRV_EMITTER(GlobalAtomicUMin32)
SPIRV_EMITTER(GlobalAtomicSMax32)
SPIRV_EMITTER(GlobalAtomicUMax32)
SPIRV_EMITTER(GlobalAtomicInc32)
SPIRV_EMITTER(GlobalAtomicDec32)
SPIRV_EMITTER(GlobalAtomicAnd32)
SPIRV_EMITTER(GlobalAtomicOr32)
SPIRV_EMITTER(GlobalAtomicXor32)
SPIRV_EMITTER(GlobalAtomicExchange32)
SPIRV_EMITTER(GlobalAtomicIAdd64)
SPIRV_EMITTER(GlobalAtomicSMin64)
SPIRV_EMITTER(GlobalAtomicUMin64)
SPIRV_EMITTER(GlobalAtomicSMax64)
SPIRV_EMITTER(GlobalAtomicUMax64)
SPIRV_EMITTER(GlobalAtomicAnd64)
SPIRV_EMITTER(GlobalAtomicOr64)
SPIRV_EMITTER(GlobalAtomicXor64)
SPIRV_EMITTER(GlobalAtomicExchange64)
SPIRV_EMITTER(GlobalAtomicIAdd32x2)
SPIRV_EMITTER(GlobalAtomicSMin32x2)
SPIRV_EMITTER(GlobalAtomicUMin32x2)
SPIRV_EMITTER(GlobalAtomicSMax32x2)
SPIRV_EMITTER(GlobalAtomicUMax32x2)
SPIRV_EMITTER(GlobalAtomicAnd32x2)
SPIRV_EMITTER(GlobalAtomicOr32x2)
SPIRV_EMITTER(GlobalAtomicXor32x2)
SPIRV_EMITTER(GlobalAtomicExchange32x2)
SPIRV_EMITTER(GlobalAtomicAddF32)
SPIRV_EMITTER(GlobalAtomicAddF16x2)
SPIRV_EMITTER(GlobalAtomicAddF32x2)
SPIRV_EMITTER(GlobalAtomicMinF16x2)
SPIRV_EMITTER(GlobalAtomicMinF32x2)
SPIRV_EMITTER(GlobalAtomicMaxF16x2)
SPIRV_EMITTER(GlobalAtomicMaxF32x2)
SPIRV_EMITTER(BitCastU16F16)
SPIRV_EMITTER(BitCastU64F64)
SPIRV_EMITTER(BitCastF16U16)
SPIRV_EMITTER(BitCastF64U64)
SPIRV_EMITTER(CompositeConstructF64x2)
SPIRV_EMITTER(CompositeConstructF64x3)
SPIRV_EMITTER(CompositeConstructF64x4)
SPIRV_EMITTER(CompositeExtractF64x2)
SPIRV_EMITTER(CompositeExtractF64x3)
SPIRV_EMITTER(CompositeExtractF64x4)
SPIRV_EMITTER(LoadGlobalU8)
SPIRV_EMITTER(LoadGlobalS8)
SPIRV_EMITTER(LoadGlobalU16)
SPIRV_EMITTER(LoadGlobalS16)
SPIRV_EMITTER(WriteGlobalU8)
SPIRV_EMITTER(WriteGlobalS8)
SPIRV_EMITTER(WriteGlobalU16)
SPIRV_EMITTER(WriteGlobalS16)
SPIRV_EMITTER(SelectU8)
SPIRV_EMITTER(UndefU8)
SPIRV_EMITTER(UndefU16)
SPIRV_EMITTER(UndefU64)

// integer.
Id EmitIAdd32(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
// Takes no inst, unlike the 32-bit add. The signature decides what the dispatch must supply, so
// declaration, definition and dispatch have to agree on it.
Id EmitIAdd64(EmitContext& ctx, Id a, Id b);
// Operand order matters for subtraction, division and the shifts, but every operand has the C++
// type Id, so a swapped pair compiles without complaint.
Id EmitISub32(EmitContext& ctx, Id a, Id b);
Id EmitISub64(EmitContext& ctx, Id a, Id b);
Id EmitIMul32(EmitContext& ctx, Id a, Id b);
// Signed and unsigned division are separate because the same bits give different quotients:
// 0xFFFFFFFF divided by 2 is 0 when read as -1, and 0x7FFFFFFF when read as unsigned.
Id EmitSDiv32(EmitContext& ctx, Id a, Id b);
Id EmitUDiv32(EmitContext& ctx, Id a, Id b);
Id EmitINeg32(EmitContext& ctx, Id value);
Id EmitINeg64(EmitContext& ctx, Id value);
Id EmitIAbs32(EmitContext& ctx, Id value);
Id EmitIAbs64(EmitContext& ctx, Id value);
// The value to shift comes first and the amount second, in all six shifts.
Id EmitShiftLeftLogical32(EmitContext& ctx, Id base, Id shift);
Id EmitShiftLeftLogical64(EmitContext& ctx, Id base, Id shift);
Id EmitShiftRightLogical32(EmitContext& ctx, Id base, Id shift);
Id EmitShiftRightLogical64(EmitContext& ctx, Id base, Id shift);
// The arithmetic right shift copies the sign bit into the vacated positions where the logical one
// fills with zeros: 0x80000000 shifted by 4 gives 0xF8000000 against 0x08000000.
Id EmitShiftRightArithmetic32(EmitContext& ctx, Id base, Id shift);
Id EmitShiftRightArithmetic64(EmitContext& ctx, Id base, Id shift);
// The bitwise and, or and xor receive the IR instruction besides their operands; the bitwise not
// below does not.
Id EmitBitwiseAnd32(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
Id EmitBitwiseOr32(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
Id EmitBitwiseXor32(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
// Four ids in the order base, insert, offset, count. The offset and count are ids as well, so they
// may be values computed by the shader.
Id EmitBitFieldInsert(EmitContext& ctx, Id base, Id insert, Id offset, Id count);
// The two extracts differ in how they fill the upper bits. Taking 4 bits that read 1111, the
// signed form yields -1 and the unsigned form 15.
Id EmitBitFieldSExtract(EmitContext& ctx, IR::Inst* inst, Id base, Id offset, Id count);
Id EmitBitFieldUExtract(EmitContext& ctx, IR::Inst* inst, Id base, Id offset, Id count);
Id EmitBitReverse32(EmitContext& ctx, Id value);
Id EmitBitCount32(EmitContext& ctx, Id value);
Id EmitBitwiseNot32(EmitContext& ctx, Id value);
// Signed and unsigned searches differ on negative values: for -1, the signed search finds no bit
// that differs from the sign, while the unsigned one finds bit 31.
Id EmitFindSMsb32(EmitContext& ctx, Id value);
Id EmitFindUMsb32(EmitContext& ctx, Id value);
// Signedness picks the winner: between 0xFFFFFFFF and 1, a signed minimum is 0xFFFFFFFF, read as
// -1, and an unsigned minimum is 1.
Id EmitSMin32(EmitContext& ctx, Id a, Id b);
Id EmitUMin32(EmitContext& ctx, Id a, Id b);
Id EmitSMax32(EmitContext& ctx, Id a, Id b);
Id EmitUMax32(EmitContext& ctx, Id a, Id b);
// The integer clamps take inst, whereas the floating-point clamps take the value and bounds alone.
Id EmitSClamp32(EmitContext& ctx, IR::Inst* inst, Id value, Id min, Id max);
Id EmitUClamp32(EmitContext& ctx, IR::Inst* inst, Id value, Id min, Id max);
// Integer comparisons carry no width in their names, in contrast to the floating-point ones, and
// no ordered or unordered split, as integers have no NaN.
Id EmitSLessThan(EmitContext& ctx, Id a, Id b);
Id EmitULessThan(EmitContext& ctx, Id a, Id b);
// Equality and inequality need no signed and unsigned pair, since they compare bits alone.
Id EmitIEqual(EmitContext& ctx, Id a, Id b);
Id EmitSLessThanEqual(EmitContext& ctx, Id a, Id b);
Id EmitULessThanEqual(EmitContext& ctx, Id a, Id b);
Id EmitSGreaterThan(EmitContext& ctx, Id a, Id b);
Id EmitUGreaterThan(EmitContext& ctx, Id a, Id b);
Id EmitINotEqual(EmitContext& ctx, Id a, Id b);
Id EmitSGreaterThanEqual(EmitContext& ctx, Id a, Id b);
Id EmitUGreaterThanEqual(EmitContext& ctx, Id a, Id b);

// logical.
Id EmitLogicalOr(EmitContext& ctx, Id a, Id b);
// These work on boolean ids; the 32-bit bitwise emitters above are for integers. SPIR-V keeps the
// two types apart, so one cannot stand in for the other.
Id EmitLogicalAnd(EmitContext& ctx, Id a, Id b);
Id EmitLogicalXor(EmitContext& ctx, Id a, Id b);
Id EmitLogicalNot(EmitContext& ctx, Id value);

// select.
Id EmitSelectU1(EmitContext& ctx, Id cond, Id true_value, Id false_value);
// The condition comes first, then the value for true, then the value for false. Both values must
// have the same type, and both have already been computed, since a select chooses between results
// and does not branch.
Id EmitSelectU16(EmitContext& ctx, Id cond, Id true_value, Id false_value);
Id EmitSelectU32(EmitContext& ctx, Id cond, Id true_value, Id false_value);
Id EmitSelectU64(EmitContext& ctx, Id cond, Id true_value, Id false_value);
Id EmitSelectF16(EmitContext& ctx, Id cond, Id true_value, Id false_value);
Id EmitSelectF32(EmitContext& ctx, Id cond, Id true_value, Id false_value);
Id EmitSelectF64(EmitContext& ctx, Id cond, Id true_value, Id false_value);

// undefined.
Id EmitUndefU1(EmitContext& ctx);
// Takes no operands: the whole result is an undefined value of the given type, and no particular
// number may be expected from it.
Id EmitUndefU32(EmitContext& ctx);

// bitwise conversion.
Id EmitBitCastU32F32(EmitContext& ctx, Id value);
// A bit cast keeps the bits and changes the type: the integer 0x3F800000 becomes 1.0f. A numeric
// conversion of the same integer would give 1065353216.0.
Id EmitBitCastF32U32(EmitContext& ctx, Id value);
// The pack and unpack emitters take one id and return one, so the two halves travel together as a
// single composite, not as separate arguments.
Id EmitPackUint2x32(EmitContext& ctx, Id value);
Id EmitUnpackUint2x32(EmitContext& ctx, Id value);
// The Float2x16 and Half2x16 pairs have identical C++ signatures, so binding or calling one in
// place of the other is not caught by the compiler.
Id EmitPackFloat2x16(EmitContext& ctx, Id value);
Id EmitUnpackFloat2x16(EmitContext& ctx, Id value);
Id EmitPackHalf2x16(EmitContext& ctx, Id value);
Id EmitUnpackHalf2x16(EmitContext& ctx, Id value);
Id EmitPackDouble2x32(EmitContext& ctx, Id value);
Id EmitUnpackDouble2x32(EmitContext& ctx, Id value);

// composite.
Id EmitCompositeConstructU32x2(EmitContext& ctx, Id e1, Id e2);
// The index is a plain C++ integer, fixed when the instruction is emitted, because SPIR-V wants a
// literal index here. An index computed by the shader cannot be passed through this signature.
Id EmitCompositeExtractU32x2(EmitContext& ctx, Id composite, u32 index);
// Returns a new id. SPIR-V values are immutable, so the composite passed in keeps its old
// contents, and later code must use the returned id to see the change.
Id EmitCompositeInsertU32x2(EmitContext& ctx, Id composite, Id object, u32 index);
// Constructors take one id per component, so the parameter count follows the vector size: x2 takes
// two, x3 three and x4 four.
Id EmitCompositeConstructU32x3(EmitContext& ctx, Id e1, Id e2, Id e3);
Id EmitCompositeExtractU32x3(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertU32x3(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeConstructU32x4(EmitContext& ctx, Id e1, Id e2, Id e3, Id e4);
Id EmitCompositeExtractU32x4(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertU32x4(EmitContext& ctx, Id composite, Id object, u32 index);
// The F16 and F32 families repeat the pattern of the U32 one: construct, extract and insert for
// two, three and four components.
Id EmitCompositeConstructF16x2(EmitContext& ctx, Id e1, Id e2);
Id EmitCompositeExtractF16x2(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertF16x2(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeConstructF16x3(EmitContext& ctx, Id e1, Id e2, Id e3);
Id EmitCompositeExtractF16x3(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertF16x3(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeConstructF16x4(EmitContext& ctx, Id e1, Id e2, Id e3, Id e4);
Id EmitCompositeExtractF16x4(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertF16x4(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeConstructF32x2(EmitContext& ctx, Id e1, Id e2);
Id EmitCompositeExtractF32x2(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertF32x2(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeConstructF32x3(EmitContext& ctx, Id e1, Id e2, Id e3);
Id EmitCompositeExtractF32x3(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertF32x3(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeConstructF32x4(EmitContext& ctx, Id e1, Id e2, Id e3, Id e4);
Id EmitCompositeExtractF32x4(EmitContext& ctx, Id composite, u32 index);
Id EmitCompositeInsertF32x4(EmitContext& ctx, Id composite, Id object, u32 index);
// Insertion is the only 64-bit float composite operation with operands; the matching construct and
// extract opcodes are bound in the rejected group.
Id EmitCompositeInsertF64x2(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeInsertF64x3(EmitContext& ctx, Id composite, Id object, u32 index);
Id EmitCompositeInsertF64x4(EmitContext& ctx, Id composite, Id object, u32 index);

// barriers.
void EmitBarrier(EmitContext& ctx);
// Barriers act through ordering alone and produce no value, hence the void return.
void EmitWorkgroupMemoryBarrier(EmitContext& ctx);
void EmitDeviceMemoryBarrier(EmitContext& ctx);

// convert.
Id EmitConvertS16F16(EmitContext& ctx, Id value);
// Every conversion shares one signature, a context and an id in and an id out. The types therefore
// cannot catch a mix-up such as EmitConvertU64U32 used for EmitConvertU32U64; the name in the
// binding is the sole link.
Id EmitConvertS32F16(EmitContext& ctx, Id value);
Id EmitConvertS64F16(EmitContext& ctx, Id value);
Id EmitConvertU16F16(EmitContext& ctx, Id value);
Id EmitConvertU32F16(EmitContext& ctx, Id value);
Id EmitConvertU64F16(EmitContext& ctx, Id value);
// The integer forms with F16, F32 and F64 sit in blocks of six: three signed widths, then three
// unsigned ones.
Id EmitConvertS16F32(EmitContext& ctx, Id value);
Id EmitConvertS32F32(EmitContext& ctx, Id value);
Id EmitConvertS64F32(EmitContext& ctx, Id value);
Id EmitConvertU16F32(EmitContext& ctx, Id value);
Id EmitConvertU32F32(EmitContext& ctx, Id value);
Id EmitConvertU64F32(EmitContext& ctx, Id value);
Id EmitConvertS16F64(EmitContext& ctx, Id value);
Id EmitConvertS32F64(EmitContext& ctx, Id value);
Id EmitConvertS64F64(EmitContext& ctx, Id value);
Id EmitConvertU16F64(EmitContext& ctx, Id value);
Id EmitConvertU32F64(EmitContext& ctx, Id value);
Id EmitConvertU64F64(EmitContext& ctx, Id value);
// Widening and narrowing between integer widths are separate opcodes from the float conversions.
// Narrowing to 32 bits can keep no more than the low half, so 0x100000002 becomes 2 when it is
// truncated.
Id EmitConvertU64U32(EmitContext& ctx, Id value);
Id EmitConvertU32U64(EmitContext& ctx, Id value);
Id EmitConvertF16F32(EmitContext& ctx, Id value);
Id EmitConvertF32F16(EmitContext& ctx, Id value);
Id EmitConvertF32F64(EmitContext& ctx, Id value);
Id EmitConvertF64F32(EmitContext& ctx, Id value);
// The signed and unsigned variants matter because the same source bits mean different numbers: the
// byte 0xFF is -1 as signed and 255 as unsigned.
Id EmitConvertF16S8(EmitContext& ctx, Id value);
Id EmitConvertF16S16(EmitContext& ctx, Id value);
Id EmitConvertF16S32(EmitContext& ctx, Id value);
Id EmitConvertF16S64(EmitContext& ctx, Id value);
Id EmitConvertF16U8(EmitContext& ctx, Id value);
Id EmitConvertF16U16(EmitContext& ctx, Id value);
Id EmitConvertF16U32(EmitContext& ctx, Id value);
Id EmitConvertF16U64(EmitContext& ctx, Id value);
Id EmitConvertF32S8(EmitContext& ctx, Id value);
Id EmitConvertF32S16(EmitContext& ctx, Id value);
Id EmitConvertF32S32(EmitContext& ctx, Id value);
Id EmitConvertF32S64(EmitContext& ctx, Id value);
Id EmitConvertF32U8(EmitContext& ctx, Id value);
Id EmitConvertF32U16(EmitContext& ctx, Id value);
Id EmitConvertF32U32(EmitContext& ctx, Id value);
Id EmitConvertF32U64(EmitContext& ctx, Id value);
Id EmitConvertF64S8(EmitContext& ctx, Id value);
Id EmitConvertF64S16(EmitContext& ctx, Id value);
Id EmitConvertF64S32(EmitContext& ctx, Id value);
Id EmitConvertF64S64(EmitContext& ctx, Id value);
Id EmitConvertF64U8(EmitContext& ctx, Id value);
Id EmitConvertF64U16(EmitContext& ctx, Id value);
Id EmitConvertF64U32(EmitContext& ctx, Id value);
Id EmitConvertF64U64(EmitContext& ctx, Id value);
// These change the integer width alone. For the signed pair at the end, the sign decides how the
// upper bits are filled when a value is widened.
Id EmitConvertU16U32(EmitContext& ctx, Id value);
Id EmitConvertU32U16(EmitContext& ctx, Id value);
Id EmitConvertU8U32(EmitContext& ctx, Id value);
Id EmitConvertU32U8(EmitContext& ctx, Id value);
Id EmitConvertS32S8(EmitContext& ctx, Id value);
Id EmitConvertS32S16(EmitContext& ctx, Id value);

// floating point.
Id EmitFPAbs16(EmitContext& ctx, Id value);
// The inst parameter carries the FpControl flags; the emitter reads no_contraction from it. An
// arithmetic emitter declared without inst has no way to honour that flag.
Id EmitFPAdd16(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
Id EmitFPFma16(EmitContext& ctx, IR::Inst* inst, Id a, Id b, Id c);
Id EmitFPMul16(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
// Negation has no rounding step that could be fused away, so it takes no inst.
Id EmitFPNeg16(EmitContext& ctx, Id value);
// Shares its implementation with the clamp below, using constant bounds of 0 and 1.
Id EmitFPSaturate16(EmitContext& ctx, Id value);
// The lower bound precedes the upper one. The order must hold for the values too: when the bounds
// are crossed the result depends on whether the profile asks for min and max in place of a clamp.
Id EmitFPClamp16(EmitContext& ctx, Id value, Id min, Id max);
Id EmitFPRoundEven16(EmitContext& ctx, Id value);
Id EmitFPFloor16(EmitContext& ctx, Id value);
Id EmitFPCeil16(EmitContext& ctx, Id value);
Id EmitFPTrunc16(EmitContext& ctx, Id value);
Id EmitFPAbs32(EmitContext& ctx, Id value);
Id EmitFPAdd32(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
Id EmitFPFma32(EmitContext& ctx, IR::Inst* inst, Id a, Id b, Id c);
Id EmitFPMul32(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
Id EmitFPNeg32(EmitContext& ctx, Id value);
// Minimum, maximum, reciprocal and reciprocal square root exist for 32 and 64 bits, with no 16-bit
// counterpart among the opcodes bound here.
Id EmitFPMax32(EmitContext& ctx, Id a, Id b);
Id EmitFPMin32(EmitContext& ctx, Id a, Id b);
Id EmitFPRecip32(EmitContext& ctx, Id value);
Id EmitFPRecipSqrt32(EmitContext& ctx, Id value);
Id EmitFPSaturate32(EmitContext& ctx, Id value);
Id EmitFPClamp32(EmitContext& ctx, Id value, Id min, Id max);
Id EmitFPRoundEven32(EmitContext& ctx, Id value);
Id EmitFPFloor32(EmitContext& ctx, Id value);
Id EmitFPCeil32(EmitContext& ctx, Id value);
Id EmitFPTrunc32(EmitContext& ctx, Id value);
Id EmitFPAbs64(EmitContext& ctx, Id value);
// The 64-bit block follows the 32-bit one name for name, and the definitions differ in the result
// type and the literals used for constants.
Id EmitFPAdd64(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
Id EmitFPFma64(EmitContext& ctx, IR::Inst* inst, Id a, Id b, Id c);
Id EmitFPMul64(EmitContext& ctx, IR::Inst* inst, Id a, Id b);
Id EmitFPNeg64(EmitContext& ctx, Id value);
Id EmitFPMax64(EmitContext& ctx, Id a, Id b);
Id EmitFPMin64(EmitContext& ctx, Id a, Id b);
Id EmitFPRecip64(EmitContext& ctx, Id value);
Id EmitFPRecipSqrt64(EmitContext& ctx, Id value);
Id EmitFPSaturate64(EmitContext& ctx, Id value);
Id EmitFPClamp64(EmitContext& ctx, Id value, Id min, Id max);
Id EmitFPRoundEven64(EmitContext& ctx, Id value);
Id EmitFPFloor64(EmitContext& ctx, Id value);
Id EmitFPCeil64(EmitContext& ctx, Id value);
Id EmitFPTrunc64(EmitContext& ctx, Id value);
// From here to the square root the names carry no width: the definitions use the 32-bit result
// type, so a 16 or 64-bit operand has to be converted first.
Id EmitFPSin(EmitContext& ctx, Id value);
Id EmitFPCos(EmitContext& ctx, Id value);
Id EmitFPExp2(EmitContext& ctx, Id value);
Id EmitFPLog2(EmitContext& ctx, Id value);
Id EmitFPSqrt(EmitContext& ctx, Id value);
// Comparisons come as ordered and unordered families. They differ only when an operand is NaN:
// ordered ones then give false, unordered ones true. Picking the wrong family passes every test
// that lacks a NaN.
Id EmitFPOrdEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdEqual64(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordEqual64(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdNotEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdNotEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdNotEqual64(EmitContext& ctx, Id a, Id b);
// Unordered inequality matches the behaviour of != in C++: comparing NaN with itself gives true.
Id EmitFPUnordNotEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordNotEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordNotEqual64(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdLessThan16(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdLessThan32(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdLessThan64(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordLessThan16(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordLessThan32(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordLessThan64(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdGreaterThan16(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdGreaterThan32(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdGreaterThan64(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordGreaterThan16(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordGreaterThan32(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordGreaterThan64(EmitContext& ctx, Id a, Id b);
// Negating an ordered comparison gives the opposite unordered one: not (a <= b) is the unordered a
// > b. Negating into another ordered comparison would change the answer for NaN.
Id EmitFPOrdLessThanEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdLessThanEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdLessThanEqual64(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordLessThanEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordLessThanEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordLessThanEqual64(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdGreaterThanEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdGreaterThanEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPOrdGreaterThanEqual64(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordGreaterThanEqual16(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordGreaterThanEqual32(EmitContext& ctx, Id a, Id b);
Id EmitFPUnordGreaterThanEqual64(EmitContext& ctx, Id a, Id b);
// Tests a single value and returns a boolean; the same answer comes from the unordered inequality
// of a value with itself.
Id EmitFPIsNan16(EmitContext& ctx, Id value);
Id EmitFPIsNan32(EmitContext& ctx, Id value);
Id EmitFPIsNan64(EmitContext& ctx, Id value);
// Without native demotion this ends the current block and opens a new one, so code that remembers
// the block label from before the call must not assume it still names the open block.
void EmitDemoteToHelperInvocation(EmitContext& ctx);
// Bindings for everything declared since the rejected group, from the integer emitters to the
// demotion. A new emitter in any of those sections needs an entry here, or its opcode keeps the
// fallback with provided set to false.
SPIRV_EMITTER(IAdd32)
SPIRV_EMITTER(IAdd64)
SPIRV_EMITTER(ISub32)
SPIRV_EMITTER(ISub64)
SPIRV_EMITTER(IMul32)
SPIRV_EMITTER(SDiv32)
SPIRV_EMITTER(UDiv32)
SPIRV_EMITTER(INeg32)
SPIRV_EMITTER(INeg64)
SPIRV_EMITTER(IAbs32)
SPIRV_EMITTER(IAbs64)
SPIRV_EMITTER(ShiftLeftLogical32)
SPIRV_EMITTER(ShiftLeftLogical64)
SPIRV_EMITTER(ShiftRightLogical32)
SPIRV_EMITTER(ShiftRightLogical64)
SPIRV_EMITTER(ShiftRightArithmetic32)
SPIRV_EMITTER(ShiftRightArithmetic64)
SPIRV_EMITTER(BitwiseAnd32)
SPIRV_EMITTER(BitwiseOr32)
SPIRV_EMITTER(BitwiseXor32)
SPIRV_EMITTER(BitFieldInsert)
SPIRV_EMITTER(BitFieldSExtract)
SPIRV_EMITTER(BitFieldUExtract)
SPIRV_EMITTER(BitReverse32)
SPIRV_EMITTER(BitCount32)
SPIRV_EMITTER(BitwiseNot32)
SPIRV_EMITTER(FindSMsb32)
SPIRV_EMITTER(FindUMsb32)
SPIRV_EMITTER(SMin32)
SPIRV_EMITTER(UMin32)
SPIRV_EMITTER(SMax32)
SPIRV_EMITTER(UMax32)
SPIRV_EMITTER(SClamp32)
SPIRV_EMITTER(UClamp32)
SPIRV_EMITTER(SLessThan)
SPIRV_EMITTER(ULessThan)
SPIRV_EMITTER(IEqual)
SPIRV_EMITTER(SLessThanEqual)
SPIRV_EMITTER(ULessThanEqual)
SPIRV_EMITTER(SGreaterThan)
SPIRV_EMITTER(UGreaterThan)
SPIRV_EMITTER(INotEqual)
SPIRV_EMITTER(SGreaterThanEqual)
SPIRV_EMITTER(UGreaterThanEqual)
SPIRV_EMITTER(LogicalOr)
SPIRV_EMITTER(LogicalAnd)
SPIRV_EMITTER(LogicalXor)
SPIRV_EMITTER(LogicalNot)
SPIRV_EMITTER(SelectU1)
SPIRV_EMITTER(SelectU16)
SPIRV_EMITTER(SelectU32)
SPIRV_EMITTER(SelectU64)
SPIRV_EMITTER(SelectF16)
SPIRV_EMITTER(SelectF32)
SPIRV_EMITTER(SelectF64)
SPIRV_EMITTER(UndefU1)
SPIRV_EMITTER(UndefU32)
SPIRV_EMITTER(BitCastU32F32)
SPIRV_EMITTER(BitCastF32U32)
SPIRV_EMITTER(PackUint2x32)
SPIRV_EMITTER(UnpackUint2x32)
SPIRV_EMITTER(PackFloat2x16)
SPIRV_EMITTER(UnpackFloat2x16)
SPIRV_EMITTER(PackHalf2x16)
SPIRV_EMITTER(UnpackHalf2x16)
SPIRV_EMITTER(PackDouble2x32)
SPIRV_EMITTER(UnpackDouble2x32)
SPIRV_EMITTER(CompositeConstructU32x2)
SPIRV_EMITTER(CompositeExtractU32x2)
SPIRV_EMITTER(CompositeInsertU32x2)
SPIRV_EMITTER(CompositeConstructU32x3)
SPIRV_EMITTER(CompositeExtractU32x3)
SPIRV_EMITTER(CompositeInsertU32x3)
SPIRV_EMITTER(CompositeConstructU32x4)
SPIRV_EMITTER(CompositeExtractU32x4)
SPIRV_EMITTER(CompositeInsertU32x4)
SPIRV_EMITTER(CompositeConstructF16x2)
SPIRV_EMITTER(CompositeExtractF16x2)
SPIRV_EMITTER(CompositeInsertF16x2)
SPIRV_EMITTER(CompositeConstructF16x3)
SPIRV_EMITTER(CompositeExtractF16x3)
SPIRV_EMITTER(CompositeInsertF16x3)
SPIRV_EMITTER(CompositeConstructF16x4)
SPIRV_EMITTER(CompositeExtractF16x4)
SPIRV_EMITTER(CompositeInsertF16x4)
SPIRV_EMITTER(CompositeConstructF32x2)
SPIRV_EMITTER(CompositeExtractF32x2)
SPIRV_EMITTER(CompositeInsertF32x2)
SPIRV_EMITTER(CompositeConstructF32x3)
SPIRV_EMITTER(CompositeExtractF32x3)
SPIRV_EMITTER(CompositeInsertF32x3)
SPIRV_EMITTER(CompositeConstructF32x4)
SPIRV_EMITTER(CompositeExtractF32x4)
SPIRV_EMITTER(CompositeInsertF32x4)
SPIRV_EMITTER(CompositeInsertF64x2)
SPIRV_EMITTER(CompositeInsertF64x3)
SPIRV_EMITTER(CompositeInsertF64x4)
SPIRV_EMITTER(Barrier)
SPIRV_EMITTER(WorkgroupMemoryBarrier)
SPIRV_EMITTER(DeviceMemoryBarrier)
SPIRV_EMITTER(ConvertS16F16)
SPIRV_EMITTER(ConvertS32F16)
SPIRV_EMITTER(ConvertS64F16)
SPIRV_EMITTER(ConvertU16F16)
SPIRV_EMITTER(ConvertU32F16)
SPIRV_EMITTER(ConvertU64F16)
SPIRV_EMITTER(ConvertS16F32)
SPIRV_EMITTER(ConvertS32F32)
SPIRV_EMITTER(ConvertS64F32)
SPIRV_EMITTER(ConvertU16F32)
SPIRV_EMITTER(ConvertU32F32)
SPIRV_EMITTER(ConvertU64F32)
SPIRV_EMITTER(ConvertS16F64)
SPIRV_EMITTER(ConvertS32F64)
SPIRV_EMITTER(ConvertS64F64)
SPIRV_EMITTER(ConvertU16F64)
SPIRV_EMITTER(ConvertU32F64)
SPIRV_EMITTER(ConvertU64F64)
SPIRV_EMITTER(ConvertU64U32)
SPIRV_EMITTER(ConvertU32U64)
SPIRV_EMITTER(ConvertF16F32)
SPIRV_EMITTER(ConvertF32F16)
SPIRV_EMITTER(ConvertF32F64)
SPIRV_EMITTER(ConvertF64F32)
SPIRV_EMITTER(ConvertF16S8)
SPIRV_EMITTER(ConvertF16S16)
SPIRV_EMITTER(ConvertF16S32)
SPIRV_EMITTER(ConvertF16S64)
SPIRV_EMITTER(ConvertF16U8)
SPIRV_EMITTER(ConvertF16U16)
SPIRV_EMITTER(ConvertF16U32)
SPIRV_EMITTER(ConvertF16U64)
SPIRV_EMITTER(ConvertF32S8)
SPIRV_EMITTER(ConvertF32S16)
SPIRV_EMITTER(ConvertF32S32)
SPIRV_EMITTER(ConvertF32S64)
SPIRV_EMITTER(ConvertF32U8)
SPIRV_EMITTER(ConvertF32U16)
SPIRV_EMITTER(ConvertF32U32)
SPIRV_EMITTER(ConvertF32U64)
SPIRV_EMITTER(ConvertF64S8)
SPIRV_EMITTER(ConvertF64S16)
SPIRV_EMITTER(ConvertF64S32)
SPIRV_EMITTER(ConvertF64S64)
SPIRV_EMITTER(ConvertF64U8)
SPIRV_EMITTER(ConvertF64U16)
SPIRV_EMITTER(ConvertF64U32)
SPIRV_EMITTER(ConvertF64U64)
SPIRV_EMITTER(ConvertU16U32)
SPIRV_EMITTER(ConvertU32U16)
SPIRV_EMITTER(ConvertU8U32)
SPIRV_EMITTER(ConvertU32U8)
SPIRV_EMITTER(ConvertS32S8)
SPIRV_EMITTER(ConvertS32S16)
SPIRV_EMITTER(FPAbs16)
SPIRV_EMITTER(FPAdd16)
SPIRV_EMITTER(FPFma16)
SPIRV_EMITTER(FPMul16)
SPIRV_EMITTER(FPNeg16)
SPIRV_EMITTER(FPSaturate16)
SPIRV_EMITTER(FPClamp16)
SPIRV_EMITTER(FPRoundEven16)
SPIRV_EMITTER(FPFloor16)
SPIRV_EMITTER(FPCeil16)
SPIRV_EMITTER(FPTrunc16)
SPIRV_EMITTER(FPAbs32)
SPIRV_EMITTER(FPAdd32)
SPIRV_EMITTER(FPFma32)
SPIRV_EMITTER(FPMul32)
SPIRV_EMITTER(FPNeg32)
SPIRV_EMITTER(FPMax32)
SPIRV_EMITTER(FPMin32)
SPIRV_EMITTER(FPRecip32)
SPIRV_EMITTER(FPRecipSqrt32)
SPIRV_EMITTER(FPSaturate32)
SPIRV_EMITTER(FPClamp32)
SPIRV_EMITTER(FPRoundEven32)
SPIRV_EMITTER(FPFloor32)
SPIRV_EMITTER(FPCeil32)
SPIRV_EMITTER(FPTrunc32)
SPIRV_EMITTER(FPAbs64)
SPIRV_EMITTER(FPAdd64)
SPIRV_EMITTER(FPFma64)
SPIRV_EMITTER(FPMul64)
SPIRV_EMITTER(FPNeg64)
SPIRV_EMITTER(FPMax64)
SPIRV_EMITTER(FPMin64)
SPIRV_EMITTER(FPRecip64)
SPIRV_EMITTER(FPRecipSqrt64)
SPIRV_EMITTER(FPSaturate64)
SPIRV_EMITTER(FPClamp64)
SPIRV_EMITTER(FPRoundEven64)
SPIRV_EMITTER(FPFloor64)
SPIRV_EMITTER(FPCeil64)
SPIRV_EMITTER(FPTrunc64)
SPIRV_EMITTER(FPSin)
SPIRV_EMITTER(FPCos)
SPIRV_EMITTER(FPExp2)
SPIRV_EMITTER(FPLog2)
SPIRV_EMITTER(FPSqrt)
SPIRV_EMITTER(FPOrdEqual16)
SPIRV_EMITTER(FPOrdEqual32)
SPIRV_EMITTER(FPOrdEqual64)
SPIRV_EMITTER(FPUnordEqual16)
SPIRV_EMITTER(FPUnordEqual32)
SPIRV_EMITTER(FPUnordEqual64)
SPIRV_EMITTER(FPOrdNotEqual16)
SPIRV_EMITTER(FPOrdNotEqual32)
SPIRV_EMITTER(FPOrdNotEqual64)
SPIRV_EMITTER(FPUnordNotEqual16)
SPIRV_EMITTER(FPUnordNotEqual32)
SPIRV_EMITTER(FPUnordNotEqual64)
SPIRV_EMITTER(FPOrdLessThan16)
SPIRV_EMITTER(FPOrdLessThan32)
SPIRV_EMITTER(FPOrdLessThan64)
SPIRV_EMITTER(FPUnordLessThan16)
SPIRV_EMITTER(FPUnordLessThan32)
SPIRV_EMITTER(FPUnordLessThan64)
SPIRV_EMITTER(FPOrdGreaterThan16)
SPIRV_EMITTER(FPOrdGreaterThan32)
SPIRV_EMITTER(FPOrdGreaterThan64)
SPIRV_EMITTER(FPUnordGreaterThan16)
SPIRV_EMITTER(FPUnordGreaterThan32)
SPIRV_EMITTER(FPUnordGreaterThan64)
SPIRV_EMITTER(FPOrdLessThanEqual16)
SPIRV_EMITTER(FPOrdLessThanEqual32)
SPIRV_EMITTER(FPOrdLessThanEqual64)
SPIRV_EMITTER(FPUnordLessThanEqual16)
SPIRV_EMITTER(FPUnordLessThanEqual32)
SPIRV_EMITTER(FPUnordLessThanEqual64)
SPIRV_EMITTER(FPOrdGreaterThanEqual16)
SPIRV_EMITTER(FPOrdGreaterThanEqual32)
SPIRV_EMITTER(FPOrdGreaterThanEqual64)
SPIRV_EMITTER(FPUnordGreaterThanEqual16)
SPIRV_EMITTER(FPUnordGreaterThanEqual32)
SPIRV_EMITTER(FPUnordGreaterThanEqual64)
SPIRV_EMITTER(FPIsNan16)
SPIRV_EMITTER(FPIsNan32)
SPIRV_EMITTER(FPIsNan64)
SPIRV_EMITTER(DemoteToHelperInvocation)

// memory.
Id EmitLoadStorageU8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
// Binding and offset arrive as IR values, not as ids, for all storage accesses, while a value to
// be written is an id. Loads narrower than 32 bits come in signed and unsigned forms, since
// widening 0xFF gives either -1 or 255.
Id EmitLoadStorageS8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitLoadStorageU16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitLoadStorageS16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
// From 32 bits up the names carry no signedness: there are no upper bits to fill, so one form
// serves both.
Id EmitLoadStorage32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitLoadStorage64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitLoadStorage128(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
// Writes return nothing and take the value last, after the binding and offset.
void EmitWriteStorageU8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
void EmitWriteStorageS8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
void EmitWriteStorageU16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
void EmitWriteStorageS16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
void EmitWriteStorage32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
void EmitWriteStorage64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
void EmitWriteStorage128(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
// Global accesses use one address id where storage accesses use a binding and an offset, so the
// two families are not interchangeable at the call.
Id EmitLoadGlobal32(EmitContext& ctx, Id address);
Id EmitLoadGlobal64(EmitContext& ctx, Id address);
Id EmitLoadGlobal128(EmitContext& ctx, Id address);
// The address precedes the value; both are ids, so exchanging them is not a compile error.
void EmitWriteGlobal32(EmitContext& ctx, Id address, Id value);
void EmitWriteGlobal64(EmitContext& ctx, Id address, Id value);
void EmitWriteGlobal128(EmitContext& ctx, Id address, Id value);
// Local memory is addressed by one index, with no binding and no width variants.
Id EmitLoadLocal(EmitContext& ctx, Id word_index);
void EmitWriteLocal(EmitContext& ctx, Id word_index, Id value);
// Only the global widths with an address are bound here; the 8 and 16-bit global opcodes already
// have their bindings in the rejected group, and a second one would not compile.
SPIRV_EMITTER(LoadStorageU8)
SPIRV_EMITTER(LoadStorageS8)
SPIRV_EMITTER(LoadStorageU16)
SPIRV_EMITTER(LoadStorageS16)
SPIRV_EMITTER(LoadStorage32)
SPIRV_EMITTER(LoadStorage64)
SPIRV_EMITTER(LoadStorage128)
SPIRV_EMITTER(WriteStorageU8)
SPIRV_EMITTER(WriteStorageS8)
SPIRV_EMITTER(WriteStorageU16)
SPIRV_EMITTER(WriteStorageS16)
SPIRV_EMITTER(WriteStorage32)
SPIRV_EMITTER(WriteStorage64)
SPIRV_EMITTER(WriteStorage128)
SPIRV_EMITTER(LoadGlobal32)
SPIRV_EMITTER(LoadGlobal64)
SPIRV_EMITTER(LoadGlobal128)
SPIRV_EMITTER(WriteGlobal32)
SPIRV_EMITTER(WriteGlobal64)
SPIRV_EMITTER(WriteGlobal128)
SPIRV_EMITTER(LoadLocal)
SPIRV_EMITTER(WriteLocal)

// constant buffer.
Id EmitGetCbufU8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
// Like storage loads, these take binding and offset as IR values. There is no write counterpart,
// since constant buffers are read-only to a shader.
Id EmitGetCbufS8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitGetCbufU16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitGetCbufS16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
// The U32 and F32 reads cover the same width but differ in the type of the result, which must
// match what the consuming instruction expects.
Id EmitGetCbufU32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitGetCbufF32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
Id EmitGetCbufU32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset);
SPIRV_EMITTER(GetCbufU8)
SPIRV_EMITTER(GetCbufS8)
SPIRV_EMITTER(GetCbufU16)
SPIRV_EMITTER(GetCbufS16)
SPIRV_EMITTER(GetCbufU32)
SPIRV_EMITTER(GetCbufF32)
SPIRV_EMITTER(GetCbufU32x2)

// shared memory.
Id EmitLoadSharedU8(EmitContext& ctx, Id offset);
// Shared memory has a single offset and no binding. Sub-word loads have signed and unsigned forms
// because the loaded value is widened.
Id EmitLoadSharedS8(EmitContext& ctx, Id offset);
Id EmitLoadSharedU16(EmitContext& ctx, Id offset);
Id EmitLoadSharedS16(EmitContext& ctx, Id offset);
Id EmitLoadSharedU32(EmitContext& ctx, Id offset);
Id EmitLoadSharedU64(EmitContext& ctx, Id offset);
Id EmitLoadSharedU128(EmitContext& ctx, Id offset);
// Writes need no signed form: storing keeps the low bits whatever the sign, so both -1 and 255
// leave the byte 0xFF.
void EmitWriteSharedU8(EmitContext& ctx, Id offset, Id value);
void EmitWriteSharedU16(EmitContext& ctx, Id offset, Id value);
void EmitWriteSharedU32(EmitContext& ctx, Id offset, Id value);
void EmitWriteSharedU64(EmitContext& ctx, Id offset, Id value);
void EmitWriteSharedU128(EmitContext& ctx, Id offset, Id value);
// Seven loads and five writes; the difference is the two signed loads.
SPIRV_EMITTER(LoadSharedU8)
SPIRV_EMITTER(LoadSharedS8)
SPIRV_EMITTER(LoadSharedU16)
SPIRV_EMITTER(LoadSharedS16)
SPIRV_EMITTER(LoadSharedU32)
SPIRV_EMITTER(LoadSharedU64)
SPIRV_EMITTER(LoadSharedU128)
SPIRV_EMITTER(WriteSharedU8)
SPIRV_EMITTER(WriteSharedU16)
SPIRV_EMITTER(WriteSharedU32)
SPIRV_EMITTER(WriteSharedU64)
SPIRV_EMITTER(WriteSharedU128)

// atomics.
Id EmitSharedAtomicIAdd32(EmitContext& ctx, Id offset, Id value);
// The shared atomics return an id, by which the shader can use the result of the operation, and
// take an offset and a value, both as ids.
Id EmitSharedAtomicSMin32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicUMin32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicSMax32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicUMax32(EmitContext& ctx, Id offset, Id value);
// Increment and decrement take a value operand like the other atomics, so they are not plain
// additions of one that could be written without it.
Id EmitSharedAtomicInc32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicDec32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicAnd32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicOr32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicXor32(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicExchange32(EmitContext& ctx, Id offset, Id value);
// At 64 bits and for the two-component form, exchange is the only shared atomic bound; the storage
// atomics offer the full set at those sizes.
Id EmitSharedAtomicExchange64(EmitContext& ctx, Id offset, Id value);
Id EmitSharedAtomicExchange32x2(EmitContext& ctx, Id offset, Id value);
// Storage atomics follow the storage loads in taking binding and offset as IR values, with the
// operand added last as an id.
Id EmitStorageAtomicIAdd32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicSMin32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicUMin32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicSMax32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicUMax32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicInc32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicDec32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicAnd32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicOr32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicXor32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicExchange32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
// The 64-bit block drops increment and decrement and keeps the other nine operations.
Id EmitStorageAtomicIAdd64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicSMin64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicUMin64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicSMax64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicUMax64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicAnd64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicOr64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicXor64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicExchange64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
// The x2 forms repeat the 64-bit block with two 32-bit components. A 64-bit add carries from the
// low half into the high half, which two separate 32-bit adds do not: 0xFFFFFFFF plus 1 leaves a
// carry in the first case and wraps to 0 in the second.
Id EmitStorageAtomicIAdd32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicSMin32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicUMin32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicSMax32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicUMax32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicAnd32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicOr32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicXor32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicExchange32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
// The float atomics are addition, minimum and maximum. Scalar F32 exists for addition alone; the
// others work on two components.
Id EmitStorageAtomicAddF32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicAddF16x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicAddF32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicMinF16x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicMinF32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicMaxF16x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
Id EmitStorageAtomicMaxF32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value);
// The shared and storage atomics are bound here. The global ones with the same operation names are
// bound among the rejected operations.
SPIRV_EMITTER(SharedAtomicIAdd32)
SPIRV_EMITTER(SharedAtomicSMin32)
SPIRV_EMITTER(SharedAtomicUMin32)
SPIRV_EMITTER(SharedAtomicSMax32)
SPIRV_EMITTER(SharedAtomicUMax32)
SPIRV_EMITTER(SharedAtomicInc32)
SPIRV_EMITTER(SharedAtomicDec32)
SPIRV_EMITTER(SharedAtomicAnd32)
SPIRV_EMITTER(SharedAtomicOr32)
SPIRV_EMITTER(SharedAtomicXor32)
SPIRV_EMITTER(SharedAtomicExchange32)
SPIRV_EMITTER(SharedAtomicExchange64)
SPIRV_EMITTER(SharedAtomicExchange32x2)
SPIRV_EMITTER(StorageAtomicIAdd32)
SPIRV_EMITTER(StorageAtomicSMin32)
SPIRV_EMITTER(StorageAtomicUMin32)
SPIRV_EMITTER(StorageAtomicSMax32)
SPIRV_EMITTER(StorageAtomicUMax32)
SPIRV_EMITTER(StorageAtomicInc32)
SPIRV_EMITTER(StorageAtomicDec32)
SPIRV_EMITTER(StorageAtomicAnd32)
SPIRV_EMITTER(StorageAtomicOr32)
SPIRV_EMITTER(StorageAtomicXor32)
SPIRV_EMITTER(StorageAtomicExchange32)
SPIRV_EMITTER(StorageAtomicIAdd64)
SPIRV_EMITTER(StorageAtomicSMin64)
SPIRV_EMITTER(StorageAtomicUMin64)
SPIRV_EMITTER(StorageAtomicSMax64)
SPIRV_EMITTER(StorageAtomicUMax64)
SPIRV_EMITTER(StorageAtomicAnd64)
SPIRV_EMITTER(StorageAtomicOr64)
SPIRV_EMITTER(StorageAtomicXor64)
SPIRV_EMITTER(StorageAtomicExchange64)
SPIRV_EMITTER(StorageAtomicIAdd32x2)
SPIRV_EMITTER(StorageAtomicSMin32x2)
SPIRV_EMITTER(StorageAtomicUMin32x2)
SPIRV_EMITTER(StorageAtomicSMax32x2)
SPIRV_EMITTER(StorageAtomicUMax32x2)
SPIRV_EMITTER(StorageAtomicAnd32x2)
SPIRV_EMITTER(StorageAtomicOr32x2)
SPIRV_EMITTER(StorageAtomicXor32x2)
SPIRV_EMITTER(StorageAtomicExchange32x2)
SPIRV_EMITTER(StorageAtomicAddF32)
SPIRV_EMITTER(StorageAtomicAddF16x2)
SPIRV_EMITTER(StorageAtomicAddF32x2)
SPIRV_EMITTER(StorageAtomicMinF16x2)
SPIRV_EMITTER(StorageAtomicMinF32x2)
SPIRV_EMITTER(StorageAtomicMaxF16x2)
SPIRV_EMITTER(StorageAtomicMaxF32x2)

// attributes, patches, fragment outputs and system values.
Id EmitGetAttribute(EmitContext& ctx, IR::Attribute attribute, Id vertex);
// The attribute is an enum value known when the code is emitted, while the vertex is an id. The
// U32 form is a separate opcode because the type of its result differs.
Id EmitGetAttributeU32(EmitContext& ctx, IR::Attribute attribute, Id vertex);
// The value comes before the vertex, so the vertex is last in both reads and writes.
void EmitSetAttribute(EmitContext& ctx, IR::Attribute attribute, Id value, Id vertex);
// Replaces the fixed attribute with an offset id, for an attribute that the shader chooses at run
// time.
Id EmitGetAttributeIndexed(EmitContext& ctx, Id offset, Id vertex);
void EmitSetAttributeIndexed(EmitContext& ctx, Id offset, Id value, Id vertex);
// Patches are named by an enum value and take no vertex, since patch data belongs to the whole
// patch and not to one of its vertices.
Id EmitGetPatch(EmitContext& ctx, IR::Patch patch);
void EmitSetPatch(EmitContext& ctx, IR::Patch patch, Id value);
// The colour index and component are plain integers fixed at emission, so one call writes one
// component; a colour with four components takes four instructions.
void EmitSetFragColor(EmitContext& ctx, u32 index, u32 component, Id value);
void EmitSetSampleMask(EmitContext& ctx, Id value);
void EmitSetFragDepth(EmitContext& ctx, Id value);
// The system values from here on have no operands beyond the context, so anything they depend on
// must come from the context.
Id EmitWorkgroupId(EmitContext& ctx);
Id EmitLocalInvocationId(EmitContext& ctx);
Id EmitInvocationId(EmitContext& ctx);
Id EmitSampleId(EmitContext& ctx);
Id EmitIsHelperInvocation(EmitContext& ctx);
Id EmitInvocationInfo(EmitContext& ctx);
// The underscore belongs to the opcode name. The macro pastes names literally, so the spelling
// must match in the opcode, the function and the binding.
Id EmitSR_WScaleFactorXY(EmitContext& ctx);
Id EmitSR_WScaleFactorZ(EmitContext& ctx);
Id EmitYDirection(EmitContext& ctx);
Id EmitResolutionDownFactor(EmitContext& ctx);
Id EmitRenderArea(EmitContext& ctx);
SPIRV_EMITTER(GetAttribute)
SPIRV_EMITTER(GetAttributeU32)
SPIRV_EMITTER(SetAttribute)
SPIRV_EMITTER(GetAttributeIndexed)
SPIRV_EMITTER(SetAttributeIndexed)
SPIRV_EMITTER(GetPatch)
SPIRV_EMITTER(SetPatch)
SPIRV_EMITTER(SetFragColor)
SPIRV_EMITTER(SetSampleMask)
SPIRV_EMITTER(SetFragDepth)
SPIRV_EMITTER(WorkgroupId)
SPIRV_EMITTER(LocalInvocationId)
SPIRV_EMITTER(InvocationId)
SPIRV_EMITTER(SampleId)
SPIRV_EMITTER(IsHelperInvocation)
SPIRV_EMITTER(InvocationInfo)
SPIRV_EMITTER(SR_WScaleFactorXY)
SPIRV_EMITTER(SR_WScaleFactorZ)
SPIRV_EMITTER(YDirection)
SPIRV_EMITTER(ResolutionDownFactor)
SPIRV_EMITTER(RenderArea)

// warp.
Id EmitLaneId(EmitContext& ctx);
// The votes and the ballot take a predicate from the current invocation and combine it across the
// subgroup, so the result can depend on which invocations are active.
Id EmitVoteAll(EmitContext& ctx, Id predicate);
Id EmitVoteAny(EmitContext& ctx, Id predicate);
Id EmitVoteEqual(EmitContext& ctx, Id predicate);
Id EmitSubgroupBallot(EmitContext& ctx, Id predicate);
// The five masks take no predicate: they depend on the position of the invocation in its subgroup.
// For invocation 2, the equal mask has bit 2 set, and the less-than mask has bits 0 and 1.
Id EmitSubgroupEqMask(EmitContext& ctx);
Id EmitSubgroupLtMask(EmitContext& ctx);
Id EmitSubgroupLeMask(EmitContext& ctx);
Id EmitSubgroupGtMask(EmitContext& ctx);
Id EmitSubgroupGeMask(EmitContext& ctx);
// The four shuffles share one shape: inst, the value, an operand that selects the source lane,
// then clamp and segmentation. Only that third operand changes its meaning, from index to delta to
// mask, so the compiler cannot tell the four apart.
Id EmitShuffleIndex(EmitContext& ctx, IR::Inst* inst, Id value, Id index, Id clamp, Id segmentation);
Id EmitShuffleUp(EmitContext& ctx, IR::Inst* inst, Id value, Id delta, Id clamp, Id segmentation);
Id EmitShuffleDown(EmitContext& ctx, IR::Inst* inst, Id value, Id delta, Id clamp, Id segmentation);
Id EmitShuffleButterfly(EmitContext& ctx, IR::Inst* inst, Id value, Id mask, Id clamp, Id segmentation);
// The swizzle is an id like a and b, and comes last.
Id EmitFSwizzleAdd(EmitContext& ctx, Id a, Id b, Id swizzle);
// Fine derivatives may differ between the rows or columns of a 2x2 quad, while coarse ones may use
// one difference for the whole quad, so the two are not interchangeable where per-pixel precision
// counts.
Id EmitDPdxFine(EmitContext& ctx, Id value);
Id EmitDPdyFine(EmitContext& ctx, Id value);
Id EmitDPdxCoarse(EmitContext& ctx, Id value);
Id EmitDPdyCoarse(EmitContext& ctx, Id value);
SPIRV_EMITTER(LaneId)
SPIRV_EMITTER(VoteAll)
SPIRV_EMITTER(VoteAny)
SPIRV_EMITTER(VoteEqual)
SPIRV_EMITTER(SubgroupBallot)
SPIRV_EMITTER(SubgroupEqMask)
SPIRV_EMITTER(SubgroupLtMask)
SPIRV_EMITTER(SubgroupLeMask)
SPIRV_EMITTER(SubgroupGtMask)
SPIRV_EMITTER(SubgroupGeMask)
SPIRV_EMITTER(ShuffleIndex)
SPIRV_EMITTER(ShuffleUp)
SPIRV_EMITTER(ShuffleDown)
SPIRV_EMITTER(ShuffleButterfly)
SPIRV_EMITTER(FSwizzleAdd)
SPIRV_EMITTER(DPdxFine)
SPIRV_EMITTER(DPdyFine)
SPIRV_EMITTER(DPdxCoarse)
SPIRV_EMITTER(DPdyCoarse)

// stage framing.
void EmitPrologue(EmitContext& ctx);
// Takes the context alone, like the prologue, so neither can depend on operands of its
// instruction.
void EmitEpilogue(EmitContext& ctx);
// The doubled Emit is intentional: the opcode is called EmitVertex and the macro puts Emit in
// front of it. Removing one would break the binding.
void EmitEmitVertex(EmitContext& ctx, const IR::Value& stream);
// Stream is an IR value in both geometry emitters, not an emitted id.
void EmitEndPrimitive(EmitContext& ctx, const IR::Value& stream);
SPIRV_EMITTER(Prologue)
SPIRV_EMITTER(Epilogue)
SPIRV_EMITTER(EmitVertex)
SPIRV_EMITTER(EndPrimitive)

// textures and images.
Id EmitImageSampleImplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id bias_lc,
                              const IR::Value& offset);
// The explicit form passes lod where the implicit one passes bias_lc. Both are single ids in the
// same position, so the choice of function decides how the argument is read.
Id EmitImageSampleExplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id lod,
                              const IR::Value& offset);
// For depth comparison the reference value sits directly after the coordinates and ahead of the
// bias or lod.
Id EmitImageSampleDrefImplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id dref,
                                  Id bias_lc, const IR::Value& offset);
Id EmitImageSampleDrefExplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id dref,
                                  Id lod, const IR::Value& offset);
// Gathering takes two offset operands, both as IR values, where sampling takes one.
Id EmitImageGather(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, const IR::Value& offset,
                   const IR::Value& offset2);
// Here dref is the last argument, behind both offsets, unlike in the sampling emitters, where it
// follows the coordinates.
Id EmitImageGatherDref(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, const IR::Value& offset,
                       const IR::Value& offset2, Id dref);
// The offset is an id in this emitter, while the sampling and gathering ones receive theirs as an
// IR value. Lod and sample are ids as well.
Id EmitImageFetch(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id offset, Id lod,
                  Id sample);
// There are no coordinates: the query depends on the image and the lod. Whether to skip the level
// count is passed as an IR value.
Id EmitImageQueryDimensions(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id lod,
                            const IR::Value& skip_levels);
Id EmitImageQueryLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords);
// The derivatives arrive as one id, so the horizontal and vertical parts have to be packed into a
// single composite beforehand.
Id EmitImageGradient(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id derivatives,
                     const IR::Value& offset, Id lod_clamp);
Id EmitImageRead(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords);
// The one indexed image emitter that returns nothing; the others in this group, atomics included,
// return an id.
void EmitImageWrite(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id color);
// The two scaling queries take the index without inst, so they cannot consult the flags of their
// instruction.
Id EmitIsTextureScaled(EmitContext& ctx, const IR::Value& index);
Id EmitIsImageScaled(EmitContext& ctx, const IR::Value& index);
// Indexed image atomics take inst, the image index, coordinates and the operand. The set has nine
// operations; increment and decrement are bound among the rejected ones.
Id EmitImageAtomicIAdd32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicSMin32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicUMin32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicSMax32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicUMax32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicAnd32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicOr32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicXor32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
Id EmitImageAtomicExchange32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value);
// Completes the bindings. The bindless and bound variants of these names are separate opcodes
// bound earlier, so an entry here covers the indexed form alone.
SPIRV_EMITTER(ImageSampleImplicitLod)
SPIRV_EMITTER(ImageSampleExplicitLod)
SPIRV_EMITTER(ImageSampleDrefImplicitLod)
SPIRV_EMITTER(ImageSampleDrefExplicitLod)
SPIRV_EMITTER(ImageGather)
SPIRV_EMITTER(ImageGatherDref)
SPIRV_EMITTER(ImageFetch)
SPIRV_EMITTER(ImageQueryDimensions)
SPIRV_EMITTER(ImageQueryLod)
SPIRV_EMITTER(ImageGradient)
SPIRV_EMITTER(ImageRead)
SPIRV_EMITTER(ImageWrite)
SPIRV_EMITTER(IsTextureScaled)
SPIRV_EMITTER(IsImageScaled)
SPIRV_EMITTER(ImageAtomicIAdd32)
SPIRV_EMITTER(ImageAtomicSMin32)
SPIRV_EMITTER(ImageAtomicUMin32)
SPIRV_EMITTER(ImageAtomicSMax32)
SPIRV_EMITTER(ImageAtomicUMax32)
SPIRV_EMITTER(ImageAtomicAnd32)
SPIRV_EMITTER(ImageAtomicOr32)
SPIRV_EMITTER(ImageAtomicXor32)
SPIRV_EMITTER(ImageAtomicExchange32)

}  // namespace Shader::Backend::SPIRV
