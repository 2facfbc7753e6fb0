// A breadth-first search over the SSA graph above a value: instructions are
// offered to a matcher in breadth-first order (arguments from the last to the
// first), and the first answer the matcher gives is the result.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <type_traits>

#include <boost/container/small_vector.hpp>

#include "shader_compiler/frontend/ir/value.h"

namespace Shader::IR {

// `pred` takes an Inst* and returns a std::optional. Immediates (identities
// followed) are not entered; the start instruction is not entered in the
// visited list, so a loop of phis may offer it a second time.
template <typename Pred>
auto BreadthFirstSearch(const Value& value, Pred&& pred)
    -> std::invoke_result_t<Pred, Inst*> {
    if (value.IsImmediate()) {
        return std::nullopt;
    }
    boost::container::small_vector<Inst*, 2> visited;
    std::deque<Inst*> queue;
    queue.push_back(value.InstRecursive());
    while (!queue.empty()) {
        Inst* const inst{queue.front()};
        queue.pop_front();
        if (auto result{pred(inst)}) {
            return result;
        }
        for (size_t arg = inst->NumArgs(); arg-- > 0;) {
            const Value argument{inst->Arg(arg)};
            if (argument.IsImmediate()) {
                continue;
            }
            Inst* const arg_inst{argument.InstRecursive()};
            if (std::ranges::find(visited, arg_inst) == visited.end()) {
                visited.push_back(arg_inst);
                queue.push_back(arg_inst);
            }
        }
    }
    return std::nullopt;
}

} // namespace Shader::IR
