/*
 * Names type sets bit by bit and compares types for operand matching.
 */
#include <array>
#include <string_view>

#include "shader_compiler/frontend/ir/type.h"

namespace Shader::IR {

namespace {
// Position equals bit number in Type, so both must change together.
constexpr std::array<std::string_view, 25> BIT_NAMES{
    "Opaque", "Reg",   "Pred",  "Attribute", "Patch", "U1",    "U8",    "U16",   "U32",
    "U64",    "F16",   "F32",   "F64",       "U32x2", "U32x3", "U32x4", "F16x2", "F16x3",
    "F16x4",  "F32x2", "F32x3", "F32x4",     "F64x2", "F64x3", "F64x4",
};
} // namespace

std::string NameOf(Type type) {
    const u32 bits{static_cast<u32>(type)};
    if (bits == 0) {
        return "Void";
    }
    std::string result;
    // U1|U32 has bits 5 and 8 set and gives "U1|U32".
    for (size_t bit = 0; bit < BIT_NAMES.size(); ++bit) {
        if ((bits & (1U << bit)) == 0) {
            continue;
        }
        if (!result.empty()) {
            result += '|';
        }
        result += BIT_NAMES[bit];
    }
    return result;
}

// Whole masks are compared, not overlaps: U32 does not match the set U32|F32.
bool AreTypesCompatible(Type lhs, Type rhs) noexcept {
    return lhs == rhs || lhs == Type::Opaque || rhs == Type::Opaque;
}

} // namespace Shader::IR
