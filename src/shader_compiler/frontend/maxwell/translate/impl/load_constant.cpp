// LDC: a register-addressed constant-buffer load of 8, 16, 32 or 64 bits.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell::LDC {
// Loads from a constant buffer whose slot and offset may both depend on a register. The address is
// worked out first as an index and offset pair according to the mode, and the size field then
// picks the width and sign extension of the read. The 64-bit form returns a two-part vector that
// is split over a register pair. Modes and sizes without a case throw.
enum class Mode : u64 {
    Default,
    IL,
    IS,
    ISL,
};

enum class Size : u64 {
    U8,
    S8,
    U16,
    S16,
    B32,
    B64,
};
} // namespace Shader::Maxwell::LDC

namespace Shader::Maxwell {
namespace {
struct CbufAddress {
    IR::U32 index;
    IR::U32 offset;
};

CbufAddress Address(TranslatorVisitor& v, u64 insn) {
    const IR::U32 index_imm{v.ir.Imm32(static_cast<u32>(Bits(insn, 36, 5)))};
    const IR::U32 reg{v.X(Instruction{insn}.SrcReg())};
    // The 16-bit offset is signed, so 0xFFFC moves the address back by 4.
    const IR::U32 offset_imm{v.ir.Imm32(static_cast<u32>(SignedBits(insn, 20, 16)))};
    const LDC::Mode mode{static_cast<LDC::Mode>(Bits(insn, 44, 2))};
    switch (mode) {
    case LDC::Mode::Default:
        return {index_imm, v.ir.IAdd(reg, offset_imm)};
    case LDC::Mode::IS: {
        // The upper half of the sum selects the buffer, added to the index.
        const IR::U32 sum{v.ir.IAdd(reg, offset_imm)};
        // Example: a register of 0x00020010, an offset of 8 and an index field of 3 sum to
        // 0x00020018, giving buffer 2 + 3 = 5 and offset 0x18.
        const IR::U32 upper{v.ir.BitFieldExtract(sum, v.ir.Imm32(16U), v.ir.Imm32(16U))};
        const IR::U32 lower{v.ir.BitFieldExtract(sum, v.ir.Imm32(0U), v.ir.Imm32(16U))};
        return {v.ir.IAdd(upper, index_imm), lower};
    }
    default:
        throw NotImplementedException("Mode {}", static_cast<u64>(mode));
    }
}
} // namespace

void TranslatorVisitor::LDC(u64 insn) {
    const auto [index, offset]{Address(*this, insn)};
    const IR::Reg dest{Instruction{insn}.DestReg()};
    // LDC here names the namespace, although the method has the same name: lookup before ::
    // ignores functions.
    const LDC::Size size{static_cast<LDC::Size>(Bits(insn, 48, 3))};
    switch (size) {
    case LDC::Size::U8:
        return X(dest, IR::U32{ir.GetCbuf(index, offset, 8, false)});
    case LDC::Size::S8:
        return X(dest, IR::U32{ir.GetCbuf(index, offset, 8, true)});
    case LDC::Size::U16:
        return X(dest, IR::U32{ir.GetCbuf(index, offset, 16, false)});
    case LDC::Size::S16:
        return X(dest, IR::U32{ir.GetCbuf(index, offset, 16, true)});
    case LDC::Size::B32:
        return X(dest, IR::U32{ir.GetCbuf(index, offset, 32, false)});
    case LDC::Size::B64: {
        // A 64-bit result needs an even first register, as its halves go to dest and dest + 1, low
        // element first.
        if (!IR::IsAligned(dest, 2)) {
            throw NotImplementedException("Unaligned destination register");
        }
        const IR::Value vector{ir.GetCbuf(index, offset, 64, false)};
        X(dest, IR::U32{ir.CompositeExtract(vector, 0)});
        X(dest + 1, IR::U32{ir.CompositeExtract(vector, 1)});
        return;
    }
    }
    // The three-bit field can also hold 6 and 7, which match no case and end here.
    throw NotImplementedException("Invalid size {}", static_cast<u64>(size));
}

} // namespace Shader::Maxwell
