/*
 * Walks the control flow graph depth first with an explicit stack, so deep graphs do not use up
 * the call stack.
 */
#include <algorithm>

#include <boost/container/flat_set.hpp>

#include "shader_compiler/frontend/ir/post_order.h"

namespace Shader::IR {

BlockList PostOrder(const AbstractSyntaxNode& root) {
    if (root.type != AbstractSyntaxNode::Type::Block) {
        throw LogicError("First node in abstract syntax list root is not a block");
    }
    boost::container::small_vector<Block*, 16> block_stack;
    boost::container::flat_set<Block*> visited;
    BlockList post_order_blocks;

    Block* const first_block{root.data.block};
    // Blocks are marked when pushed, not when emitted, so a loop's back edge finds its target
    // already visited and the walk ends.
    visited.insert(first_block);
    block_stack.push_back(first_block);

    while (!block_stack.empty()) {
        Block* const block{block_stack.back()};
        block_stack.pop_back();
        const auto successors{block->ImmSuccessors()};
        const auto next{std::ranges::find_if(
            successors, [&](Block* successor) { return !visited.contains(successor); })};
        if (next != successors.end()) {
            visited.insert(*next);
            // The block goes back under its successor and is examined again once that successor is
            // done. With edges A to B, A to C and B to C, the result is C, B, A.
            block_stack.push_back(block);
            block_stack.push_back(*next);
        } else {
            post_order_blocks.push_back(block);
        }
    }
    return post_order_blocks;
}

} // namespace Shader::IR
