// SULD and SUST: typed and untyped surface loads and stores.
#include <array>
#include <bit>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// The one 3-bit size that SIZE_REGISTERS has no entry for. Prepare rejects it for typed accesses
// before SULD or SUST index the table with the same field.
constexpr u64 INVALID_SIZE{7};

// Registers each typed size moves.
constexpr std::array<int, 7> SIZE_REGISTERS{1, 1, 1, 1, 1, 2, 4};

// Bit 52 also decides how bits 20-23 are read: a typed access has a size in bits 20-22, an untyped
// one a four-bit component mask in bits 20-23.
bool IsTyped(u64 insn) {
    return Bits(insn, 52, 1) != 0;
}

// The checks SULD and SUST share, in order, then the coordinates and the
// handle. Returns the flags word.
IR::TextureInstInfo Prepare(TranslatorVisitor& v, u64 insn, IR::Value& coords,
                            IR::Value& handle) {
    const u64 clamp{Bits(insn, 49, 2)};
    if (clamp != 0) {
        throw NotImplementedException("Clamp {}", clamp);
    }
    // Only the upper bit of the two-bit cache field is tested, so modes 0 and 1 pass while 2 and 3
    // throw with the whole field in the message.
    if (Bits(insn, 25, 1) != 0) {
        throw NotImplementedException("Cache {}", Bits(insn, 24, 2));
    }
    IR::TextureInstInfo info{};
    if (IsTyped(insn)) {
        // Tested for typed accesses only, because in the untyped form this bit is the top bit of
        // the component mask.
        if (Bits(insn, 23, 1) != 0) {
            throw NotImplementedException("BA");
        }
        const u64 size{Bits(insn, 20, 3)};
        if (size == INVALID_SIZE) {
            throw NotImplementedException("Invalid size {}", size);
        }
        // Sizes 0 to 6 are stored as formats 1 to 7.
        info.storage_format = static_cast<u32>(size + 1);
    } else {
        info.storage_format = static_cast<u32>(ImageFormat::Typeless);
    }
    const u64 type{Bits(insn, 33, 3)};
    info.texture_type = static_cast<u32>(SurfaceTextureType(type));
    coords = MakeSurfaceCoords(v, IR::Reg{Bits(insn, 8, 8)}, type);
    handle = SurfaceHandle(v, insn, Bits(insn, 51, 1) != 0);
    return info;
}

u32 UntypedMask(u64 insn) {
    const u32 mask{static_cast<u32>(Bits(insn, 20, 4))};
    if (mask == 0) {
        throw NotImplementedException("Invalid swizzle {}", mask);
    }
    return mask;
}
} // namespace

void TranslatorVisitor::SULD(u64 insn) {
    IR::Value coords;
    IR::Value handle;
    const IR::TextureInstInfo info{Prepare(*this, insn, coords, handle)};
    const IR::Value result{ir.ImageRead(handle, coords, info)};
    IR::Reg dest{Bits(insn, 0, 8)};
    if (IsTyped(insn)) {
        const int count{SIZE_REGISTERS[Bits(insn, 20, 3)]};
        for (int i = 0; i < count; ++i) {
            X(dest + i, IR::U32{ir.CompositeExtract(result, static_cast<size_t>(i))});
        }
        return;
    }
    const u32 mask{UntypedMask(insn)};
    const int enabled{std::popcount(mask)};
    // Three components need the alignment of four: mask 0b0111 enables three, so the destination
    // must be a multiple of 4, while two components need a multiple of 2.
    const size_t alignment{enabled == 3 ? 4U : static_cast<size_t>(enabled)};
    if (!IR::IsAligned(dest, alignment)) {
        throw NotImplementedException("Unaligned destination register");
    }
    for (u32 k = 0; k < 4; ++k) {
        if (((mask >> k) & 1) != 0) {
            // The destination advances only for enabled components, so mask 0b1010 puts component
            // 1 in the first register and component 3 in the next.
            X(dest, IR::U32{ir.CompositeExtract(result, k)});
            dest = dest + 1;
        }
    }
}

void TranslatorVisitor::SUST(u64 insn) {
    IR::Value coords;
    IR::Value handle;
    const IR::TextureInstInfo info{Prepare(*this, insn, coords, handle)};
    const IR::Reg data{Bits(insn, 0, 8)};
    int count{4};
    if (IsTyped(insn)) {
        count = SIZE_REGISTERS[Bits(insn, 20, 3)];
    } else if (UntypedMask(insn) != 0b1111) {
        throw NotImplementedException("Non-full mask");
    }
    std::array<IR::Value, 4> elements;
    for (int i = 0; i < 4; ++i) {
        // The color is built from four elements, so those beyond the typed size become zero. Size
        // 5 reads two registers and pads elements 2 and 3.
        elements[static_cast<size_t>(i)] =
            i < count ? IR::Value{ir.GetReg(data + i)} : IR::Value{ir.Imm32(0U)};
    }
    const IR::Value color{
        ir.CompositeConstruct(elements[0], elements[1], elements[2], elements[3])};
    ir.ImageWrite(handle, coords, color, info);
}

} // namespace Shader::Maxwell
