// Support for tests of structured control flow and the translation driver:
// encoded program shapes, a walk over the control-flow graph, the code
// ranges an interpreter run visited, and a text form of syntax lists.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ir_interpreter.h"
#include "maxwell_encoder.h"
#include "shader_compiler/frontend/ir/abstract_syntax_list.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"

namespace Shader::Maxwell::Test {

constexpr u64 UNCONDITIONAL{(7ULL << 16) | 15};

inline u64 Nop() {
    return Encode(Opcode::NOP, AlwaysGuard());
}
inline u64 GuardedNop(u32 pred, bool negated = false) {
    return Encode(Opcode::NOP, Guard(pred, negated));
}
inline u64 Plain(Opcode opcode) {
    return Encode(opcode, UNCONDITIONAL);
}
inline u64 Guarded(Opcode opcode, u32 pred, bool negated = false) {
    return Encode(opcode, Guard(pred, negated) | 15);
}

// IMNMX, SHL and LDC feeding a BRX on R1 through the table at c3[0x40];
// returns the BRX's offset.
u32 AddJumpTable(CodeBuilder& code, u32 entries);

// How a walk ended.
enum class WalkEnd {
    Exit,
    Unreachable,
    Limit,
};

struct Walk {
    std::vector<u32> code; // begin offsets of the non-empty ranges visited
    WalkEnd end{};
    bool demoted{};
};

// Follows the graph as the hardware would run it with these predicates and
// registers (flow tests must be T or F), recording each non-empty block, up
// to `limit` blocks.
Walk WalkCfg(const Flow::CFG& cfg, const std::array<bool, 7>& preds,
             const std::array<u32, 256>& regs, size_t limit);

// The same from an interpreter run over code translated with markers.
Walk WalkInterpreter(Shader::Test::Interpreter& interpreter, size_t limit);

// One line per node: "B0: Prologue SetGotoVariable(0) code@8", "If B1 B2", ...
std::string DumpSyntax(const IR::AbstractSyntaxList& list);

} // namespace Shader::Maxwell::Test
