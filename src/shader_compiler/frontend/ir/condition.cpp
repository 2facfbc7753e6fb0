/*
 * Builds the text of a condition piece by piece; the predicate is printed even when it is PT, so
 * no text is empty.
 */
#include "shader_compiler/frontend/ir/condition.h"

namespace Shader::IR {

std::string NameOf(Condition condition) {
    std::string result;
    if (condition.GetFlowTest() != FlowTest::T) {
        result = NameOf(condition.GetFlowTest()) + "&";
    }
    const auto [pred, negated] = condition.GetPred();
    if (negated) {
        result += '!';
    }
    result += fmt::format("{}", pred);
    return result;
}

} // namespace Shader::IR
