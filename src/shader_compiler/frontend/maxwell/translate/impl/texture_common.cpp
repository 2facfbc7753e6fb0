/*
 * Turns instruction fields and operand registers into the IR values that texture and surface
 * instructions need, and writes their results back to registers. The helpers keep no state of
 * their own: reads, writes and emitted operations go through the translator or emitter passed in.
 * Texture coordinates come from MakeCoords and surface coordinates from MakeSurfaceCoords; these
 * find the array layer at opposite ends of the register run, yet both put it last in the vector.
 * Encodings without support end in NotImplementedException, which leaves the caller partway
 * through its emission.
 */
#include <array>
#include <bit>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {

TextureType GetTextureType(MaxwellTextureType type) {
    switch (type) {
    case MaxwellTextureType::_1D:
        return TextureType::Tex1D;
    case MaxwellTextureType::ARRAY_1D:
        return TextureType::Tex1DArray;
    case MaxwellTextureType::_2D:
        return TextureType::Tex2D;
    case MaxwellTextureType::ARRAY_2D:
        return TextureType::Tex2DArray;
    case MaxwellTextureType::_3D:
        return TextureType::Tex3D;
    case MaxwellTextureType::ARRAY_3D:
        break;
    case MaxwellTextureType::CUBE:
        return TextureType::TexCube;
    case MaxwellTextureType::ARRAY_CUBE:
        return TextureType::TexCubeArray;
    }
    throw NotImplementedException("3D array texture type");
}

IR::Value MakeVector(IR::IREmitter& ir, const std::vector<IR::Value>& elements) {
    switch (elements.size()) {
    // A single element is returned as it is, so one-dimensional offsets stay scalar.
    case 1:
        return elements[0];
    case 2:
        return ir.CompositeConstruct(elements[0], elements[1]);
    case 3:
        return ir.CompositeConstruct(elements[0], elements[1], elements[2]);
    case 4:
        return ir.CompositeConstruct(elements[0], elements[1], elements[2], elements[3]);
    default:
        throw LogicError("Invalid vector size {}", elements.size());
    }
}

IR::F32 FloatLayer(TranslatorVisitor& v, IR::Reg reg, bool masked) {
    IR::U32 value{v.X(reg)};
    if (masked) {
        // With masking, a register holding 0x00050003 gives layer 3, because the upper half is
        // dropped before the conversion.
        value = v.ir.BitFieldExtract(value, v.ir.Imm32(0U), v.ir.Imm32(16U), false);
    }
    return IR::F32{v.ir.ConvertUToF(32, 16, value)};
}

IR::U32 IntegerLayer(TranslatorVisitor& v, IR::Reg reg) {
    return v.ir.BitFieldExtract(v.X(reg), v.ir.Imm32(0U), v.ir.Imm32(16U), false);
}

// For array types the layer sits in the first register and the coordinates start one register
// later. Coordinates are read into named constants before the final call, since C++ leaves the
// evaluation order of arguments open and each read may emit IR; this keeps the emitted order
// fixed.
IR::Value MakeCoords(TranslatorVisitor& v, IR::Reg reg, MaxwellTextureType type, bool integer) {
    const auto read{[&](IR::Reg r) -> IR::Value {
        return integer ? IR::Value{v.X(r)} : IR::Value{v.F(r)};
    }};
    const auto layer{[&](IR::Reg r) -> IR::Value {
        return integer ? IR::Value{IntegerLayer(v, r)} : IR::Value{FloatLayer(v, r, false)};
    }};
    switch (type) {
    case MaxwellTextureType::_1D:
        return read(reg);
    case MaxwellTextureType::ARRAY_1D: {
        const IR::Value x{read(reg + 1)};
        return v.ir.CompositeConstruct(x, layer(reg));
    }
    case MaxwellTextureType::_2D: {
        const IR::Value x{read(reg)};
        return v.ir.CompositeConstruct(x, read(reg + 1));
    }
    case MaxwellTextureType::ARRAY_2D: {
        const IR::Value x{read(reg + 1)};
        const IR::Value y{read(reg + 2)};
        return v.ir.CompositeConstruct(x, y, layer(reg));
    }
    case MaxwellTextureType::_3D:
    case MaxwellTextureType::CUBE: {
        const IR::Value x{read(reg)};
        const IR::Value y{read(reg + 1)};
        return v.ir.CompositeConstruct(x, y, read(reg + 2));
    }
    // The longest run, four registers: the layer in `reg` and x, y, z in the three after it,
    // reordered to x, y, z, layer.
    case MaxwellTextureType::ARRAY_CUBE: {
        const IR::Value x{read(reg + 1)};
        const IR::Value y{read(reg + 2)};
        const IR::Value z{read(reg + 3)};
        return v.ir.CompositeConstruct(x, y, z, layer(reg));
    }
    case MaxwellTextureType::ARRAY_3D:
        break;
    }
    throw NotImplementedException("3D array texture type");
}

// The register is read once and each field is sign-extended from its own width. With 4-bit fields
// at positions 0 and 4, the value 0x2F gives the offsets -1 and 2.
IR::Value MakeOffsets(TranslatorVisitor& v, IR::Reg reg, u32 bits,
                      std::initializer_list<u32> positions) {
    const IR::U32 value{v.X(reg)};
    std::vector<IR::Value> offsets;
    for (const u32 position : positions) {
        offsets.emplace_back(
            v.ir.BitFieldExtract(value, v.ir.Imm32(position), v.ir.Imm32(bits), true));
    }
    return MakeVector(v.ir, offsets);
}

// An array layer takes no offset, so an array type uses as many fields as its plain form. With
// 6-bit fields and a stride of 8, a 3D type reads bits 0-5, 8-13 and 16-21.
IR::Value MakeTypedOffsets(TranslatorVisitor& v, IR::Reg reg, MaxwellTextureType type, u32 bits,
                           u32 stride) {
    switch (type) {
    case MaxwellTextureType::_1D:
    case MaxwellTextureType::ARRAY_1D:
        return MakeOffsets(v, reg, bits, {0});
    case MaxwellTextureType::_2D:
    case MaxwellTextureType::ARRAY_2D:
        return MakeOffsets(v, reg, bits, {0, stride});
    case MaxwellTextureType::_3D:
    case MaxwellTextureType::ARRAY_3D:
        return MakeOffsets(v, reg, bits, {0, stride, 2 * stride});
    case MaxwellTextureType::CUBE:
    case MaxwellTextureType::ARRAY_CUBE:
        break;
    }
    throw NotImplementedException("Illegal offset on CUBE sample");
}

void CheckAlignedRegister(IR::Reg reg) {
    if (!IR::IsAligned(reg, 2)) {
        throw NotImplementedException("Unaligned source register {}", reg);
    }
}

IR::F32 ComponentOf(IR::IREmitter& ir, const IR::Value& result, u32 k) {
    return IR::F32{ir.CompositeExtract(result, k)};
}

void WriteMaskedComponents(TranslatorVisitor& v, IR::Reg dest, u32 mask, const IR::Value& result,
                           bool as_float) {
    for (u32 k = 0; k < 4; ++k) {
        if (((mask >> k) & 1) == 0) {
            // Skipping leaves `dest` where it is, so the results stay packed: mask 0b1010 writes
            // component 1 to the first register and component 3 to the second.
            continue;
        }
        const IR::Value component{v.ir.CompositeExtract(result, k)};
        if (as_float) {
            v.F(dest, IR::F32{component});
        } else {
            v.X(dest, IR::U32{component});
        }
        dest = dest + 1;
    }
}

void WriteSparsePredicate(TranslatorVisitor& v, u64 predicate, const IR::Value& result) {
    // Predicate 7 is PT, which discards the result, so the residency query is not emitted at all.
    if (predicate == 7) {
        return;
    }
    const IR::Pred pred{static_cast<IR::Pred>(predicate)};
    // The query reports residency, so it is inverted to make the predicate true on a non-resident
    // access. `result` must be the sampling operation's own value, not a component extracted from
    // it.
    v.ir.SetPred(pred, v.ir.LogicalNot(v.ir.GetSparseFromOp(result)));
}

// The same index means different masks in the two tables: index 1 enables G alone with one
// destination, but 0b1011 (R, G and A) with two. The first table yields one or two components, the
// second three or four, and WriteCompactResult relies on that split to use the second destination
// only when it exists.
u32 CompactComponentMask(u64 mask_index, bool two_destinations) {
    static constexpr std::array<u32, 8> RG_LUT{1, 2, 4, 8, 3, 9, 10, 12};
    static constexpr std::array<u32, 5> RGBA_LUT{7, 11, 13, 14, 15};
    if (!two_destinations) {
        return RG_LUT[mask_index & 7];
    }
    // The index has three bits but this table has five entries, so 5 to 7 throw.
    if (mask_index >= RGBA_LUT.size()) {
        throw NotImplementedException("Illegal RGBA encoding {}", mask_index);
    }
    return RGBA_LUT[mask_index];
}

// The first vector element lands in bits 0-15 of the packed word and the second in bits 16-31.
IR::U32 PackHalves(IR::IREmitter& ir, const IR::F32& low, const IR::F32& high) {
    return ir.PackHalf2x16(ir.CompositeConstruct(low, high));
}

void WriteCompactResult(TranslatorVisitor& v, u64 insn,
                        const std::function<IR::F32(u32)>& component) {
    const IR::Reg dest_a{Bits(insn, 0, 8)};
    const IR::Reg dest_b{Bits(insn, 28, 8)};
    const u32 mask{CompactComponentMask(Bits(insn, 50, 3), dest_b != IR::RZ)};
    const bool half_precision{Bits(insn, 59, 1) == 0};
    std::vector<IR::F32> enabled;
    // The enabled components are gathered in ascending order before any register is written, and
    // from here on only their position in this list decides where they go.
    for (u32 k = 0; k < 4; ++k) {
        if (((mask >> k) & 1) != 0) {
            enabled.push_back(component(k));
        }
    }
    if (!half_precision) {
        const std::array<IR::Reg, 4> dests{dest_a, dest_a + 1, dest_b, dest_b + 1};
        for (size_t n = 0; n < enabled.size(); ++n) {
            // A pair must start at an even register only if its second half is used. One component
            // may go to an odd `dest_a`, and the third of three to an odd `dest_b`.
            if (n == 1) {
                CheckAlignedRegister(dest_a);
            }
            if (n == 3) {
                CheckAlignedRegister(dest_b);
            }
            v.F(dests[n], enabled[n]);
        }
        return;
    }
    // Fills the upper half when the number of components is odd: mask 0b0111 puts R and G in
    // `dest_a`, then B and zero in `dest_b`.
    const IR::F32 zero{v.ir.Imm32(0.0f)};
    switch (enabled.size()) {
    case 1:
        return v.X(dest_a, PackHalves(v.ir, enabled[0], zero));
    case 2:
        return v.X(dest_a, PackHalves(v.ir, enabled[0], enabled[1]));
    case 3:
        v.X(dest_a, PackHalves(v.ir, enabled[0], enabled[1]));
        return v.X(dest_b, PackHalves(v.ir, enabled[2], zero));
    case 4:
        v.X(dest_a, PackHalves(v.ir, enabled[0], enabled[1]));
        return v.X(dest_b, PackHalves(v.ir, enabled[2], enabled[3]));
    default:
        return;
    }
}

IR::U32 BoundHandle(IR::IREmitter& ir, u64 insn) {
    // The field counts 4-byte words, so a value of 0x10 becomes byte offset 0x40.
    return ir.Imm32(static_cast<u32>(Bits(insn, 36, 13)) * 4);
}

// Surface types are numbered differently from MaxwellTextureType: 3 is Tex2D here but ARRAY_2D
// there, so the two must not be mixed.
TextureType SurfaceTextureType(u64 type) {
    static constexpr std::array<TextureType, 6> TYPES{
        TextureType::Tex1D,      TextureType::TexBuffer,  TextureType::Tex1DArray,
        TextureType::Tex2D,      TextureType::Tex2DArray, TextureType::Tex3D,
    };
    if (type >= TYPES.size()) {
        throw NotImplementedException("Invalid type {}", type);
    }
    return TYPES[type];
}

// Unlike in MakeCoords, the layer follows the coordinates in the registers: a 2D array has x in
// `reg`, y in `reg + 1` and the layer in `reg + 2`. An out-of-range type throws in
// SurfaceTextureType before a register is read.
IR::Value MakeSurfaceCoords(TranslatorVisitor& v, IR::Reg reg, u64 type) {
    switch (SurfaceTextureType(type)) {
    case TextureType::Tex1D:
    case TextureType::TexBuffer:
        return v.X(reg);
    case TextureType::Tex1DArray: {
        const IR::U32 x{v.X(reg)};
        return v.ir.CompositeConstruct(x, IntegerLayer(v, reg + 1));
    }
    case TextureType::Tex2D: {
        const IR::U32 x{v.X(reg)};
        return v.ir.CompositeConstruct(x, v.X(reg + 1));
    }
    case TextureType::Tex2DArray: {
        const IR::U32 x{v.X(reg)};
        const IR::U32 y{v.X(reg + 1)};
        return v.ir.CompositeConstruct(x, y, IntegerLayer(v, reg + 2));
    }
    case TextureType::Tex3D: {
        const IR::U32 x{v.X(reg)};
        const IR::U32 y{v.X(reg + 1)};
        return v.ir.CompositeConstruct(x, y, v.X(reg + 2));
    }
    default:
        break;
    }
    throw NotImplementedException("Invalid type {}", type);
}

IR::Value SurfaceHandle(TranslatorVisitor& v, u64 insn, bool bound) {
    if (bound) {
        return BoundHandle(v.ir, insn);
    }
    return v.X(IR::Reg{Bits(insn, 39, 8)});
}

} // namespace Shader::Maxwell
