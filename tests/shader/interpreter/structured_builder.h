// Test-only builder of structured IR programs in the shapes structured
// control flow produces (ifs, loops with a continue block, breaks, returns),
// for tests that need IR without going through Maxwell code.
#pragma once

#include <functional>
#include <memory>

#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/object_pool.h"

namespace Shader::Test {

class StructuredBuilder {
public:
    using CondFn = std::function<IR::U1(IR::IREmitter&)>;
    using BodyFn = std::function<void()>;

    StructuredBuilder();

    // Emits into the current block (a new one when there is none).
    IR::IREmitter Emit();

    void If(const CondFn& cond, const BodyFn& body);
    // do { body } while (cond); `cond` is emitted in the continue block.
    void Loop(const BodyFn& body, const CondFn& cond);
    // Leaves the innermost loop when `cond` holds.
    void Break(const CondFn& cond);
    void Return();

    // Fills the program's block lists (order numbers set) and returns it.
    IR::Program& Finish();

    IR::Program program;

    // Destroyed in reverse order: blocks before their instructions.
    ObjectPool<IR::Inst> inst_pool{1024};
    ObjectPool<IR::Block> block_pool{256};

private:
    IR::Block* NewBlock();
    void AppendBlockNode(IR::Block* block);
    IR::AbstractSyntaxNode& AppendNode(IR::AbstractSyntaxNode::Type type);
    IR::Block* BodyOf(size_t node_index, IR::Block* fallthrough);

    IR::Block* current{};
    std::vector<IR::Block*> break_targets;
};

} // namespace Shader::Test
