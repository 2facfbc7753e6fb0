// Maxwell predicate registers P0 to P6 and the always-true predicate PT (7).
#pragma once

#include <fmt/format.h>

#include "common/common_types.h"

namespace Shader::IR {

// The values are the register numbers, 0 to 7, and PredIndex depends on that.
enum class Pred : u64 {
    P0,
    P1,
    P2,
    P3,
    P4,
    P5,
    P6,
    PT,
};

// Excludes PT, whose value 7 is therefore the first index past an array of this size.
constexpr size_t NUM_USER_PREDS{7};
constexpr size_t NUM_PREDS{8};

[[nodiscard]] constexpr size_t PredIndex(Pred pred) noexcept {
    return static_cast<size_t>(pred);
}

} // namespace Shader::IR

template <>
struct fmt::formatter<Shader::IR::Pred> {
    // Consumes nothing, so only a plain {} placeholder is accepted.
    constexpr auto parse(format_parse_context& ctx) {
        return ctx.begin();
    }
    template <typename FormatContext>
    auto format(Shader::IR::Pred pred, FormatContext& ctx) const {
        // Tested first, as the general case would print P7.
        if (pred == Shader::IR::Pred::PT) {
            return fmt::format_to(ctx.out(), "PT");
        }
        return fmt::format_to(ctx.out(), "P{}", static_cast<u64>(pred));
    }
};
