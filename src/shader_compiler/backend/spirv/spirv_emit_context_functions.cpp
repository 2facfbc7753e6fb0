// The emit context's auxiliary SPIR-V functions, defined before main and
// only when the program needs them: compare-and-swap loops for bounded
// increments, floating-point atomics and narrow stores, global memory through
// the storage buffers, constant-buffer reads by a computed buffer index, and
// attribute access by a computed offset.
#include <array>
#include <bit>
#include <vector>

#include "shader_compiler/backend/spirv/spirv_emit_context.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// Builds whole SPIR-V functions at translation time: each Define method checks what the program
// uses and what the host profile offers, emits one function after another and keeps the resulting
// ids in the context's proc_ members. The read-modify-write helpers share one pattern, in which a
// word is loaded, a new word is computed and a compare-exchange either commits it or sends the
// loop round again. The global memory functions read buffer addresses and sizes from constant
// buffers, pick the storage buffer that contains the address and leave from inside the matching
// branch. Variables, pointer types and buffer placements must exist before these methods run,
// because every access chain is built from them. No function may be opened while another is still
// being emitted, since SPIR-V functions do not nest.
enum class Operation {
    Increment,
    Decrement,
    FPAdd,
    FPMin,
    FPMax,
};

// SPIR-V's own numbers for the Device and Workgroup memory scopes. CasLoop also tells shared
// memory from storage buffers by comparing its scope with the second one, so the two must stay
// distinct.
constexpr u32 kScopeDevice = 1;
constexpr u32 kScopeWorkgroup = 2;

// The update applied to the memory's value a and the operand b.
Id UpdateFunction(EmitContext& ctx, Operation operation, Id value_type) {
    const Id function_type = ctx.TypeFunction(value_type, value_type, value_type);
    const Id function = ctx.OpFunction(value_type, spv::FunctionControlMask::MaskNone, function_type);
    const Id a = ctx.OpFunctionParameter(value_type);
    const Id b = ctx.OpFunctionParameter(value_type);
    ctx.AddLabel();
    // Exactly one case fills this id. A new Operation without a case here would return the null id
    // from the emitted function, which is not valid SPIR-V.
    Id result{};
    switch (operation) {
    case Operation::Increment: {
        // Wraps to 0 when a reaches b.
        const Id wraps = ctx.OpUGreaterThanEqual(ctx.U1, a, b);
        // The addition is emitted unconditionally and the select discards it on a wrap, so no
        // branch is needed. With b = 3 the stored word runs 0, 1, 2, 3, 0, and a value already
        // above b, such as 7, also goes to 0.
        const Id incremented = ctx.OpIAdd(value_type, a, ctx.Constant(value_type, 1u));
        result = ctx.OpSelect(value_type, wraps, ctx.Constant(value_type, 0u), incremented);
        break;
    }
    case Operation::Decrement: {
        // Wraps to b when a is 0 or above b.
        const Id is_zero = ctx.OpIEqual(ctx.U1, a, ctx.Constant(value_type, 0u));
        const Id above = ctx.OpUGreaterThan(ctx.U1, a, b);
        // For a = 0 this underflows to the largest integer, which is harmless because the select
        // then takes b. With b = 3 the word runs 3, 2, 1, 0, 3, and a stored 9 goes to 3 rather
        // than 8.
        const Id decremented = ctx.OpISub(value_type, a, ctx.Constant(value_type, 1u));
        result = ctx.OpSelect(value_type, ctx.OpLogicalOr(ctx.U1, is_zero, above), b, decremented);
        break;
    }
    case Operation::FPAdd:
        result = ctx.OpFAdd(value_type, a, b);
        break;
    case Operation::FPMin:
        result = ctx.OpFMin(value_type, a, b);
        break;
    case Operation::FPMax:
        result = ctx.OpFMax(value_type, a, b);
        break;
    }
    ctx.OpReturnValue(result);
    ctx.OpFunctionEnd();
    return function;
}

// A function (index, operand[, base]) that applies the update to one 32-bit
// word by compare-and-swap until no other invocation changed the word in
// between, and returns the word's previous value as the value type. Shared
// memory is the module's own variable; storage buffers come as the base.
Id CasLoop(EmitContext& ctx, Operation operation, Id array_pointer, Id element_pointer, Id value_type,
           Id memory_type, u32 scope) {
    const bool shared = scope == kScopeWorkgroup;
    // Storage buffers are structs whose first member is the array, and so is shared memory under
    // the explicit workgroup layout. Otherwise the shared variable is the bare array, and an extra
    // zero index would make the access chain invalid.
    const bool is_struct = !shared || ctx.profile.has_explicit_workgroup_layout;
    // This emits a complete function of its own, so it has to finish before OpFunction below opens
    // the loop's function.
    const Id update = UpdateFunction(ctx, operation, value_type);
    const Id scope_id = ctx.Const(scope);
    const Id loop_header = ctx.OpLabel();
    const Id continue_block = ctx.OpLabel();
    const Id merge_block = ctx.OpLabel();
    // The shared form has no base parameter, which makes array_pointer unused there. Callers must
    // pass two arguments for shared memory and three for a storage buffer, in this order.
    const Id function_type = shared ? ctx.TypeFunction(value_type, ctx.U32[1], value_type)
                                    : ctx.TypeFunction(value_type, ctx.U32[1], value_type, array_pointer);
    const Id function = ctx.OpFunction(value_type, spv::FunctionControlMask::MaskNone, function_type);
    const Id index = ctx.OpFunctionParameter(ctx.U32[1]);
    const Id operand = ctx.OpFunctionParameter(value_type);
    // Parameters have to be emitted in the order of the function type and before the first label,
    // so the optional base comes last.
    const Id base = shared ? ctx.shared_view_u32 : ctx.OpFunctionParameter(array_pointer);
    ctx.AddLabel();
    ctx.OpBranch(loop_header);
    ctx.AddLabel(loop_header);
    // The header carries only the merge declaration and a branch. All work sits in the continue
    // block, which is also the source of the back edge, so a failed exchange repeats the load as
    // well as the computation.
    ctx.OpLoopMerge(merge_block, continue_block, spv::LoopControlMask::MaskNone);
    ctx.OpBranch(continue_block);
    ctx.AddLabel(continue_block);
    // The index counts 32-bit words, not bytes: byte 12 of the buffer is index 3.
    const Id pointer = is_struct ? ctx.OpAccessChain(element_pointer, base, ctx.c_u32_zero, index)
                                 : ctx.OpAccessChain(element_pointer, base, index);
    // The vector type chooses the path. Single-precision pairs mean packed halves in one word,
    // whereas a native half-precision pair is itself 32 bits wide and takes the bit-cast path
    // below.
    if (value_type == ctx.F32[2]) {
        // Two halves of one word, computed in single precision.
        const Id word = ctx.OpLoad(ctx.U32[1], pointer);
        const Id old_value = ctx.OpUnpackHalf2x16(ctx.F32[2], word);
        const Id new_value = ctx.OpFunctionCall(value_type, update, old_value, operand);
        const Id packed = ctx.OpPackHalf2x16(ctx.U32[1], new_value);
        // The zero semantics make the exchange relaxed: it is atomic for this word but orders no
        // other memory access. It returns what the word held, so equality with the loaded word
        // means that the new one was written.
        const Id result = ctx.OpAtomicCompareExchange(ctx.U32[1], pointer, scope_id, ctx.c_u32_zero, ctx.c_u32_zero,
                                                      packed, word);
        // The raw words are compared, not the unpacked halves. A NaN never equals itself as a
        // float, so a float comparison could keep the loop running forever.
        ctx.OpBranchConditional(ctx.OpIEqual(ctx.U1, result, word), merge_block, loop_header);
        ctx.AddLabel(merge_block);
        ctx.OpReturnValue(ctx.OpUnpackHalf2x16(ctx.F32[2], result));
    } else {
        // Integer updates work on the word as loaded. For floats the word is cast to the value
        // type for the update and cast back for the exchange, since the atomic compares and stores
        // integers.
        const bool same_type = value_type == memory_type;
        const Id old_value = ctx.OpLoad(memory_type, pointer);
        const Id new_value =
            same_type ? ctx.OpFunctionCall(value_type, update, old_value, operand)
                      : ctx.OpBitcast(memory_type, ctx.OpFunctionCall(value_type, update,
                                                                       ctx.OpBitcast(value_type, old_value), operand));
        const Id result = ctx.OpAtomicCompareExchange(ctx.U32[1], pointer, scope_id, ctx.c_u32_zero, ctx.c_u32_zero,
                                                      new_value, old_value);
        // On failure another invocation has changed the word, and the next round recomputes from a
        // fresh load. Retrying with the old new_value would discard the other invocation's update.
        ctx.OpBranchConditional(ctx.OpIEqual(ctx.U1, result, old_value), merge_block, loop_header);
        ctx.AddLabel(merge_block);
        // A bit cast to the same type is invalid SPIR-V.
        ctx.OpReturnValue(same_type ? result : ctx.OpBitcast(value_type, result));
    }
    ctx.OpFunctionEnd();
    return function;
}

// void (byte offset, value): inserts the value's low bits into the shared
// word holding the offset by compare-and-swap.
Id NarrowSharedStore(EmitContext& ctx, u32 mask, u32 size) {
    // The value arrives as a full 32-bit word whatever the store width, and bits above the width
    // are ignored by the bit field insert.
    const Id function_type = ctx.TypeFunction(ctx.t_void, ctx.U32[1], ctx.U32[1]);
    const Id function = ctx.OpFunction(ctx.t_void, spv::FunctionControlMask::MaskNone, function_type);
    const Id offset = ctx.OpFunctionParameter(ctx.U32[1]);
    const Id value = ctx.OpFunctionParameter(ctx.U32[1]);
    const Id loop_header = ctx.OpLabel();
    const Id continue_block = ctx.OpLabel();
    const Id merge_block = ctx.OpLabel();
    ctx.AddLabel();
    ctx.OpBranch(loop_header);
    ctx.AddLabel(loop_header);
    // Word index and bit position both come from the byte offset. For a byte store at offset 6 the
    // index is 6 >> 2 = 1 and the bit offset is 48 & 24 = 16, the third byte of the second word.
    // These values do not change between rounds.
    const Id index = ctx.OpShiftRightArithmetic(ctx.U32[1], offset, ctx.Const(2u));
    // The mask keeps the field on a multiple of its own size: 24 allows bits 0, 8, 16 and 24 for
    // bytes, 16 allows bits 0 and 16 for halves. A half store at offset 7 therefore lands at bit
    // 56 & 16 = 16, like one at offset 6.
    const Id bit_offset =
        ctx.OpBitwiseAnd(ctx.U32[1], ctx.OpShiftLeftLogical(ctx.U32[1], offset, ctx.Const(3u)), ctx.Const(mask));
    const Id bit_count = ctx.Const(size);
    // SPIR-V wants the merge instruction directly before the block's branch, so the offset
    // arithmetic has to stay above it.
    ctx.OpLoopMerge(merge_block, continue_block, spv::LoopControlMask::MaskNone);
    ctx.OpBranch(continue_block);
    ctx.AddLabel(continue_block);
    const Id pointer = ctx.profile.has_explicit_workgroup_layout
                           ? ctx.OpAccessChain(ctx.ptr_shared_u32, ctx.shared_view_u32, ctx.c_u32_zero, index)
                           : ctx.OpAccessChain(ctx.ptr_shared_u32, ctx.shared_view_u32, index);
    const Id old_value = ctx.OpLoad(ctx.U32[1], pointer);
    // Only bit_count bits are replaced and the rest is copied from old_value. The exchange then
    // confirms that those copied bits were still current when the word was written.
    const Id new_value = ctx.OpBitFieldInsert(ctx.U32[1], old_value, value, bit_offset, bit_count);
    const Id result = ctx.OpAtomicCompareExchange(ctx.U32[1], pointer, ctx.Const(kScopeDevice), ctx.c_u32_zero,
                                                  ctx.c_u32_zero, new_value, old_value);
    // The comparison covers the whole word, so a concurrent store to a neighbouring byte also
    // forces another round. That is what keeps the neighbour's value.
    ctx.OpBranchConditional(ctx.OpIEqual(ctx.U1, result, old_value), merge_block, loop_header);
    ctx.AddLabel(merge_block);
    ctx.OpReturn();
    ctx.OpFunctionEnd();
    return function;
}

// The pointer to a storage buffer's block of one view, as a loop base.
Id AccessChainPrefix(EmitContext& ctx, const BufferElement& placement, Id variable, Id pointer_type,
                     std::initializer_list<Id> indices) {
    std::vector<Id> chain;
    // When the descriptor is one element of an array, its constant element number must come before
    // the struct member and the row. Element 5 with indices {0, 2} yields the chain 5, 0, 2, while
    // a standalone variable uses just 0, 2.
    if (placement.in_array) {
        chain.push_back(ctx.Const(placement.element));
    }
    chain.insert(chain.end(), indices.begin(), indices.end());
    return ctx.OpAccessChain(pointer_type, variable, chain);
}

// Storage descriptor of the NVN convention: a slot of constant buffer 0
// that the program reads.
bool IsNvnStorage(const Info& info, const StorageDescriptor& desc) {
    // The offset comparison also guards the subtractions below, which are unsigned and would wrap
    // for an offset under the base.
    if (desc.cbuf_index != 0 || desc.cbuf_offset < info.nvn_storage_base) {
        return false;
    }
    // Slots are 16 bytes apart. With a base of 256, offset 288 is slot 2, while offset 292 leaves
    // a remainder of 4 and is rejected. The size check has to precede test, which throws on a bit
    // position past the end of a bitset.
    const u32 slot = (desc.cbuf_offset - info.nvn_storage_base) / 16;
    return (desc.cbuf_offset - info.nvn_storage_base) % 16 == 0 && slot < info.nvn_storage_used.size() &&
           info.nvn_storage_used.test(slot);
}

}  // namespace

// Emits the loads into the block currently open, so a function must be in progress. A null id
// means that the buffer index is out of range or that no usable view exists, and callers must test
// for it before using the result.
Id EmitContext::CbufWordsAt(u32 index, u32 byte_offset, u32 num_words) {
    if (index >= cbuf_vars.size()) {
        return {};
    }
    const UniformDefinitions& views = cbuf_vars[index];
    const BufferElement& placement = cbuf_elements[index];
    const auto load = [&](Id type, Id pointer_type, Id variable, u32 element) {
        return OpLoad(type, AccessChainPrefix(*this, placement, variable, pointer_type, {c_u32_zero, Const(element)}));
    };
    // A pair is fetched with a single load when the two-word view exists. The division rounds
    // down, so this path needs byte_offset to be a multiple of 8.
    if (num_words == 2 && views.U32x2.value != 0) {
        return load(U32[2], cbuf_elem_ptr_types.U32x2, views.U32x2, byte_offset / 8);
    }
    std::vector<Id> words;
    for (u32 word = 0; word < num_words; ++word) {
        const u32 offset = byte_offset + word * 4;
        // The views are tried in order of how directly they give a raw word. The choice is the
        // same for each word, so when none exists the function returns on the first pass, before
        // it has emitted anything.
        if (views.U32.value != 0) {
            words.push_back(load(U32[1], cbuf_elem_ptr_types.U32, views.U32, offset / 4));
        } else if (views.U32x4.value != 0) {
            const Id row = load(U32[4], cbuf_elem_ptr_types.U32x4, views.U32x4, offset / 16);
            // A four-word row holds 16 bytes. Offset 24 gives row 24 / 16 = 1 and component (24 >>
            // 2) & 3 = 2. A pair may straddle two rows, because each word computes its own row.
            words.push_back(OpCompositeExtract(U32[1], row, (offset >> 2) & 3));
        } else if (views.F32.value != 0) {
            words.push_back(OpBitcast(U32[1], load(F32[1], cbuf_elem_ptr_types.F32, views.F32, offset / 4)));
        } else {
            return {};
        }
    }
    return num_words == 1 ? words.front() : OpCompositeConstruct(U32[num_words], words);
}

// Needed where no narrow view of shared memory exists.
void EmitContext::DefineNarrowSharedStores(const Info& info) {
    if (info.uses_int8 && shared_view_u8.value == 0) {
        proc_shared_store_u8 = NarrowSharedStore(*this, 24, 8);
    }
    if (info.uses_int16 && shared_view_u16.value == 0) {
        proc_shared_store_u16 = NarrowSharedStore(*this, 16, 16);
    }
}

void EmitContext::DefineSharedMemoryFunctions(const IR::Program& program) {
    if (program.shared_memory_size == 0) {
        return;
    }
    const Info& info = program.info;
    if (info.uses_shared_increment) {
        // The block type only fills the array_pointer argument, which the workgroup scope leaves
        // unread. The function itself indexes the shared variable.
        proc_shared_inc = CasLoop(*this, Operation::Increment, t_shared_u32_block, ptr_shared_u32, U32[1], U32[1],
                                  kScopeWorkgroup);
    }
    if (info.uses_shared_decrement) {
        proc_shared_dec = CasLoop(*this, Operation::Decrement, t_shared_u32_block, ptr_shared_u32, U32[1], U32[1],
                                  kScopeWorkgroup);
    }
}

// One function per view read by a computed buffer index: a switch over the
// buffers the program declares; any other index reads 0.
void EmitContext::DefineConstantBufferIndirectFunctions(const Info& info) {
    if (!info.uses_cbuf_indexing || info.cbuf_descriptors.empty()) {
        return;
    }
    // The same member pointer selects a buffer's variable and the pointer type to load through, so
    // the two cannot get out of step. The second parameter of the emitted function counts elements
    // of that view, not bytes.
    const auto define = [&](Id UniformDefinitions::*member, Id result_type) {
        const Id function_type = TypeFunction(result_type, U32[1], U32[1]);
        const Id function = OpFunction(result_type, spv::FunctionControlMask::MaskNone, function_type);
        const Id buffer = OpFunctionParameter(U32[1]);
        const Id element = OpFunctionParameter(U32[1]);
        AddLabel();
        const Id end_label = OpLabel();
        const Id default_label = OpLabel();
        std::vector<Sirit::Literal> literals;
        std::vector<Id> labels;
        // Literals and labels are collected first because OpSwitch needs them all before any case
        // block is emitted. Buffers without this view get no case and fall to the default.
        for (u32 index = 0; index < cbuf_vars.size(); ++index) {
            if ((cbuf_vars[index].*member).value != 0) {
                literals.emplace_back(index);
                labels.push_back(OpLabel());
            }
        }
        OpSelectionMerge(end_label, spv::SelectionControlMask::MaskNone);
        OpSwitch(buffer, default_label, literals, labels);
        size_t case_index = 0;
        for (u32 index = 0; index < cbuf_vars.size(); ++index) {
            // This filter must match the one above, or case_index would pair a label with the
            // wrong buffer. If only buffers 0 and 3 have the view, labels[0] belongs to 0 and
            // labels[1] to 3.
            if ((cbuf_vars[index].*member).value == 0) {
                continue;
            }
            AddLabel(labels[case_index++]);
            const Id pointer = AccessChainPrefix(*this, cbuf_elements[index], cbuf_vars[index].*member,
                                                 cbuf_elem_ptr_types.*member, {c_u32_zero, element});
            OpReturnValue(OpLoad(result_type, pointer));
        }
        AddLabel(default_label);
        OpReturnValue(ConstantNull(result_type));
        // Every case returns, so control never arrives here. The block exists because structured
        // control flow requires the selection to name a merge block.
        AddLabel(end_label);
        OpUnreachable();
        OpFunctionEnd();
        return function;
    };
    // Without aliasing, the four-word view alone gets a lookup, and narrower reads have to be
    // taken from its rows.
    if (!profile.has_descriptor_aliasing) {
        proc_cbuf_lookup_u32x4 = define(&UniformDefinitions::U32x4, U32[4]);
        return;
    }
    // A local copy, because a narrow type the host cannot read directly adds U32 to the set. The
    // 8-bit and 16-bit checks must therefore run before the U32 check.
    IR::Type types = info.indirect_cbuf_access_types;
    const auto has = [&](IR::Type type) { return (types & type) != IR::Type::Void; };
    if (has(IR::Type::U8)) {
        if (profile.has_int8 && profile.has_8bit_buffer_access) {
            proc_cbuf_lookup_u8 = define(&UniformDefinitions::U8, U8);
        } else {
            types |= IR::Type::U32;
        }
    }
    if (has(IR::Type::U16)) {
        if (profile.has_int16 && profile.has_16bit_buffer_access) {
            proc_cbuf_lookup_u16 = define(&UniformDefinitions::U16, U16);
        } else {
            types |= IR::Type::U32;
        }
    }
    if (has(IR::Type::F32)) {
        proc_cbuf_lookup_f32 = define(&UniformDefinitions::F32, F32[1]);
    }
    if (has(IR::Type::U32)) {
        proc_cbuf_lookup_u32 = define(&UniformDefinitions::U32, U32[1]);
    }
    if (has(IR::Type::U32x2)) {
        proc_cbuf_lookup_u32x2 = define(&UniformDefinitions::U32x2, U32[2]);
    }
    if (has(IR::Type::U32x4)) {
        proc_cbuf_lookup_u32x4 = define(&UniformDefinitions::U32x4, U32[4]);
    }
}

bool EmitContext::NeedsStorageCasFunctions(const Info& info) const {
    return !info.storage_descriptors.empty() &&
           (info.uses_global_increment || info.uses_global_decrement || info.uses_atomic_f32_add ||
            info.uses_atomic_f16x2_add || info.uses_atomic_f16x2_min || info.uses_atomic_f16x2_max ||
            info.uses_atomic_f32x2_add || info.uses_atomic_f32x2_min || info.uses_atomic_f32x2_max);
}

void EmitContext::DefineStorageCasFunctions(const Info& info) {
    if (!NeedsStorageCasFunctions(info)) {
        return;
    }
    // The loops take a pointer to the buffer block as an argument. Passing an access chain result
    // to a function is not allowed under plain logical addressing and needs this capability.
    AddCapability(spv::Capability::VariablePointersStorageBuffer);
    const Id array = ssbo_ptr_types.U32.array;
    const Id element = ssbo_ptr_types.U32.element;
    // An unused operation yields a null id and emits nothing.
    const auto loop = [&](bool used, Operation operation, Id value_type, Id memory_type) {
        return used ? CasLoop(*this, operation, array, element, value_type, memory_type, kScopeDevice) : Id{};
    };
    proc_ssbo_inc = loop(info.uses_global_increment, Operation::Increment, U32[1], U32[1]);
    proc_ssbo_dec = loop(info.uses_global_decrement, Operation::Decrement, U32[1], U32[1]);
    // The value type is float but the memory type is an integer, which makes CasLoop cast around
    // the update.
    proc_f32_add = loop(info.uses_atomic_f32_add, Operation::FPAdd, F32[1], U32[1]);
    proc_f16x2_add = loop(info.uses_atomic_f16x2_add, Operation::FPAdd, F16[2], U32[1]);
    proc_f16x2_min = loop(info.uses_atomic_f16x2_min, Operation::FPMin, F16[2], U32[1]);
    proc_f16x2_max = loop(info.uses_atomic_f16x2_max, Operation::FPMax, F16[2], U32[1]);
    // The single-precision pair selects the packed-half path in CasLoop: it updates one 32-bit
    // word, not two. The memory type passed here is not consulted on that path.
    proc_f32x2_add = loop(info.uses_atomic_f32x2_add, Operation::FPAdd, F32[2], F32[2]);
    proc_f32x2_min = loop(info.uses_atomic_f32x2_min, Operation::FPMin, F32[2], F32[2]);
    proc_f32x2_max = loop(info.uses_atomic_f32x2_max, Operation::FPMax, F32[2], F32[2]);
}

// void (pointer to a storage word, value, bit offset, bit count): replaces
// the bit field by compare-and-swap, so neighbouring narrow stores of other
// invocations survive.
void EmitContext::DefineWriteStorageCasLoopFunction(const Info& info) {
    if (!NeedsNarrowStorageStore(info)) {
        return;
    }
    // The caller hands over a pointer to one word, typically an access chain result, and only this
    // capability permits that as a function argument.
    AddCapability(spv::Capability::VariablePointersStorageBuffer);
    const Id pointer_type = ssbo_ptr_types.U32.element;
    const Id function_type = TypeFunction(t_void, pointer_type, U32[1], U32[1], U32[1]);
    const Id function = OpFunction(t_void, spv::FunctionControlMask::MaskNone, function_type);
    const Id pointer = OpFunctionParameter(pointer_type);
    const Id value = OpFunctionParameter(U32[1]);
    const Id bit_offset = OpFunctionParameter(U32[1]);
    const Id bit_count = OpFunctionParameter(U32[1]);
    const Id loop_header = OpLabel();
    const Id body = OpLabel();
    const Id continue_block = OpLabel();
    const Id merge_block = OpLabel();
    AddLabel();
    const Id scope = Const(kScopeDevice);
    OpBranch(loop_header);
    AddLabel(loop_header);
    OpLoopMerge(merge_block, continue_block, spv::LoopControlMask::MaskNone);
    OpBranch(body);
    AddLabel(body);
    const Id old_value = OpLoad(U32[1], pointer);
    // With old word 0x11223344, value 0xAB, bit offset 8 and count 8 the new word is 0x1122AB44.
    // The old word is reloaded on each round, so the other 24 bits are current when the exchange
    // succeeds.
    const Id new_value = OpBitFieldInsert(U32[1], old_value, value, bit_offset, bit_count);
    const Id result =
        OpAtomicCompareExchange(U32[1], pointer, scope, c_u32_zero, c_u32_zero, new_value, old_value);
    OpBranchConditional(OpIEqual(U1, old_value, result), merge_block, continue_block);
    AddLabel(merge_block);
    OpReturn();
    // Here the continue block only closes the loop, as the body makes the decision itself.
    AddLabel(continue_block);
    OpBranch(loop_header);
    OpFunctionEnd();
    proc_ssbo_narrow_store = function;
}

bool EmitContext::NeedsNarrowStorageStore(const Info& info) const {
    if (info.storage_descriptors.empty()) {
        return false;
    }
    // A narrow view is a second variable over the same descriptor, so it needs aliasing as well as
    // the arithmetic type and the buffer access feature. One missing width is enough: native bytes
    // do not help a program that also stores halves without native support.
    const bool aliasing = profile.has_descriptor_aliasing;
    const bool native8 = aliasing && profile.has_int8 && profile.has_8bit_buffer_access;
    const bool native16 = aliasing && profile.has_int16 && profile.has_16bit_buffer_access;
    return (info.uses_int8 && !native8) || (info.uses_int16 && !native16);
}

// Load and write functions per width that find the tracked storage buffer
// holding a 64-bit address. An address outside every buffer reads zero and
// drops the write.
void EmitContext::DefineGlobalMemoryFunctions(const Info& info) {
    if (!info.uses_global_memory || !profile.has_int64 || U64.value == 0) {
        return;
    }
    // One row ties an access width to the storage view and pointer type it prefers and to the two
    // context members that receive the finished functions.
    struct Width {
        u32 num_words;
        Id StorageDefinitions::*view;
        StorageTypeDefinition StoragePointerTypes::*pointer;
        u32 shift;
        Id* load;
        Id* store;
    };
    const std::array widths{
        Width{1, &StorageDefinitions::U32, &StoragePointerTypes::U32, 2, &proc_global_load_u32,
              &proc_global_store_u32},
        Width{2, &StorageDefinitions::U32x2, &StoragePointerTypes::U32x2, 3, &proc_global_load_u32x2,
              &proc_global_store_u32x2},
        Width{4, &StorageDefinitions::U32x4, &StoragePointerTypes::U32x4, 4, &proc_global_load_u32x4,
              &proc_global_store_u32x4},
    };
    // Valid only for a power of two. An alignment of 64 clears the low six bits, so a buffer
    // address ending in 0x50 is treated as starting at 0x40.
    const u64 alignment_mask = ~(profile.ssbo_offset_alignment - 1);
    for (const Width& width : widths) {
        const Id type = U32[width.num_words];
        for (const bool is_store : {false, true}) {
            const Id return_type = is_store ? t_void : type;
            const Id function_type = is_store ? TypeFunction(t_void, U64, type) : TypeFunction(type, U64);
            const Id function = OpFunction(return_type, spv::FunctionControlMask::MaskNone, function_type);
            const Id address = OpFunctionParameter(U64);
            const Id value = is_store ? OpFunctionParameter(type) : Id{};
            AddLabel();
            // The emitted code is a chain of range tests, one per eligible descriptor. The first
            // match returns, so where ranges overlap the lower index wins. The index counts
            // skipped descriptors too, since it also selects the storage variable.
            for (size_t index = 0; index < info.storage_descriptors.size(); ++index) {
                const StorageDescriptor& desc = info.storage_descriptors[index];
                if (!IsNvnStorage(info, desc)) {
                    continue;
                }
                // The 16-byte slot is read as a 64-bit address followed by a 32-bit size. These
                // are loads in the emitted function, so the range follows whatever the constant
                // buffer holds at run time.
                const Id buffer_address = CbufWordsAt(desc.cbuf_index, desc.cbuf_offset, 2);
                const Id buffer_size = CbufWordsAt(desc.cbuf_index, desc.cbuf_offset + 8, 1);
                if (buffer_address.value == 0 || buffer_size.value == 0) {
                    continue;
                }
                const Id base =
                    OpBitwiseAnd(U64, OpBitcast(U64, buffer_address), Constant(U64, alignment_mask));
                const Id end = OpIAdd(U64, base, OpUConvert(U64, buffer_size));
                const Id inside = OpLogicalAnd(U1, OpUGreaterThanEqual(U1, address, base),
                                               OpULessThan(U1, address, end));
                const Id then_label = OpLabel();
                const Id else_label = OpLabel();
                // The false branch goes straight to the merge block, which then holds the next
                // descriptor's test. The true block needs no branch there because
                // AccessGlobalWords ends it with a return.
                OpSelectionMerge(else_label, spv::SelectionControlMask::MaskNone);
                OpBranchConditional(inside, then_label, else_label);
                AddLabel(then_label);
                // Subtracting in 64 bits first is essential. The range test leaves a difference
                // below the 32-bit size, so the narrowing loses nothing.
                const Id byte_offset = OpUConvert(U32[1], OpISub(U64, address, base));
                AccessGlobalWords(index, width.num_words, width.view, width.pointer, byte_offset, value);
                AddLabel(else_label);
            }
            if (is_store) {
                OpReturn();
            } else {
                OpReturnValue(ConstantNull(type));
            }
            OpFunctionEnd();
            *(is_store ? width.store : width.load) = function;
        }
    }
}

// Inside a global memory function: loads (value 0) or stores the words at a
// byte offset of storage buffer `index` and returns from the function.
void EmitContext::AccessGlobalWords(size_t index, u32 num_words, Id StorageDefinitions::*view,
                                    StorageTypeDefinition StoragePointerTypes::*pointer, Id byte_offset, Id value) {
    // The id doubles as the access kind, so a store must always bring a non-null value.
    const bool is_store = value.value != 0;
    const BufferElement& placement = ssbo_elements[index];
    const Id variable = ssbo_vars[index].*view;
    if (variable.value != 0) {
        // The byte size of the element becomes a shift: 1, 2 and 4 words give 2, 3 and 4. Byte
        // offset 40 is element 5 of the two-word view. Low bits are dropped, so the access is
        // taken as aligned to its width.
        const u32 shift = static_cast<u32>(std::countr_zero(num_words * 4));
        const Id element = OpShiftRightLogical(U32[1], byte_offset, Const(shift));
        const Id address =
            AccessChainPrefix(*this, placement, variable, (ssbo_ptr_types.*pointer).element, {c_u32_zero, element});
        if (is_store) {
            OpStore(address, value);
            OpReturn();
        } else {
            OpReturnValue(OpLoad(U32[num_words], address));
        }
        return;
    }
    // Without the wide view, word by word through the 32-bit one.
    if (ssbo_vars[index].U32.value == 0) {
        // The block still needs a terminator even when there is nothing to access, so it returns
        // here with the same result as an address that matched no buffer.
        if (is_store) {
            OpReturn();
        } else {
            OpReturnValue(ConstantNull(U32[num_words]));
        }
        return;
    }
    const Id first = OpShiftRightLogical(U32[1], byte_offset, Const(2u));
    std::vector<Id> words;
    for (u32 word = 0; word < num_words; ++word) {
        // A four-word access at byte offset 32 touches elements 8, 9, 10 and 11.
        const Id element = word == 0 ? first : OpIAdd(U32[1], first, Const(word));
        const Id address = AccessChainPrefix(*this, placement, ssbo_vars[index].U32, ssbo_ptr_types.U32.element,
                                             {c_u32_zero, element});
        if (is_store) {
            // Extraction needs a vector, which holds because a one-word access names the 32-bit
            // view itself and has already returned above.
            OpStore(address, OpCompositeExtract(U32[1], value, word));
        } else {
            words.push_back(OpLoad(U32[1], address));
        }
    }
    if (is_store) {
        OpReturn();
    } else {
        OpReturnValue(num_words == 1 ? words.front() : OpCompositeConstruct(U32[num_words], words));
    }
}

}  // namespace Shader::Backend::SPIRV
