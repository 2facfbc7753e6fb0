// The emitters, one per IR opcode, named Emit and the opcode's name, taking
// the emit context first. Emitter<op> binds an opcode to its emitter for the
// dispatch; an opcode without a binding has no SPIR-V translation yet.
#pragma once

#include "shader_dudoriiler/backend/spirv/spirv_emit_context.h"
#include "shader_dudoriiler/frontend/ir/opcodes.h"

namespace Shader::Backend::SPIRV {

// Emits one instruction and stores its id as the instruction's definition.
void EmitInst(EmitContext& ctx, IR::Inst* inst);

// The primary template is the answer for an opcode nobody has bound. It has no `function` member,
// so code that names Emitter<op>::function must first discard the unbound case at compile time,
// for example with `if constexpr (Emitter<op>::provided)` inside a template; a run-time check
// would still fail to compile.
template <IR::Opcode op>
struct Emitter {
    static constexpr bool provided = false;
};

// Pasting the name keeps opcode and emitter in step: SPIRV_EMITTER(Phi) specialises
// Emitter<IR::Opcode::Phi> and stores &EmitPhi. The emitter must be declared above the use and
// must not be overloaded, or `auto` cannot deduce the pointer type. Binding one opcode twice is a
// redefinition error. The semicolon is part of the macro, so uses carry none. A specialisation
// also has to be seen before anything instantiates Emitter for that opcode, which is why the
// bindings belong in this header and not in a source file.
#define SPIRV_EMITTER(name)                                  \
    template <>                                              \
    struct Emitter<IR::Opcode::name> {                       \
        static constexpr bool provided = true;               \
        static constexpr auto function = &Emit##name;        \
    };

// Phi nodes, aliases and empty operations.
Id EmitPhi(EmitContext& ctx, IR::Inst* inst);
// Void and Reference return nothing, so a dispatch has no id from them to store as the
// instruction's definition. It has to tell the two kinds apart by the return type of the bound
// function.
void EmitVoid(EmitContext& ctx);
void EmitReference(EmitContext& ctx);
// Identity and ConditionRef take the operand as an IR::Value, while Phi takes the whole
// instruction. The parameter list of an emitter therefore tells the dispatch what to pass after
// the context.
Id EmitIdentity(EmitContext& ctx, const IR::Value& value);
Id EmitConditionRef(EmitContext& ctx, const IR::Value& value);
// Each binding keeps the exact type of its emitter, since `function` is declared with auto. Here
// that gives three different pointer types, so the bindings cannot be collected in a plain array
// of one function pointer type.
SPIRV_EMITTER(Phi)
SPIRV_EMITTER(Void)
SPIRV_EMITTER(Reference)
SPIRV_EMITTER(Identity)
SPIRV_EMITTER(ConditionRef)

// Operations the back end rejects.
void EmitPhiMove(EmitContext& ctx);
// The FromOp group reads side results, such as carry or overflow, of another instruction. On the
// translating side SetFlagsFromOp requests four of them, zero, sign, carry and overflow, and one
// that is still present at SPIR-V emission ends in a rejection.
void EmitGetZeroFromOp(EmitContext& ctx);
void EmitGetSignFromOp(EmitContext& ctx);
void EmitGetCarryFromOp(EmitContext& ctx);
void EmitGetOverflowFromOp(EmitContext& ctx);
void EmitGetSparseFromOp(EmitContext& ctx);
void EmitGetInBoundsFromOp(EmitContext& ctx);
// Guest registers, predicates, goto variables and the four condition flags are mutable state,
// which SSA-based SPIR-V ids do not model directly. Reads and writes are both rejected, so neither
// half can slip through alone.
void EmitGetRegister(EmitContext& ctx);
void EmitSetRegister(EmitContext& ctx);
void EmitGetPred(EmitContext& ctx);
void EmitSetPred(EmitContext& ctx);
void EmitSetGotoVariable(EmitContext& ctx);
void EmitGetGotoVariable(EmitContext& ctx);
void EmitSetIndirectBranchVariable(EmitContext& ctx);
void EmitGetIndirectBranchVariable(EmitContext& ctx);
// Z, S, C and O each have a separate getter and setter opcode, which makes eight entries for the
// flags.
void EmitGetZFlag(EmitContext& ctx);
void EmitGetSFlag(EmitContext& ctx);
void EmitGetCFlag(EmitContext& ctx);
void EmitGetOFlag(EmitContext& ctx);
void EmitSetZFlag(EmitContext& ctx);
void EmitSetSFlag(EmitContext& ctx);
void EmitSetCFlag(EmitContext& ctx);
void EmitSetOFlag(EmitContext& ctx);
void EmitJoin(EmitContext& ctx);
// Image operations come in a Bindless and a Bound spelling with the same twelve operations each.
// Both sets are rejected in full, so an operation added to one usually needs its twin in the
// other.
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
// With neither prefix, only the increment and decrement atomics are listed as rejected; the
// prefixed sets below reject all eleven image atomics.
void EmitImageAtomicInc32(EmitContext& ctx);
void EmitImageAtomicDec32(EmitContext& ctx);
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
// The global atomics follow the order of their definitions in emit_spirv_atomic.cpp: 32-bit,
// 64-bit, 32x2 and then floating point. Keeping that order makes a forgotten entry easy to spot.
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
void EmitGlobalAtomicIAdd64(EmitContext& ctx);
void EmitGlobalAtomicSMin64(EmitContext& ctx);
void EmitGlobalAtomicUMin64(EmitContext& ctx);
void EmitGlobalAtomicSMax64(EmitContext& ctx);
void EmitGlobalAtomicUMax64(EmitContext& ctx);
void EmitGlobalAtomicAnd64(EmitContext& ctx);
void EmitGlobalAtomicOr64(EmitContext& ctx);
void EmitGlobalAtomicXor64(EmitContext& ctx);
void EmitGlobalAtomicExchange64(EmitContext& ctx);
void EmitGlobalAtomicIAdd32x2(EmitContext& ctx);
void EmitGlobalAtomicSMin32x2(EmitContext& ctx);
void EmitGlobalAtomicUMin32x2(EmitContext& ctx);
void EmitGlobalAtomicSMax32x2(EmitContext& ctx);
void EmitGlobalAtomicUMax32x2(EmitContext& ctx);
void EmitGlobalAtomicAnd32x2(EmitContext& ctx);
void EmitGlobalAtomicOr32x2(EmitContext& ctx);
void EmitGlobalAtomicXor32x2(EmitContext& ctx);
void EmitGlobalAtomicExchange32x2(EmitContext& ctx);
void EmitGlobalAtomicAddF32(EmitContext& ctx);
void EmitGlobalAtomicAddF16x2(EmitContext& ctx);
void EmitGlobalAtomicAddF32x2(EmitContext& ctx);
void EmitGlobalAtomicMinF16x2(EmitContext& ctx);
void EmitGlobalAtomicMinF32x2(EmitContext& ctx);
void EmitGlobalAtomicMaxF16x2(EmitContext& ctx);
void EmitGlobalAtomicMaxF32x2(EmitContext& ctx);
// These four casts involve 16-bit and 64-bit floats, one opcode for each direction. A 32-bit cast
// does not appear among the rejected operations.
void EmitBitCastU16F16(EmitContext& ctx);
void EmitBitCastU64F64(EmitContext& ctx);
void EmitBitCastF16U16(EmitContext& ctx);
void EmitBitCastF64U64(EmitContext& ctx);
// A rejected emitter has no parameter beyond the context. Giving one a real translation means
// changing the declaration here and the definition together: if only one changes, they become two
// different overloads and the bound one is left without a body at link time.
void EmitCompositeConstructF64x2(EmitContext& ctx);
void EmitCompositeConstructF64x3(EmitContext& ctx);
void EmitCompositeConstructF64x4(EmitContext& ctx);
void EmitCompositeExtractF64x2(EmitContext& ctx);
void EmitCompositeExtractF64x3(EmitContext& ctx);
void EmitCompositeExtractF64x4(EmitContext& ctx);
// Only the accesses narrower than 32 bits are listed for global memory, four loads and four
// stores.
void EmitLoadGlobalU8(EmitContext& ctx);
void EmitLoadGlobalS8(EmitContext& ctx);
void EmitLoadGlobalU16(EmitContext& ctx);
void EmitLoadGlobalS16(EmitContext& ctx);
void EmitWriteGlobalU8(EmitContext& ctx);
void EmitWriteGlobalS8(EmitContext& ctx);
void EmitWriteGlobalU16(EmitContext& ctx);
void EmitWriteGlobalS16(EmitContext& ctx);
// The select and undefined-value entries are limited to the types named here; U32, for instance,
// is in neither.
void EmitSelectU8(EmitContext& ctx);
void EmitUndefU8(EmitContext& ctx);
void EmitUndefU16(EmitContext& ctx);
void EmitUndefU64(EmitContext& ctx);

// A binding sets `provided` to true even though the emitter only throws. The flag therefore means
// that a function can be called, not that the opcode can be translated: a rejected opcode compiles
// into the dispatch and fails with NotImplementedException when a shader really contains it.
// Removing a line here moves the opcode to the unbound case of the primary template instead. The
// lines repeat the order of the declarations above.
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

}  // namespace Shader::Backend::SPIRV
