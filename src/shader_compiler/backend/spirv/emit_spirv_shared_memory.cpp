// Shared-memory loads and stores. Offsets are signed byte offsets into the
// workgroup's memory: with an explicit layout it is seen through typed views,
// otherwise as one array of words.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"

namespace Shader::Backend::SPIRV {

namespace {

// The shift is arithmetic because offsets are signed: -4 shifted by 2 gives -1, where a logical
// shift would give a huge positive index. Byte views need no shift and use the offset as it is.
Id ShiftedIndex(EmitContext& ctx, Id offset, u32 shift) {
    if (shift == 0) {
        return offset;
    }
    return ctx.OpShiftRightArithmetic(ctx.U32[1], offset, ctx.Const(shift));
}

// Element (offset >> shift) of an explicit-layout view.
Id ViewPointer(EmitContext& ctx, Id view, Id pointer_type, Id offset, u32 shift) {
    // The zero steps into the only member used of the view's block, its array; the shift is the
    // logarithm of the element size.
    return ctx.OpAccessChain(pointer_type, view, ctx.c_u32_zero, ShiftedIndex(ctx, offset, shift));
}

// Word (offset >> 2) + extra of the plain word array.
Id WordPointer(EmitContext& ctx, Id offset, u32 extra) {
    Id index = ShiftedIndex(ctx, offset, 2);
    // The extra is added after the shift and so counts words: offset 8 with extra 1 is word 3.
    if (extra != 0) {
        index = ctx.OpIAdd(ctx.U32[1], index, ctx.Const(extra));
    }
    // With an explicit layout the words sit inside a block, so member 0 must be named first. The
    // plain form is a bare array, where that additional index would address the wrong level.
    if (ctx.profile.has_explicit_workgroup_layout) {
        return ctx.OpAccessChain(ctx.ptr_shared_u32, ctx.shared_view_u32, ctx.c_u32_zero, index);
    }
    return ctx.OpAccessChain(ctx.ptr_shared_u32, ctx.shared_view_u32, index);
}

Id Word(EmitContext& ctx, Id offset, u32 extra = 0) {
    return ctx.OpLoad(ctx.U32[1], WordPointer(ctx, offset, extra));
}

// A narrow field of the word holding the offset: bit ((offset << 3) & mask).
Id ExtractFromWord(EmitContext& ctx, Id offset, u32 mask, u32 count, bool is_signed) {
    // Offset 6 shifted by 3 is 48. Mask 24 leaves 16, so a byte is taken from bits 16 to 23 of
    // word 1. Mask 16 also drops the lowest offset bit, so a halfword starts at bit 0 or 16.
    const Id bit =
        ctx.OpBitwiseAnd(ctx.U32[1], ctx.OpShiftLeftLogical(ctx.U32[1], offset, ctx.Const(3u)), ctx.Const(mask));
    const Id word = Word(ctx, offset);
    return is_signed ? ctx.OpBitFieldSExtract(ctx.U32[1], word, bit, ctx.Const(count))
                     : ctx.OpBitFieldUExtract(ctx.U32[1], word, bit, ctx.Const(count));
}

Id LoadNarrow(EmitContext& ctx, Id offset, u32 bits, bool is_signed) {
    const Id view = bits == 8 ? ctx.shared_view_u8 : ctx.shared_view_u16;
    // An explicit layout alone is not enough: a narrow view may be undeclared, with id zero, and
    // then the field is taken from its word.
    if (ctx.profile.has_explicit_workgroup_layout && view.value != 0) {
        const Id type = bits == 8 ? ctx.U8 : ctx.U16;
        const Id pointer_type = bits == 8 ? ctx.ptr_shared_u8 : ctx.ptr_shared_u16;
        const Id value = ctx.OpLoad(type, ViewPointer(ctx, view, pointer_type, offset, bits == 8 ? 0 : 1));
        // The view's element type is unsigned for both kinds of load; the conversion opcode alone
        // decides the extension, so 0xFF becomes 0xFFFFFFFF or 0xFF.
        return is_signed ? ctx.OpSConvert(ctx.U32[1], value) : ctx.OpUConvert(ctx.U32[1], value);
    }
    return ExtractFromWord(ctx, offset, bits == 8 ? 24 : 16, bits, is_signed);
}

}  // namespace

Id EmitLoadSharedU8(EmitContext& ctx, Id offset) {
    return LoadNarrow(ctx, offset, 8, false);
}

Id EmitLoadSharedS8(EmitContext& ctx, Id offset) {
    return LoadNarrow(ctx, offset, 8, true);
}

Id EmitLoadSharedU16(EmitContext& ctx, Id offset) {
    return LoadNarrow(ctx, offset, 16, false);
}

Id EmitLoadSharedS16(EmitContext& ctx, Id offset) {
    return LoadNarrow(ctx, offset, 16, true);
}

Id EmitLoadSharedU32(EmitContext& ctx, Id offset) {
    return Word(ctx, offset);
}

// The offset should be a multiple of 8: offset 16 is element 2 of the pair view, or words 4 and 5.
Id EmitLoadSharedU64(EmitContext& ctx, Id offset) {
    if (ctx.profile.has_explicit_workgroup_layout) {
        return ctx.OpLoad(ctx.U32[2], ViewPointer(ctx, ctx.shared_view_u32x2, ctx.ptr_shared_u32x2, offset, 3));
    }
    return ctx.OpCompositeConstruct(ctx.U32[2], Word(ctx, offset, 0), Word(ctx, offset, 1));
}

Id EmitLoadSharedU128(EmitContext& ctx, Id offset) {
    if (ctx.profile.has_explicit_workgroup_layout) {
        // The shift of 4 matches the 16-byte element, so offset 32 reads element 2, the same bytes
        // as words 8 to 11.
        return ctx.OpLoad(ctx.U32[4], ViewPointer(ctx, ctx.shared_view_u32x4, ctx.ptr_shared_u32x4, offset, 4));
    }
    return ctx.OpCompositeConstruct(ctx.U32[4], Word(ctx, offset, 0), Word(ctx, offset, 1), Word(ctx, offset, 2),
                                    Word(ctx, offset, 3));
}

// Narrow writes: truncated into the narrow view, else inserted into their
// word by the context's compare-and-swap function.
void EmitWriteSharedU8(EmitContext& ctx, Id offset, Id value) {
    if (ctx.profile.has_explicit_workgroup_layout && ctx.shared_view_u8.value != 0) {
        ctx.OpStore(ViewPointer(ctx, ctx.shared_view_u8, ctx.ptr_shared_u8, offset, 0), ctx.OpUConvert(ctx.U8, value));
        return;
    }
    // The function gets the byte offset and the full 32-bit value, so position and width are its
    // own concern. It must be defined whenever the 8-bit view is absent.
    ctx.OpFunctionCall(ctx.t_void, ctx.proc_shared_store_u8, offset, value);
}

void EmitWriteSharedU16(EmitContext& ctx, Id offset, Id value) {
    if (ctx.profile.has_explicit_workgroup_layout && ctx.shared_view_u16.value != 0) {
        // The 16-bit view is indexed by halfword, so an odd offset rounds down to the halfword
        // holding it.
        ctx.OpStore(ViewPointer(ctx, ctx.shared_view_u16, ctx.ptr_shared_u16, offset, 1),
                    ctx.OpUConvert(ctx.U16, value));
        return;
    }
    ctx.OpFunctionCall(ctx.t_void, ctx.proc_shared_store_u16, offset, value);
}

// One path serves both layouts, since WordPointer picks the right access form. The word is
// overwritten whole, so no exchange loop is needed.
void EmitWriteSharedU32(EmitContext& ctx, Id offset, Id value) {
    ctx.OpStore(WordPointer(ctx, offset, 0), value);
}

void EmitWriteSharedU64(EmitContext& ctx, Id offset, Id value) {
    if (ctx.profile.has_explicit_workgroup_layout) {
        ctx.OpStore(ViewPointer(ctx, ctx.shared_view_u32x2, ctx.ptr_shared_u32x2, offset, 3), value);
        return;
    }
    // Component 0 goes to the lowest word, as the load expects; the two stores are separate and
    // not atomic together.
    for (u32 component = 0; component < 2; ++component) {
        ctx.OpStore(WordPointer(ctx, offset, component), ctx.OpCompositeExtract(ctx.U32[1], value, component));
    }
}

void EmitWriteSharedU128(EmitContext& ctx, Id offset, Id value) {
    if (ctx.profile.has_explicit_workgroup_layout) {
        ctx.OpStore(ViewPointer(ctx, ctx.shared_view_u32x4, ctx.ptr_shared_u32x4, offset, 4), value);
        return;
    }
    // Four single-word stores, each with a pointer built anew from the same offset; offset 32
    // writes words 8 to 11.
    for (u32 component = 0; component < 4; ++component) {
        ctx.OpStore(WordPointer(ctx, offset, component), ctx.OpCompositeExtract(ctx.U32[1], value, component));
    }
}

}  // namespace Shader::Backend::SPIRV
