// The blocks reachable from a syntax list's first block, in post order.
#pragma once

#include <boost/container/small_vector.hpp>

#include "shader_compiler/frontend/ir/abstract_syntax_list.h"
#include "shader_compiler/frontend/ir/basic_block.h"

namespace Shader::IR {

using BlockList = boost::container::small_vector<Block*, 16>;

// Throws LogicError when `root` is no Block node.
[[nodiscard]] BlockList PostOrder(const AbstractSyntaxNode& root);

} // namespace Shader::IR
