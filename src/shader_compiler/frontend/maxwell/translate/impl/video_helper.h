// Operand lanes of the video instructions: a byte, a 16-bit half or the
// whole word of a register, sign- or zero-extended.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"

namespace Shader::Maxwell {

class TranslatorVisitor;

enum class VideoWidth : u64 {
    Byte,
    Unknown,
    Short,
    Word,
};

[[nodiscard]] VideoWidth GetVideoSourceWidth(VideoWidth width, bool is_immediate);

[[nodiscard]] IR::U32 ExtractVideoOperandValue(IR::IREmitter& ir, const IR::U32& value,
                                               VideoWidth width, u32 selector, bool is_signed);

// The extracted lanes of A and B shared by VMNMX, VMAD and VSETP; B is the
// 16-bit immediate when bit 50 is clear.
struct VideoOperands {
    IR::U32 op_a;
    IR::U32 op_b;
};

[[nodiscard]] VideoOperands PrepareVideoOperands(TranslatorVisitor& v, u64 insn,
                                                 const IR::U32& src_a, const IR::U32& src_b);

// Operand B: register B when bit 50 is set, else the 16-bit immediate.
[[nodiscard]] IR::U32 VideoOperandB(TranslatorVisitor& v, u64 insn);

} // namespace Shader::Maxwell
