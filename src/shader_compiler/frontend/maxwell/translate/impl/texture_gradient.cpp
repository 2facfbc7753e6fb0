// TXD and TXD_b: sampling with explicit derivatives.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// The bindless form keeps its handle in register A, so its coordinates start one register later,
// at A + 1; the bound form starts them at A itself. The layer and the offsets are found relative
// to that base, so both forms share the rest of the decoding.
void GradientImpl(TranslatorVisitor& v, u64 insn, bool bindless) {
    if (Bits(insn, 50, 1) != 0) {
        throw NotImplementedException::Verbatim("TXD.LC - CLAMP is not implemented");
    }
    const IR::Reg ra{Bits(insn, 8, 8)};
    IR::Value handle;
    IR::Reg base{ra};
    if (bindless) {
        handle = v.X(ra);
        base = ra + 1;
    } else {
        handle = BoundHandle(v.ir, insn);
    }
    const MaxwellTextureType type{Bits(insn, 28, 3)};
    IR::Value coords;
    // Ends up as the register just past the plain coordinates: base + 1 for the 1D types, base + 2
    // for the 2D types. An array type reads its layer there, and the offsets come from the same
    // register, so it must be set even for types without a layer.
    IR::Reg last{base};
    size_t derivative_pairs{1};
    const auto layer{[&](IR::Reg reg) { return FloatLayer(v, reg, true); }};
    switch (type) {
    case MaxwellTextureType::_1D:
        coords = v.F(base);
        last = base + 1;
        break;
    case MaxwellTextureType::ARRAY_1D: {
        last = base + 1;
        // Read into a local first because C++ leaves the order of function arguments open; with
        // both reads inside the call, the order of the emitted IR could vary.
        const IR::F32 x{v.F(base)};
        coords = v.ir.CompositeConstruct(x, layer(last));
        break;
    }
    case MaxwellTextureType::_2D: {
        last = base + 2;
        const IR::F32 x{v.F(base)};
        coords = v.ir.CompositeConstruct(x, v.F(base + 1));
        derivative_pairs = 2;
        break;
    }
    case MaxwellTextureType::ARRAY_2D: {
        last = base + 2;
        const IR::F32 x{v.F(base)};
        const IR::F32 y{v.F(base + 1)};
        coords = v.ir.CompositeConstruct(x, y, layer(last));
        derivative_pairs = 2;
        break;
    }
    default:
        throw NotImplementedException("Invalid texture type");
    }
    const IR::Reg rb{Bits(insn, 20, 8)};
    IR::Value derivatives;
    // A 1D type reads two registers from B, a 2D type four, B to B + 3. The count passed on in
    // info is in pairs, 1 or 2, not in registers.
    if (derivative_pairs == 1) {
        const IR::F32 dx{v.F(rb)};
        derivatives = v.ir.CompositeConstruct(dx, v.F(rb + 1));
    } else {
        const IR::F32 dxx{v.F(rb)};
        const IR::F32 dxy{v.F(rb + 1)};
        const IR::F32 dyx{v.F(rb + 2)};
        derivatives = v.ir.CompositeConstruct(dxx, dxy, dyx, v.F(rb + 3));
    }
    IR::Value offset;
    // With bit 35 clear, offset stays an empty value and goes to the sample that way.
    if (Bits(insn, 35, 1) != 0) {
        // The register after the coordinates also holds the offsets in bits 16-23.
        offset = MakeOffsets(v, last, 4, {16, 20});
    }
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(GetTextureType(type));
    info.derivative_count = static_cast<u32>(derivative_pairs);
    const IR::Value sample{v.ir.ImageGradient(handle, coords, derivatives, offset, {}, info)};
    WriteMaskedComponents(v, IR::Reg{Bits(insn, 0, 8)}, static_cast<u32>(Bits(insn, 31, 4)),
                          sample, true);
    WriteSparsePredicate(v, Bits(insn, 51, 3), sample);
}
} // namespace

void TranslatorVisitor::TXD(u64 insn) {
    GradientImpl(*this, insn, false);
}

void TranslatorVisitor::TXD_b(u64 insn) {
    GradientImpl(*this, insn, true);
}

} // namespace Shader::Maxwell
