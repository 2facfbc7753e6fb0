// LDG and STG: global memory through a 32-bit or 64-bit address.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Loads and stores global memory at a 64-bit address built from one register or a register pair
// plus an offset. Both instructions decode the address and size with the same helpers, then switch
// on the size to pick a typed access. Values of 64 and 128 bits pass through vectors, whose
// elements map to consecutive registers in rising order. The one size that only loads accept
// throws on a store.
enum class GlobalSize : u64 {
    U8,
    S8,
    U16,
    S16,
    B32,
    B64,
    B128,
    UnsignedB128, // LDG reads it as a 128-bit load
};

IR::U64 Address(TranslatorVisitor& v, u64 insn) {
    const IR::Reg addr_reg{Instruction{insn}.SrcReg()};
    IR::U64 base;
    if (Bits(insn, 45, 1) != 0) {
        // The 64-bit form takes its low word from addr_reg and its high word from the next
        // register, so the first must be even.
        if (!IR::IsAligned(addr_reg, 2)) {
            throw NotImplementedException("Unaligned address register");
        }
        const IR::U32 low{v.X(addr_reg)};
        const IR::U32 high{v.X(addr_reg + 1)};
        base = v.ir.PackUint2x32(v.ir.CompositeConstruct(low, high));
    } else {
        // The 32-bit address is zero-extended, so 0x80000000 stays in the lower 4 GiB rather than
        // becoming a negative 64-bit value.
        base = v.ir.UConvert(64, v.X(addr_reg));
    }
    // Unsigned from RZ, signed from a register.
    const u64 offset{addr_reg == IR::RZ ? Bits(insn, 20, 24)
                                             : static_cast<u64>(SignedBits(insn, 20, 24))};
    // A negative field was sign-extended to 64 bits before the cast, so the addition wraps to a
    // subtraction: 0x1000 with -8 gives 0xFF8.
    return v.ir.IAdd(base, v.ir.Imm64(offset));
}

// Wide values need a first register that is a multiple of their length: 2 for 64 bits, 4 for 128.
void CheckAlignment(IR::Reg reg, size_t alignment) {
    if (!IR::IsAligned(reg, alignment)) {
        throw NotImplementedException("Unaligned data registers");
    }
}

GlobalSize SizeOf(u64 insn) {
    // Three bits give eight values and each has an enumerator, so the switches below cover them
    // without a default.
    return static_cast<GlobalSize>(Bits(insn, 48, 3));
}
} // namespace

void TranslatorVisitor::LDG(u64 insn) {
    // The address is complete before any destination is written, so a load may overwrite its own
    // address registers.
    const IR::U64 address{Address(*this, insn)};
    const IR::Reg dest{Instruction{insn}.DestReg()};
    switch (SizeOf(insn)) {
    case GlobalSize::U8:
        return X(dest, ir.LoadGlobalU8(address));
    case GlobalSize::S8:
        return X(dest, ir.LoadGlobalS8(address));
    case GlobalSize::U16:
        return X(dest, ir.LoadGlobalU16(address));
    case GlobalSize::S16:
        return X(dest, ir.LoadGlobalS16(address));
    case GlobalSize::B32:
        return X(dest, ir.LoadGlobal32(address));
    case GlobalSize::B64: {
        CheckAlignment(dest, 2);
        const IR::Value vector{ir.LoadGlobal64(address)};
        for (int i = 0; i < 2; ++i) {
            X(dest + i, IR::U32{ir.CompositeExtract(vector, static_cast<size_t>(i))});
        }
        return;
    }
    case GlobalSize::B128:
    // Both 128-bit codes load the same way, with no extension, since the four words fill four
    // registers.
    case GlobalSize::UnsignedB128: {
        CheckAlignment(dest, 4);
        const IR::Value vector{ir.LoadGlobal128(address)};
        for (int i = 0; i < 4; ++i) {
            X(dest + i, IR::U32{ir.CompositeExtract(vector, static_cast<size_t>(i))});
        }
        return;
    }
    }
}

void TranslatorVisitor::STG(u64 insn) {
    const IR::U64 address{Address(*this, insn)};
    const IR::Reg data{Instruction{insn}.DestReg()};
    switch (SizeOf(insn)) {
    // Narrow stores pass the whole register and leave the width to the chosen write operation.
    case GlobalSize::U8:
        return ir.WriteGlobalU8(address, X(data));
    case GlobalSize::S8:
        return ir.WriteGlobalS8(address, X(data));
    case GlobalSize::U16:
        return ir.WriteGlobalU16(address, X(data));
    case GlobalSize::S16:
        return ir.WriteGlobalS16(address, X(data));
    case GlobalSize::B32:
        return ir.WriteGlobal32(address, X(data));
    case GlobalSize::B64: {
        // Checked before the pair is read, so a misaligned run throws before any store is emitted.
        CheckAlignment(data, 2);
        const IR::U32 low{X(data)};
        const IR::U32 high{X(data + 1)};
        return ir.WriteGlobal64(address, ir.CompositeConstruct(low, high));
    }
    case GlobalSize::B128: {
        CheckAlignment(data, 4);
        const IR::U32 x{X(data)};
        const IR::U32 y{X(data + 1)};
        const IR::U32 z{X(data + 2)};
        const IR::U32 w{X(data + 3)};
        // Register data holds the lowest word, the same order in which LDG writes its results, so
        // a 128-bit load and store with the same registers copy the value unchanged.
        return ir.WriteGlobal128(address, ir.CompositeConstruct(x, y, z, w));
    }
    case GlobalSize::UnsignedB128:
        // Never silently dropped: the store's meaning is unknown.
        throw NotImplementedException("Invalid size {}", static_cast<u64>(GlobalSize::UnsignedB128));
    }
}

} // namespace Shader::Maxwell
