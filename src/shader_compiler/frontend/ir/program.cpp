/*
 * Moves programs by emptying the source, and renders a program as text with numbers taken from
 * list positions rather than addresses.
 */
#include <map>

#include "shader_compiler/frontend/ir/program.h"

namespace Shader::IR {

// The members are default-initialized first, which gives the assignment a valid target.
Program::Program(Program&& other) noexcept {
    *this = std::move(other);
}

Program& Program::operator=(Program&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // Exchanging resets scalars too, which a plain move would leave unchanged in the source. A new
    // field has to be added here, or moves will drop its value.
    syntax_list = std::exchange(other.syntax_list, {});
    blocks = std::exchange(other.blocks, {});
    post_order_blocks = std::exchange(other.post_order_blocks, {});
    info = std::exchange(other.info, {});
    stage = std::exchange(other.stage, {});
    workgroup_size = std::exchange(other.workgroup_size, {});
    output_topology = std::exchange(other.output_topology, {});
    output_vertices = std::exchange(other.output_vertices, {});
    invocations = std::exchange(other.invocations, {});
    local_memory_size = std::exchange(other.local_memory_size, {});
    shared_memory_size = std::exchange(other.shared_memory_size, {});
    is_geometry_passthrough = std::exchange(other.is_geometry_passthrough, {});
    return *this;
}

std::string DumpProgram(const Program& program) {
    size_t index{0};
    std::map<const Block*, size_t> block_to_index;
    // All blocks are numbered before any is dumped, so a block's text can refer to one later in
    // the list. Three distinct blocks get 0, 1 and 2, leaving the counter at 3.
    for (const Block* const block : program.blocks) {
        // A block listed twice keeps its first number.
        block_to_index.emplace(block, index);
        ++index;
    }
    std::map<const Inst*, size_t> inst_to_index;
    std::string ret;
    for (const Block* const block : program.blocks) {
        ret += DumpBlock(*block, block_to_index, inst_to_index, index) + '\n';
    }
    return ret;
}

} // namespace Shader::IR
