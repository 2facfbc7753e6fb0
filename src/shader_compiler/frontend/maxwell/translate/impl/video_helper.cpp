/*
 * Turns the operand fields of a video instruction into two ready 32-bit IR values. The caller
 * first fetches raw A and B, using VideoOperandB for the latter, and passes both to
 * PrepareVideoOperands, which decodes lane, width and sign and extracts each lane. Bit 50 decides
 * between register and immediate in both steps, so the two must agree on it.
 */
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "shader_compiler/frontend/maxwell/translate/impl/video_helper.h"

namespace Shader::Maxwell {

// An immediate is 16 bits wide, so the width field is ignored for it.
VideoWidth GetVideoSourceWidth(VideoWidth width, bool is_immediate) {
    return is_immediate ? VideoWidth::Short : width;
}

IR::U32 ExtractVideoOperandValue(IR::IREmitter& ir, const IR::U32& value, VideoWidth width,
                                 u32 selector, bool is_signed) {
    switch (width) {
    case VideoWidth::Byte:
    // The selector and width fields overlap by one bit, so byte lanes 2 and 3 set the low width
    // bit and decode as Unknown. Treating it as Byte makes all four lanes reachable: selector 2
    // extracts from bit 16.
    case VideoWidth::Unknown:
        return ir.BitFieldExtract(value, ir.Imm32(selector * 8), ir.Imm32(8U), is_signed);
    case VideoWidth::Short:
        return ir.BitFieldExtract(value, ir.Imm32(selector * 16), ir.Imm32(16U), is_signed);
    case VideoWidth::Word:
        return value;
    }
    throw NotImplementedException("Unknown VideoWidth {}", static_cast<u64>(width));
}

IR::U32 VideoOperandB(TranslatorVisitor& v, u64 insn) {
    if (Bits(insn, 50, 1) != 0) {
        return v.GetReg20(insn);
    }
    return v.ir.Imm32(static_cast<u32>(Bits(insn, 20, 16)));
}

VideoOperands PrepareVideoOperands(TranslatorVisitor& v, u64 insn, const IR::U32& src_a,
                                   const IR::U32& src_b) {
    const bool is_b_imm{Bits(insn, 50, 1) == 0};
    const u32 selector_a{static_cast<u32>(Bits(insn, 36, 2))};
    // For an immediate, bits 28 and 29 belong to its value, bits 20 to 35, and can't be read as a
    // selector.
    const u32 selector_b{is_b_imm ? 0U : static_cast<u32>(Bits(insn, 28, 2))};
    const VideoWidth width_a{static_cast<VideoWidth>(Bits(insn, 37, 2))};
    const VideoWidth width_b{
        GetVideoSourceWidth(static_cast<VideoWidth>(Bits(insn, 29, 2)), is_b_imm)};
    const IR::U32 op_a{
        ExtractVideoOperandValue(v.ir, src_a, width_a, selector_a, Bits(insn, 48, 1) != 0)};
    const IR::U32 op_b{
        ExtractVideoOperandValue(v.ir, src_b, width_b, selector_b, Bits(insn, 49, 1) != 0)};
    return {op_a, op_b};
}

} // namespace Shader::Maxwell
