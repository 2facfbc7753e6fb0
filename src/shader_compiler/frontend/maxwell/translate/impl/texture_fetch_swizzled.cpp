// TEXS: the compact bound sample, its form chosen by a 4-bit encoding, with
// swizzled write-back to two destination pairs, as floats or packed halves.
#include <initializer_list>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// The values are those of the four-bit field, so the order must be kept. The last enumerator is
// 13, which leaves 14 and 15 to the throw at the end of Sample.
enum class Encoding : u64 {
    _1D_LZ,
    _2D,
    _2D_LZ,
    _2D_LL,
    _2D_DC,
    _2D_LL_DC,
    _2D_LZ_DC,
    ARRAY_2D,
    ARRAY_2D_LZ,
    ARRAY_2D_LZ_DC,
    _3D,
    _3D_LZ,
    CUBE,
    CUBE_LL,
};

// Callers list just the registers they use as the start of a pair; a register read alone may be
// odd.
void CheckAligned(std::initializer_list<IR::Reg> regs) {
    for (const IR::Reg reg : regs) {
        CheckAlignedRegister(reg);
    }
}

// Each encoding spreads its operands over `ra` and `rb` in its own way. Where coordinates fill the
// pair at `ra`, `rb` is free for a level or a depth reference; where a coordinate is in `rb`, an
// extra operand moves to `rb + 1`. Depth-compare forms return a scalar and the others a vector,
// which TEXS tells apart by type.
IR::Value Sample(TranslatorVisitor& v, u64 insn) {
    const u64 encoding{Bits(insn, 53, 4)};
    const IR::Reg ra{Bits(insn, 8, 8)};
    const IR::Reg rb{Bits(insn, 20, 8)};
    const IR::U32 handle{BoundHandle(v.ir, insn)};
    const IR::F32 zero{v.ir.Imm32(0.0f)};
    IR::TextureInstInfo info{};
    // This is the same bit that makes WriteCompactResult pack halves, so a low-precision sample
    // and a packed write-back go together.
    info.low_precision = Bits(insn, 59, 1) == 0 ? 1 : 0;
    const auto type{[&](TextureType t) { info.texture_type = static_cast<u32>(t); }};
    // The first register is read in its own statement because argument evaluation order is
    // unspecified; this keeps the emitted IR the same with each compiler.
    const auto pair{[&](IR::Reg x, IR::Reg y) -> IR::Value {
        const IR::F32 first{v.F(x)};
        return v.ir.CompositeConstruct(first, v.F(y));
    }};
    const auto triple{[&](IR::Reg x, IR::Reg y, IR::Reg z) -> IR::Value {
        const IR::F32 first{v.F(x)};
        const IR::F32 second{v.F(y)};
        return v.ir.CompositeConstruct(first, second, v.F(z));
    }};
    // The layer is in `ra`, x in `ra + 1` and y in `rb`, with the layer cut to its low 16 bits.
    // Each call emits new reads, so a case calls it once, after its alignment check.
    const auto array_coords{[&]() -> IR::Value {
        const IR::F32 x{v.F(ra + 1)};
        const IR::F32 y{v.F(rb)};
        return v.ir.CompositeConstruct(x, y, FloatLayer(v, ra, true));
    }};
    switch (static_cast<Encoding>(encoding)) {
    case Encoding::_1D_LZ:
        type(TextureType::Tex1D);
        return v.ir.ImageSampleExplicitLod(handle, v.F(ra), zero, {}, info);
    case Encoding::_2D:
        type(TextureType::Tex2D);
        // x and y come from two separate registers, so neither has to be even.
        return v.ir.ImageSampleImplicitLod(handle, pair(ra, rb), {}, {}, {}, info);
    case Encoding::_2D_LZ:
        type(TextureType::Tex2D);
        return v.ir.ImageSampleExplicitLod(handle, pair(ra, rb), zero, {}, info);
    case Encoding::_2D_LL: {
        CheckAligned({ra});
        type(TextureType::Tex2D);
        const IR::Value coords{pair(ra, ra + 1)};
        // With both coordinates in the `ra` pair, `rb` holds the level of detail alone and needs
        // no alignment.
        return v.ir.ImageSampleExplicitLod(handle, coords, v.F(rb), {}, info);
    }
    case Encoding::_2D_DC: {
        CheckAligned({ra});
        type(TextureType::Tex2D);
        info.depth_compare = 1;
        const IR::Value coords{pair(ra, ra + 1)};
        return v.ir.ImageSampleDrefImplicitLod(handle, coords, v.F(rb), {}, {}, {}, info);
    }
    case Encoding::_2D_LL_DC: {
        // Both registers start pairs here: coordinates at `ra`, then the level in `rb` and the
        // depth reference in `rb + 1`.
        CheckAligned({ra, rb});
        type(TextureType::Tex2D);
        info.depth_compare = 1;
        const IR::Value coords{pair(ra, ra + 1)};
        const IR::F32 dref{v.F(rb + 1)};
        return v.ir.ImageSampleDrefExplicitLod(handle, coords, dref, v.F(rb), {}, info);
    }
    case Encoding::_2D_LZ_DC: {
        CheckAligned({ra});
        type(TextureType::Tex2D);
        info.depth_compare = 1;
        const IR::Value coords{pair(ra, ra + 1)};
        // The level is the constant zero, so `rb` holds the depth reference itself instead of a
        // level.
        return v.ir.ImageSampleDrefExplicitLod(handle, coords, v.F(rb), zero, {}, info);
    }
    case Encoding::ARRAY_2D:
        CheckAligned({ra});
        type(TextureType::Tex2DArray);
        return v.ir.ImageSampleImplicitLod(handle, array_coords(), {}, {}, {}, info);
    case Encoding::ARRAY_2D_LZ:
        CheckAligned({ra});
        type(TextureType::Tex2DArray);
        return v.ir.ImageSampleExplicitLod(handle, array_coords(), zero, {}, info);
    case Encoding::ARRAY_2D_LZ_DC: {
        // `rb` holds y and `rb + 1` the depth reference, so `rb` must be even as well, unlike in
        // the array forms without compare.
        CheckAligned({ra, rb});
        type(TextureType::Tex2DArray);
        info.depth_compare = 1;
        const IR::Value coords{array_coords()};
        return v.ir.ImageSampleDrefExplicitLod(handle, coords, v.F(rb + 1), zero, {}, info);
    }
    case Encoding::_3D:
        CheckAligned({ra});
        type(TextureType::Tex3D);
        // The third coordinate is in `rb`, after x and y in the `ra` pair.
        return v.ir.ImageSampleImplicitLod(handle, triple(ra, ra + 1, rb), {}, {}, {}, info);
    case Encoding::_3D_LZ:
        CheckAligned({ra});
        type(TextureType::Tex3D);
        return v.ir.ImageSampleExplicitLod(handle, triple(ra, ra + 1, rb), zero, {}, info);
    case Encoding::CUBE:
        CheckAligned({ra});
        type(TextureType::TexCube);
        return v.ir.ImageSampleImplicitLod(handle, triple(ra, ra + 1, rb), {}, {}, {}, info);
    case Encoding::CUBE_LL: {
        CheckAligned({ra, rb});
        type(TextureType::TexCube);
        const IR::Value coords{triple(ra, ra + 1, rb)};
        // The third cube coordinate already uses `rb`, which pushes the level to `rb + 1`.
        return v.ir.ImageSampleExplicitLod(handle, coords, v.F(rb + 1), {}, info);
    }
    }
    throw NotImplementedException("Illegal encoding {}", encoding);
}
} // namespace

void TranslatorVisitor::TEXS(u64 insn) {
    const IR::Value result{Sample(*this, insn)};
    // The result type stands in for the depth-compare flag, which is local to Sample.
    const bool is_scalar{result.Type() == IR::Type::F32};
    const auto component{[&](u32 k) -> IR::F32 {
        if (!is_scalar) {
            return ComponentOf(ir, result, k);
        }
        // A compared sample is one value: it fills R, G and B; alpha is 1.
        return k == 3 ? ir.Imm32(1.0f) : IR::F32{result};
    }};
    // For a compared sample with mask 0b1001, R receives the comparison result and A the constant
    // 1.
    WriteCompactResult(*this, insn, component);
}

} // namespace Shader::Maxwell
