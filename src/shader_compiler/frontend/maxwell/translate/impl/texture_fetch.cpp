// TEX and TEX_b: sampling with implicit or explicit level of detail, with or
// without depth compare.
#include <optional>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// The level-of-detail mode: what the LOD operand is and how it samples.
enum class Blod : u64 {
    // The three-bit instruction field is cast straight to this enum, so the order of the
    // enumerators is part of the encoding.
    None,
    LZ,
    LB,
    LL,
    // The two invalid modes hold their places so that LBA stays 6 and LLA stays 7.
    INVALIDBLOD4,
    INVALIDBLOD5,
    LBA,
    LLA,
};

// LZ counts as explicit although it has no operand, because it samples at a fixed level of zero.
bool IsExplicit(Blod blod) {
    return blod == Blod::LZ || blod == Blod::LL || blod == Blod::LLA;
}

bool IsBias(Blod blod) {
    return blod == Blod::LB || blod == Blod::LBA;
}

// Optional operands sit back to back from the register at bits 20-27: handle, level of detail,
// offsets, depth reference. An absent one takes no register, so the order of the Take calls is the
// encoding. For LL with depth compare and no offsets, TEX_b reads handle, level and reference from
// Rb, Rb + 1 and Rb + 2, while TEX reads the level from Rb.
void Impl(TranslatorVisitor& v, u64 insn, bool aoffi, Blod blod, bool lc,
          std::optional<u32> cbuf_offset) {
    if (lc) {
        throw NotImplementedException("LC");
    }
    const MaxwellTextureType type{Bits(insn, 28, 3)};
    const IR::Value coords{MakeCoords(v, IR::Reg{Bits(insn, 8, 8)}, type, false)};
    RegCursor cursor{IR::Reg{Bits(insn, 20, 8)}};
    IR::Value handle;
    if (cbuf_offset) {
        handle = v.ir.Imm32(*cbuf_offset);
    } else {
        handle = v.X(cursor.Take());
    }
    IR::F32 lod;
    switch (blod) {
    case Blod::None:
    case Blod::LZ:
        // LZ uses this zero as the explicit level; None passes it to an implicit sample with
        // `bias_present` left at 0.
        lod = v.ir.Imm32(0.0f);
        break;
    case Blod::LB:
    case Blod::LL:
    case Blod::LBA:
    case Blod::LLA:
        lod = v.F(cursor.Take());
        break;
    case Blod::INVALIDBLOD4:
    case Blod::INVALIDBLOD5:
        throw NotImplementedException("Invalid blod {}", static_cast<u64>(blod));
    }
    IR::Value offset;
    if (aoffi) {
        offset = MakeTypedOffsets(v, cursor.Take(), type, 4, 4);
    }
    const bool depth_compare{Bits(insn, 50, 1) != 0};
    IR::F32 dref;
    if (depth_compare) {
        dref = v.F(cursor.Take());
    }
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(GetTextureType(type));
    info.depth_compare = depth_compare ? 1 : 0;
    info.bias_present = IsBias(blod) ? 1 : 0;
    info.ndv = static_cast<u32>(Bits(insn, 35, 1));
    IR::Value sample;
    if (depth_compare) {
        // The implicit calls receive `lod` in the same role as a bias, which `bias_present` marks
        // as real for LB and LBA.
        sample = IsExplicit(blod)
                     ? v.ir.ImageSampleDrefExplicitLod(handle, coords, dref, lod, offset, info)
                     : v.ir.ImageSampleDrefImplicitLod(handle, coords, dref, lod, offset, {},
                                                       info);
    } else {
        sample = IsExplicit(blod)
                     ? v.ir.ImageSampleExplicitLod(handle, coords, lod, offset, info)
                     : v.ir.ImageSampleImplicitLod(handle, coords, lod, offset, {}, info);
    }
    const u32 mask{static_cast<u32>(Bits(insn, 31, 4))};
    IR::Reg dest{Bits(insn, 0, 8)};
    // WriteMaskedComponents does not fit here, since a compared sample is a scalar with no
    // components to extract.
    for (u32 k = 0; k < 4; ++k) {
        if (((mask >> k) & 1) == 0) {
            continue;
        }
        if (!depth_compare) {
            v.F(dest, ComponentOf(v.ir, sample, k));
        } else {
            // A compared sample is one value: it fills R, G and B; alpha is 1.
            v.F(dest, k == 3 ? v.ir.Imm32(1.0f) : IR::F32{sample});
        }
        dest = dest + 1;
    }
    WriteSparsePredicate(v, Bits(insn, 51, 3), sample);
}
} // namespace

void TranslatorVisitor::TEX(u64 insn) {
    Impl(*this, insn, Bits(insn, 54, 1) != 0, Blod{Bits(insn, 55, 3)}, Bits(insn, 58, 1) != 0,
         static_cast<u32>(Bits(insn, 36, 13)) * 4);
}

// The bindless form has no constant-buffer offset, so its flags occupy bits that belong to that
// offset in TEX.
void TranslatorVisitor::TEX_b(u64 insn) {
    Impl(*this, insn, Bits(insn, 36, 1) != 0, Blod{Bits(insn, 37, 3)}, Bits(insn, 40, 1) != 0,
         std::nullopt);
}

} // namespace Shader::Maxwell
