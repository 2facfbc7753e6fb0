/*
 * Turns an opcode into its display name by indexing a table that expands the same instruction list
 * as the enumeration, so both keep one order; a value beyond the table throws.
 */
#include <array>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/opcodes.h"

namespace Shader::Maxwell {
namespace {
constexpr std::array<const char*, NUM_OPCODES> NAME_TABLE{
#define INST(name, cute, encode) cute,
#include "shader_compiler/frontend/maxwell/maxwell.inc"
#undef INST
};
static_assert(NAME_TABLE.size() == NUM_OPCODES);
} // namespace

const char* NameOf(Opcode opcode) {
    const u32 raw{static_cast<u32>(opcode)};
    if (raw >= NAME_TABLE.size()) {
        throw InvalidArgument("Invalid opcode with raw value {}", raw);
    }
    return NAME_TABLE[raw];
}

} // namespace Shader::Maxwell
