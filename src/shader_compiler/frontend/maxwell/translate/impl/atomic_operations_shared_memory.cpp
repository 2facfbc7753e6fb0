// ATOMS: shared-memory atomics.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/atomic_operation.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The four values fill the two-bit size field, so ATOMS casts it without a range check.
enum class AtomsSize : u64 {
    U32,
    S32,
    U64,
    RED, // 32 bits, no result
};

// Takes the raw operation so that the values 9 to 15 can be reported as they were encoded. All
// operations but EXCH narrow `value` to 32 bits; only EXCH passes it on at its own width.
IR::U32U64 ApplyAtomsOp(IR::IREmitter& ir, const IR::U32& offset, const IR::U32U64& value,
                        u64 op, bool is_signed) {
    switch (static_cast<AtomOp>(op)) {
    case AtomOp::ADD:
        return ir.SharedAtomicIAdd(offset, IR::U32{value});
    case AtomOp::MIN:
        return ir.SharedAtomicIMin(offset, IR::U32{value}, is_signed);
    case AtomOp::MAX:
        return ir.SharedAtomicIMax(offset, IR::U32{value}, is_signed);
    case AtomOp::INC:
        return ir.SharedAtomicInc(offset, IR::U32{value});
    case AtomOp::DEC:
        return ir.SharedAtomicDec(offset, IR::U32{value});
    case AtomOp::AND:
        return ir.SharedAtomicAnd(offset, IR::U32{value});
    case AtomOp::OR:
        return ir.SharedAtomicOr(offset, IR::U32{value});
    case AtomOp::XOR:
        return ir.SharedAtomicXor(offset, IR::U32{value});
    case AtomOp::EXCH:
        return ir.SharedAtomicExchange(offset, value);
    }
    throw NotImplementedException("Integer Atoms Operation {}", op);
}
} // namespace

void TranslatorVisitor::ATOMS(u64 insn) {
    const AtomsSize size{Bits(insn, 28, 2)};
    const u64 op{Bits(insn, 52, 4)};
    // This must come before ApplyAtomsOp, whose other operations would treat the 64-bit operand as
    // a 32-bit one.
    if (size == AtomsSize::U64 && op != static_cast<u64>(AtomOp::EXCH)) {
        throw NotImplementedException("64-bit Atoms Operation {}", op);
    }
    const IR::Reg addr_reg{Bits(insn, 8, 8)};
    // The field counts 32-bit words, hence the factor of 4. 0x3FFFFF is the absolute offset
    // 0xFFFFFC when the register is RZ, but -1 word, or -4 bytes, when it is added to another
    // register.
    const u64 offset_field{Bits(insn, 30, 22)};
    IR::U32 offset;
    if (addr_reg == IR::RZ) {
        offset = ir.Imm32(static_cast<u32>(offset_field * 4));
    } else {
        const s64 displacement{SignedBits(insn, 30, 22) * 4};
        offset = IR::U32{ir.IAdd(X(addr_reg), ir.Imm32(static_cast<s32>(displacement)))};
    }
    const IR::Reg dest{Bits(insn, 0, 8)};
    const IR::Reg operand{Bits(insn, 20, 8)};
    if (size == AtomsSize::U64) {
        return L(dest, IR::U64{ApplyAtomsOp(ir, offset, L(operand), op, false)});
    }
    // RED is handled as an unsigned 32-bit operation, so its MIN and MAX compare without sign.
    const IR::U32U64 result{ApplyAtomsOp(ir, offset, X(operand), op, size == AtomsSize::S32)};
    // The atomic has already been emitted at this point, so RED still updates memory and leaves
    // out just the register write.
    if (size != AtomsSize::RED) {
        X(dest, IR::U32{result});
    }
}

} // namespace Shader::Maxwell
