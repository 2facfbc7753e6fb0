/*
 * Turns the control flow of a shader into records that tests can compare. One walker steps through
 * the control-flow graph block by block; the other runs the structured IR in the interpreter and
 * rebuilds the path from the marker stores in its event log. Both fill the same record with the
 * offsets visited, the way the run ended and whether it was demoted, so equal records mean that
 * structuring kept the path. Both cut the path at a limit, since a loop on fixed predicates may
 * not end. The remaining helpers encode a jump-table sequence and print syntax lists with block
 * numbers that don't depend on pointers.
 */
#include <algorithm>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "shader_compiler/frontend/ir/basic_block.h"
#include "structured_support.h"
#include "translate_hooks.h"

namespace Shader::Maxwell::Test {
namespace {
bool Holds(IR::Condition cond, const std::array<bool, 7>& preds) {
    const IR::FlowTest test{cond.GetFlowTest()};
    if (test != IR::FlowTest::T && test != IR::FlowTest::F) {
        throw std::logic_error("the walk knows only the T and F flow tests");
    }
    const auto [pred, negated]{cond.GetPred()};
    // PT has no slot in the seven-entry array, so it is answered before indexing. With P0 true, P0
    // holds and !P0 does not (true != true); a flow test of F fails whatever the predicate is.
    const bool pred_value{pred == IR::Pred::PT ? true : preds[IR::PredIndex(pred)]};
    return test == IR::FlowTest::T && (pred_value != negated);
}

const Flow::Block* EntryBlock(const Flow::Function& function) {
    for (const Flow::Block& block : function.blocks) {
        if (block.begin == function.entrypoint || block.begin == function.entrypoint.Virtual()) {
            return &block;
        }
    }
    throw std::logic_error("function without its entry block");
}
} // namespace

u32 AddJumpTable(CodeBuilder& code, u32 entries) {
    // The immediate is the highest index, so entries must be at least 1. SHL then scales the index
    // in R3 to bytes: index 2 becomes 8, and LDC reads the word at c3[0x48] into R1.
    code.Add(Encode(Opcode::IMNMX_imm, AlwaysGuard() | Field(3, 0, 8) | Field(4, 8, 8) |
                                           Field(entries - 1, 20, 19)));
    code.Add(Encode(Opcode::SHL_imm,
                    AlwaysGuard() | Field(2, 0, 8) | Field(3, 8, 8) | Field(2, 20, 19)));
    code.Add(Encode(Opcode::LDC, AlwaysGuard() | Field(1, 0, 8) | Field(2, 8, 8) |
                                     Field(0x40, 20, 16) | Field(3, 36, 5) | Field(4, 48, 3)));
    return code.Add(Encode(Opcode::BRX, UNCONDITIONAL | Field(1, 8, 8)));
}

Walk WalkCfg(const Flow::CFG& cfg, const std::array<bool, 7>& preds,
             const std::array<u32, 256>& regs, size_t limit) {
    Walk walk;
    std::vector<const Flow::Block*> returns;
    const Flow::Block* block{EntryBlock(cfg.Functions().front())};
    // Cycles of empty blocks record nothing: bound the steps as well.
    for (size_t steps = 0;; ++steps) {
        // With a limit of 64 the walk stops after 1024 steps, even if it went round empty blocks
        // and recorded nothing.
        if (steps == limit * 16) {
            walk.end = WalkEnd::Limit;
            return walk;
        }
        if (block->begin != block->end) {
            if (walk.code.size() == limit) {
                walk.end = WalkEnd::Limit;
                return walk;
            }
            walk.code.push_back(block->begin.Offset());
        }
        switch (block->end_class) {
        case Flow::EndClass::Branch:
            block = Holds(block->cond, preds) ? block->branch_true : block->branch_false;
            break;
        case Flow::EndClass::IndirectBranch: {
            // The walk runs no instructions, so regs must already hold what the branch register
            // contains at the BRX, not the index the table is read with. The sum is the address
            // looked up among the known targets.
            const u32 target{regs[IR::RegIndex(block->branch_reg)] +
                             static_cast<u32>(block->branch_offset)};
            const auto it{std::ranges::find(block->indirect_branches, target,
                                            &Flow::IndirectBranch::address)};
            if (it == block->indirect_branches.end()) {
                walk.end = WalkEnd::Unreachable;
                return walk;
            }
            block = it->block;
            break;
        }
        case Flow::EndClass::Call:
            // The block to resume at is pushed before entering the callee, so nested calls return
            // in reverse order.
            returns.push_back(block->return_block);
            block = EntryBlock(cfg.Functions()[block->function_call]);
            break;
        case Flow::EndClass::Return:
            if (Holds(block->cond, preds)) {
                block = returns.back();
                returns.pop_back();
            } else {
                block = block->branch_false;
            }
            break;
        case Flow::EndClass::Exit:
            walk.end = WalkEnd::Exit;
            return walk;
        case Flow::EndClass::Kill:
            // A kill does not end the walk: the invocation goes on as a helper and its later
            // blocks are still recorded.
            walk.demoted = true;
            block = block->branch_true;
            break;
        }
    }
}

Walk WalkInterpreter(Shader::Test::Interpreter& interpreter, size_t limit) {
    Walk walk;
    try {
        const Shader::Test::Outcome outcome{interpreter.Run(limit * 64 + 1000)};
        walk.end = outcome == Shader::Test::Outcome::Returned ? WalkEnd::Exit
                                                              : WalkEnd::Unreachable;
    } catch (const Shader::Test::InterpreterError& error) {
        // Running out of steps is an expected end for an endless loop, and it is told apart by its
        // message. Other interpreter errors mean broken IR and go on to the test.
        if (!std::string_view{error.what()}.starts_with("More than")) {
            throw;
        }
        walk.end = WalkEnd::Limit;
    }
    // Events print in hexadecimal, so the address does too, and the closing space keeps longer
    // addresses from matching. Events logged before a cut run stopped are read as well.
    const std::string prefix{fmt::format("WriteGlobal32 {:x} ", MARKER_ADDRESS)};
    for (const std::string& event : interpreter.events) {
        if (!event.starts_with(prefix)) {
            continue;
        }
        // Tested before adding, so a path of exactly limit markers keeps its own ending and one
        // more marker turns it into a cut walk.
        if (walk.code.size() == limit) {
            walk.end = WalkEnd::Limit;
            break;
        }
        walk.code.push_back(static_cast<u32>(std::stoul(event.substr(prefix.size()), nullptr, 16)));
    }
    walk.demoted = interpreter.demoted;
    return walk;
}

std::string DumpSyntax(const IR::AbstractSyntaxList& list) {
    std::map<const IR::Block*, size_t> ids;
    const auto id{[&](const IR::Block* block) {
        // A block gets its number when it is first mentioned; emplace leaves the number of a known
        // block alone.
        return fmt::format("B{}", ids.emplace(block, ids.size()).first->second);
    }};
    const auto inst_text{[](const IR::Inst& inst) {
        const IR::Opcode op{inst.GetOpcode()};
        if (op == IR::Opcode::WriteGlobal32 && inst.Arg(0).IsImmediate() &&
            inst.Arg(0).U64() == MARKER_ADDRESS) {
            return fmt::format("code@{:x}", inst.Arg(1).U32());
        }
        if (op == IR::Opcode::SetGotoVariable || op == IR::Opcode::GetGotoVariable) {
            return fmt::format("{}({})", op, inst.Arg(0).U32());
        }
        if (op == IR::Opcode::GetPred) {
            return fmt::format("GetPred({})", inst.Arg(0).Pred());
        }
        // Other instructions print without operands, so lists that differ only in those give the
        // same text.
        return fmt::format("{}", op);
    }};
    std::string text;
    for (const IR::AbstractSyntaxNode& node : list) {
        using Type = IR::AbstractSyntaxNode::Type;
        switch (node.type) {
        case Type::Block:
            text += id(node.data.block) + ":";
            for (const IR::Inst& inst : *node.data.block) {
                text += " " + inst_text(inst);
            }
            break;
        case Type::If:
            // Numbers follow the order of the id calls, so each call has its own statement. Within
            // one chain of + the compiler could evaluate them in either order.
            text += "If " + id(node.data.if_node.body);
            text += " " + id(node.data.if_node.merge);
            break;
        case Type::EndIf:
            text += "EndIf " + id(node.data.end_if.merge);
            break;
        case Type::Loop:
            text += "Loop " + id(node.data.loop.body);
            text += " " + id(node.data.loop.continue_block);
            text += " " + id(node.data.loop.merge);
            break;
        case Type::Repeat:
            text += "Repeat " + id(node.data.repeat.loop_header);
            text += " " + id(node.data.repeat.merge);
            break;
        case Type::Break:
            text += "Break " + id(node.data.break_node.merge);
            text += " " + id(node.data.break_node.skip);
            break;
        case Type::Return:
            text += "Return";
            break;
        case Type::Unreachable:
            text += "Unreachable";
            break;
        }
        text += '\n';
    }
    return text;
}

} // namespace Shader::Maxwell::Test
