// TLD and TLD_b: texel fetches at integer coordinates.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
void Impl(TranslatorVisitor& v, u64 insn, bool bindless) {
    const MaxwellTextureType type{Bits(insn, 28, 3)};
    const IR::Value coords{MakeCoords(v, IR::Reg{Bits(insn, 8, 8)}, type, true)};
    // Optional operands are packed from register B in a fixed order: handle, level, offsets,
    // sample index. An absent one uses up no register, so these reads can't be reordered. For
    // example, TLD_b with bits 55 and 35 set finds the handle in B, the level in B + 1 and the
    // offsets in B + 2.
    RegCursor cursor{IR::Reg{Bits(insn, 20, 8)}};
    const IR::Value handle{bindless ? IR::Value{v.X(cursor.Take())}
                                    : IR::Value{BoundHandle(v.ir, insn)}};
    // With bit 55 clear the level is the constant zero and the cursor does not move.
    const IR::U32 lod{Bits(insn, 55, 1) != 0 ? v.X(cursor.Take()) : v.ir.Imm32(0U)};
    IR::Value offset;
    if (Bits(insn, 35, 1) != 0) {
        offset = MakeTypedOffsets(v, cursor.Take(), type, 4, 4);
    }
    // Stays empty unless bit 50 marks a multisampled fetch.
    IR::U32 sample_index;
    if (Bits(insn, 50, 1) != 0) {
        sample_index = v.X(cursor.Take());
    }
    if (Bits(insn, 54, 1) != 0) {
        throw NotImplementedException::Verbatim("TLD.CL - CLAMP is not implemented");
    }
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(GetTextureType(type));
    const IR::Value texel{v.ir.ImageFetch(handle, coords, offset, lod, sample_index, info)};
    WriteMaskedComponents(v, IR::Reg{Bits(insn, 0, 8)}, static_cast<u32>(Bits(insn, 31, 4)),
                          texel, true);
    WriteSparsePredicate(v, Bits(insn, 51, 3), texel);
}
} // namespace

void TranslatorVisitor::TLD(u64 insn) {
    Impl(*this, insn, false);
}

void TranslatorVisitor::TLD_b(u64 insn) {
    Impl(*this, insn, true);
}

} // namespace Shader::Maxwell
