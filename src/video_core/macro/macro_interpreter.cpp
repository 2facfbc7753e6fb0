/*
 * Runs a macro by decoding one 32-bit word at a time from a private copy of its code. Execute
 * resets the state and loops over Step, which fetches a word, moves the program counter and hands
 * the word to RunInstruction. That computes a result and passes it to ProcessResult, which stores
 * it or a fetched parameter, sets the method address and sends values to the engine. Registers,
 * carry flag, parameter cursor and method address carry over between instructions but not between
 * calls, so calls on one object must not overlap.
 */
#include "video_core/macro/macro_interpreter.h"

#include "common/assert.h"
#include "video_core/engines/maxwell_3d.h"

namespace Tegra {
namespace {

using Macro::ALUOperation;
using Macro::BranchCondition;
using Macro::Operation;
using Macro::ResultOperation;

// The fields of one instruction word.
struct Instruction {
    // The accessors overlap on purpose: bits 17 to 21 are an ALU operation or a bitfield source
    // bit, and bits 14 to 31 may be one immediate. The operation decides which of them mean
    // anything.
    u32 raw;

    Operation operation() const { return static_cast<Operation>(raw & 0x7); }
    ResultOperation result_operation() const { return static_cast<ResultOperation>((raw >> 4) & 0x7); }
    BranchCondition branch_condition() const { return static_cast<BranchCondition>((raw >> 4) & 0x1); }
    bool branch_annul() const { return ((raw >> 5) & 1) != 0; }
    bool is_exit() const { return ((raw >> 7) & 1) != 0; }
    u32 dst() const { return (raw >> 8) & 0x7; }
    u32 src_a() const { return (raw >> 11) & 0x7; }
    u32 src_b() const { return (raw >> 14) & 0x7; }
    // The shift is made on the signed value, so the 18-bit immediate keeps its sign: 0xFFFFC000
    // gives -1.
    s32 immediate() const { return static_cast<s32>(raw) >> 14; }
    ALUOperation alu_operation() const { return static_cast<ALUOperation>((raw >> 17) & 0x1F); }
    u32 bf_src_bit() const { return (raw >> 17) & 0x1F; }
    u32 bf_size() const { return (raw >> 22) & 0x1F; }
    u32 bf_dst_bit() const { return (raw >> 27) & 0x1F; }
    // The size is at most 31, so the shift stays in range; size 0 gives an empty mask, size 8
    // gives 0xFF.
    u32 mask() const { return (1U << bf_size()) - 1; }
};

} // namespace

MacroInterpreterImpl::MacroInterpreterImpl(Engines::Maxwell3D& maxwell3d_, std::span<const u32> code_)
    : maxwell3d{maxwell3d_}, code(code_.begin(), code_.end()) {}

void MacroInterpreterImpl::Execute(const std::vector<u32>& params, u32) {
    registers = {};
    pc = 0;
    delayed_pc.reset();
    method_address = 0;
    // Parameter 0 is delivered in register 1, so fetches start at the second one.
    next_parameter = 1;
    carry_flag = false;
    steps = 0;
    parameters.assign(params.begin(), params.end());
    // Without parameters register 1 stays 0.
    registers[1] = parameters.empty() ? 0 : parameters[0];
    while (Step(false)) {
    }
    ASSERT_MSG(next_parameter >= parameters.size(), "next_parameter_index == parameters.size()");
}

bool MacroInterpreterImpl::Step(bool in_delay_slot) {
    // A branch or exit and its delay slot run within one call, so Execute does not see the state
    // between them. Slots count against the budget too.
    bool stop_after_slot = false;
    for (;;) {
        if (steps++ >= Macro::kMaxMacroSteps) {
            ASSERT_MSG(false, "Macro ran past its budget of {} instructions", Macro::kMaxMacroSteps);
            return false;
        }
        // Branch targets are relative to the branch itself, so its address is kept before the
        // counter moves on.
        const u32 base = pc;
        ASSERT_MSG((pc % sizeof(u32)) == 0, "(pc % sizeof(u32)) == 0");
        if (pc / sizeof(u32) >= code.size()) {
            ASSERT_MSG(false, "pc < code.size() * sizeof(u32)");
            return false;
        }
        const u32 instruction = code[pc / sizeof(u32)];
        pc += sizeof(u32);
        // This word is the delay slot of a taken branch. With a branch at 8 and immediate 4, the
        // slot at 12 runs while the counter already moves to 24.
        if (delayed_pc) {
            ASSERT_MSG(in_delay_slot, "is_delay_slot");
            pc = *delayed_pc;
            delayed_pc.reset();
        }
        switch (RunInstruction(instruction, base, in_delay_slot)) {
        case Flow::Continue:
            return !stop_after_slot;
        case Flow::DelaySlot: // a taken branch: its delay slot runs next
            in_delay_slot = true;
            break;
        case Flow::Stop: // an exit: its delay slot runs, then the call ends
            in_delay_slot = true;
            stop_after_slot = true;
            break;
        }
    }
}

MacroInterpreterImpl::Flow MacroInterpreterImpl::RunInstruction(u32 raw, u32 base, bool in_delay_slot) {
    const Instruction instruction{raw};
    const u32 a = registers[instruction.src_a()];
    const u32 b = registers[instruction.src_b()];
    const u32 mask = instruction.mask();
    std::optional<u32> result;
    switch (instruction.operation()) {
    case Operation::Alu:
        result = GetALUResult(instruction.alu_operation(), a, b);
        break;
    case Operation::AddImmediate:
        result = a + static_cast<u32>(instruction.immediate());
        break;
    case Operation::BitfieldInsert:
        // With a = 0xFFFF0000, b = 0x1234, source bit 4, size 8 and destination bit 0, the field
        // is 0x23 and the result 0xFFFF0023.
        result = (a & ~(mask << instruction.bf_dst_bit())) |
                 (((b >> instruction.bf_src_bit()) & mask) << instruction.bf_dst_bit());
        break;
    case Operation::ExtractAtRegister:
        // The register amount is reduced modulo 32 because shifting a 32-bit value by 32 or more
        // is undefined in C++.
        result = ((b >> (a % 32)) & mask) << instruction.bf_dst_bit();
        break;
    case Operation::ExtractShiftByRegister:
        result = ((b >> instruction.bf_src_bit()) & mask) << (a % 32);
        break;
    case Operation::ReadRegister:
        result = maxwell3d.GetRegisterValue(a + static_cast<u32>(instruction.immediate()));
        break;
    case Operation::Branch: {
        ASSERT_MSG(!in_delay_slot, "Executing a branch in a delay slot is not valid");
        const bool taken = instruction.branch_condition() == BranchCondition::Zero ? a == 0 : a != 0;
        if (taken) {
            // Unsigned wrapping makes negative immediates jump back: base 16 with immediate -2
            // gives 8.
            const u32 target = base + 4 * static_cast<u32>(instruction.immediate());
            // An annulled branch skips its delay slot. Both taken paths return before the exit bit
            // is tested; a branch not taken still honours it.
            if (instruction.branch_annul()) {
                pc = target;
                return Flow::Continue;
            }
            delayed_pc = target;
            return Flow::DelaySlot;
        }
        break;
    }
    default:
        ASSERT_MSG(false, "Unimplemented macro operation {}", static_cast<u32>(instruction.operation()));
        break;
    }
    if (result) {
        ProcessResult(instruction.result_operation(), instruction.dst(), *result);
    }
    // An exit bit inside a delay slot is ignored.
    return instruction.is_exit() && !in_delay_slot ? Flow::Stop : Flow::Continue;
}

u32 MacroInterpreterImpl::GetALUResult(ALUOperation operation, u32 a, u32 b) {
    switch (operation) {
    case ALUOperation::Add: {
        const u64 sum = u64{a} + b;
        carry_flag = sum > 0xFFFFFFFF;
        return static_cast<u32>(sum);
    }
    case ALUOperation::AddWithCarry: {
        const u64 sum = u64{a} + b + (carry_flag ? 1 : 0);
        carry_flag = sum > 0xFFFFFFFF;
        return static_cast<u32>(sum);
    }
    case ALUOperation::Subtract: {
        const u64 difference = u64{a} - b;
        // Carry set means no borrow. 3 - 5 wraps to a huge 64-bit value and clears it; 5 - 3 sets
        // it.
        carry_flag = difference < 0x100000000;
        return static_cast<u32>(difference);
    }
    case ALUOperation::SubtractWithBorrow: {
        // A clear carry takes one more off, which chains words: for 0x100000000 - 1 the low word
        // gives 0xFFFFFFFF and clears carry, then the high word gives 1 - 0 - 1 = 0.
        const u64 difference = u64{a} - b - (carry_flag ? 0 : 1);
        carry_flag = difference < 0x100000000;
        return static_cast<u32>(difference);
    }
    case ALUOperation::Xor:
        return a ^ b;
    case ALUOperation::Or:
        return a | b;
    case ALUOperation::And:
        return a & b;
    case ALUOperation::AndNot:
        return a & ~b;
    case ALUOperation::Nand:
        return ~(a & b);
    default:
        ASSERT_MSG(false, "Unimplemented ALU operation {}", static_cast<u32>(operation));
        return 0;
    }
}

void MacroInterpreterImpl::ProcessResult(ResultOperation operation, u32 reg, u32 result) {
    switch (operation) {
    case ResultOperation::FetchOnly:
        SetRegister(reg, FetchParameter());
        break;
    case ResultOperation::Move:
        SetRegister(reg, result);
        break;
    case ResultOperation::MoveSetMethod:
        SetRegister(reg, result);
        method_address = result;
        break;
    case ResultOperation::FetchSend:
        // The register gets the fetched parameter while the engine gets the computed result.
        SetRegister(reg, FetchParameter());
        Send(result);
        break;
    case ResultOperation::MoveSend:
        SetRegister(reg, result);
        Send(result);
        break;
    case ResultOperation::FetchSetMethod:
        SetRegister(reg, FetchParameter());
        method_address = result;
        break;
    case ResultOperation::MoveSetMethodFetchSend:
        SetRegister(reg, result);
        method_address = result;
        Send(FetchParameter());
        break;
    case ResultOperation::MoveSetMethodSendField:
        SetRegister(reg, result);
        method_address = result;
        // The sent field is also the increment that Send applies: 0x5123 sends 5 to method 0x123
        // and leaves the method at 0x128.
        Send((result >> 12) & 0x3F);
        break;
    }
}

// Past the last parameter the value is 0.
u32 MacroInterpreterImpl::FetchParameter() {
    if (next_parameter >= parameters.size()) {
        ASSERT_MSG(false, "next_parameter_index < parameters.size()");
        return 0;
    }
    return parameters[next_parameter++];
}

void MacroInterpreterImpl::SetRegister(u32 reg, u32 value) {
    // Register 0 keeps the 0 from the reset, so it serves as a zero operand and as a destination
    // that discards.
    if (reg != 0) {
        registers[reg] = value;
    }
}

void MacroInterpreterImpl::Send(u32 value) {
    const u32 method = method_address & 0xFFF;
    maxwell3d.CallMethod(method, value, true);
    const u32 increment = (method_address >> 12) & 0x3F;
    // Just the low 12 bits advance, wrapping past 0xFFF, so the increment field above them
    // survives for the next send.
    method_address = (method_address & ~0xFFFU) | ((method + increment) & 0xFFF);
}

} // namespace Tegra
