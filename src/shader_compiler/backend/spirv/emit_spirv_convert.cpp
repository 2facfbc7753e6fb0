// Numeric conversions. The 8- and 16-bit integer types exist only when the
// program uses them and the host has them; every conversion touching them
// has a 32-bit form that works on the low bits of a word instead.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"

namespace Shader::Backend::SPIRV {

namespace {

// Converts between floats and integers and between widths, routing each narrow integer case
// through a helper that picks a native or a 32-bit form. Signedness lives in the opcode and not in
// the type, so signed results are mostly carried in the unsigned types U32 and U64. Float to
// 16-bit conversions hand back a full word, whereas narrowing from a word yields a real 8- or
// 16-bit value when that type is available. Both ends of such a narrow value must therefore agree
// on availability, which they do by asking the same two predicates.
bool HasInt8(const EmitContext& ctx) {
    return ctx.profile.has_int8 && ctx.U8.value != 0;
}

// Host support alone is not enough: the type id stays zero when the type was not declared, and an
// instruction naming id zero would be invalid.
bool HasInt16(const EmitContext& ctx) {
    return ctx.profile.has_int16 && ctx.U16.value != 0;
}

// Keeps the low count bits and clears the rest: 0x1234 with a count of 8 gives 0x34.
Id ExtractU(EmitContext& ctx, Id value, u32 count) {
    return ctx.OpBitFieldUExtract(ctx.U32[1], value, ctx.c_u32_zero, ctx.Const(count));
}

// Copies bit count - 1 into all the higher bits: 0x80 with a count of 8 gives 0xFFFFFF80.
Id ExtractS(EmitContext& ctx, Id value, u32 count) {
    return ctx.OpBitFieldSExtract(ctx.U32[1], value, ctx.c_u32_zero, ctx.Const(count));
}

// A float to a signed 16-bit integer, sign-extended to 32 bits.
Id ConvertS16(EmitContext& ctx, Id value) {
    if (HasInt16(ctx)) {
        // U16 serves as a plain 16-bit container here. A value of -2.0 becomes 0xFFFE, and
        // OpSConvert extends it to 0xFFFFFFFE although the type is unsigned.
        return ctx.OpSConvert(ctx.U32[1], ctx.OpConvertFToS(ctx.U16, value));
    }
    // The conversion goes to 32 bits first and the low half is then sign-extended, so 40000.0
    // becomes 0x9C40 and ends as -25536.
    return ExtractS(ctx, ctx.OpConvertFToS(ctx.U32[1], value), 16);
}

// A float to an unsigned 16-bit integer, zero-extended to 32 bits.
Id ConvertU16(EmitContext& ctx, Id value) {
    if (HasInt16(ctx)) {
        return ctx.OpUConvert(ctx.U32[1], ctx.OpConvertFToU(ctx.U16, value));
    }
    // Values above 65535 wrap in this form: 70000.0 is 0x11170, of which 0x1170 remains.
    return ExtractU(ctx, ctx.OpConvertFToU(ctx.U32[1], value), 16);
}

// The low 8 or 16 bits of a word, signed, to a float.
Id ConvertFromS8(EmitContext& ctx, Id type, Id value) {
    if (HasInt8(ctx)) {
        // Narrowing to S8 drops the upper 24 bits before the conversion, so a word of 0x1FF gives
        // -1.0. The bit-field form below reaches the same result.
        return ctx.OpConvertSToF(type, ctx.OpSConvert(ctx.S8, value));
    }
    return ctx.OpConvertSToF(type, ExtractS(ctx, value, 8));
}

Id ConvertFromS16(EmitContext& ctx, Id type, Id value) {
    if (HasInt16(ctx)) {
        return ctx.OpConvertSToF(type, ctx.OpSConvert(ctx.S16, value));
    }
    return ctx.OpConvertSToF(type, ExtractS(ctx, value, 16));
}

// Bits above the low eight are ignored, so a word of 0x1FF gives 255.0.
Id ConvertFromU8(EmitContext& ctx, Id type, Id value) {
    if (HasInt8(ctx)) {
        return ctx.OpConvertUToF(type, ctx.OpUConvert(ctx.U8, value));
    }
    return ctx.OpConvertUToF(type, ExtractU(ctx, value, 8));
}

// The word 0xFFFF gives 65535.0 here and -1.0 in ConvertFromS16.
Id ConvertFromU16(EmitContext& ctx, Id type, Id value) {
    if (HasInt16(ctx)) {
        return ctx.OpConvertUToF(type, ctx.OpUConvert(ctx.U16, value));
    }
    return ctx.OpConvertUToF(type, ExtractU(ctx, value, 16));
}

}  // namespace

// The result is a 32-bit word, sign-extended, on either path; users must not treat it as a 16-bit
// id.
Id EmitConvertS16F16(EmitContext& ctx, Id value) {
    return ConvertS16(ctx, value);
}

Id EmitConvertS32F16(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToS(ctx.U32[1], value);
}

Id EmitConvertS64F16(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToS(ctx.U64, value);
}

Id EmitConvertU16F16(EmitContext& ctx, Id value) {
    return ConvertU16(ctx, value);
}

Id EmitConvertU32F16(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToU(ctx.U32[1], value);
}

Id EmitConvertU64F16(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToU(ctx.U64, value);
}

Id EmitConvertS16F32(EmitContext& ctx, Id value) {
    return ConvertS16(ctx, value);
}

Id EmitConvertS32F32(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToS(ctx.U32[1], value);
}

Id EmitConvertS64F32(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToS(ctx.U64, value);
}

Id EmitConvertU16F32(EmitContext& ctx, Id value) {
    return ConvertU16(ctx, value);
}

Id EmitConvertU32F32(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToU(ctx.U32[1], value);
}

Id EmitConvertU64F32(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToU(ctx.U64, value);
}

Id EmitConvertS16F64(EmitContext& ctx, Id value) {
    return ConvertS16(ctx, value);
}

Id EmitConvertS32F64(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToS(ctx.U32[1], value);
}

Id EmitConvertS64F64(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToS(ctx.U64, value);
}

Id EmitConvertU16F64(EmitContext& ctx, Id value) {
    return ConvertU16(ctx, value);
}

Id EmitConvertU32F64(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToU(ctx.U32[1], value);
}

Id EmitConvertU64F64(EmitContext& ctx, Id value) {
    return ctx.OpConvertFToU(ctx.U64, value);
}

// The upper word is filled with zeros, so a negative 32-bit number does not keep its sign.
Id EmitConvertU64U32(EmitContext& ctx, Id value) {
    return ctx.OpUConvert(ctx.U64, value);
}

// Keeps the low 32 bits and discards the rest.
Id EmitConvertU32U64(EmitContext& ctx, Id value) {
    return ctx.OpUConvert(ctx.U32[1], value);
}

// A NaN narrowed to half precision becomes +0.0.
Id EmitConvertF16F32(EmitContext& ctx, Id value) {
    const Id result = ctx.OpFConvert(ctx.F16[1], value);
    // The test looks at the narrowed value, which is still NaN if the source was. A source too
    // large for a half may turn into infinity, and that passes through unchanged.
    const Id is_nan = ctx.OpIsNan(ctx.U1, result);
    return ctx.OpSelect(ctx.F16[1], is_nan, ctx.Constant(ctx.F16[1], 0u), result);
}

Id EmitConvertF32F16(EmitContext& ctx, Id value) {
    return ctx.OpFConvert(ctx.F32[1], value);
}

Id EmitConvertF32F64(EmitContext& ctx, Id value) {
    return ctx.OpFConvert(ctx.F32[1], value);
}

Id EmitConvertF64F32(EmitContext& ctx, Id value) {
    return ctx.OpFConvert(ctx.F64[1], value);
}

Id EmitConvertF16S8(EmitContext& ctx, Id value) {
    return ConvertFromS8(ctx, ctx.F16[1], value);
}

Id EmitConvertF16S16(EmitContext& ctx, Id value) {
    return ConvertFromS16(ctx, ctx.F16[1], value);
}

// The source fills its whole word, so no low bits have to be isolated first, unlike the 8- and
// 16-bit sources.
Id EmitConvertF16S32(EmitContext& ctx, Id value) {
    return ctx.OpConvertSToF(ctx.F16[1], value);
}

Id EmitConvertF16S64(EmitContext& ctx, Id value) {
    return ctx.OpConvertSToF(ctx.F16[1], value);
}

Id EmitConvertF16U8(EmitContext& ctx, Id value) {
    return ConvertFromU8(ctx, ctx.F16[1], value);
}

Id EmitConvertF16U16(EmitContext& ctx, Id value) {
    return ConvertFromU16(ctx, ctx.F16[1], value);
}

Id EmitConvertF16U32(EmitContext& ctx, Id value) {
    return ctx.OpConvertUToF(ctx.F16[1], value);
}

Id EmitConvertF16U64(EmitContext& ctx, Id value) {
    return ctx.OpConvertUToF(ctx.F16[1], value);
}

Id EmitConvertF32S8(EmitContext& ctx, Id value) {
    return ConvertFromS8(ctx, ctx.F32[1], value);
}

Id EmitConvertF32S16(EmitContext& ctx, Id value) {
    return ConvertFromS16(ctx, ctx.F32[1], value);
}

Id EmitConvertF32S32(EmitContext& ctx, Id value) {
    return ctx.OpConvertSToF(ctx.F32[1], value);
}

Id EmitConvertF32S64(EmitContext& ctx, Id value) {
    return ctx.OpConvertSToF(ctx.F32[1], value);
}

Id EmitConvertF32U8(EmitContext& ctx, Id value) {
    return ConvertFromU8(ctx, ctx.F32[1], value);
}

Id EmitConvertF32U16(EmitContext& ctx, Id value) {
    return ConvertFromU16(ctx, ctx.F32[1], value);
}

Id EmitConvertF32U32(EmitContext& ctx, Id value) {
    return ctx.OpConvertUToF(ctx.F32[1], value);
}

Id EmitConvertF32U64(EmitContext& ctx, Id value) {
    return ctx.OpConvertUToF(ctx.F32[1], value);
}

Id EmitConvertF64S8(EmitContext& ctx, Id value) {
    return ConvertFromS8(ctx, ctx.F64[1], value);
}

Id EmitConvertF64S16(EmitContext& ctx, Id value) {
    return ConvertFromS16(ctx, ctx.F64[1], value);
}

Id EmitConvertF64S32(EmitContext& ctx, Id value) {
    return ctx.OpConvertSToF(ctx.F64[1], value);
}

Id EmitConvertF64S64(EmitContext& ctx, Id value) {
    return ctx.OpConvertSToF(ctx.F64[1], value);
}

Id EmitConvertF64U8(EmitContext& ctx, Id value) {
    return ConvertFromU8(ctx, ctx.F64[1], value);
}

Id EmitConvertF64U16(EmitContext& ctx, Id value) {
    return ConvertFromU16(ctx, ctx.F64[1], value);
}

Id EmitConvertF64U32(EmitContext& ctx, Id value) {
    return ctx.OpConvertUToF(ctx.F64[1], value);
}

Id EmitConvertF64U64(EmitContext& ctx, Id value) {
    return ctx.OpConvertUToF(ctx.F64[1], value);
}

// The type of the result depends on the host and the program: a U16 value, or a word whose upper
// half is cleared.
Id EmitConvertU16U32(EmitContext& ctx, Id value) {
    return HasInt16(ctx) ? ctx.OpUConvert(ctx.U16, value) : ExtractU(ctx, value, 16);
}

// Counterpart of EmitConvertU16U32: the operand is a 16-bit value when HasInt16 holds and
// otherwise a word, whose low half is isolated again.
Id EmitConvertU32U16(EmitContext& ctx, Id value) {
    return HasInt16(ctx) ? ctx.OpUConvert(ctx.U32[1], value) : ExtractU(ctx, value, 16);
}

Id EmitConvertU8U32(EmitContext& ctx, Id value) {
    return HasInt8(ctx) ? ctx.OpUConvert(ctx.U8, value) : ExtractU(ctx, value, 8);
}

Id EmitConvertU32U8(EmitContext& ctx, Id value) {
    return HasInt8(ctx) ? ctx.OpUConvert(ctx.U32[1], value) : ExtractU(ctx, value, 8);
}

// OpSConvert takes the operand's top bit as its sign, so 0x80 widens to 0xFFFFFF80 on both paths.
Id EmitConvertS32S8(EmitContext& ctx, Id value) {
    return HasInt8(ctx) ? ctx.OpSConvert(ctx.U32[1], value) : ExtractS(ctx, value, 8);
}

Id EmitConvertS32S16(EmitContext& ctx, Id value) {
    return HasInt16(ctx) ? ctx.OpSConvert(ctx.U32[1], value) : ExtractS(ctx, value, 16);
}

}  // namespace Shader::Backend::SPIRV
