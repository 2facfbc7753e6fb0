/*
 * Walks a program's structured syntax list once, in order, and strips barriers from blocks that
 * some invocations may skip. Two running counts carry the state: how many conditional constructs
 * are open, and how many returns were met inside one. Blocks reached while either is above zero
 * are handed to the helper, which edits them in place.
 */
#include "common/assert.h"
#include "common/logging/log.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
// Not every invocation reaches such a barrier, which hangs the others on
// hosts without conditional barriers: it becomes an identity that dead-code
// elimination drops.
void RemoveBarriers(IR::Block& block) {
    for (IR::Inst& inst : block) {
        if (inst.GetOpcode() == IR::Opcode::Barrier) {
            LOG_WARNING(Shader, "Barrier within conditional control flow");
            inst.ReplaceOpcode(IR::Opcode::Identity);
        }
    }
}
} // namespace

void ConditionalBarrierPass(IR::Program& program) {
    s32 conditional_control_flow_count{0};
    s32 conditional_return_count{0};
    for (IR::AbstractSyntaxNode& node : program.syntax_list) {
        switch (node.type) {
        case IR::AbstractSyntaxNode::Type::If:
        case IR::AbstractSyntaxNode::Type::Loop:
            ++conditional_control_flow_count;
            break;
        case IR::AbstractSyntaxNode::Type::EndIf:
        case IR::AbstractSyntaxNode::Type::Repeat:
            --conditional_control_flow_count;
            break;
        case IR::AbstractSyntaxNode::Type::Unreachable:
        case IR::AbstractSyntaxNode::Type::Return:
            if (conditional_control_flow_count > 0) {
                // This count is not lowered again: once some invocations may have returned, later
                // blocks count as conditional even at nesting depth zero.
                ++conditional_return_count;
            }
            break;
        case IR::AbstractSyntaxNode::Type::Block:
            if (conditional_control_flow_count > 0 || conditional_return_count > 0) {
                RemoveBarriers(*node.data.block);
            }
            break;
        case IR::AbstractSyntaxNode::Type::Break:
            break;
        }
    }
    // Holds when the list pairs its If/EndIf and Loop/Repeat nodes; otherwise the depth used above
    // was wrong.
    ASSERT(conditional_control_flow_count == 0);
}

} // namespace Shader::Optimization
