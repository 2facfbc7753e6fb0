// A translated shader: its structured control flow, its blocks (in list and
// post order), what it uses, and the values taken from the program header
// and the environment. The blocks and instructions belong to the caller's
// pools; the program owns only its lists.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/abstract_syntax_list.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/post_order.h"
#include "shader_compiler/shader_info.h"
#include "shader_compiler/stage.h"

namespace Shader::IR {

struct Program {
    Program() = default;
    // Moving leaves the source empty, as a new program.
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    AbstractSyntaxList syntax_list;
    BlockList blocks;
    BlockList post_order_blocks;
    Info info;
    Stage stage{};
    std::array<u32, 3> workgroup_size{};
    OutputTopology output_topology{};
    u32 output_vertices{};
    u32 invocations{};
    u32 local_memory_size{};
    u32 shared_memory_size{};
    bool is_geometry_passthrough{};
};

// The text of every block in list order; instruction numbers start after the
// block numbers and are shared by all blocks.
[[nodiscard]] std::string DumpProgram(const Program& program);

} // namespace Shader::IR
