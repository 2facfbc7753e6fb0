// TLD4S: the compact bound 2D gather, all four components written to two
// destination pairs as floats or packed halves.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// Compare and offset flags pick one of four operand layouts. Without either, x is in `ra` and y in
// `rb`; otherwise both coordinates move to the `ra` pair, freeing `rb` for the reference, the
// offsets, or the offsets followed by the reference.
IR::Value Sample(TranslatorVisitor& v, u64 insn) {
    const IR::Reg ra{Bits(insn, 8, 8)};
    const IR::Reg rb{Bits(insn, 20, 8)};
    const bool depth_compare{Bits(insn, 50, 1) != 0};
    const bool aoffi{Bits(insn, 51, 1) != 0};
    const IR::U32 handle{BoundHandle(v.ir, insn)};
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(TextureType::Tex2D);
    info.gather_channel = static_cast<u32>(Bits(insn, 52, 2));
    // Set means low precision here, the reverse of bit 59 in TEXS.
    info.low_precision = static_cast<u32>(Bits(insn, 55, 1));
    info.depth_compare = depth_compare ? 1 : 0;
    const auto pair{[&](IR::Reg x, IR::Reg y) -> IR::Value {
        const IR::F32 first{v.F(x)};
        return v.ir.CompositeConstruct(first, v.F(y));
    }};
    if (!aoffi) {
        if (!depth_compare) {
            return v.ir.ImageGather(handle, pair(ra, rb), {}, {}, info);
        }
        CheckAlignedRegister(ra);
        const IR::Value coords{pair(ra, ra + 1)};
        return v.ir.ImageGatherDref(handle, coords, {}, {}, v.F(rb), info);
    }
    CheckAlignedRegister(ra);
    // Only the form with both extras uses `rb + 1`, so only then must `rb` be even.
    if (depth_compare) {
        CheckAlignedRegister(rb);
    }
    const IR::Value coords{pair(ra, ra + 1)};
    // Two signed 6-bit fields: 0x3F01 gives the offsets 1 and -1.
    const IR::Value offset{MakeOffsets(v, rb, 6, {0, 8})};
    if (!depth_compare) {
        return v.ir.ImageGather(handle, coords, offset, {}, info);
    }
    return v.ir.ImageGatherDref(handle, coords, offset, {}, v.F(rb + 1), info);
}
} // namespace

void TranslatorVisitor::TLD4S(u64 insn) {
    const IR::Value result{Sample(*this, insn)};
    const IR::Reg dest_a{Bits(insn, 0, 8)};
    const IR::Reg dest_b{Bits(insn, 28, 8)};
    std::array<IR::F32, 4> components;
    for (u32 k = 0; k < 4; ++k) {
        components[k] = ComponentOf(ir, result, k);
    }
    // The bit that set `low_precision` in Sample also selects packing. Each destination is then a
    // single register, so no alignment is required.
    if (Bits(insn, 55, 1) != 0) {
        X(dest_a, PackHalves(ir, components[0], components[1]));
        X(dest_b, PackHalves(ir, components[2], components[3]));
        return;
    }
    // All four floats are written, so both pairs are always used, and both are checked before the
    // first write.
    CheckAlignedRegister(dest_a);
    CheckAlignedRegister(dest_b);
    F(dest_a, components[0]);
    F(dest_a + 1, components[1]);
    F(dest_b, components[2]);
    F(dest_b + 1, components[3]);
}

} // namespace Shader::Maxwell
