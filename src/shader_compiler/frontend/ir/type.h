// IR value types: one bit per type; a union of bits names a set of types.
#pragma once

#include <string>

#include <fmt/format.h>

#include "common/common_types.h"

namespace Shader::IR {

enum class Type : u32 {
    Void = 0,
    Opaque = 1 << 0,
    Reg = 1 << 1,
    Pred = 1 << 2,
    Attribute = 1 << 3,
    Patch = 1 << 4,
    U1 = 1 << 5,
    U8 = 1 << 6,
    U16 = 1 << 7,
    U32 = 1 << 8,
    U64 = 1 << 9,
    F16 = 1 << 10,
    F32 = 1 << 11,
    F64 = 1 << 12,
    U32x2 = 1 << 13,
    U32x3 = 1 << 14,
    U32x4 = 1 << 15,
    F16x2 = 1 << 16,
    F16x3 = 1 << 17,
    F16x4 = 1 << 18,
    F32x2 = 1 << 19,
    F32x3 = 1 << 20,
    F32x4 = 1 << 21,
    F64x2 = 1 << 22,
    F64x3 = 1 << 23,
    F64x4 = 1 << 24,
};

constexpr Type operator|(Type lhs, Type rhs) noexcept {
    return static_cast<Type>(static_cast<u32>(lhs) | static_cast<u32>(rhs));
}

constexpr Type operator&(Type lhs, Type rhs) noexcept {
    return static_cast<Type>(static_cast<u32>(lhs) & static_cast<u32>(rhs));
}

constexpr Type& operator|=(Type& lhs, Type rhs) noexcept {
    return lhs = lhs | rhs;
}

// "Void" for no bit; otherwise the names of the set bits, lowest first,
// joined by "|". Bits above F64x4 are ignored.
[[nodiscard]] std::string NameOf(Type type);

// True when the types are equal or either of them is Opaque.
[[nodiscard]] bool AreTypesCompatible(Type lhs, Type rhs) noexcept;

} // namespace Shader::IR

template <>
struct fmt::formatter<Shader::IR::Type> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(Shader::IR::Type type, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(NameOf(type), ctx);
    }
};
