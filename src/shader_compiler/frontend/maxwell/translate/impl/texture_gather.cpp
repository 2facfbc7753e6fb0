// TLD4 and TLD4_b: four-texel gathers of one component.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// Cast straight from a two-bit field, so the order is part of the encoding and Invalid is the
// value 3.
enum class OffsetType : u64 {
    None,
    AOFFI,
    PTP, // one offset per gathered texel
    Invalid,
};

// Operands follow one another from the register at bits 20-27: handle if bindless, offsets, then
// depth reference. A bindless PTP gather with compare thus reads the handle from Rb, the offsets
// from Rb + 1 and Rb + 2, and the reference from Rb + 3.
void GatherImpl(TranslatorVisitor& v, u64 insn, u64 component, OffsetType offset_type, bool bindless) {
    const MaxwellTextureType type{Bits(insn, 28, 3)};
    const IR::Value coords{MakeCoords(v, IR::Reg{Bits(insn, 8, 8)}, type, false)};
    RegCursor cursor{IR::Reg{Bits(insn, 20, 8)}};
    const IR::Value handle{bindless ? IR::Value{v.X(cursor.Take())}
                                    : IR::Value{BoundHandle(v.ir, insn)}};
    IR::Value offset;
    IR::Value offset2;
    switch (offset_type) {
    case OffsetType::None:
        break;
    case OffsetType::AOFFI:
        // Gather offsets are 6 bits wide and 8 bits apart, where TEX uses 4-bit fields with no
        // gap.
        offset = MakeTypedOffsets(v, cursor.Take(), type, 6, 8);
        break;
    case OffsetType::PTP:
        // Two registers with four signed fields each give eight numbers, two for each of the four
        // gathered texels.
        offset = MakeOffsets(v, cursor.Take(), 6, {0, 8, 16, 24});
        offset2 = MakeOffsets(v, cursor.Take(), 6, {0, 8, 16, 24});
        break;
    case OffsetType::Invalid:
        throw NotImplementedException("Invalid offset type {}", static_cast<u64>(offset_type));
    }
    const bool depth_compare{Bits(insn, 50, 1) != 0};
    IR::F32 dref;
    if (depth_compare) {
        dref = v.F(cursor.Take());
    }
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(GetTextureType(type));
    info.gather_channel = static_cast<u32>(component);
    info.depth_compare = depth_compare ? 1 : 0;
    const IR::Value sample{depth_compare
                               ? v.ir.ImageGatherDref(handle, coords, offset, offset2, dref, info)
                               : v.ir.ImageGather(handle, coords, offset, offset2, info)};
    // A gather yields four values even with depth compare, so there is no scalar case as in TEX.
    WriteMaskedComponents(v, IR::Reg{Bits(insn, 0, 8)}, static_cast<u32>(Bits(insn, 31, 4)),
                          sample, true);
    WriteSparsePredicate(v, Bits(insn, 51, 3), sample);
}
} // namespace

void TranslatorVisitor::TLD4(u64 insn) {
    GatherImpl(*this, insn, Bits(insn, 56, 2), OffsetType{Bits(insn, 54, 2)}, false);
}

// The component and offset type sit in bits 36-39 here, which TLD4 uses for its constant-buffer
// offset.
void TranslatorVisitor::TLD4_b(u64 insn) {
    GatherImpl(*this, insn, Bits(insn, 38, 2), OffsetType{Bits(insn, 36, 2)}, true);
}

} // namespace Shader::Maxwell
