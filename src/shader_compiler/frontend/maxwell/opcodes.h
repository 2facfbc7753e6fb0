// The 280 Maxwell instruction forms, each named like the translator method
// that handles it.
#pragma once

#include <string_view>

#include <fmt/format.h>

#include "common/common_types.h"

namespace Shader::Maxwell {

enum class Opcode : u32 {
#define INST(name, cute, encode) name,
#include "shader_compiler/frontend/maxwell/maxwell.inc"
#undef INST
};

inline constexpr u32 NUM_OPCODES{280};

// The display name ("BFE (reg)" for BFE_reg). Throws InvalidArgument on a
// value outside the enumeration.
[[nodiscard]] const char* NameOf(Opcode opcode);

} // namespace Shader::Maxwell

template <>
struct fmt::formatter<Shader::Maxwell::Opcode> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(Shader::Maxwell::Opcode opcode, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(Shader::Maxwell::NameOf(opcode), ctx);
    }
};
