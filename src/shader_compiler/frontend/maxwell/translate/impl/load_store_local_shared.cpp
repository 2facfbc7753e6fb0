// LDL, STL, LDS and STS: thread-local and workgroup shared memory. Local
// reads past the local memory size yield 0; local stores to a constant
// offset past it are dropped with a warning.
#include <optional>
#include <utility>

#include "common/logging/log.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Translates loads and stores for two memories that share the size and offset encoding but are
// accessed differently. Local memory is addressed in 32-bit words, so narrow accesses extract or
// merge bits within a word and wide ones run over consecutive words. Shared memory takes the byte
// offset and width directly, so its methods only convert between registers and vectors. Register
// runs are checked for alignment before a wide value is moved.
struct SizeInfo {
    int bits;
    bool is_signed;
};

// Only the 8-bit and 16-bit codes come in signed and unsigned pairs; code 7 throws.
SizeInfo GetSize(u64 insn) {
    const u64 code{Bits(insn, 48, 3)};
    switch (code) {
    case 0:
        return {8, false};
    case 1:
        return {8, true};
    case 2:
        return {16, false};
    case 3:
        return {16, true};
    case 4:
        return {32, false};
    case 5:
        return {64, false};
    case 6:
        return {128, false};
    default:
        throw NotImplementedException("Invalid size {}", code);
    }
}

// The byte offset: unsigned 24-bit field from RZ, register plus signed field
// otherwise.
IR::U32 ByteOffset(TranslatorVisitor& v, u64 insn) {
    const IR::Reg reg{Instruction{insn}.SrcReg()};
    if (reg == IR::RZ) {
        return v.ir.Imm32(static_cast<u32>(Bits(insn, 20, 24)));
    }
    return v.ir.IAdd(v.X(reg), v.ir.Imm32(static_cast<u32>(SignedBits(insn, 20, 24))));
}

// Returns the value when it is known at translation time, which lets callers fold arithmetic or
// test bounds without emitting IR.
std::optional<u32> ConstantOf(const IR::U32& value) {
    if (!value.Resolve().IsImmediate()) {
        return std::nullopt;
    }
    return value.U32();
}

// Returns the word index first and the original byte offset second. Callers need both: the word to
// address memory, the bytes for bounds and for the position inside the word. Byte offset 6 gives
// word 1.
std::pair<IR::U32, IR::U32> WordOffset(TranslatorVisitor& v, u64 insn) {
    const IR::U32 byte_offset{ByteOffset(v, insn)};
    if (const std::optional<u32> constant{ConstantOf(byte_offset)}) {
        return {v.ir.Imm32(*constant >> 2), byte_offset};
    }
    return {v.ir.ShiftRightArithmetic(byte_offset, v.ir.Imm32(2U)), byte_offset};
}

// A local read guarded against the local memory size.
IR::U32 LoadLocal(TranslatorVisitor& v, const IR::U32& word_offset, const IR::U32& byte_offset) {
    const IR::U32 limit{v.ir.Imm32(v.env.LocalMemorySize())};
    // The compare is unsigned and in bytes, so a negative sum counts as out of range: a register
    // of 4 with offset -8 gives 0xFFFFFFFC, and the read yields 0.
    const IR::U1 in_bounds{v.ir.ILessThan(byte_offset, limit, false)};
    const IR::U32 raw{v.ir.LoadLocal(word_offset)};
    return v.ir.Select(in_bounds, raw, v.ir.Imm32(0U));
}

// Runs of 64 or 128 bits start on a multiple of their length in registers.
bool IsRunAligned(IR::Reg reg, int bits, size_t alignment_128 = 4) {
    if (bits == 64) {
        return IR::IsAligned(reg, 2);
    }
    // The 128-bit alignment varies by caller: loads and STL keep the default of 4, STS passes 2. A
    // run starting at register 6 is thus accepted by STS and refused by STL.
    if (bits == 128) {
        return IR::IsAligned(reg, alignment_128);
    }
    return true;
}

IR::U32 SubWordPosition(IR::IREmitter& ir, const IR::U32& byte_offset, int bits) {
    const IR::U32 bit_offset{ir.ShiftLeftLogical(byte_offset, ir.Imm32(3U))};
    // The mask keeps the bit position inside the word and aligns it to the element. Byte offset 5
    // gives 40 & 24 = 8 for a byte; byte offset 7 gives 56 & 16 = 16 for a half, the same as
    // offset 6.
    return ir.BitwiseAnd(bit_offset, ir.Imm32(bits == 8 ? 24U : 16U));
}
} // namespace

void TranslatorVisitor::LDL(u64 insn) {
    const auto [word_offset, byte_offset]{WordOffset(*this, insn)};
    // The first word is needed at each size, so it is loaded once before the switch.
    const IR::U32 word{LoadLocal(*this, word_offset, byte_offset)};
    const SizeInfo size{GetSize(insn)};
    const IR::Reg dest{Instruction{insn}.DestReg()};
    switch (size.bits) {
    case 8:
    case 16: {
        const IR::U32 position{SubWordPosition(ir, byte_offset, size.bits)};
        // Extends by sign or zero to fill the whole register.
        X(dest, ir.BitFieldExtract(word, position, ir.Imm32(static_cast<u32>(size.bits)),
                                   size.is_signed));
        return;
    }
    case 32:
        return X(dest, word);
    default: {
        if (!IsRunAligned(dest, size.bits)) {
            throw NotImplementedException("Unaligned destination register {}", dest);
        }
        X(dest, word);
        const int count{size.bits / 32};
        // Each further word gets its own bounds check. With a size of 0x100, a 128-bit read at
        // 0xF8 loads two words and sets the last two registers to 0.
        for (int i = 1; i < count; ++i) {
            const IR::U32 next_word{ir.IAdd(word_offset, ir.Imm32(static_cast<u32>(i)))};
            const IR::U32 next_byte{ir.IAdd(byte_offset, ir.Imm32(static_cast<u32>(i * 4)))};
            X(dest + i, LoadLocal(*this, next_word, next_byte));
        }
        return;
    }
    }
}

void TranslatorVisitor::STL(u64 insn) {
    const auto [word_offset, byte_offset]{WordOffset(*this, insn)};
    // The size is known at translation time, so a constant offset can be settled here and the
    // store left out of the IR altogether.
    if (const std::optional<u32> constant{ConstantOf(byte_offset)}) {
        if (*constant >= env.LocalMemorySize()) {
            LOG_WARNING(Shader, "Storing local memory at 0x{:x} with a size of 0x{:x}, dropping",
                        *constant, env.LocalMemorySize());
            return;
        }
    }
    const IR::Reg data{Instruction{insn}.DestReg()};
    const IR::U32 src{X(data)};
    const SizeInfo size{GetSize(insn)};
    switch (size.bits) {
    case 8:
    case 16: {
        const IR::U32 position{SubWordPosition(ir, byte_offset, size.bits)};
        // Memory is written in whole words, so a narrow store reads the word, replaces its own
        // bits and writes it back. A byte stored at offset 5 changes bits 8 to 15 of word 1;
        // without the read, the other three bytes would be lost.
        const IR::U32 old_word{ir.LoadLocal(word_offset)};
        const IR::U32 merged{
            ir.BitFieldInsert(old_word, src, position, ir.Imm32(static_cast<u32>(size.bits)))};
        return ir.WriteLocal(word_offset, merged);
    }
    case 32:
        return ir.WriteLocal(word_offset, src);
    default: {
        if (!IsRunAligned(data, size.bits)) {
            throw NotImplementedException("Unaligned source register");
        }
        ir.WriteLocal(word_offset, src);
        const int count{size.bits / 32};
        // The first word is already written, so the loop starts at 1; 128 bits make three more
        // stores.
        for (int i = 1; i < count; ++i) {
            const IR::U32 next_word{ir.IAdd(word_offset, ir.Imm32(static_cast<u32>(i)))};
            ir.WriteLocal(next_word, X(data + i));
        }
        return;
    }
    }
}

void TranslatorVisitor::LDS(u64 insn) {
    const IR::U32 offset{ByteOffset(*this, insn)};
    const SizeInfo size{GetSize(insn)};
    const IR::Value value{ir.LoadShared(size.bits, size.is_signed, offset)};
    const IR::Reg dest{Instruction{insn}.DestReg()};
    // Up to 32 bits the load yields a single U32, already extended as the size asks; wider loads
    // yield a vector that must be taken apart.
    if (size.bits <= 32) {
        return X(dest, IR::U32{value});
    }
    if (!IsRunAligned(dest, size.bits)) {
        throw NotImplementedException("Unaligned destination register {}", dest);
    }
    const int count{size.bits / 32};
    for (int i = 0; i < count; ++i) {
        // Element i goes to dest + i, so the lowest word lands in the first register.
        X(dest + i, IR::U32{ir.CompositeExtract(value, static_cast<size_t>(i))});
    }
}

void TranslatorVisitor::STS(u64 insn) {
    const IR::U32 offset{ByteOffset(*this, insn)};
    const SizeInfo size{GetSize(insn)};
    const IR::Reg data{Instruction{insn}.DestReg()};
    if (size.bits <= 32) {
        // The width goes along with the full register, so no merging is needed as it is for local
        // memory. The sign of the size plays no part in a store.
        return ir.WriteShared(size.bits, offset, X(data));
    }
    // An even register is enough for both runs.
    if (!IsRunAligned(data, size.bits, 2)) {
        throw NotImplementedException("Unaligned source register {}", data);
    }
    if (size.bits == 64) {
        // The vector is built lowest register first, matching the order in which LDS spreads its
        // elements.
        const IR::U32 low{X(data)};
        const IR::U32 high{X(data + 1)};
        return ir.WriteShared(64, offset, ir.CompositeConstruct(low, high));
    }
    const IR::U32 x{X(data)};
    const IR::U32 y{X(data + 1)};
    const IR::U32 z{X(data + 2)};
    const IR::U32 w{X(data + 3)};
    ir.WriteShared(128, offset, ir.CompositeConstruct(x, y, z, w));
}

} // namespace Shader::Maxwell
