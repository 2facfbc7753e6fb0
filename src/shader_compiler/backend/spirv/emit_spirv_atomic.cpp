// Shared and storage atomics. Operations with a SPIR-V atomic are emitted as
// that atomic (Device scope, no semantics); bounded increments and
// floating-point atomics call the context's compare-and-swap functions;
// 64-bit and paired operations fall back to plain load-modify-store where
// the host lacks 64-bit atomics. Global atomics are rejected: the passes turn
// them into storage atomics.
#include <functional>

#include "common/logging/log.h"
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/backend/spirv/emit_spirv_storage.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// SPIR-V takes the scope of an atomic as the id of a constant, not as a literal, so Native wraps
// this number in ctx.Const before passing it on.
constexpr u32 kScopeDevice = 1;

using NativeAtomic = Id (Sirit::Module::*)(Id, Id, Id, Id, Id);
// Combines two values of one type for the non-atomic fallbacks.
using Combine = std::function<Id(EmitContext&, Id type, Id a, Id b)>;

// Every native atomic in this file goes through here. The operand order is that of the SPIR-V
// instructions: result type, pointer, scope, semantics, value. The zero constant is the semantics
// operand, so the atomic orders no other memory access. The result is the value held before the
// operation.
Id Native(EmitContext& ctx, NativeAtomic atomic, Id type, Id pointer, Id value) {
    return (ctx.*atomic)(type, pointer, ctx.Const(kScopeDevice), ctx.c_u32_zero, value);
}

// Turns a byte offset into an index of 32-bit words, then steps extra words further. Offset 12
// with extra 1 gives 12 >> 2 = 3, then 4. The low two bits are dropped, so offset 13 also lands on
// word 3. The shift copies the sign bit, so the offset is treated as signed.
Id SharedIndex(EmitContext& ctx, Id offset, u32 extra = 0) {
    Id index = ctx.OpShiftRightArithmetic(ctx.U32[1], offset, ctx.Const(2u));
    // extra is known while emitting, so the common case of zero adds no instruction to the module.
    if (extra != 0) {
        index = ctx.OpIAdd(ctx.U32[1], index, ctx.Const(extra));
    }
    return index;
}

// The shared word at offset >> 2 (+ extra).
Id SharedPointer(EmitContext& ctx, Id offset, u32 extra = 0) {
    const Id index = SharedIndex(ctx, offset, extra);
    // With the explicit layout the shared view is a block that wraps the array, so the chain first
    // picks member 0 and then the word. Without it the variable is the array itself, and one index
    // too many would make the chain invalid.
    if (ctx.profile.has_explicit_workgroup_layout) {
        return ctx.OpAccessChain(ctx.ptr_shared_u32, ctx.shared_view_u32, ctx.c_u32_zero, index);
    }
    return ctx.OpAccessChain(ctx.ptr_shared_u32, ctx.shared_view_u32, index);
}

// The value must be a 32-bit integer id, because the result type and the pointer are both fixed to
// U32.
Id SharedAtomic(EmitContext& ctx, NativeAtomic atomic, Id offset, Id value) {
    return Native(ctx, atomic, ctx.U32[1], SharedPointer(ctx, offset), value);
}

// Logged while the module is emitted, once for each operation that falls back, and not when the
// shader runs.
void WarnNonAtomic() {
    LOG_WARNING(Shader_SPIRV, "Int64 atomics not supported, fallback to non-atomic");
}

// Used where a 64-bit or paired storage operation is replaced by a null constant; the callers
// return right after it.
void WarnNoAliasing() {
    LOG_WARNING(Shader_SPIRV, "Descriptor aliasing not supported, this cannot be atomic.");
}

// Exchanges words i and i + 1 without atomicity; returns the old pair.
Id SharedPairExchange(EmitContext& ctx, Id offset, Id pair) {
    // The pair takes two neighbouring words: offset 8 gives words 2 and 3. The offset need not be
    // a multiple of 8 for this path, only the word index counts.
    const Id low_pointer = SharedPointer(ctx, offset, 0);
    const Id high_pointer = SharedPointer(ctx, offset, 1);
    // Both words are loaded before either is stored, so the returned pair holds the old contents
    // of both.
    const Id old_low = ctx.OpLoad(ctx.U32[1], low_pointer);
    const Id old_high = ctx.OpLoad(ctx.U32[1], high_pointer);
    // Component 0 goes to the lower address, in the same order as the loads, so a pair written
    // here reads back unchanged.
    ctx.OpStore(low_pointer, ctx.OpCompositeExtract(ctx.U32[1], pair, 0u));
    ctx.OpStore(high_pointer, ctx.OpCompositeExtract(ctx.U32[1], pair, 1u));
    return ctx.OpCompositeConstruct(ctx.U32[2], old_low, old_high);
}

// The pointer types, the element size of 4 bytes and the StorageDefinitions member all describe
// the same U32 view and must be changed together; the 64-bit helpers below do the same with 8
// bytes.
Id StorageAtomic32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value,
                   NativeAtomic atomic) {
    const Id pointer = StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32, 4, &StorageDefinitions::U32);
    return Native(ctx, atomic, ctx.U32[1], pointer, value);
}

// A call of a compare-and-swap function with (word index, value, U32 view).
Id StorageCas(EmitContext& ctx, Id function, Id result_type, const IR::Value& binding, const IR::Value& offset,
              Id value) {
    // The function receives the block and a word index instead of a finished pointer. The result
    // type has to equal the return type of the called function, which is why the callers choose
    // F32[1], F16[2] or F32[2] to suit the function they name.
    const Id block = StorageBlock(ctx, binding, ctx.ssbo_ptr_types.U32, &StorageDefinitions::U32);
    return ctx.OpFunctionCall(result_type, function, StorageIndex(ctx, offset, 4), value, block);
}

// Picks one of three outcomes while emitting: a null result without descriptor aliasing, a native
// 64-bit atomic, or a plain load, combine and store. The atomic and combine arguments must express
// the same operation, since the host profile decides which of them is used.
Id StorageAtomic64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value,
                   NativeAtomic atomic, const Combine& combine) {
    // On this path no memory access is emitted at all: the buffer stays as it was and the shader
    // sees zero as the old value.
    if (!ctx.profile.has_descriptor_aliasing) {
        WarnNoAliasing();
        return ctx.ConstantNull(ctx.U64);
    }
    // The capability alone is not enough. The U64 pointer types must also have been declared in
    // this module, and a zero id means they were not.
    if (ctx.profile.has_int64_atomics && ctx.ssbo_ptr_types.U64.element.value != 0) {
        const Id pointer = StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U64, 8, &StorageDefinitions::U64);
        return Native(ctx, atomic, ctx.U64, pointer, value);
    }
    WarnNonAtomic();
    const Id pointer = StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32x2, 8, &StorageDefinitions::U32x2);
    // The two words are viewed as one 64-bit integer before combining, so a carry crosses between
    // them. Adding 1 to the pair (0xFFFFFFFF, 0) stores (0, 1).
    const Id original = ctx.OpBitcast(ctx.U64, ctx.OpLoad(ctx.U32[2], pointer));
    const Id result = combine(ctx, ctx.U64, original, value);
    ctx.OpStore(pointer, ctx.OpBitcast(ctx.U32[2], result));
    // The value from before the store is returned, as the native atomic does, so users of the
    // result need not know which path was taken.
    return original;
}

// Takes no native atomic, because this helper emits a plain load and store on any host that has
// descriptor aliasing.
Id StorageAtomic32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value,
                     const Combine& combine) {
    if (!ctx.profile.has_descriptor_aliasing) {
        WarnNoAliasing();
        return ctx.ConstantNull(ctx.U32[2]);
    }
    WarnNonAtomic();
    const Id pointer = StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32x2, 8, &StorageDefinitions::U32x2);
    const Id original = ctx.OpLoad(ctx.U32[2], pointer);
    // The combination works on each component by itself, with no carry between them. Adding (1, 0)
    // to (0xFFFFFFFF, 0) stores (0, 0), where StorageAtomic64 would store (0, 1) for the same
    // bits.
    ctx.OpStore(pointer, combine(ctx, ctx.U32[2], original, value));
    return original;
}

// Gives a two-operand instruction of the module the shape of a Combine. The instruction is a
// template argument, so each use is an ordinary function that captures nothing.
template <Id (Sirit::Module::*op)(Id, Id, Id)>
Id Apply(EmitContext& ctx, Id type, Id a, Id b) {
    return (ctx.*op)(type, a, b);
}

// The Combine for an exchange: the old value is ignored and the new one is stored as it is.
Id Second(EmitContext&, Id, Id, Id b) {
    return b;
}

}  // namespace

// Two's complement addition is the same for signed and unsigned words, so one operation serves
// both, and it wraps at 32 bits.
Id EmitSharedAtomicIAdd32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicIAdd, offset, value);
}

// The word is typed as unsigned, and the signed comparison comes from the instruction alone. With
// 0xFFFFFFFF in memory and a value of 1, this keeps 0xFFFFFFFF, which counts as -1.
Id EmitSharedAtomicSMin32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicSMin, offset, value);
}

// For the same operands as in the signed case, 0xFFFFFFFF and 1, the unsigned minimum stores 1.
// Swapping the two instructions would still give a valid module with wrong results.
Id EmitSharedAtomicUMin32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicUMin, offset, value);
}

Id EmitSharedAtomicSMax32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicSMax, offset, value);
}

Id EmitSharedAtomicUMax32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicUMax, offset, value);
}

// SPIR-V's own increment has no upper bound, so the bound in value goes to a function of the
// context. That function takes the word index and not a pointer, hence SharedIndex here where the
// others use SharedPointer.
Id EmitSharedAtomicInc32(EmitContext& ctx, Id offset, Id value) {
    return ctx.OpFunctionCall(ctx.U32[1], ctx.proc_shared_inc, SharedIndex(ctx, offset), value);
}

// Passes the same arguments as the increment; only the called function differs.
Id EmitSharedAtomicDec32(EmitContext& ctx, Id offset, Id value) {
    return ctx.OpFunctionCall(ctx.U32[1], ctx.proc_shared_dec, SharedIndex(ctx, offset), value);
}

Id EmitSharedAtomicAnd32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicAnd, offset, value);
}

Id EmitSharedAtomicOr32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicOr, offset, value);
}

Id EmitSharedAtomicXor32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicXor, offset, value);
}

Id EmitSharedAtomicExchange32(EmitContext& ctx, Id offset, Id value) {
    return SharedAtomic(ctx, &Sirit::Module::OpAtomicExchange, offset, value);
}

Id EmitSharedAtomicExchange64(EmitContext& ctx, Id offset, Id value) {
    // All three conditions are needed: the atomic itself, a layout that lets a 64-bit view cover
    // the same memory as the 32-bit one, and a view that was really declared in this module.
    if (ctx.profile.has_int64_atomics && ctx.profile.has_explicit_workgroup_layout &&
        ctx.shared_view_u64.value != 0) {
        // The 64-bit view counts in units of 8 bytes, so offset 24 is element 3. The fallback
        // reaches the same bytes as words 6 and 7.
        const Id index = ctx.OpShiftRightArithmetic(ctx.U32[1], offset, ctx.Const(3u));
        const Id pointer = ctx.OpAccessChain(ctx.ptr_shared_u64, ctx.shared_view_u64, ctx.c_u32_zero, index);
        return Native(ctx, &Sirit::Module::OpAtomicExchange, ctx.U64, pointer, value);
    }
    WarnNonAtomic();
    // The 64-bit value is split into two words for the exchange, and the old pair is joined again,
    // so both paths return a U64.
    return ctx.OpBitcast(ctx.U64, SharedPairExchange(ctx, offset, ctx.OpBitcast(ctx.U32[2], value)));
}

// The value is already a pair of words, so it needs no cast. The profile is not consulted: this
// form is emitted as plain loads and stores even where 64-bit atomics exist.
Id EmitSharedAtomicExchange32x2(EmitContext& ctx, Id offset, Id value) {
    WarnNonAtomic();
    return SharedPairExchange(ctx, offset, value);
}

// The binding and offset stay IR values here, while value is already a SPIR-V id; StoragePointer
// turns the first two into a pointer.
Id EmitStorageAtomicIAdd32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicIAdd);
}

Id EmitStorageAtomicSMin32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicSMin);
}

Id EmitStorageAtomicUMin32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicUMin);
}

Id EmitStorageAtomicSMax32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicSMax);
}

Id EmitStorageAtomicUMax32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicUMax);
}

// As with shared memory, the bounded forms need a function of the context. StorageCas gives it the
// U32 block besides the index, so one function can serve several buffers.
Id EmitStorageAtomicInc32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageCas(ctx, ctx.proc_ssbo_inc, ctx.U32[1], binding, offset, value);
}

Id EmitStorageAtomicDec32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageCas(ctx, ctx.proc_ssbo_dec, ctx.U32[1], binding, offset, value);
}

Id EmitStorageAtomicAnd32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicAnd);
}

Id EmitStorageAtomicOr32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicOr);
}

Id EmitStorageAtomicXor32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicXor);
}

Id EmitStorageAtomicExchange32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32(ctx, binding, offset, value, &Sirit::Module::OpAtomicExchange);
}

// The native atomic and the plain instruction are named side by side, and so are those of the
// functions below. A new 64-bit operation needs both, because either may be emitted.
Id EmitStorageAtomicIAdd64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicIAdd, Apply<&Sirit::Module::OpIAdd>);
}

// Signedness again rests on the instruction, and it has to match in both arguments: a signed
// atomic paired with an unsigned fallback would differ between hosts once the top bit is set.
Id EmitStorageAtomicSMin64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicSMin, Apply<&Sirit::Module::OpSMin>);
}

Id EmitStorageAtomicUMin64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicUMin, Apply<&Sirit::Module::OpUMin>);
}

Id EmitStorageAtomicSMax64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicSMax, Apply<&Sirit::Module::OpSMax>);
}

Id EmitStorageAtomicUMax64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicUMax, Apply<&Sirit::Module::OpUMax>);
}

Id EmitStorageAtomicAnd64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicAnd,
                           Apply<&Sirit::Module::OpBitwiseAnd>);
}

Id EmitStorageAtomicOr64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicOr, Apply<&Sirit::Module::OpBitwiseOr>);
}

Id EmitStorageAtomicXor64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicXor,
                           Apply<&Sirit::Module::OpBitwiseXor>);
}

// The fallback has nothing to compute, so Second passes the new value straight to the store.
Id EmitStorageAtomicExchange64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic64(ctx, binding, offset, value, &Sirit::Module::OpAtomicExchange, Second);
}

Id EmitStorageAtomicIAdd32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpIAdd>);
}

// Each half is compared on its own: the minimum of (1, 9) and (5, 2) is (1, 2). As 64-bit values
// the second pair would win whole, because its high word is smaller, so the 32x2 and 64-bit forms
// cannot replace one another.
Id EmitStorageAtomicSMin32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpSMin>);
}

Id EmitStorageAtomicUMin32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpUMin>);
}

Id EmitStorageAtomicSMax32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpSMax>);
}

Id EmitStorageAtomicUMax32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpUMax>);
}

// For the bitwise operations the stored bits equal those of the 64-bit fallback, as no bit affects
// another; the difference is the type, a pair of words in place of a U64.
Id EmitStorageAtomicAnd32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpBitwiseAnd>);
}

Id EmitStorageAtomicOr32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpBitwiseOr>);
}

Id EmitStorageAtomicXor32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Apply<&Sirit::Module::OpBitwiseXor>);
}

Id EmitStorageAtomicExchange32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageAtomic32x2(ctx, binding, offset, value, Second);
}

// The function returns an F32, which is handed on as it is, while the paired float operations
// below repack their result into one word.
Id EmitStorageAtomicAddF32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return StorageCas(ctx, ctx.proc_f32_add, ctx.F32[1], binding, offset, value);
}

// The function returns the two 16-bit floats as a vector. Together they are 32 bits wide, so a
// bitcast is enough to give the single word that the result is expected to be.
Id EmitStorageAtomicAddF16x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return ctx.OpBitcast(ctx.U32[1], StorageCas(ctx, ctx.proc_f16x2_add, ctx.F16[2], binding, offset, value));
}

// Here the function returns two 32-bit floats, 64 bits in all, which no bitcast can fit into one
// word. Packing converts each to a 16-bit float, with the first component in the low half: (1.0,
// 2.0) becomes 0x40003C00.
Id EmitStorageAtomicAddF32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return ctx.OpPackHalf2x16(ctx.U32[1], StorageCas(ctx, ctx.proc_f32x2_add, ctx.F32[2], binding, offset, value));
}

// The F16 and F32 variants of one operation return the same packed word, and differ in the called
// function and in how its result is packed.
Id EmitStorageAtomicMinF16x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return ctx.OpBitcast(ctx.U32[1], StorageCas(ctx, ctx.proc_f16x2_min, ctx.F16[2], binding, offset, value));
}

Id EmitStorageAtomicMinF32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return ctx.OpPackHalf2x16(ctx.U32[1], StorageCas(ctx, ctx.proc_f32x2_min, ctx.F32[2], binding, offset, value));
}

Id EmitStorageAtomicMaxF16x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return ctx.OpBitcast(ctx.U32[1], StorageCas(ctx, ctx.proc_f16x2_max, ctx.F16[2], binding, offset, value));
}

Id EmitStorageAtomicMaxF32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    return ctx.OpPackHalf2x16(ctx.U32[1], StorageCas(ctx, ctx.proc_f32x2_max, ctx.F32[2], binding, offset, value));
}

// Global atomics are rewritten to storage-buffer atomics before the back end.
void EmitGlobalAtomicIAdd32(EmitContext&) {
    // The exception leaves emission altogether, so a single global atomic that reaches this point
    // costs the whole module and not just this instruction.
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicSMin32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicUMin32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicSMax32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicUMax32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicInc32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicDec32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicAnd32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicOr32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicXor32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicExchange32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicIAdd64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicSMin64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicUMin64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicSMax64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicUMax64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicAnd64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicOr64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicXor64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicExchange64(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicIAdd32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicSMin32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicUMin32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicSMax32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicUMax32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicAnd32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicOr32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicXor32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicExchange32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

// The floating-point forms are refused like the integer ones, although their storage counterparts
// exist above.
void EmitGlobalAtomicAddF32(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicAddF16x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicAddF32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicMinF16x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicMinF32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicMaxF16x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitGlobalAtomicMaxF32x2(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
