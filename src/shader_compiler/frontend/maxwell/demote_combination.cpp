/*
 * Collects the blocks that demote, cuts their If, Block and EndIf nodes out of a copy of the
 * syntax list, then inserts one If guarded by all the gathered conditions. Every check that can
 * refuse the change comes before the list is replaced, so an early return leaves the program as it
 * was. Only syntax nodes are removed or added, and the first demote block becomes the body of the
 * new If.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include "common/logging/log.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/maxwell/demote_combination.h"

namespace Shader::Maxwell {
namespace {
using NodeType = IR::AbstractSyntaxNode::Type;

struct DemoteScan {
    std::vector<IR::Block*> demote_blocks;
    size_t epilogues{};
};

// Blocks outside nested ifs: those with a demote, and the number of returns.
DemoteScan ScanDemotes(const IR::AbstractSyntaxList& syntax_list) {
    DemoteScan scan;
    // Counts open Ifs; loops do not raise it. With If, Block a, If, Block b, the scan looks at a
    // (depth 1) and passes over b (depth 2).
    size_t depth{0};
    for (const IR::AbstractSyntaxNode& node : syntax_list) {
        if (node.type == NodeType::If) {
            ++depth;
        } else if (node.type == NodeType::EndIf) {
            --depth;
        } else if (node.type == NodeType::Block && depth < 2) {
            for (const IR::Inst& inst : *node.data.block) {
                if (inst.GetOpcode() == IR::Opcode::Epilogue) {
                    ++scan.epilogues;
                }
                if (inst.GetOpcode() == IR::Opcode::DemoteToHelperInvocation) {
                    scan.demote_blocks.push_back(node.data.block);
                    // One demote is enough to list the block, and stopping here keeps it from
                    // being listed twice.
                    break;
                }
            }
        }
    }
    return scan;
}

bool HasEpilogue(const IR::Block& block) {
    return std::ranges::any_of(
        block, [](const IR::Inst& inst) { return inst.GetOpcode() == IR::Opcode::Epilogue; });
}

// Index of the If node whose body is `block`, searching from `start`.
std::optional<size_t> FindIfWithBody(const IR::AbstractSyntaxList& syntax_list, size_t start,
                                     const IR::Block* block) {
    for (size_t i = start; i < syntax_list.size(); ++i) {
        if (syntax_list[i].type == NodeType::If && syntax_list[i].data.if_node.body == block) {
            return i;
        }
    }
    return std::nullopt;
}

// An EndIf is matched by its merge block and any other type by data.block, so `type` has to be
// Block or EndIf.
std::optional<size_t> FindNode(const IR::AbstractSyntaxList& syntax_list, size_t start,
                               NodeType type, const IR::Block* block) {
    for (size_t i = start; i < syntax_list.size(); ++i) {
        const IR::AbstractSyntaxNode& node{syntax_list[i]};
        if (node.type != type) {
            continue;
        }
        const IR::Block* const node_block{type == NodeType::EndIf ? node.data.end_if.merge
                                                                  : node.data.block};
        if (node_block == block) {
            return i;
        }
    }
    return std::nullopt;
}

// Removes each demote's If, Block and EndIf nodes; returns the If
// conditions, or nothing (and changes nothing) when a demote block is not the
// body of an If.
std::optional<std::vector<IR::U1>> RemoveDemoteIfs(IR::AbstractSyntaxList& syntax_list,
                                                   const std::vector<IR::Block*>& demote_blocks) {
    // Edits go to a copy, because a failure on a later demote comes after the nodes of earlier
    // ones have been erased.
    IR::AbstractSyntaxList edited{syntax_list};
    std::vector<IR::U1> conditions;
    size_t search_start{0};
    for (IR::Block* const demote_block : demote_blocks) {
        const std::optional<size_t> if_index{FindIfWithBody(edited, search_start, demote_block)};
        if (!if_index) {
            return std::nullopt;
        }
        // Taken by value: the node is erased just below, yet its merge block is still needed to
        // find the EndIf.
        const IR::AbstractSyntaxNode if_node{edited[*if_index]};
        conditions.push_back(if_node.data.if_node.cond);
        edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(*if_index));
        // Erasing the If moves the following nodes down by one, so both searches start at its old
        // index. With If, Block and EndIf at 4, 5 and 6, each is found at 4 when its turn comes.
        const std::optional<size_t> block_index{
            FindNode(edited, *if_index, NodeType::Block, demote_block)};
        if (block_index) {
            edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(*block_index));
        }
        const std::optional<size_t> endif_index{
            FindNode(edited, *if_index, NodeType::EndIf, if_node.data.if_node.merge)};
        if (endif_index) {
            edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(*endif_index));
        }
        // The scan lists demote blocks in syntax order, so the next If is looked for from here on
        // and not from the start.
        search_start = *if_index;
    }
    syntax_list = std::move(edited);
    return conditions;
}
} // namespace

void CombineDemotes(IR::AbstractSyntaxList& syntax_list) {
    const DemoteScan scan{ScanDemotes(syntax_list)};
    if (scan.demote_blocks.empty()) {
        return;
    }
    // A count of zero goes on, as returns inside nested ifs are not counted; the search below
    // looks at blocks of any depth.
    if (scan.epilogues > 1) {
        LOG_DEBUG(Shader, "Combining demotes with more than one return is not implemented.");
        return;
    }
    // The search runs backwards, so it finds the last block with an epilogue, and std::next gives
    // the node that precedes it in the list. That node must be a Block because the combined
    // condition is emitted into it.
    const auto return_node{std::find_if(syntax_list.rbegin(), syntax_list.rend(), [](const auto& node) {
        return node.type == NodeType::Block && HasEpilogue(*node.data.block);
    })};
    // The caller gives every program a return; without one there is nowhere
    // to put the combined demote.
    if (return_node == syntax_list.rend() || std::next(return_node) == syntax_list.rend() ||
        std::next(return_node)->type != NodeType::Block) {
        LOG_DEBUG(Shader, "Demotes left in place: no block enters the return block");
        return;
    }
    const std::optional<std::vector<IR::U1>> conditions{
        RemoveDemoteIfs(syntax_list, scan.demote_blocks)};
    if (!conditions) {
        LOG_DEBUG(Shader, "Demotes left in place: a demote block is not the body of an if");
        return;
    }
    // Removing nodes moved the return block's node: find it again.
    const auto return_it{std::find_if(syntax_list.rbegin(), syntax_list.rend(), [](const auto& node) {
                             return node.type == NodeType::Block && HasEpilogue(*node.data.block);
                         }).base() - 1};
    // base() of a reverse iterator points one past its element, hence the minus one above to reach
    // the return block itself.
    IR::Block* const return_block{return_it->data.block};
    IR::Block* const entering_block{std::prev(return_it)->data.block};

    IR::IREmitter ir{*entering_block};
    // False is the neutral start for an or: conditions a and b give (false or a) or b.
    IR::U1 combined{ir.Imm1(false)};
    for (const IR::U1& condition : *conditions) {
        combined = ir.LogicalOr(combined, condition);
    }
    // The condition is read by a syntax node and not by an instruction, so the use has to be
    // recorded by hand for the value to count as used.
    combined.InstRecursive()->AddExternalUse();

    IR::Block* const first_demote{scan.demote_blocks.front()};
    IR::AbstractSyntaxNode if_node{};
    if_node.type = NodeType::If;
    if_node.data.if_node.cond = combined;
    if_node.data.if_node.body = first_demote;
    if_node.data.if_node.merge = return_block;
    IR::AbstractSyntaxNode block_node{};
    block_node.type = NodeType::Block;
    block_node.data.block = first_demote;
    IR::AbstractSyntaxNode endif_node{};
    endif_node.type = NodeType::EndIf;
    endif_node.data.end_if.merge = return_block;
    // The list now reads entering block, If, demote block, EndIf, return block, so the condition
    // is computed before the If that tests it.
    syntax_list.insert(return_it, {if_node, block_node, endif_node});
}

} // namespace Shader::Maxwell
