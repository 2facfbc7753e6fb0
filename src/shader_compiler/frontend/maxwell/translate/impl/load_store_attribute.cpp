// ALD and AST: per-vertex attribute and patch reads and writes; AL2P: the
// physical address of an attribute.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Moves one to four consecutive 32-bit elements between registers and attributes or patches, and
// computes attribute addresses. Loads and stores share one decoded description of the instruction.
// A constant offset is turned into an attribute number, while an index register gives an address
// that is used at run time. Indexed access is available only for attribute loads; indexed patch
// loads and indexed stores throw.
struct AttributeAccess {
    IR::Reg data;
    IR::Reg index;
    u32 offset; // byte offset, bits 22-29 being the first attribute number
    bool patch;
    IR::Reg vertex;
    int count;
};

AttributeAccess Decode(u64 insn) {
    // The data register sits in the destination field for loads and stores alike. The two-bit size
    // field holds the count minus one, so 0 to 3 mean 1 to 4 elements.
    return {Instruction{insn}.DestReg(),
            Instruction{insn}.SrcReg(),
            static_cast<u32>(Bits(insn, 20, 10)),
            Bits(insn, 31, 1) != 0,
            IR::Reg{Bits(insn, 39, 8)},
            static_cast<int>(Bits(insn, 47, 2)) + 1};
}

void CheckAbsoluteOffset(const AttributeAccess& access) {
    // Numbers count 32-bit elements, so a byte offset that isn't a multiple of 4 would be rounded
    // down to the wrong one.
    if (access.offset % 4 != 0) {
        throw NotImplementedException("Unaligned absolute offset {}", access.offset);
    }
}
} // namespace

void TranslatorVisitor::ALD(u64 insn) {
    const AttributeAccess access{Decode(insn)};
    CheckAbsoluteOffset(access);
    // Read before any destination is written, so a load that overwrites the vertex register still
    // uses the old vertex for its later elements.
    const IR::U32 vertex{X(access.vertex)};
    if (access.index == IR::RZ) {
        for (int element = 0; element < access.count; ++element) {
            // Byte offset 0x80 with two elements gives numbers 32 and 33.
            const u64 number{access.offset / 4 + static_cast<u64>(element)};
            if (access.patch) {
                F(access.data + element, ir.GetPatch(static_cast<IR::Patch>(number)));
            } else {
                F(access.data + element,
                  ir.GetAttribute(static_cast<IR::Attribute>(number), vertex));
            }
        }
        return;
    }
    if (access.patch) {
        throw NotImplementedException("Indirect patch read");
    }
    // The indexed address is the register's value alone, without access.offset. It is read once
    // before the loop, so loading into the index register doesn't disturb the later elements,
    // which lie 4 bytes apart.
    const IR::U32 base{X(access.index)};
    for (int element = 0; element < access.count; ++element) {
        const IR::U32 address{element == 0
                                  ? base
                                  : IR::U32{ir.IAdd(base, ir.Imm32(static_cast<u32>(element * 4)))}};
        F(access.data + element, ir.GetAttributeIndexed(address, vertex));
    }
}

void TranslatorVisitor::AST(u64 insn) {
    const AttributeAccess access{Decode(insn)};
    if (access.index != IR::RZ) {
        throw NotImplementedException("Indexed store");
    }
    CheckAbsoluteOffset(access);
    const IR::U32 vertex{X(access.vertex)};
    for (int element = 0; element < access.count; ++element) {
        const u64 number{access.offset / 4 + static_cast<u64>(element)};
        // Patches take no vertex; attributes are written for the vertex read above.
        if (access.patch) {
            ir.SetPatch(static_cast<IR::Patch>(number), F(access.data + element));
        } else {
            ir.SetAttribute(static_cast<IR::Attribute>(number), F(access.data + element), vertex);
        }
    }
}

void TranslatorVisitor::AL2P(u64 insn) {
    const u64 bit_size{Bits(insn, 47, 2)};
    if (bit_size != 0) {
        throw NotImplementedException("BitSize {}", bit_size);
    }
    const IR::U32 source{X(Instruction{insn}.SrcReg())};
    // The field is signed, with 11 bits, unlike the unsigned 10-bit offset that Decode reads.
    const IR::U32 offset{ir.Imm32(static_cast<u32>(SignedBits(insn, 20, 11)))};
    X(Instruction{insn}.DestReg(), ir.IAdd(source, offset));
}

} // namespace Shader::Maxwell
