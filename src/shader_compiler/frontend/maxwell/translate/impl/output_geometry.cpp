// OUT: emits a vertex and/or ends a primitive on the stream in B's low two
// bits; the destination register is written with 0.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void OUT(TranslatorVisitor& v, u64 insn, const IR::U32& stream_index) {
    const IR::U32 stream{v.ir.BitwiseAnd(stream_index, v.ir.Imm32(3U))};
    if (Bits(insn, 39, 1) != 0) {
        v.ir.EmitVertex(stream);
    }
    if (Bits(insn, 40, 1) != 0) {
        v.ir.EndPrimitive(stream);
    }
    v.X(Instruction{insn}.DestReg(), v.ir.Imm32(0U));
}
} // namespace

void TranslatorVisitor::OUT_reg(u64 insn) {
    OUT(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::OUT_cbuf(u64 insn) {
    OUT(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::OUT_imm(u64 insn) {
    OUT(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
