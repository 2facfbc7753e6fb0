// The IR builder: one method per instruction family. Every method creates
// its instructions directly before the emitter's insertion point, in call
// order, checks what it can before it appends anything, and never folds
// constants. Where one method appends several instructions, their order is
// fixed by the method (never left to the order in which C++ evaluates
// function arguments).
#pragma once

#include <cstring>
#include <type_traits>

#include "shader_compiler/frontend/ir/attribute.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/condition.h"
#include "shader_compiler/frontend/ir/flow_test.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/frontend/ir/patch.h"
#include "shader_compiler/frontend/ir/value.h"

namespace Shader::IR {

// The failure of the type-dispatching builders: "Invalid type {}".
[[noreturn]] void ThrowInvalidType(Type type);

// Pairs a block with a position in its instruction list. The public methods hand their opcode and
// operands to the private Inst helpers, which create the instruction through the block and return
// it wrapped in the result type, so one call's result can be passed straight to the next. The
// emitter holds only a pointer and an iterator: the block must outlive it, and copies of an
// emitter build into the same block.
class IREmitter {
public:
    // Builds at the end of the block. The end iterator stays the end as the list grows, so
    // instructions added later by other means come before the ones this emitter builds next.
    explicit IREmitter(Block& block_) : block{&block_}, insertion_point{block_.end()} {}
    // The position must belong to the same block. Building A and then B before an existing X gives
    // the order A, B, X.
    explicit IREmitter(Block& block_, Block::iterator insertion_point_)
        : block{&block_}, insertion_point{insertion_point_} {}

    // Changing this pointer alone leaves the insertion point in the old block, and Inst uses the
    // two together. Construct a new emitter to build into another block.
    Block* block;

    // An immediate belongs to no block, so it can be made once and used as an operand in several
    // places.
    [[nodiscard]] U1 Imm1(bool value) const;
    [[nodiscard]] U8 Imm8(u8 value) const;
    [[nodiscard]] U16 Imm16(u16 value) const;
    [[nodiscard]] U32 Imm32(u32 value) const;
    // The argument's C++ type picks the overload: 1 is taken as signed, 1u as unsigned and 1.0f as
    // float. A double such as 1.0 converts equally well to all three and does not compile.
    [[nodiscard]] U32 Imm32(s32 value) const;
    [[nodiscard]] F32 Imm32(f32 value) const;
    [[nodiscard]] U64 Imm64(u64 value) const;
    // A plain int literal is ambiguous between the three 64-bit overloads, so callers give it a
    // 64-bit type first, for example u64{1}.
    [[nodiscard]] U64 Imm64(s64 value) const;
    [[nodiscard]] F64 Imm64(f64 value) const;

    // Control and synchronisation.
    U1 ConditionRef(const U1& value);
    // Returns nothing, so the instruction's one effect on the graph is to hold the value as an
    // operand.
    void Reference(const Value& value);
    // Takes the phi by non-const reference because its address becomes an operand. The phi must
    // therefore be an instruction that lives as long as the move, as those from the block's pool
    // do.
    void PhiMove(IR::Inst& phi, const Value& value);
    void Prologue();
    void Epilogue();
    void DemoteToHelperInvocation();
    // The stream is an IR operand, not a C++ number, so a constant stream has to be wrapped with
    // Imm32 first.
    void EmitVertex(const U32& stream);
    void EndPrimitive(const U32& stream);
    void Barrier();
    void WorkgroupMemoryBarrier();
    void DeviceMemoryBarrier();

    // Machine state.
    [[nodiscard]] U32 GetReg(IR::Reg reg);
    // No register is treated specially here, unlike PT in SetPred: each call appends a write.
    void SetReg(IR::Reg reg, const U32& value);
    // PT reads as an immediate; a negated read appends a LogicalNot.
    [[nodiscard]] U1 GetPred(IR::Pred pred, bool is_negated = false);
    // Writes to PT are dropped.
    void SetPred(IR::Pred pred, const U1& value);
    // Variables are told apart by the id alone. It is a plain number fixed while the IR is built,
    // so a shader value cannot choose the variable.
    [[nodiscard]] U1 GetGotoVariable(u32 id);
    void SetGotoVariable(u32 id, const U1& value);
    // Takes no id, unlike the goto variables, so all reads and writes share a single variable.
    [[nodiscard]] U32 GetIndirectBranchVariable();
    void SetIndirectBranchVariable(const U32& value);
    // Each call appends a new read at the insertion point. Keep the returned value to reuse the
    // flag as it was there, and call again to see a flag written since.
    [[nodiscard]] U1 GetZFlag();
    [[nodiscard]] U1 GetSFlag();
    [[nodiscard]] U1 GetCFlag();
    [[nodiscard]] U1 GetOFlag();
    // The four flags are written one at a time and no setter touches another flag, so an operation
    // that defines all of them needs four calls.
    void SetZFlag(const U1& value);
    void SetSFlag(const U1& value);
    void SetCFlag(const U1& value);
    void SetOFlag(const U1& value);

    // Flow tests and conditions.
    [[nodiscard]] U1 Condition(IR::Condition cond);
    // Gives the flow test without any predicate. A test that has no expression throws
    // NotImplementedException before the block changes.
    [[nodiscard]] U1 GetFlowTestResult(FlowTest test);

    // Flag pseudo-operations of the instruction that produced `op`.
    [[nodiscard]] U1 GetZeroFromOp(const Value& op);
    // The operand is the result itself, so the producer has to be built first and its value passed
    // on unchanged; a copy made by another operation would be a different producer.
    [[nodiscard]] U1 GetSignFromOp(const Value& op);
    [[nodiscard]] U1 GetCarryFromOp(const Value& op);
    [[nodiscard]] U1 GetOverflowFromOp(const Value& op);
    [[nodiscard]] U1 GetSparseFromOp(const Value& op);
    [[nodiscard]] U1 GetInBoundsFromOp(const Value& op);

    // System values.
    [[nodiscard]] U32 WorkgroupIdX();
    [[nodiscard]] U32 WorkgroupIdY();
    [[nodiscard]] U32 WorkgroupIdZ();
    // Returns the whole vector from a single read. A caller that needs several components can
    // extract them from it, where the X, Y and Z accessors read the vector again each time.
    [[nodiscard]] Value LocalInvocationId();
    [[nodiscard]] U32 LocalInvocationIdX();
    [[nodiscard]] U32 LocalInvocationIdY();
    [[nodiscard]] U32 LocalInvocationIdZ();
    [[nodiscard]] U32 InvocationId();
    [[nodiscard]] U32 InvocationInfo();
    [[nodiscard]] U32 SampleId();
    [[nodiscard]] U1 IsHelperInvocation();
    [[nodiscard]] F32 YDirection();
    [[nodiscard]] F32 ResolutionDownFactor();
    // Shares its source vector with RenderAreaHeight, yet the two calls append separate reads of
    // it.
    [[nodiscard]] F32 RenderAreaWidth();
    [[nodiscard]] F32 RenderAreaHeight();
    [[nodiscard]] U32 SR_WScaleFactorXY();
    [[nodiscard]] U32 SR_WScaleFactorZ();
    [[nodiscard]] U32 LaneId();
    // The answer is a U1 of the IR, not a C++ bool: it is known when the shader runs, so use it
    // with Select or a condition and not in an if of the translator.
    [[nodiscard]] U1 IsTextureScaled(const U32& index);
    [[nodiscard]] U1 IsImageScaled(const U32& index);

    // Constant buffers, attributes, patches and fragment outputs.
    [[nodiscard]] U32 GetCbuf(const U32& binding, const U32& byte_offset);
    // Returns a plain Value where the shorter overload returns U32, so the caller wraps the result
    // in the type it expects.
    [[nodiscard]] Value GetCbuf(const U32& binding, const U32& byte_offset, size_t bitsize,
                                bool is_signed);
    [[nodiscard]] F32 GetFloatCbuf(const U32& binding, const U32& byte_offset);
    [[nodiscard]] F32 GetAttribute(IR::Attribute attribute);
    // The vertex is an operand and can be computed in the shader, while the attribute is an
    // enumerator fixed when the IR is built. GetAttributeIndexed is the form for a computed
    // address.
    [[nodiscard]] F32 GetAttribute(IR::Attribute attribute, const U32& vertex);
    // Same attribute selector as GetAttribute with a U32 result, so no BitCast is needed to use it
    // in integer operations.
    [[nodiscard]] U32 GetAttributeU32(IR::Attribute attribute);
    [[nodiscard]] U32 GetAttributeU32(IR::Attribute attribute, const U32& vertex);
    void SetAttribute(IR::Attribute attribute, const F32& value, const U32& vertex);
    [[nodiscard]] F32 GetAttributeIndexed(const U32& phys_address);
    [[nodiscard]] F32 GetAttributeIndexed(const U32& phys_address, const U32& vertex);
    void SetAttributeIndexed(const U32& phys_address, const F32& value, const U32& vertex);
    [[nodiscard]] F32 GetPatch(IR::Patch patch);
    void SetPatch(IR::Patch patch, const F32& value);
    // Index and component are C++ numbers, so the output written is fixed when the IR is built;
    // only the colour value is an operand.
    void SetFragColor(u32 index, u32 component, const F32& value);
    void SetSampleMask(const U32& value);
    void SetFragDepth(const F32& value);

    // Global, local and shared memory.
    [[nodiscard]] U32 LoadGlobalU8(const U64& address);
    // The result is a U32 whichever narrow load is used, and that type does not record whether the
    // upper bits came from the sign. The choice between the S and U forms has to be made here.
    [[nodiscard]] U32 LoadGlobalS8(const U64& address);
    [[nodiscard]] U32 LoadGlobalU16(const U64& address);
    [[nodiscard]] U32 LoadGlobalS16(const U64& address);
    [[nodiscard]] U32 LoadGlobal32(const U64& address);
    // The 64-bit and 128-bit accesses carry their data as a plain Value, not as a U64, so its
    // shape is not checked by the C++ types.
    [[nodiscard]] Value LoadGlobal64(const U64& address);
    [[nodiscard]] Value LoadGlobal128(const U64& address);
    void WriteGlobalU8(const U64& address, const U32& value);
    void WriteGlobalS8(const U64& address, const U32& value);
    void WriteGlobalU16(const U64& address, const U32& value);
    void WriteGlobalS16(const U64& address, const U32& value);
    void WriteGlobal32(const U64& address, const U32& value);
    void WriteGlobal64(const U64& address, const Value& vector);
    void WriteGlobal128(const U64& address, const Value& vector);
    // Counts in words where GetCbuf counts in bytes: a byte offset of 12 is word 3 with 32-bit
    // words.
    [[nodiscard]] U32 LoadLocal(const U32& word_offset);
    void WriteLocal(const U32& word_offset, const U32& value);
    // The width is a C++ number, so it is fixed when the IR is built, and the result comes back as
    // a plain Value to be wrapped by the caller.
    [[nodiscard]] Value LoadShared(int bit_size, bool is_signed, const U32& offset);
    // There is no is_signed here: signedness matters when a load widens a narrow value, not when a
    // store cuts one down.
    void WriteShared(int bit_size, const U32& offset, const Value& value);

    // Shared-memory atomics.
    [[nodiscard]] U32 SharedAtomicIAdd(const U32& pointer_offset, const U32& value);
    // The result is marked nodiscard although the operation also changes memory, so a caller that
    // wants only the memory effect has to discard the value explicitly.
    [[nodiscard]] U32 SharedAtomicSMin(const U32& pointer_offset, const U32& value);
    [[nodiscard]] U32 SharedAtomicUMin(const U32& pointer_offset, const U32& value);
    // Signedness changes the winner: between 0xffffffff and 1 the signed minimum is 0xffffffff,
    // which is -1, and the unsigned minimum is 1.
    [[nodiscard]] U32 SharedAtomicIMin(const U32& pointer_offset, const U32& value, bool is_signed);
    [[nodiscard]] U32 SharedAtomicSMax(const U32& pointer_offset, const U32& value);
    [[nodiscard]] U32 SharedAtomicUMax(const U32& pointer_offset, const U32& value);
    [[nodiscard]] U32 SharedAtomicIMax(const U32& pointer_offset, const U32& value, bool is_signed);
    [[nodiscard]] U32 SharedAtomicInc(const U32& pointer_offset, const U32& value);
    [[nodiscard]] U32 SharedAtomicDec(const U32& pointer_offset, const U32& value);
    [[nodiscard]] U32 SharedAtomicAnd(const U32& pointer_offset, const U32& value);
    [[nodiscard]] U32 SharedAtomicOr(const U32& pointer_offset, const U32& value);
    [[nodiscard]] U32 SharedAtomicXor(const U32& pointer_offset, const U32& value);
    // The one shared-memory atomic here that accepts a 64-bit value; the others take U32.
    [[nodiscard]] U32U64 SharedAtomicExchange(const U32& pointer_offset, const U32U64& value);

    // Global-memory atomics; the opcode follows the value's width.
    [[nodiscard]] U32U64 GlobalAtomicIAdd(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicSMin(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicUMin(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicIMin(const U64& pointer_offset, const U32U64& value,
                                          bool is_signed);
    [[nodiscard]] U32U64 GlobalAtomicSMax(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicUMax(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicIMax(const U64& pointer_offset, const U32U64& value,
                                          bool is_signed);
    [[nodiscard]] U32U64 GlobalAtomicAnd(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicOr(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicXor(const U64& pointer_offset, const U32U64& value);
    [[nodiscard]] U32U64 GlobalAtomicExchange(const U64& pointer_offset, const U32U64& value);
    // Increment and decrement take a U32, so unlike their neighbours they have no 64-bit form to
    // choose.
    [[nodiscard]] U32 GlobalAtomicInc(const U64& pointer_offset, const U32& value);
    [[nodiscard]] U32 GlobalAtomicDec(const U64& pointer_offset, const U32& value);
    // The operand is a plain Value although the result is F32, so the C++ types do not catch an
    // operand of the wrong kind.
    [[nodiscard]] F32 GlobalAtomicF32Add(const U64& pointer_offset, const Value& value,
                                         FpControl control = {});
    // The F16x2 forms take and return the two halves together as one Value; extract from it to
    // reach a single half.
    [[nodiscard]] Value GlobalAtomicF16x2Add(const U64& pointer_offset, const Value& value,
                                             FpControl control = {});
    [[nodiscard]] Value GlobalAtomicF16x2Min(const U64& pointer_offset, const Value& value,
                                             FpControl control = {});
    [[nodiscard]] Value GlobalAtomicF16x2Max(const U64& pointer_offset, const Value& value,
                                             FpControl control = {});

    // Composites, selection, bit casts and packing.
    [[nodiscard]] Value CompositeConstruct(const Value& e1, const Value& e2);
    // The overloads cover two, three and four components. There is no form for one, since a lone
    // component is already a scalar.
    [[nodiscard]] Value CompositeConstruct(const Value& e1, const Value& e2, const Value& e3);
    [[nodiscard]] Value CompositeConstruct(const Value& e1, const Value& e2, const Value& e3,
                                           const Value& e4);
    // The element is a C++ number counted from 0, so a shader value cannot select it. The result
    // is untyped and callers wrap it, as WorkgroupIdX does with U32.
    [[nodiscard]] Value CompositeExtract(const Value& vector, size_t element);
    // The changed vector is the returned value. The vector passed in keeps its old element, so
    // later code has to use the result.
    [[nodiscard]] Value CompositeInsert(const Value& vector, const Value& object, size_t element);
    // Both values are operands and are built before the selection, so neither side is skipped at
    // run time. Work that must run on one side only needs a branch.
    [[nodiscard]] Value Select(const U1& condition, const Value& true_value,
                               const Value& false_value);

    // Reinterprets the bits: U16<->F16, U32<->F32 and U64<->F64 only.
    template <typename Dest, typename Source>
    [[nodiscard]] Dest BitCast(const Source& value);

    // Takes both 32-bit words as one vector; two separate words go through CompositeConstruct
    // first. UnpackUint2x32 is the way back.
    [[nodiscard]] U64 PackUint2x32(const Value& vector);
    [[nodiscard]] Value UnpackUint2x32(const U64& value);
    [[nodiscard]] U32 PackFloat2x16(const Value& vector);
    [[nodiscard]] Value UnpackFloat2x16(const U32& value);
    [[nodiscard]] U32 PackHalf2x16(const Value& vector);
    [[nodiscard]] Value UnpackHalf2x16(const U32& value);
    // The result is an F64, where PackUint2x32 gives a U64; choosing the right one avoids a
    // further BitCast.
    [[nodiscard]] F64 PackDouble2x32(const Value& vector);
    [[nodiscard]] Value UnpackDouble2x32(const F64& value);

    // Floating-point arithmetic; the opcode follows the operands' width.
    [[nodiscard]] F16F32F64 FPAdd(const F16F32F64& a, const F16F32F64& b, FpControl control = {});
    [[nodiscard]] F16F32F64 FPMul(const F16F32F64& a, const F16F32F64& b, FpControl control = {});
    [[nodiscard]] F16F32F64 FPFma(const F16F32F64& a, const F16F32F64& b, const F16F32F64& c,
                                  FpControl control = {});
    // Minimum and maximum have no 16-bit form, unlike FPAdd and FPMul; a 16-bit operand has to be
    // widened with FPConvert first.
    [[nodiscard]] F32F64 FPMin(const F32F64& a, const F32F64& b, FpControl control = {});
    [[nodiscard]] F32F64 FPMax(const F32F64& a, const F32F64& b, FpControl control = {});
    [[nodiscard]] F16F32F64 FPClamp(const F16F32F64& value, const F16F32F64& min_value,
                                    const F16F32F64& max_value);
    [[nodiscard]] F16F32F64 FPAbs(const F16F32F64& value);
    [[nodiscard]] F16F32F64 FPNeg(const F16F32F64& value);
    // Both switches are C++ booleans, decided while the IR is built, so a modifier that depends on
    // a shader value needs a Select.
    [[nodiscard]] F16F32F64 FPAbsNeg(const F16F32F64& value, bool abs, bool neg);
    [[nodiscard]] F16F32F64 FPSaturate(const F16F32F64& value);
    [[nodiscard]] F16F32F64 FPRoundEven(const F16F32F64& value, FpControl control = {});
    [[nodiscard]] F16F32F64 FPFloor(const F16F32F64& value, FpControl control = {});
    [[nodiscard]] F16F32F64 FPCeil(const F16F32F64& value, FpControl control = {});
    [[nodiscard]] F16F32F64 FPTrunc(const F16F32F64& value, FpControl control = {});
    [[nodiscard]] F32F64 FPRecip(const F32F64& value);
    [[nodiscard]] F32F64 FPRecipSqrt(const F32F64& value);
    // From here to FPLog2 only 32-bit values are accepted, while FPRecip and FPRecipSqrt also take
    // 64-bit ones.
    [[nodiscard]] F32 FPSqrt(const F32& value);
    [[nodiscard]] F32 FPSin(const F32& value);
    [[nodiscard]] F32 FPCos(const F32& value);
    [[nodiscard]] F32 FPExp2(const F32& value);
    [[nodiscard]] F32 FPLog2(const F32& value);

    // Floating-point comparisons: ordered (false on NaN) or unordered.
    [[nodiscard]] U1 FPEqual(const F16F32F64& lhs, const F16F32F64& rhs, FpControl control = {},
                             bool ordered = true);
    // With the default ordered form, comparing NaN with 1 gives false, although != in C++ gives
    // true. Pass ordered as false to get the C++ result.
    [[nodiscard]] U1 FPNotEqual(const F16F32F64& lhs, const F16F32F64& rhs,
                                FpControl control = {}, bool ordered = true);
    // Negating this is not the same as FPGreaterThanEqual with the same defaults: with a NaN
    // operand the negation is true and the ordered comparison is false.
    [[nodiscard]] U1 FPLessThan(const F16F32F64& lhs, const F16F32F64& rhs,
                                FpControl control = {}, bool ordered = true);
    // The ordered switch comes after the control, so asking for the unordered form means writing
    // the control too, as in FPGreaterThan(a, b, {}, false).
    [[nodiscard]] U1 FPGreaterThan(const F16F32F64& lhs, const F16F32F64& rhs,
                                   FpControl control = {}, bool ordered = true);
    [[nodiscard]] U1 FPLessThanEqual(const F16F32F64& lhs, const F16F32F64& rhs,
                                     FpControl control = {}, bool ordered = true);
    [[nodiscard]] U1 FPGreaterThanEqual(const F16F32F64& lhs, const F16F32F64& rhs,
                                        FpControl control = {}, bool ordered = true);
    [[nodiscard]] U1 FPIsNan(const F16F32F64& value);
    // True when neither operand is NaN; FPUnordered is the exact opposite.
    [[nodiscard]] U1 FPOrdered(const F16F32F64& lhs, const F16F32F64& rhs);
    [[nodiscard]] U1 FPUnordered(const F16F32F64& lhs, const F16F32F64& rhs);

    // Integer arithmetic and bit operations.
    [[nodiscard]] U32U64 IAdd(const U32U64& a, const U32U64& b);
    // Addition and subtraction need no signedness, because two's complement gives the same bits
    // either way: 0 - 1 is 0xffffffff, read as -1 or as the largest unsigned number.
    [[nodiscard]] U32U64 ISub(const U32U64& a, const U32U64& b);
    [[nodiscard]] U32 IMul(const U32& a, const U32& b);
    // Division does depend on signedness: 0xfffffffe / 2 is 0xffffffff as signed (-2 / 2 = -1) and
    // 0x7fffffff as unsigned. The default is unsigned.
    [[nodiscard]] U32 IDiv(const U32& a, const U32& b, bool is_signed = false);
    [[nodiscard]] U32U64 INeg(const U32U64& value);
    [[nodiscard]] U32U64 IAbs(const U32U64& value);
    // The shift count is a U32 even when the base is 64 bits wide, so a 64-bit count has to be
    // narrowed first.
    [[nodiscard]] U32U64 ShiftLeftLogical(const U32U64& base, const U32& shift);
    [[nodiscard]] U32U64 ShiftRightLogical(const U32U64& base, const U32& shift);
    // Copies the sign bit into the vacated places: 0x80000000 shifted by 4 gives 0xf8000000, where
    // the logical shift gives 0x08000000.
    [[nodiscard]] U32U64 ShiftRightArithmetic(const U32U64& base, const U32& shift);
    [[nodiscard]] U32 BitwiseAnd(const U32& a, const U32& b);
    [[nodiscard]] U32 BitwiseOr(const U32& a, const U32& b);
    [[nodiscard]] U32 BitwiseXor(const U32& a, const U32& b);
    [[nodiscard]] U32 BitwiseNot(const U32& value);
    // Replaces count bits of the base from offset upwards: inserting 0xab into 0xffffffff at
    // offset 8 with count 8 gives 0xffffabff.
    [[nodiscard]] U32 BitFieldInsert(const U32& base, const U32& insert, const U32& offset,
                                     const U32& count);
    // With is_signed the top bit of the field is extended: offset 12 and count 4 of 0xf000 give 15
    // unsigned and 0xffffffff signed.
    [[nodiscard]] U32 BitFieldExtract(const U32& base, const U32& offset, const U32& count,
                                      bool is_signed = false);
    [[nodiscard]] U32 BitReverse(const U32& value);
    [[nodiscard]] U32 BitCount(const U32& value);
    [[nodiscard]] U32 FindSMsb(const U32& value);
    [[nodiscard]] U32 FindUMsb(const U32& value);
    [[nodiscard]] U32 SMin(const U32& a, const U32& b);
    [[nodiscard]] U32 UMin(const U32& a, const U32& b);
    // Signedness has no default here, so each caller has to state it; SMin and UMin are the forms
    // for a choice known in advance.
    [[nodiscard]] U32 IMin(const U32& a, const U32& b, bool is_signed);
    [[nodiscard]] U32 SMax(const U32& a, const U32& b);
    [[nodiscard]] U32 UMax(const U32& a, const U32& b);
    [[nodiscard]] U32 IMax(const U32& a, const U32& b, bool is_signed);
    [[nodiscard]] U32 SClamp(const U32& value, const U32& min, const U32& max);
    [[nodiscard]] U32 UClamp(const U32& value, const U32& min, const U32& max);

    // Integer comparisons.
    [[nodiscard]] U1 IEqual(const U32U64& lhs, const U32U64& rhs);
    // Takes only 32-bit operands, while IEqual also takes 64-bit ones. For a 64-bit inequality
    // apply LogicalNot to IEqual.
    [[nodiscard]] U1 INotEqual(const U32& lhs, const U32& rhs);
    // Order depends on signedness where equality does not: 0xffffffff < 0 is true as signed and
    // false as unsigned.
    [[nodiscard]] U1 ILessThan(const U32& lhs, const U32& rhs, bool is_signed);
    [[nodiscard]] U1 ILessThanEqual(const U32& lhs, const U32& rhs, bool is_signed);
    [[nodiscard]] U1 IGreaterThan(const U32& lhs, const U32& rhs, bool is_signed);
    [[nodiscard]] U1 IGreaterThanEqual(const U32& lhs, const U32& rhs, bool is_signed);

    // Logical operations.
    [[nodiscard]] U1 LogicalOr(const U1& a, const U1& b);
    // Both operands are values already built, so there is no short circuit as with && in C++:
    // whatever computes the second operand runs even if the first is false.
    [[nodiscard]] U1 LogicalAnd(const U1& a, const U1& b);
    [[nodiscard]] U1 LogicalXor(const U1& a, const U1& b);
    [[nodiscard]] U1 LogicalNot(const U1& value);

    // Conversions.
    [[nodiscard]] U32U64 ConvertFToS(size_t bitsize, const F16F32F64& value);
    [[nodiscard]] U32U64 ConvertFToU(size_t bitsize, const F16F32F64& value);
    // Takes the signedness as an argument, for callers that decode it from an instruction;
    // ConvertFToS and ConvertFToU fix it in the name.
    [[nodiscard]] U32U64 ConvertFToI(size_t bitsize, bool is_signed, const F16F32F64& value);
    [[nodiscard]] F16F32F64 ConvertSToF(size_t dest_bitsize, size_t src_bitsize,
                                        const Value& value, FpControl control = {});
    // The destination width comes before the source width, and swapping the two numbers still
    // compiles: a 32-bit integer to a 64-bit float is ConvertUToF(64, 32, value).
    [[nodiscard]] F16F32F64 ConvertUToF(size_t dest_bitsize, size_t src_bitsize,
                                        const Value& value, FpControl control = {});
    [[nodiscard]] F16F32F64 ConvertIToF(size_t dest_bitsize, size_t src_bitsize, bool is_signed,
                                        const Value& value, FpControl control = {});
    [[nodiscard]] U8U16U32U64 UConvert(size_t result_bitsize, const U8U16U32U64& value);
    // Unlike UConvert, which can return several widths, the sign-extending form has the fixed
    // result type U32.
    [[nodiscard]] U32 SConvert(size_t result_bitsize, const U8U16U32U64& value);
    [[nodiscard]] F16F32F64 FPConvert(size_t result_bitsize, const F16F32F64& value,
                                      FpControl control = {});

    // Images: the bound form for a constant handle, the bindless form for a
    // computed one.
    [[nodiscard]] Value ImageSampleImplicitLod(const Value& handle, const Value& coords,
                                               const F32& bias, const Value& offset,
                                               const F32& lod_clamp, TextureInstInfo info);
    // The level is given directly, so the bias and the clamp of the implicit form have no place
    // here.
    [[nodiscard]] Value ImageSampleExplicitLod(const Value& handle, const Value& coords,
                                               const F32& lod, const Value& offset,
                                               TextureInstInfo info);
    // A depth comparison yields one number, so the result is F32 and not the vector of an ordinary
    // sample.
    [[nodiscard]] F32 ImageSampleDrefImplicitLod(const Value& handle, const Value& coords,
                                                 const F32& dref, const F32& bias,
                                                 const Value& offset, const F32& lod_clamp,
                                                 TextureInstInfo info);
    [[nodiscard]] F32 ImageSampleDrefExplicitLod(const Value& handle, const Value& coords,
                                                 const F32& dref, const F32& lod,
                                                 const Value& offset, TextureInstInfo info);
    [[nodiscard]] Value ImageGather(const Value& handle, const Value& coords, const Value& offset,
                                    const Value& offset2, TextureInstInfo info);
    // Returns a vector although it compares depth, since a gather gives one result per texel. The
    // reference value comes after the offsets here, not after the coordinates as in the sampling
    // forms.
    [[nodiscard]] Value ImageGatherDref(const Value& handle, const Value& coords,
                                        const Value& offset, const Value& offset2,
                                        const F32& dref, TextureInstInfo info);
    // The level is an integer operand, where the explicit sampling form takes a floating-point
    // one.
    [[nodiscard]] Value ImageFetch(const Value& handle, const Value& coords, const Value& offset,
                                   const U32& lod, const U32& multisampling,
                                   TextureInstInfo info);
    [[nodiscard]] Value ImageQueryDimension(const Value& handle, const U32& lod,
                                            const U1& skip_mips);
    [[nodiscard]] Value ImageQueryDimension(const Value& handle, const U32& lod,
                                            const U1& skip_mips, TextureInstInfo info);
    [[nodiscard]] Value ImageQueryLod(const Value& handle, const Value& coords,
                                      TextureInstInfo info);
    // The derivatives are passed together as one Value, so the caller builds that vector before
    // the call.
    [[nodiscard]] Value ImageGradient(const Value& handle, const Value& coords,
                                      const Value& derivatives, const Value& offset,
                                      const F32& lod_clamp, TextureInstInfo info);
    [[nodiscard]] Value ImageRead(const Value& handle, const Value& coords, TextureInstInfo info);
    // Returns nothing, so a written colour can be seen again only through a new ImageRead.
    void ImageWrite(const Value& handle, const Value& coords, const Value& color,
                    TextureInstInfo info);

    [[nodiscard]] Value ImageAtomicIAdd(const Value& handle, const Value& coords,
                                        const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicSMin(const Value& handle, const Value& coords,
                                        const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicUMin(const Value& handle, const Value& coords,
                                        const Value& value, TextureInstInfo info);
    // The signedness comes before the info here, and has no default.
    [[nodiscard]] Value ImageAtomicIMin(const Value& handle, const Value& coords,
                                        const Value& value, bool is_signed, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicSMax(const Value& handle, const Value& coords,
                                        const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicUMax(const Value& handle, const Value& coords,
                                        const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicIMax(const Value& handle, const Value& coords,
                                        const Value& value, bool is_signed, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicInc(const Value& handle, const Value& coords,
                                       const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicDec(const Value& handle, const Value& coords,
                                       const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicAnd(const Value& handle, const Value& coords,
                                       const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicOr(const Value& handle, const Value& coords,
                                      const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicXor(const Value& handle, const Value& coords,
                                       const Value& value, TextureInstInfo info);
    [[nodiscard]] Value ImageAtomicExchange(const Value& handle, const Value& coords,
                                            const Value& value, TextureInstInfo info);

    // Subgroups, quad swizzles and derivatives.
    [[nodiscard]] U1 VoteAll(const U1& value);
    [[nodiscard]] U1 VoteAny(const U1& value);
    // True when all invocations agree, whichever way: votes of 0, 0, 0 fail both VoteAll and
    // VoteAny but pass here.
    [[nodiscard]] U1 VoteEqual(const U1& value);
    [[nodiscard]] U32 SubgroupBallot(const U1& value);
    // The masks have one bit per invocation, relative to the current one. For invocation 2 the Eq
    // mask is 0x4, Lt 0x3 and Le 0x7.
    [[nodiscard]] U32 SubgroupEqMask();
    [[nodiscard]] U32 SubgroupLtMask();
    [[nodiscard]] U32 SubgroupLeMask();
    [[nodiscard]] U32 SubgroupGtMask();
    [[nodiscard]] U32 SubgroupGeMask();
    [[nodiscard]] U32 ShuffleIndex(const U32& value, const U32& index, const U32& clamp,
                                   const U32& seg_mask);
    [[nodiscard]] U32 ShuffleUp(const U32& value, const U32& index, const U32& clamp,
                                const U32& seg_mask);
    [[nodiscard]] U32 ShuffleDown(const U32& value, const U32& index, const U32& clamp,
                                  const U32& seg_mask);
    [[nodiscard]] U32 ShuffleButterfly(const U32& value, const U32& index, const U32& clamp,
                                       const U32& seg_mask);
    [[nodiscard]] F32 FSwizzleAdd(const F32& a, const F32& b, const U32& swizzle,
                                  FpControl control = {});
    [[nodiscard]] F32 DPdxFine(const F32& value);
    [[nodiscard]] F32 DPdyFine(const F32& value);
    // A coarse derivative may be shared by the whole two-by-two quad, while the fine forms use the
    // neighbours of the pixel's own row or column.
    [[nodiscard]] F32 DPdxCoarse(const F32& value);
    [[nodiscard]] F32 DPdyCoarse(const F32& value);

private:
    // A small trivially copyable record copied into the flags word.
    template <typename T>
        requires(sizeof(T) <= sizeof(u32) && std::is_trivially_copyable_v<T>)
    struct Flags {
        // Leaves a record of plain members uninitialised, so assign the proxy before passing the
        // object to FlagsWord.
        Flags() = default;
        // Converts implicitly, but template deduction does not look through conversions: a call to
        // Inst has to wrap its record in Flags, or the record is taken for an operand.
        Flags(T proxy_) : proxy{proxy_} {}
        T proxy;
    };

    // The size limit on Flags guarantees that the copy fits into the 32-bit word.
    template <typename T>
    static u32 FlagsWord(const Flags<T>& flags) noexcept {
        // Zeroed first because a record smaller than four bytes leaves the rest untouched. On a
        // little-endian host a one-byte record 0x05 gives 0x00000005.
        u32 raw{0};
        std::memcpy(&raw, &flags.proxy, sizeof(flags.proxy));
        return raw;
    }

    // Creates one instruction with the operands in the order given.
    template <typename T = Value, typename... Args>
    T Inst(Opcode op, const Args&... args) {
        // Wraps registers, predicates, numbers and typed values alike as Value. The braced list
        // keeps their order, so the first argument becomes operand 0. The insertion point is not
        // moved, so the next instruction lands after this one.
        const auto it{block->PrependNewInst(insertion_point, op, {Value{args}...}, 0)};
        // The value refers to the instruction by address. It stays usable because instructions
        // remain in their pool even after they are unlinked.
        return T{Value{&*it}};
    }

    // Chosen over the overload above when the argument after the opcode is a Flags object, because
    // this template is the more specialised match. The flags do not count as an operand.
    template <typename T = Value, typename FlagType, typename... Args>
    T Inst(Opcode op, Flags<FlagType> flags, const Args&... args) {
        const auto it{
            block->PrependNewInst(insertion_point, op, {Value{args}...}, FlagsWord(flags))};
        return T{Value{&*it}};
    }

    // U1 of one flow test; appends nothing for F, T and FCSM_TR.
    U1 GetFlowTest(FlowTest test);
    // The bound or bindless opcode for a handle.
    static bool IsBoundHandle(const Value& handle);
    // Common path of the image atomics: the caller names both opcodes and the handle decides
    // between them, which keeps that choice in one place.
    Value ImageAtomic(Opcode bound, Opcode bindless, const Value& handle, const Value& coords,
                      const Value& value, TextureInstInfo info);
    // The address is 64 bits wide in either case; op32 and op64 refer to the width of the value.
    U32U64 GlobalAtomic(Opcode op32, Opcode op64, const U64& address, const U32U64& value);

    // Stays fixed while instructions are added in front of it. The instruction it points to must
    // not be unlinked from the block while the emitter is in use.
    IR::Block::iterator insertion_point;
};

// The specialisations are declared here because C++ requires the declaration before the first use
// that would instantiate the template; their bodies are in the source file.
template <>
U16 IREmitter::BitCast<U16, F16>(const F16& value);
template <>
U32 IREmitter::BitCast<U32, F32>(const F32& value);
template <>
U64 IREmitter::BitCast<U64, F64>(const F64& value);
template <>
F16 IREmitter::BitCast<F16, U16>(const U16& value);
template <>
F32 IREmitter::BitCast<F32, U32>(const U32& value);
template <>
F64 IREmitter::BitCast<F64, U64>(const U64& value);

} // namespace Shader::IR
