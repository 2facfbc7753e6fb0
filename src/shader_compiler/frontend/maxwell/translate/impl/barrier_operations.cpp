// MEMBAR and BAR: memory barriers and the synchronising workgroup barrier.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The BAR mode from the bits under 0x9B00000000; -1 for no valid encoding.
int BarrierMode(u64 insn) {
    // The mask keeps bits 32, 33, 35, 36 and 39; bit 34 lies between them and is ignored.
    // 0x1200000000, for example, is bits 33 and 36 and gives mode 3. Combinations not listed are
    // invalid rather than rounded to a near mode.
    switch (insn & 0x9B00000000ULL) {
    case 0x200000000ULL:
        return 0;
    case 0x300000000ULL:
        return 1;
    case 0xA00000000ULL:
        return 2;
    case 0x1200000000ULL:
        return 3;
    case 0x8000000000ULL:
        return 4;
    case 0x8100000000ULL:
        return 5;
    default:
        return -1;
    }
}

// The mode BarrierMode returns for bit 39 alone, and the only one BAR translates.
constexpr int SYNC_MODE{4};
} // namespace

// Scope 0 of the two-bit field gets the workgroup barrier; 1, 2 and 3 all get the device-wide one.
void TranslatorVisitor::MEMBAR(u64 insn) {
    if (Bits(insn, 8, 2) == 0) {
        ir.WorkgroupMemoryBarrier();
    } else {
        ir.DeviceMemoryBarrier();
    }
}

// Nothing is emitted until every field has been checked. Inputs A and B must both be immediates
// (bits 43 and 44) with the value 0.
void TranslatorVisitor::BAR(u64 insn) {
    const int mode{BarrierMode(insn)};
    if (mode < 0) {
        throw NotImplementedException("Invalid encoding");
    }
    if (mode != SYNC_MODE) {
        throw NotImplementedException("BAR mode {}", mode);
    }
    if (Bits(insn, 43, 1) == 0) {
        throw NotImplementedException("Non-immediate input A");
    }
    if (Bits(insn, 8, 8) != 0) {
        throw NotImplementedException("Non-zero input A");
    }
    if (Bits(insn, 44, 1) == 0) {
        throw NotImplementedException("Non-immediate input B");
    }
    if (Bits(insn, 20, 12) != 0) {
        throw NotImplementedException("Non-zero input B");
    }
    // Predicate 7 without negation is the constant true; any other choice would make the barrier
    // depend on a runtime value.
    if (Bits(insn, 39, 3) != 7 || Bits(insn, 42, 1) != 0) {
        throw NotImplementedException("Non-true input predicate");
    }
    ir.Barrier();
}

} // namespace Shader::Maxwell
