// TXQ and TXQ_b: texture size and mip count queries.
#include <optional>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
constexpr u64 MODE_DIMENSION{1};

void Impl(TranslatorVisitor& v, u64 insn, std::optional<u32> cbuf_offset) {
    const IR::Reg ra{Bits(insn, 8, 8)};
    IR::Value handle;
    IR::Reg lod_reg{ra};
    if (cbuf_offset) {
        handle = v.ir.Imm32(*cbuf_offset);
    } else {
        handle = v.X(ra);
        lod_reg = ra + 1;
    }
    const u64 mode{Bits(insn, 22, 3)};
    if (mode != MODE_DIMENSION) {
        throw NotImplementedException("Mode {}", mode);
    }
    const u32 mask{static_cast<u32>(Bits(insn, 31, 4))};
    // The mip count (component 3) is only computed when it is asked for.
    const bool skip_mips{(mask & 0b1000) == 0};
    const IR::Value query{
        v.ir.ImageQueryDimension(handle, v.X(lod_reg), v.ir.Imm1(skip_mips))};
    WriteMaskedComponents(v, IR::Reg{Bits(insn, 0, 8)}, mask, query, false);
}
} // namespace

void TranslatorVisitor::TXQ(u64 insn) {
    Impl(*this, insn, static_cast<u32>(Bits(insn, 36, 13)) * 4);
}

void TranslatorVisitor::TXQ_b(u64 insn) {
    Impl(*this, insn, std::nullopt);
}

} // namespace Shader::Maxwell
