/*
 * Builds the syntax list and the block graph side by side: each construct appends its nodes in
 * program order and adds the matching edges between blocks. The open block, current, takes the
 * next instructions; it is null after Return, and the enclosing construct then adds no edge from
 * the body's end. Body callbacks call back into the same builder, so nested constructs land
 * between their parent's nodes. Finish comes last, as it derives the block lists from the
 * completed syntax list.
 */
#include "shader_compiler/frontend/ir/post_order.h"
#include "structured_builder.h"

namespace Shader::Test {
using NodeType = IR::AbstractSyntaxNode::Type;

StructuredBuilder::StructuredBuilder() = default;

IR::Block* StructuredBuilder::NewBlock() {
    IR::Block* const block{block_pool.Create(inst_pool)};
    AppendBlockNode(block);
    return block;
}

void StructuredBuilder::AppendBlockNode(IR::Block* block) {
    AppendNode(NodeType::Block).data.block = block;
}

IR::AbstractSyntaxNode& StructuredBuilder::AppendNode(NodeType type) {
    IR::AbstractSyntaxNode& node{program.syntax_list.emplace_back()};
    node.type = type;
    return node;
}

IR::IREmitter StructuredBuilder::Emit() {
    if (current == nullptr) {
        current = NewBlock();
    }
    return IR::IREmitter{*current};
}

// The node at node_index is the body's entry block, because If and Loop append that block right
// after taking the index; current may be a later block by the time the body returns.
IR::Block* StructuredBuilder::BodyOf(size_t node_index, IR::Block* fallthrough) {
    if (program.syntax_list.size() == node_index) {
        NewBlock()->AddBranch(fallthrough);
    }
    return program.syntax_list[node_index].data.block;
}

void StructuredBuilder::If(const CondFn& cond, const BodyFn& body) {
    IR::IREmitter ir{Emit()};
    const IR::U1 value{ir.ConditionRef(cond(ir))};
    IR::Block* const header{current};
    IR::Block* const merge{block_pool.Create(inst_pool)};
    // Kept as an index, since body() appends to the list and may move its nodes.
    const size_t if_index{program.syntax_list.size()};
    AppendNode(NodeType::If);
    const size_t body_index{program.syntax_list.size()};
    current = NewBlock();
    body();
    if (current != nullptr) {
        current->AddBranch(merge);
    }
    IR::Block* const body_block{BodyOf(body_index, merge)};
    // The taken edge goes in before the merge edge. The targets differ even for an empty body, as
    // the body has its own block; a repeated edge would make AddBranch throw.
    header->AddBranch(body_block);
    header->AddBranch(merge);
    IR::AbstractSyntaxNode& node{program.syntax_list[if_index]};
    node.data.if_node.cond = value;
    node.data.if_node.body = body_block;
    node.data.if_node.merge = merge;
    AppendNode(NodeType::EndIf).data.end_if.merge = merge;
    AppendBlockNode(merge);
    current = merge;
}

void StructuredBuilder::Loop(const BodyFn& body, const CondFn& cond) {
    IR::Block* const header{block_pool.Create(inst_pool)};
    if (current != nullptr) {
        current->AddBranch(header);
    }
    AppendBlockNode(header);
    // Both blocks exist before the body runs so that Break can branch to merge, but their nodes
    // are appended after it, which puts them later in the block order.
    IR::Block* const continue_block{block_pool.Create(inst_pool)};
    IR::Block* const merge{block_pool.Create(inst_pool)};
    const size_t loop_index{program.syntax_list.size()};
    AppendNode(NodeType::Loop);
    const size_t body_index{program.syntax_list.size()};
    current = NewBlock();
    break_targets.push_back(merge);
    body();
    break_targets.pop_back();
    if (current != nullptr) {
        current->AddBranch(continue_block);
    }
    IR::Block* const body_block{BodyOf(body_index, continue_block)};
    header->AddBranch(body_block);
    IR::IREmitter ir{*continue_block};
    const IR::U1 value{ir.ConditionRef(cond(ir))};
    continue_block->AddBranch(header);
    continue_block->AddBranch(merge);
    IR::AbstractSyntaxNode& node{program.syntax_list[loop_index]};
    node.data.loop.body = body_block;
    node.data.loop.continue_block = continue_block;
    node.data.loop.merge = merge;
    AppendBlockNode(continue_block);
    IR::AbstractSyntaxNode& repeat{AppendNode(NodeType::Repeat)};
    repeat.data.repeat.cond = value;
    repeat.data.repeat.loop_header = header;
    repeat.data.repeat.merge = merge;
    AppendBlockNode(merge);
    current = merge;
}

void StructuredBuilder::Break(const CondFn& cond) {
    IR::IREmitter ir{Emit()};
    const IR::U1 value{ir.ConditionRef(cond(ir))};
    // Needs an enclosing Loop: back() on an empty vector is undefined.
    IR::Block* const target{break_targets.back()};
    IR::Block* const skip{block_pool.Create(inst_pool)};
    current->AddBranch(target);
    current->AddBranch(skip);
    IR::AbstractSyntaxNode& node{AppendNode(NodeType::Break)};
    node.data.break_node.cond = value;
    node.data.break_node.merge = target;
    node.data.break_node.skip = skip;
    AppendBlockNode(skip);
    current = skip;
}

void StructuredBuilder::Return() {
    // Opens a block if none is current, so the edge below has a source.
    Emit();
    IR::Block* const return_block{block_pool.Create(inst_pool)};
    IR::IREmitter{*return_block}.Epilogue();
    current->AddBranch(return_block);
    AppendBlockNode(return_block);
    AppendNode(NodeType::Return);
    current = nullptr;
}

IR::Program& StructuredBuilder::Finish() {
    program.blocks.clear();
    for (const IR::AbstractSyntaxNode& node : program.syntax_list) {
        if (node.type == NodeType::Block) {
            node.data.block->SetOrder(static_cast<u32>(program.blocks.size()));
            program.blocks.push_back(node.data.block);
        }
    }
    // The traversal starts at the first node, which must exist and be a block, so something has to
    // be emitted before Finish.
    program.post_order_blocks = IR::PostOrder(program.syntax_list.front());
    return program;
}

} // namespace Shader::Test
