// The IR opcodes and their signatures: a name, a result type and up to five
// argument types per opcode, in two constant tables indexed by the opcode.
#pragma once

#include <array>
#include <initializer_list>
#include <string_view>

#include <fmt/format.h>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/type.h"

namespace Shader::IR {

// Enumerators, signature table and operand counts expand from the same list, so an opcode's value
// is also its index in both tables.
enum class Opcode : u32 {
#define OPCODE(name, ...) name,
#include "shader_compiler/frontend/ir/opcodes.inc"
#undef OPCODE
};

namespace Detail {

struct OpcodeSignature {
    std::string_view name;
    Type result_type;
    std::array<Type, 5> arg_types;
};

// Each list entry expands to +1, which makes the sum the number of opcodes.
constexpr size_t NUM_OPCODES{
#define OPCODE(...) +1
#include "shader_compiler/frontend/ir/opcodes.inc"
#undef OPCODE
};

constexpr OpcodeSignature MakeSignature(std::string_view name, Type result,
                                        std::initializer_list<Type> args) {
    OpcodeSignature signature{name, result, {}};
    size_t index{0};
    for (const Type arg : args) {
        // A sixth argument type would index past the array, which constant evaluation of the table
        // rejects at compile time.
        signature.arg_types[index++] = arg;
    }
    // Void marks the unused tail; MakeNumArgs relies on it to find the end.
    for (; index < signature.arg_types.size(); ++index) {
        signature.arg_types[index] = Type::Void;
    }
    return signature;
}

constexpr std::array<OpcodeSignature, NUM_OPCODES> MakeMetaTable() {
    using enum Type;
    // The list can write bare type names because of the using-declaration above, and the opcode's
    // name is its token turned into a string.
    return {
#define OPCODE(name_token, result, ...) MakeSignature(#name_token, result, {__VA_ARGS__}),
#include "shader_compiler/frontend/ir/opcodes.inc"
#undef OPCODE
    };
}

// Counts the argument types before the first Void. A signature of U32, U32 is stored as U32, U32,
// Void, Void, Void and gives 2; one with all five filled stops at the bound of 5.
constexpr std::array<u8, NUM_OPCODES> MakeNumArgs(const std::array<OpcodeSignature, NUM_OPCODES>& table) {
    std::array<u8, NUM_OPCODES> result{};
    for (size_t op = 0; op < NUM_OPCODES; ++op) {
        u8 count{0};
        while (count < 5 && table[op].arg_types[count] != Type::Void) {
            ++count;
        }
        result[op] = count;
    }
    return result;
}

inline constexpr std::array<OpcodeSignature, NUM_OPCODES> META_TABLE{MakeMetaTable()};
inline constexpr std::array<u8, NUM_OPCODES> NUM_ARGS{MakeNumArgs(META_TABLE)};

} // namespace Detail

[[nodiscard]] constexpr std::string_view NameOf(Opcode op) noexcept {
    return Detail::META_TABLE[static_cast<size_t>(op)].name;
}

[[nodiscard]] constexpr Type ResultTypeOf(Opcode op) noexcept {
    return Detail::META_TABLE[static_cast<size_t>(op)].result_type;
}

[[nodiscard]] constexpr size_t ArgCountOf(Opcode op) noexcept {
    return Detail::NUM_ARGS[static_cast<size_t>(op)];
}

// The index must be below 5; positions past the opcode's last argument yield Void.
[[nodiscard]] constexpr Type ArgumentTypeOf(Opcode op, size_t arg_index) noexcept {
    return Detail::META_TABLE[static_cast<size_t>(op)].arg_types[arg_index];
}

} // namespace Shader::IR

// Inherits the string parser, so width and alignment specifiers work on opcode names.
template <>
struct fmt::formatter<Shader::IR::Opcode> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(Shader::IR::Opcode op, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(Shader::IR::NameOf(op), ctx);
    }
};
