// Bit-field views of a 64-bit instruction word shared by the front end.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/flow_test.h"
#include "shader_compiler/frontend/ir/pred.h"
#include "shader_compiler/frontend/ir/reg.h"

namespace Shader::Maxwell {

// `count` bits of `insn` starting at `position`.
[[nodiscard]] constexpr u64 Bits(u64 insn, u32 position, u32 count) noexcept {
    return (insn >> position) & ((u64{1} << count) - 1);
}

// The same field sign-extended.
[[nodiscard]] constexpr s64 SignedBits(u64 insn, u32 position, u32 count) noexcept {
    const u64 value{Bits(insn, position, count)};
    const u64 sign{u64{1} << (count - 1)};
    return static_cast<s64>(value ^ sign) - static_cast<s64>(sign);
}

struct Instruction {
    u64 raw;

    [[nodiscard]] constexpr IR::Reg DestReg() const noexcept {
        return IR::Reg{Bits(raw, 0, 8)};
    }
    [[nodiscard]] constexpr IR::Reg SrcReg() const noexcept {
        return IR::Reg{Bits(raw, 8, 8)};
    }
    [[nodiscard]] constexpr IR::Pred Pred() const noexcept {
        return static_cast<IR::Pred>(Bits(raw, 16, 3));
    }
    [[nodiscard]] constexpr bool PredNegated() const noexcept {
        return Bits(raw, 19, 1) != 0;
    }
    [[nodiscard]] constexpr IR::FlowTest FlowTest() const noexcept {
        return static_cast<IR::FlowTest>(Bits(raw, 0, 5));
    }
    [[nodiscard]] constexpr bool BranchHasCbuf() const noexcept {
        return Bits(raw, 5, 1) != 0;
    }
    // Relative branch offset: bits 20..43, signed.
    [[nodiscard]] constexpr s32 BranchOffset() const noexcept {
        return static_cast<s32>(SignedBits(raw, 20, 24));
    }
    // Absolute target of JMP and JCAL: bits 20..51.
    [[nodiscard]] constexpr u32 AbsoluteTarget() const noexcept {
        return static_cast<u32>(Bits(raw, 20, 32));
    }
};

} // namespace Shader::Maxwell
