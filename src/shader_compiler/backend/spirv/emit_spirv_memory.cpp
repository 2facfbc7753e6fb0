// Storage-buffer, global and local-memory loads and stores. Storage offsets
// are byte offsets into typed views of one buffer; without descriptor
// aliasing only the 32-bit view exists and every access is made of words.
// Global addresses are found in the tracked storage buffers by the context's
// functions. The global narrow accesses are rejected.
#include <bit>

#include "common/logging/log.h"

#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/backend/spirv/emit_spirv_storage.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

// Turns a byte offset into an index of elements of element_size bytes. The size must be a power of
// two, and extra_index counts elements, not bytes. Offsets inside an element round down to its
// start.
Id StorageIndex(EmitContext& ctx, const IR::Value& offset, size_t element_size, u32 extra_index) {
    if (offset.IsImmediate()) {
        // An immediate offset folds to a constant: offset 20 with 4-byte elements and extra_index
        // 1 gives 5 + 1 = 6, and no arithmetic is emitted.
        return ctx.Const(static_cast<u32>(extra_index + offset.U32() / element_size));
    }
    Id element = ctx.Def(offset);
    if (element_size > 1) {
        // The trailing zero count of a power of two is its logarithm, so 4-byte elements shift by
        // 2 and 16-byte ones by 4. This matches the division used for immediates.
        const u32 log2 = static_cast<u32>(std::countr_zero(element_size));
        element = ctx.OpShiftRightLogical(ctx.U32[1], element, ctx.Const(log2));
    }
    if (extra_index != 0) {
        element = ctx.OpIAdd(ctx.U32[1], element, ctx.Const(extra_index));
    }
    return element;
}

// Checks a binding before use and returns its index. The member pointer names the typed view
// wanted, and an id of zero means that view was never declared for this buffer, which is reported
// just like an index out of range.
u32 StorageBinding(const EmitContext& ctx, const IR::Value& binding, Id StorageDefinitions::*member) {
    if (!binding.IsImmediate()) {
        throw NotImplementedException("Dynamic storage buffer indexing");
    }
    const u32 index = binding.U32();
    if (index >= ctx.ssbo_vars.size() || (ctx.ssbo_vars[index].*member).value == 0) {
        throw LogicError("Storage buffer {} is not declared", index);
    }
    return index;
}

// Gives a pointer to the whole block instead of an element in it. A buffer placed in an array
// needs one access step to reach its slot; otherwise the variable itself is the block.
Id StorageBlock(EmitContext& ctx, const IR::Value& binding, const StorageTypeDefinition& type_def,
                Id StorageDefinitions::*member) {
    const u32 index = StorageBinding(ctx, binding, member);
    const Id ssbo = ctx.ssbo_vars[index].*member;
    const BufferElement& placement = ctx.ssbo_elements[index];
    return placement.in_array ? ctx.OpAccessChain(type_def.array, ssbo, ctx.Const(placement.element)) : ssbo;
}

// Builds the pointer to one element. The type definition, element size and member must describe
// the same view, because the pointer type comes from the first, the index from the second and the
// variable from the third.
Id StoragePointer(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset,
                  const StorageTypeDefinition& type_def, size_t element_size, Id StorageDefinitions::*member,
                  u32 extra_index) {
    const u32 index = StorageBinding(ctx, binding, member);
    const Id ssbo = ctx.ssbo_vars[index].*member;
    const Id element = StorageIndex(ctx, offset, element_size, extra_index);
    const BufferElement& placement = ctx.ssbo_elements[index];
    if (placement.in_array) {
        // The indices go from outside in: slot in the array of buffers, member 0 of the block,
        // then the element. A buffer outside an array lacks the first step.
        return ctx.OpAccessChain(type_def.element, ssbo, ctx.Const(placement.element), ctx.c_u32_zero, element);
    }
    return ctx.OpAccessChain(type_def.element, ssbo, ctx.c_u32_zero, element);
}

namespace {

// All three are needed: the 8-bit type, permission to access it in buffers, and aliasing, without
// which no narrow view is declared beside the 32-bit one.
bool NativeInt8Storage(const EmitContext& ctx) {
    return ctx.profile.has_int8 && ctx.profile.has_8bit_buffer_access && ctx.profile.has_descriptor_aliasing;
}

bool NativeInt16Storage(const EmitContext& ctx) {
    return ctx.profile.has_int16 && ctx.profile.has_16bit_buffer_access && ctx.profile.has_descriptor_aliasing;
}

// Reads the word containing the byte offset, plus extra_index words. The low two bits of the
// offset are dropped, so offset 7 reads word 1; narrow loads rely on this.
Id LoadWord(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, u32 extra_index = 0) {
    const Id pointer =
        StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32, 4, &StorageDefinitions::U32, extra_index);
    return ctx.OpLoad(ctx.U32[1], pointer);
}

void StoreWord(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value, u32 extra_index) {
    const Id pointer =
        StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32, 4, &StorageDefinitions::U32, extra_index);
    ctx.OpStore(pointer, value);
}

// Returns a full 32-bit word whichever path is taken, sign- or zero-extended. The type, type
// definition and member matter only on the native path.
Id LoadNarrow(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, bool native, Id type,
              const StorageTypeDefinition& type_def, Id StorageDefinitions::*member, u32 bits, bool is_signed) {
    if (native) {
        const Id pointer = StoragePointer(ctx, binding, offset, type_def, bits / 8, member);
        const Id value = ctx.OpLoad(type, pointer);
        return is_signed ? ctx.OpSConvert(ctx.U32[1], value) : ctx.OpUConvert(ctx.U32[1], value);
    }
    const Id word = LoadWord(ctx, binding, offset);
    // The word load dropped the position within the word, so it is recovered here from the same
    // offset as a bit position, and the field is cut out with the extension asked for.
    const Id bit = bits == 8 ? ctx.BitOffset8(offset) : ctx.BitOffset16(offset);
    return is_signed ? ctx.OpBitFieldSExtract(ctx.U32[1], word, bit, ctx.Const(bits))
                     : ctx.OpBitFieldUExtract(ctx.U32[1], word, bit, ctx.Const(bits));
}

// A narrow store: natively into the narrow view, else into its word by the
// context's compare-and-swap function.
void WriteNarrow(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value, bool native,
                 Id type, const StorageTypeDefinition& type_def, Id StorageDefinitions::*member, u32 bits) {
    if (native) {
        const Id pointer = StoragePointer(ctx, binding, offset, type_def, bits / 8, member);
        // Both conversions narrow from 32 bits by keeping the low ones; the opcode follows the
        // signedness of the view's element type.
        ctx.OpStore(pointer, type == ctx.S8 || type == ctx.S16 ? ctx.OpSConvert(type, value) : ctx.OpUConvert(type, value));
        return;
    }
    // The pointer addresses the whole word, which also holds neighbouring bytes. The exchange must
    // stay atomic, as a plain load, insert and store could undo another invocation's write to
    // those neighbours. Signedness plays no part on this path.
    const Id pointer =
        StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32, 4, &StorageDefinitions::U32);
    const Id bit = bits == 8 ? ctx.BitOffset8(offset) : ctx.BitOffset16(offset);
    ctx.OpFunctionCall(ctx.t_void, ctx.proc_ssbo_narrow_store, pointer, value, bit, ctx.Const(bits));
}

// num_words selects the result type, a scalar for 1 and a vector for 2 or 4, and must match what
// the function returns.
Id LoadGlobal(EmitContext& ctx, Id address, Id function, u32 num_words) {
    const Id type = ctx.U32[num_words];
    // Addresses are 64-bit, and a function id of zero means there is nothing to call. In either
    // case the load yields zeros, so the shader still gets a value of the right type and emission
    // goes on.
    if (!ctx.profile.has_int64 || function.value == 0) {
        LOG_WARNING(Shader_SPIRV, "Int64 not supported, ignoring memory operation");
        return ctx.ConstantNull(type);
    }
    return ctx.OpFunctionCall(type, function, address);
}

// The counterpart of LoadGlobal: under the same conditions the store is dropped with a warning and
// no exception is thrown.
void WriteGlobal(EmitContext& ctx, Id address, Id value, Id function) {
    if (!ctx.profile.has_int64 || function.value == 0) {
        LOG_WARNING(Shader_SPIRV, "Int64 not supported, ignoring memory operation");
        return;
    }
    ctx.OpFunctionCall(ctx.t_void, function, address, value);
}

}  // namespace

Id EmitLoadStorageU8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return LoadNarrow(ctx, binding, offset, NativeInt8Storage(ctx), ctx.U8, ctx.ssbo_ptr_types.U8,
                      &StorageDefinitions::U8, 8, false);
}

// Differs from the unsigned load in its view and in sign extension: a stored byte 0x80 is returned
// as 0xFFFFFF80, not 0x80.
Id EmitLoadStorageS8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return LoadNarrow(ctx, binding, offset, NativeInt8Storage(ctx), ctx.S8, ctx.ssbo_ptr_types.S8,
                      &StorageDefinitions::S8, 8, true);
}

Id EmitLoadStorageU16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return LoadNarrow(ctx, binding, offset, NativeInt16Storage(ctx), ctx.U16, ctx.ssbo_ptr_types.U16,
                      &StorageDefinitions::U16, 16, false);
}

Id EmitLoadStorageS16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return LoadNarrow(ctx, binding, offset, NativeInt16Storage(ctx), ctx.S16, ctx.ssbo_ptr_types.S16,
                      &StorageDefinitions::S16, 16, true);
}

Id EmitLoadStorage32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return LoadWord(ctx, binding, offset);
}

// The offset should be a multiple of 8, so that both paths reach the same bytes: offset 24 is
// element 3 of the pair view, or words 6 and 7.
Id EmitLoadStorage64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    if (ctx.profile.has_descriptor_aliasing) {
        const Id pointer =
            StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32x2, 8, &StorageDefinitions::U32x2);
        return ctx.OpLoad(ctx.U32[2], pointer);
    }
    // The word at the lower address becomes component 0, the same order as in the two-word view.
    const Id low = LoadWord(ctx, binding, offset, 0);
    const Id high = LoadWord(ctx, binding, offset, 1);
    return ctx.OpCompositeConstruct(ctx.U32[2], low, high);
}

// Works as the 64-bit load does, with 16-byte elements: offset 32 is element 2 of the wide view,
// or words 8 to 11.
Id EmitLoadStorage128(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    if (ctx.profile.has_descriptor_aliasing) {
        const Id pointer =
            StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32x4, 16, &StorageDefinitions::U32x4);
        return ctx.OpLoad(ctx.U32[4], pointer);
    }
    const Id w0 = LoadWord(ctx, binding, offset, 0);
    const Id w1 = LoadWord(ctx, binding, offset, 1);
    const Id w2 = LoadWord(ctx, binding, offset, 2);
    const Id w3 = LoadWord(ctx, binding, offset, 3);
    return ctx.OpCompositeConstruct(ctx.U32[4], w0, w1, w2, w3);
}

void EmitWriteStorageU8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    WriteNarrow(ctx, binding, offset, value, NativeInt8Storage(ctx), ctx.U8, ctx.ssbo_ptr_types.U8,
                &StorageDefinitions::U8, 8);
}

// The signed variant changes only the native view and its conversion. Without native access it
// emits the same call as the unsigned store.
void EmitWriteStorageS8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    WriteNarrow(ctx, binding, offset, value, NativeInt8Storage(ctx), ctx.S8, ctx.ssbo_ptr_types.S8,
                &StorageDefinitions::S8, 8);
}

void EmitWriteStorageU16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    WriteNarrow(ctx, binding, offset, value, NativeInt16Storage(ctx), ctx.U16, ctx.ssbo_ptr_types.U16,
                &StorageDefinitions::U16, 16);
}

void EmitWriteStorageS16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    WriteNarrow(ctx, binding, offset, value, NativeInt16Storage(ctx), ctx.S16, ctx.ssbo_ptr_types.S16,
                &StorageDefinitions::S16, 16);
}

void EmitWriteStorage32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    StoreWord(ctx, binding, offset, value, 0);
}

void EmitWriteStorage64(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    if (ctx.profile.has_descriptor_aliasing) {
        ctx.OpStore(StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32x2, 8, &StorageDefinitions::U32x2),
                    value);
        return;
    }
    // Component n goes to word n after the offset, mirroring the load. These are separate stores,
    // so the value as a whole is not written atomically.
    for (u32 component = 0; component < 2; ++component) {
        StoreWord(ctx, binding, offset, ctx.OpCompositeExtract(ctx.U32[1], value, component), component);
    }
}

void EmitWriteStorage128(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, Id value) {
    if (ctx.profile.has_descriptor_aliasing) {
        ctx.OpStore(StoragePointer(ctx, binding, offset, ctx.ssbo_ptr_types.U32x4, 16, &StorageDefinitions::U32x4),
                    value);
        return;
    }
    // Each component is stored through its own pointer; the offset is shifted to a word index
    // first and the component number added after, so no byte arithmetic is involved.
    for (u32 component = 0; component < 4; ++component) {
        StoreWord(ctx, binding, offset, ctx.OpCompositeExtract(ctx.U32[1], value, component), component);
    }
}

// The three global loads differ only in the context function they call and the word count, and
// these two must agree.
Id EmitLoadGlobal32(EmitContext& ctx, Id address) {
    return LoadGlobal(ctx, address, ctx.proc_global_load_u32, 1);
}

Id EmitLoadGlobal64(EmitContext& ctx, Id address) {
    return LoadGlobal(ctx, address, ctx.proc_global_load_u32x2, 2);
}

Id EmitLoadGlobal128(EmitContext& ctx, Id address) {
    return LoadGlobal(ctx, address, ctx.proc_global_load_u32x4, 4);
}

void EmitWriteGlobal32(EmitContext& ctx, Id address, Id value) {
    WriteGlobal(ctx, address, value, ctx.proc_global_store_u32);
}

void EmitWriteGlobal64(EmitContext& ctx, Id address, Id value) {
    WriteGlobal(ctx, address, value, ctx.proc_global_store_u32x2);
}

void EmitWriteGlobal128(EmitContext& ctx, Id address, Id value) {
    WriteGlobal(ctx, address, value, ctx.proc_global_store_u32x4);
}

// Takes a word index, not a byte offset, so nothing is shifted here. The words are a private
// array, of which each invocation has its own copy, and the index is not range-checked.
Id EmitLoadLocal(EmitContext& ctx, Id word_index) {
    const Id pointer = ctx.OpAccessChain(ctx.ptr_private_u32, ctx.local_words, word_index);
    return ctx.OpLoad(ctx.U32[1], pointer);
}

// Needs no atomic operation, since no other invocation can see private words.
void EmitWriteLocal(EmitContext& ctx, Id word_index, Id value) {
    const Id pointer = ctx.OpAccessChain(ctx.ptr_private_u32, ctx.local_words, word_index);
    ctx.OpStore(pointer, value);
}

// The narrow global accesses take no operands and return nothing, so emission stops with the
// exception as soon as one is reached. Supporting one means changing its signature as well as its
// body.
void EmitLoadGlobalU8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitLoadGlobalS8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitLoadGlobalU16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitLoadGlobalS16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitWriteGlobalU8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitWriteGlobalS8(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitWriteGlobalU16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

void EmitWriteGlobalS16(EmitContext&) {
    throw NotImplementedException("SPIR-V Instruction");
}

}  // namespace Shader::Backend::SPIRV
