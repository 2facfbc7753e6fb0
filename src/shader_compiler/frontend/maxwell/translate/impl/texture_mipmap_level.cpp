// TMML and TMML_b: the level of detail a sample at the coordinates would use,
// as unsigned fixed point with 8 fraction bits.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// Array types step over their first register and pass no layer on, so ARRAY_2D yields the same
// two-element vector as _2D, read from reg + 1 and reg + 2. Cube types pass three elements, like
// 3D.
IR::Value Coords(TranslatorVisitor& v, IR::Reg reg, MaxwellTextureType type) {
    std::vector<IR::Value> elements;
    const auto read{[&](IR::Reg first, int count) {
        for (int i = 0; i < count; ++i) {
            elements.emplace_back(v.F(first + i));
        }
    }};
    switch (type) {
    case MaxwellTextureType::_1D:
        read(reg, 1);
        break;
    case MaxwellTextureType::ARRAY_1D:
        read(reg + 1, 1);
        break;
    case MaxwellTextureType::_2D:
        read(reg, 2);
        break;
    case MaxwellTextureType::ARRAY_2D:
        read(reg + 1, 2);
        break;
    case MaxwellTextureType::_3D:
    case MaxwellTextureType::CUBE:
        read(reg, 3);
        break;
    case MaxwellTextureType::ARRAY_CUBE:
        read(reg + 1, 3);
        break;
    case MaxwellTextureType::ARRAY_3D:
        throw NotImplementedException("3D array texture type");
    }
    return MakeVector(v.ir, elements);
}

void Impl(TranslatorVisitor& v, u64 insn, bool bindless) {
    const u32 mask{static_cast<u32>(Bits(insn, 31, 4))};
    // Rejecting components 2 and 3 here is what lets the write loop below stop after two.
    if ((mask & 0b1100) != 0) {
        throw NotImplementedException::Verbatim("TMML BA results are not implemented");
    }
    const MaxwellTextureType type{Bits(insn, 28, 3)};
    const IR::Value coords{Coords(v, IR::Reg{Bits(insn, 8, 8)}, type)};
    // The bindless handle comes from register B, so the coordinates start at register A in both
    // forms, unlike TXD_b, where the handle displaces them.
    const IR::Value handle{bindless ? IR::Value{v.X(IR::Reg{Bits(insn, 20, 8)})}
                                    : IR::Value{BoundHandle(v.ir, insn)}};
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(GetTextureType(type));
    const IR::Value lod{v.ir.ImageQueryLod(handle, coords, info)};
    IR::Reg dest{Bits(insn, 0, 8)};
    // Results are packed: dest moves on after a write, not after a skipped component. A mask of
    // 0b10 therefore puts component 1 in the first destination register, and 0b11 fills two
    // consecutive registers.
    for (u32 k = 0; k < 2; ++k) {
        if (((mask >> k) & 1) == 0) {
            continue;
        }
        const IR::F32 value{v.ir.CompositeExtract(lod, k)};
        const IR::U32 fixed{v.ir.ConvertFToU(32, value)};
        v.X(dest, IR::U32{v.ir.ShiftLeftLogical(fixed, v.ir.Imm32(8U))});
        dest = dest + 1;
    }
}
} // namespace

void TranslatorVisitor::TMML(u64 insn) {
    Impl(*this, insn, false);
}

void TranslatorVisitor::TMML_b(u64 insn) {
    Impl(*this, insn, true);
}

} // namespace Shader::Maxwell
