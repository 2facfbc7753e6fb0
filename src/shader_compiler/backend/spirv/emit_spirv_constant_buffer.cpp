// Constant-buffer reads. A buffer is seen through typed views when the host
// allows descriptor aliasing, otherwise only as rows of four words. A binding
// computed at run time goes through the context's lookup function of the
// view; a buffer the program does not declare reads zero either way.
#include <bit>

#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// Highest element index a bounds-checked dynamic read may load.
constexpr u32 kMaxCbufElement = 0xFFFF;

// Turns a byte offset into an index of elements of the given size. An immediate offset is folded
// here and emits no arithmetic: 0x24 gives 9 for 4-byte elements and 2 for 16-byte rows. The
// remainder is dropped, so a caller wanting part of an element must select it from the same offset
// afterwards.
Id ElementIndex(EmitContext& ctx, const IR::Value& offset, u32 element_size) {
    if (offset.IsImmediate()) {
        return ctx.Const(offset.U32() / element_size);
    }
    const Id dynamic = ctx.Def(offset);
    // Byte elements need no shift, because the offset is already the index.
    if (element_size == 1) {
        return dynamic;
    }
    // The count of trailing zeros equals the logarithm only for powers of two, so element_size
    // must be one; 16 gives a shift of 4.
    return ctx.OpShiftRightLogical(ctx.U32[1], dynamic, ctx.Const(static_cast<u32>(std::countr_zero(element_size))));
}

// One element of one view of the buffer.
Id GetCbuf(EmitContext& ctx, Id result_type, Id UniformDefinitions::*member, u32 element_size,
           const IR::Value& binding, const IR::Value& offset, Id lookup) {
    // With a computed binding the variable cannot be picked while emitting, so the choice moves
    // into a shader function taking the binding and the element index.
    if (!binding.IsImmediate()) {
        // A zero id means the context holds no lookup function for this view, and the read is
        // refused.
        if (lookup.value == 0) {
            throw NotImplementedException("Dynamic constant buffer indexing");
        }
        return ctx.OpFunctionCall(result_type, lookup, ctx.Def(binding), ElementIndex(ctx, offset, element_size));
    }
    const u32 index = binding.U32();
    // The size test comes first because it guards the array access after it. A zero variable id
    // means that the buffer lacks this view.
    if (index >= ctx.cbuf_vars.size() || (ctx.cbuf_vars[index].*member).value == 0) {
        return ctx.ConstantNull(result_type);
    }
    const Id element = ElementIndex(ctx, offset, element_size);
    // The pointer type and the variable are taken through the same member, and the caller's
    // result_type has to match that view or the load would be ill-typed.
    const Id pointer_type = ctx.cbuf_elem_ptr_types.*member;
    const Id variable = ctx.cbuf_vars[index].*member;
    const BufferElement& placement = ctx.cbuf_elements[index];
    // A buffer placed in a descriptor array needs one more index, its position in that array,
    // ahead of the others. The zero after it selects the first member of the block, and the last
    // index selects the element.
    const Id pointer = placement.in_array
                           ? ctx.OpAccessChain(pointer_type, variable, ctx.Const(placement.element), ctx.c_u32_zero,
                                               element)
                           : ctx.OpAccessChain(pointer_type, variable, ctx.c_u32_zero, element);
    const Id value = ctx.OpLoad(result_type, pointer);
    // Immediate offsets skip the run-time test even on hosts that ask for it.
    if (offset.IsImmediate() || !ctx.profile.needs_cbuf_bounds_select) {
        return value;
    }
    // The comparison is inclusive and counts elements, not bytes: index 0xFFFF keeps the loaded
    // value and 0x10000 yields zero.
    Id in_bounds = ctx.OpULessThanEqual(ctx.U1, element, ctx.Const(kMaxCbufElement));
    // Before SPIR-V 1.4 a vector select takes one condition per component.
    for (const u32 size : {2u, 4u}) {
        // Type ids identify the result's shape. A scalar result matches neither size and keeps the
        // single condition.
        if (result_type.value == ctx.U32[size].value) {
            const Id condition_type = ctx.TypeVector(ctx.U1, size);
            in_bounds = size == 2 ? ctx.OpCompositeConstruct(condition_type, in_bounds, in_bounds)
                                  : ctx.OpCompositeConstruct(condition_type, in_bounds, in_bounds, in_bounds, in_bounds);
        }
    }
    return ctx.OpSelect(result_type, in_bounds, value, ctx.ConstantNull(result_type));
}

// Word (offset >> 2) & 3 (+ extra) of the 16-byte row holding the offset.
Id GetCbufElement(EmitContext& ctx, Id row, const IR::Value& offset, u32 extra_index) {
    // Offset 0x24 lies in row 2, and (0x24 >> 2) & 3 picks word 1 of it.
    if (offset.IsImmediate()) {
        return ctx.OpCompositeExtract(ctx.U32[1], row, ((offset.U32() >> 2) & 3) + extra_index);
    }
    Id word = ctx.OpBitwiseAnd(ctx.U32[1], ctx.OpShiftRightLogical(ctx.U32[1], ctx.Def(offset), ctx.Const(2u)),
                               ctx.Const(3u));
    // The addition follows the mask and does not wrap, so the sum must stay within 3. An offset
    // aligned to 8 bytes starts at word 0 or 2, which leaves room for an extra of 1.
    if (extra_index != 0) {
        word = ctx.OpIAdd(ctx.U32[1], word, ctx.Const(extra_index));
    }
    return ctx.OpVectorExtractDynamic(ctx.U32[1], row, word);
}

// Loads the whole 16-byte row; callers pass the same offset on to GetCbufElement to pick the word.
Id Row(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return GetCbuf(ctx, ctx.U32[4], &UniformDefinitions::U32x4, 16, binding, offset, ctx.proc_cbuf_lookup_u32x4);
}

// The 32-bit word holding the offset, from whichever view the host has.
Id Word(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    if (!ctx.profile.has_descriptor_aliasing) {
        return GetCbufElement(ctx, Row(ctx, binding, offset), offset, 0);
    }
    return GetCbuf(ctx, ctx.U32[1], &UniformDefinitions::U32, 4, binding, offset, ctx.proc_cbuf_lookup_u32);
}

// Reads an 8- or 16-bit value and widens it to 32 bits. The native path needs aliased views, the
// integer type and storage access of that width together; lacking one of them, the value is cut
// out of its containing word.
Id Narrow(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset, u32 bits, bool is_signed) {
    const bool native = ctx.profile.has_descriptor_aliasing &&
                        (bits == 8 ? ctx.profile.has_int8 && ctx.profile.has_8bit_buffer_access
                                   : ctx.profile.has_int16 && ctx.profile.has_16bit_buffer_access);
    if (native) {
        // A computed binding reads through the unsigned lookup of the width.
        const bool signed_view = is_signed && binding.IsImmediate();
        Id UniformDefinitions::*member = bits == 8 ? (signed_view ? &UniformDefinitions::S8 : &UniformDefinitions::U8)
                                                   : (signed_view ? &UniformDefinitions::S16 : &UniformDefinitions::U16);
        // This type must follow the same signed_view choice as the member above, since GetCbuf
        // uses it as the load's result type.
        const Id type = bits == 8 ? (signed_view ? ctx.S8 : ctx.U8) : (signed_view ? ctx.S16 : ctx.U16);
        const Id lookup = bits == 8 ? ctx.proc_cbuf_lookup_u8 : ctx.proc_cbuf_lookup_u16;
        const Id value = GetCbuf(ctx, type, member, bits / 8, binding, offset, lookup);
        // The opcode decides how to widen, not the view's signedness, so byte 0x80 read through
        // the unsigned lookup still becomes 0xFFFFFF80 for a signed read.
        return is_signed ? ctx.OpSConvert(ctx.U32[1], value) : ctx.OpUConvert(ctx.U32[1], value);
    }
    const Id word = Word(ctx, binding, offset);
    const Id bit = bits == 8 ? ctx.BitOffset8(offset) : ctx.BitOffset16(offset);
    return is_signed ? ctx.OpBitFieldSExtract(ctx.U32[1], word, bit, ctx.Const(bits))
                     : ctx.OpBitFieldUExtract(ctx.U32[1], word, bit, ctx.Const(bits));
}

}  // namespace

Id EmitGetCbufU8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return Narrow(ctx, binding, offset, 8, false);
}

Id EmitGetCbufS8(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return Narrow(ctx, binding, offset, 8, true);
}

Id EmitGetCbufU16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return Narrow(ctx, binding, offset, 16, false);
}

Id EmitGetCbufS16(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return Narrow(ctx, binding, offset, 16, true);
}

Id EmitGetCbufU32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    return Word(ctx, binding, offset);
}

// Rows hold integer words, so without aliasing the word's bits are reinterpreted as a float, not
// converted.
Id EmitGetCbufF32(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    if (!ctx.profile.has_descriptor_aliasing) {
        return ctx.OpBitcast(ctx.F32[1], GetCbufElement(ctx, Row(ctx, binding, offset), offset, 0));
    }
    return GetCbuf(ctx, ctx.F32[1], &UniformDefinitions::F32, 4, binding, offset, ctx.proc_cbuf_lookup_f32);
}

Id EmitGetCbufU32x2(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset) {
    if (!ctx.profile.has_descriptor_aliasing) {
        // Both words come from this one load, so the pair must not straddle two rows.
        const Id row = Row(ctx, binding, offset);
        return ctx.OpCompositeConstruct(ctx.U32[2], GetCbufElement(ctx, row, offset, 0),
                                        GetCbufElement(ctx, row, offset, 1));
    }
    return GetCbuf(ctx, ctx.U32[2], &UniformDefinitions::U32x2, 8, binding, offset, ctx.proc_cbuf_lookup_u32x2);
}

}  // namespace Shader::Backend::SPIRV
