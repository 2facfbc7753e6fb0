// The interpreter of the macro instruction set. Its only output is method
// writes into the 3D engine. A call ends at an exit instruction, when the
// program counter leaves the code, or after a step budget, so a looping
// macro cannot hold the GPU thread.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "video_core/macro/macro.h"

namespace Tegra {

namespace Macro {

enum class Operation : u32 {
    Alu = 0,
    AddImmediate = 1,
    BitfieldInsert = 2,
    ExtractAtRegister = 3,
    ExtractShiftByRegister = 4,
    ReadRegister = 5,
    Unused = 6,
    Branch = 7,
};

enum class ALUOperation : u32 {
    Add = 0,
    AddWithCarry = 1,
    Subtract = 2,
    SubtractWithBorrow = 3,
    Xor = 8,
    Or = 9,
    And = 10,
    AndNot = 11,
    Nand = 12,
};

enum class ResultOperation : u32 {
    FetchOnly = 0,
    Move = 1,
    MoveSetMethod = 2,
    FetchSend = 3,
    MoveSend = 4,
    FetchSetMethod = 5,
    MoveSetMethodFetchSend = 6,
    MoveSetMethodSendField = 7,
};

enum class BranchCondition : u32 {
    Zero = 0,
    NotZero = 1,
};

// Instructions a call may run before it is ended.
constexpr u64 kMaxMacroSteps = u64{1} << 24;

} // namespace Macro

class MacroInterpreterImpl final : public CachedMacro {
public:
    MacroInterpreterImpl(Engines::Maxwell3D& maxwell3d, std::span<const u32> code);

    void Execute(const std::vector<u32>& parameters, u32 method) override;

private:
    enum class Flow { Continue, DelaySlot, Stop };

    // Runs one instruction and, where it asks, its delay slot; false ends
    // the call.
    bool Step(bool in_delay_slot);
    Flow RunInstruction(u32 instruction, u32 base, bool in_delay_slot);
    u32 GetALUResult(Macro::ALUOperation operation, u32 a, u32 b);
    void ProcessResult(Macro::ResultOperation operation, u32 reg, u32 result);
    u32 FetchParameter();
    void SetRegister(u32 reg, u32 value);
    void Send(u32 value);

    Engines::Maxwell3D& maxwell3d;
    std::vector<u32> code;
    std::array<u32, 8> registers{};
    u32 pc = 0;
    std::optional<u32> delayed_pc;
    u32 method_address = 0;
    std::vector<u32> parameters;
    u32 next_parameter = 0;
    bool carry_flag = false;
    u64 steps = 0;
};

} // namespace Tegra
