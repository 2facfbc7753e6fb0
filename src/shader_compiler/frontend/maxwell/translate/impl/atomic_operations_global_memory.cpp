// ATOM and RED: global-memory atomics with and without a result.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/atomic_operation.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The values are the raw size encodings, so their order is fixed. The size field has three bits,
// which leaves 6 and 7 without a meaning; GlobalAtomic rejects them before it casts.
enum class AtomSize : u64 {
    U32,
    S32,
    U64,
    F32,
    F16x2,
    S64,
};

// Forms the 64-bit address that ATOM and RED share. With bit 48 clear the base is a 32-bit value
// widened without sign, so 0xFFFFFFF0 stays just below 4 GiB instead of becoming a negative base.
IR::U64 AtomOffset(TranslatorVisitor& v, u64 insn) {
    const IR::Reg addr_reg{Bits(insn, 8, 8)};
    const IR::U64 base{Bits(insn, 48, 1) != 0 ? v.L(addr_reg)
                                              : IR::U64{v.ir.UConvert(64, v.X(addr_reg))}};
    // From RZ the offset is an absolute address, else a signed displacement.
    const u64 offset{addr_reg == IR::RZ ? Bits(insn, 28, 20)
                                        : static_cast<u64>(SignedBits(insn, 28, 20))};
    // The signed displacement was cast to u64, so the addition relies on 64-bit wraparound. A
    // field of 0xFFFFC is -4: base 0x1000 gives 0xFFC. With RZ the same field is the plain address
    // 0xFFFFC.
    return IR::U64{v.ir.IAdd(base, v.ir.Imm64(offset))};
}

// The type of `value` selects the 32-bit or 64-bit form of the atomic. `is_signed` matters for MIN
// and MAX alone; the other operations ignore it.
IR::U32U64 ApplyIntegerAtomOp(IR::IREmitter& ir, const IR::U64& address, const IR::U32U64& value,
                              AtomOp op, bool is_signed) {
    switch (op) {
    case AtomOp::ADD:
        return ir.GlobalAtomicIAdd(address, value);
    case AtomOp::MIN:
        return ir.GlobalAtomicIMin(address, value, is_signed);
    case AtomOp::MAX:
        return ir.GlobalAtomicIMax(address, value, is_signed);
    // INC and DEC take 32-bit operands only. HasAtomic has refused them for the 64-bit sizes
    // before control gets here, and that check must stay ahead of this call.
    case AtomOp::INC:
        return ir.GlobalAtomicInc(address, IR::U32{value});
    case AtomOp::DEC:
        return ir.GlobalAtomicDec(address, IR::U32{value});
    case AtomOp::AND:
        return ir.GlobalAtomicAnd(address, value);
    case AtomOp::OR:
        return ir.GlobalAtomicOr(address, value);
    case AtomOp::XOR:
        return ir.GlobalAtomicXor(address, value);
    case AtomOp::EXCH:
        return ir.GlobalAtomicExchange(address, value);
    }
    throw NotImplementedException("Integer Atom Operation {}", static_cast<u64>(op));
}

// For F32 `op` is not looked at and an addition is emitted whatever it says, so the caller must
// have limited it to ADD, as GlobalAtomic does through HasAtomic. Every other size is taken as
// F16x2, whose `value` must already be an unpacked pair.
IR::Value ApplyFpAtomOp(IR::IREmitter& ir, const IR::U64& address, const IR::Value& value,
                        AtomOp op, AtomSize size) {
    if (size == AtomSize::F32) {
        const IR::FpControl control{
            .no_contraction = false,
            .rounding = IR::FpRounding::RN,
            .fmz_mode = IR::FmzMode::FTZ,
        };
        return ir.GlobalAtomicF32Add(address, value, control);
    }
    const IR::FpControl control{
        .no_contraction = false,
        .rounding = IR::FpRounding::RN,
        .fmz_mode = IR::FmzMode::DontCare,
    };
    switch (op) {
    case AtomOp::ADD:
        return ir.GlobalAtomicF16x2Add(address, value, control);
    case AtomOp::MIN:
        return ir.GlobalAtomicF16x2Min(address, value, control);
    case AtomOp::MAX:
        return ir.GlobalAtomicF16x2Max(address, value, control);
    // HasAtomic lets only the three operations above through for F16x2, so arriving here means a
    // caller skipped that check.
    default:
        throw LogicError("Invalid F16x2 atomic operation {}", static_cast<u64>(op));
    }
}

// Operations the memory model has no atomic for. They fail instead of
// reading memory and pretending: a counter built on them would never move.
bool HasAtomic(AtomOp op, AtomSize size) {
    switch (size) {
    case AtomSize::U32:
    case AtomSize::S32:
        return true;
    // A new 64-bit operation is accepted here by default, since only INC and DEC are excluded by
    // name; the float sizes below list what they accept instead.
    case AtomSize::U64:
    case AtomSize::S64:
        return op != AtomOp::INC && op != AtomOp::DEC;
    case AtomSize::F32:
        return op == AtomOp::ADD;
    case AtomSize::F16x2:
        return op == AtomOp::ADD || op == AtomOp::MIN || op == AtomOp::MAX;
    }
    return false;
}

// Common path of ATOM and RED: validate the raw fields, emit the atomic, write its result to
// `dest`. The three checks run before the operand is read or the atomic emitted, so the switch
// below sees only pairs that have an atomic.
void GlobalAtomic(TranslatorVisitor& v, IR::Reg dest, IR::Reg operand, const IR::U64& address,
                  u64 raw_size, u64 raw_op) {
    if (raw_size > static_cast<u64>(AtomSize::S64)) {
        throw NotImplementedException("Atom Size {}", raw_size);
    }
    const AtomSize size{raw_size};
    const AtomOp op{raw_op};
    // Only ATOM can fail this test: its four-bit field reaches 15, while the three-bit field of
    // RED ends at 7, which is XOR.
    if (raw_op > static_cast<u64>(AtomOp::EXCH)) {
        throw NotImplementedException("Integer Atom Operation {}", raw_op);
    }
    if (!HasAtomic(op, size)) {
        throw NotImplementedException("Atom Operation {} with size {}", raw_op, raw_size);
    }
    // Signed and unsigned sizes share a case because they differ only in the flag passed on for
    // MIN and MAX. For example, the minimum of 0xFFFFFFFF and 1 is 0xFFFFFFFF as S32 and 1 as U32.
    switch (size) {
    case AtomSize::U32:
    case AtomSize::S32: {
        const IR::U32U64 result{ApplyIntegerAtomOp(v.ir, address, v.X(operand), op,
                                                   size == AtomSize::S32)};
        return v.X(dest, IR::U32{result});
    }
    case AtomSize::U64:
    case AtomSize::S64: {
        const IR::U32U64 result{ApplyIntegerAtomOp(v.ir, address, v.L(operand), op,
                                                   size == AtomSize::S64)};
        return v.L(dest, IR::U64{result});
    }
    case AtomSize::F32:
        return v.F(dest, IR::F32{ApplyFpAtomOp(v.ir, address, v.F(operand), op, size)});
    // The operand holds two halves in one 32-bit word and is unpacked before the atomic. The
    // result is used as a 32-bit word directly, with no packing step here.
    case AtomSize::F16x2: {
        const IR::Value pair{v.ir.UnpackFloat2x16(v.X(operand))};
        return v.X(dest, IR::U32{ApplyFpAtomOp(v.ir, address, pair, op, size)});
    }
    }
}
} // namespace

// The destination is at bits 0-7 and the operand at bits 20-27, just below the address offset that
// starts at bit 28.
void TranslatorVisitor::ATOM(u64 insn) {
    const IR::U64 address{AtomOffset(*this, insn)};
    GlobalAtomic(*this, IR::Reg{Bits(insn, 0, 8)}, IR::Reg{Bits(insn, 20, 8)}, address,
                 Bits(insn, 49, 3), Bits(insn, 52, 4));
}

// There is no destination field: bits 0-7 hold the operand, and RZ is passed as the destination.
// Size and operation move to bits 20-25, where ATOM keeps its operand register.
void TranslatorVisitor::RED(u64 insn) {
    const IR::U64 address{AtomOffset(*this, insn)};
    GlobalAtomic(*this, IR::RZ, IR::Reg{Bits(insn, 0, 8)}, address, Bits(insn, 20, 3),
                 Bits(insn, 23, 3));
}

} // namespace Shader::Maxwell
