// Maxwell general registers R0 to R254 and the zero register RZ (255).
#pragma once

#include <fmt/format.h>

#include "common/common_types.h"
#include "shader_compiler/exception.h"

namespace Shader::IR {

enum class Reg : u64 {};

constexpr Reg RZ{255};
constexpr size_t NUM_USER_REGS{255};
constexpr size_t NUM_REGS{256};

[[nodiscard]] constexpr size_t RegIndex(Reg reg) noexcept {
    return static_cast<size_t>(reg);
}

[[nodiscard]] constexpr bool IsAligned(Reg reg, size_t align) noexcept {
    return RegIndex(reg) % align == 0 || reg == RZ;
}

// Register arithmetic: RZ stays RZ; the result must stay within R0..R254.
[[nodiscard]] constexpr Reg operator+(Reg reg, int num) {
    if (reg == RZ) {
        return RZ;
    }
    const long long result{static_cast<long long>(RegIndex(reg)) + num};
    if (result >= static_cast<long long>(RegIndex(RZ))) {
        throw LogicError("Overflow on register arithmetic");
    }
    if (result < 0) {
        throw LogicError("Underflow on register arithmetic");
    }
    return Reg{static_cast<u64>(result)};
}

[[nodiscard]] constexpr Reg operator-(Reg reg, int num) {
    return reg + (-num);
}

} // namespace Shader::IR

// "RZ" for 255, "R{}" for 0..254; a larger raw value is no register.
template <>
struct fmt::formatter<Shader::IR::Reg> {
    constexpr auto parse(format_parse_context& ctx) {
        return ctx.begin();
    }
    template <typename FormatContext>
    auto format(Shader::IR::Reg reg, FormatContext& ctx) const {
        if (reg == Shader::IR::RZ) {
            return fmt::format_to(ctx.out(), "RZ");
        }
        if (static_cast<u64>(reg) < 255) {
            return fmt::format_to(ctx.out(), "R{}", static_cast<u64>(reg));
        }
        throw Shader::LogicError("Invalid register with raw value {}", static_cast<u64>(reg));
    }
};
