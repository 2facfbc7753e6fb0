// TLDS: the compact bound fetch, its form chosen by a 4-bit encoding, with
// the write-back of TEXS.
#include <initializer_list>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// The values are those of the instruction field itself. The gaps, 3, 9 to 11 and 13 to 15, reach
// the default case in Fetch and throw.
enum class Encoding : u64 {
    _1D_LZ = 0,
    _1D_LL = 1,
    _2D_LZ = 2,
    _2D_LZ_AOFFI = 4,
    _2D_LL = 5,
    _2D_LZ_MS = 6,
    _3D_LZ = 7,
    ARRAY_2D_LZ = 8,
    _2D_LL_AOFFI = 12,
};

// Two 4-bit offsets packed in the low byte of the register, at bits 0 and 4. TXD packs its pair
// the same way, but from bit 16.
IR::Value MakeOffset(TranslatorVisitor& v, IR::Reg reg) {
    return MakeOffsets(v, reg, 4, {0, 4});
}

IR::Value Fetch(TranslatorVisitor& v, u64 insn) {
    const u64 encoding{Bits(insn, 53, 4)};
    const IR::Reg ra{Bits(insn, 8, 8)};
    const IR::Reg rb{Bits(insn, 20, 8)};
    const IR::U32 handle{BoundHandle(v.ir, insn)};
    IR::TextureInstInfo info{};
    // The instruction bit is inverted here: a clear bit 59 asks for low precision.
    info.low_precision = Bits(insn, 59, 1) == 0 ? 1 : 0;
    IR::Value coords;
    IR::U32 lod{v.ir.Imm32(0U)};
    IR::Value offset;
    IR::U32 sample_index;
    // Called for a register that begins a consecutive pair, as in ra and ra + 1. Forms that use ra
    // and rb as two single registers skip the check.
    const auto aligned{[](std::initializer_list<IR::Reg> regs) {
        for (const IR::Reg reg : regs) {
            CheckAlignedRegister(reg);
        }
    }};
    // Naming the first read keeps x ahead of y in the emitted IR, whatever order the compiler
    // picks for arguments.
    const auto pair{[&](IR::Reg x, IR::Reg y) -> IR::Value {
        const IR::U32 first{v.X(x)};
        return v.ir.CompositeConstruct(first, v.X(y));
    }};
    // The plain 2D encodings rely on this default; the 1D, 3D and array cases overwrite it.
    TextureType type{TextureType::Tex2D};
    switch (static_cast<Encoding>(encoding)) {
    case Encoding::_1D_LZ:
        type = TextureType::Tex1D;
        coords = v.X(ra);
        break;
    case Encoding::_1D_LL:
        type = TextureType::Tex1D;
        coords = v.X(ra);
        lod = v.X(rb);
        break;
    case Encoding::_2D_LZ:
        coords = pair(ra, rb);
        break;
    case Encoding::_2D_LZ_AOFFI:
        aligned({ra});
        coords = pair(ra, ra + 1);
        offset = MakeOffset(v, rb);
        break;
    case Encoding::_2D_LL:
        aligned({ra});
        coords = pair(ra, ra + 1);
        lod = v.X(rb);
        break;
    case Encoding::_2D_LZ_MS:
        aligned({ra});
        coords = pair(ra, ra + 1);
        sample_index = v.X(rb);
        break;
    case Encoding::_3D_LZ: {
        aligned({ra});
        type = TextureType::Tex3D;
        const IR::U32 x{v.X(ra)};
        const IR::U32 y{v.X(ra + 1)};
        coords = v.ir.CompositeConstruct(x, y, v.X(rb));
        break;
    }
    // The operand roles swap here: the x, y pair sits in rb and rb + 1, while ra holds the layer.
    case Encoding::ARRAY_2D_LZ: {
        aligned({rb});
        type = TextureType::Tex2DArray;
        const IR::U32 x{v.X(rb)};
        const IR::U32 y{v.X(rb + 1)};
        coords = v.ir.CompositeConstruct(x, y, IntegerLayer(v, ra));
        break;
    }
    // Both operands are pairs: coordinates in ra and ra + 1, then the level in rb with the offsets
    // in rb + 1.
    case Encoding::_2D_LL_AOFFI:
        aligned({ra, rb});
        coords = pair(ra, ra + 1);
        lod = v.X(rb);
        offset = MakeOffset(v, rb + 1);
        break;
    default:
        throw NotImplementedException("Illegal encoding {}", encoding);
    }
    info.texture_type = static_cast<u32>(type);
    return v.ir.ImageFetch(handle, coords, offset, lod, sample_index, info);
}
} // namespace

void TranslatorVisitor::TLDS(u64 insn) {
    const IR::Value texel{Fetch(*this, insn)};
    const auto component{[&](u32 k) { return ComponentOf(ir, texel, k); }};
    WriteCompactResult(*this, insn, component);
}

} // namespace Shader::Maxwell
