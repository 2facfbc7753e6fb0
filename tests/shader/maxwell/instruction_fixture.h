// Shared helpers of the instruction-family tests: translate one encoded
// instruction into a block, run the block on a machine state, and read the
// IR or the failure it produced.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "block_evaluator.h"
#include "maxwell_encoder.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/object_pool.h"

namespace Shader::Maxwell::Test {

// Register fields used by the tests: Rd = R0, Ra = R1, Rb = R2, Rc = R3.
constexpr u64 RD{0};
constexpr u64 RA{1};
constexpr u64 RB{2};
constexpr u64 RC{3};

// Rd and Ra with the always-true guard: the fields of every form.
constexpr u64 RegsA(u64 rd = RD, u64 ra = RA) {
    return Field(rd, 0, 8) | Field(ra, 8, 8) | AlwaysGuard();
}

// Rd, Ra and Rb (bits 20-27) for the register forms.
constexpr u64 Regs(u64 rd = RD, u64 ra = RA, u64 rb = RB) {
    return RegsA(rd, ra) | Field(rb, 20, 8);
}

// Rc at bits 39-46, for the forms with a third register.
constexpr u64 RegC(u64 rc = RC) {
    return Field(rc, 39, 8);
}

// A 20-bit immediate operand (bits 20-38, sign at 56).
constexpr u64 Imm20(u32 value) {
    return Field(value, 20, 19) | Field(value >> 19, 56, 1);
}

// A constant-buffer operand: binding at 34-38, word offset at 20-33.
constexpr u64 CbufOperand(u32 binding, u32 byte_offset) {
    return Field(binding, 34, 5) | Field(byte_offset / 4, 20, 14);
}

class InstructionTest {
public:
    explicit InstructionTest(u64 insn);

    MockEnvironment env;
    ObjectPool<IR::Inst> pool{512};
    IR::Block block{pool};

    void Translate();
    // Translates, then evaluates the block on `state`.
    MachineState Run(MachineState state);
    // The IR opcode names of the block, in order.
    std::vector<std::string> Opcodes() const;
    // Whether any instruction of the block has this opcode name.
    bool Contains(std::string_view opcode) const;
};

// Translates and runs one instruction with the default environment.
MachineState Execute(u64 insn, const MachineState& state);

// The text of the exception translating `insn` throws, or "no exception".
std::string FailureOf(u64 insn);
std::string FailureOf(const std::function<void()>& function);

// Operand values worth trying for 32-bit operations: edges and random ones.
std::vector<u32> SampleWords(size_t random_count = 24, u32 seed = 1);

} // namespace Shader::Maxwell::Test
