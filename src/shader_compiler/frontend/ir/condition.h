// A flow test combined with a predicate and its negation, packed in 32 bits:
// bits 0-15 the flow test, 16-23 the predicate, 24-31 the negation.
#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/flow_test.h"
#include "shader_compiler/frontend/ir/pred.h"

namespace Shader::IR {

class Condition {
public:
    // The unconditional condition: test T, predicate PT, not negated.
    constexpr Condition() noexcept = default;

    explicit constexpr Condition(FlowTest flow_test, Pred pred, bool pred_negated = false) noexcept
        : flow_test{static_cast<u16>(flow_test)}, pred{static_cast<u8>(pred)},
          pred_negated{static_cast<u8>(pred_negated ? 1 : 0)} {}

    explicit constexpr Condition(Pred pred, bool pred_negated = false) noexcept
        : Condition(FlowTest::T, pred, pred_negated) {}

    explicit constexpr Condition(bool value) noexcept : Condition(Pred::PT, !value) {}

    // From the packed word.
    [[nodiscard]] static constexpr Condition FromRaw(u32 raw) noexcept {
        Condition result;
        result.flow_test = static_cast<u16>(raw & 0xffff);
        result.pred = static_cast<u8>((raw >> 16) & 0xff);
        result.pred_negated = static_cast<u8>(raw >> 24);
        return result;
    }

    [[nodiscard]] constexpr u32 Raw() const noexcept {
        return static_cast<u32>(flow_test) | (static_cast<u32>(pred) << 16) |
               (static_cast<u32>(pred_negated) << 24);
    }

    auto operator<=>(const Condition&) const noexcept = default;

    [[nodiscard]] constexpr IR::FlowTest GetFlowTest() const noexcept {
        return static_cast<IR::FlowTest>(flow_test);
    }

    [[nodiscard]] constexpr std::pair<IR::Pred, bool> GetPred() const noexcept {
        return {static_cast<IR::Pred>(pred), pred_negated != 0};
    }

private:
    u16 flow_test{static_cast<u16>(FlowTest::T)};
    u8 pred{static_cast<u8>(Pred::PT)};
    u8 pred_negated{};
};

// "EQ&!P2": the flow test and "&" unless it is T, "!" when negated, then the
// predicate ("PT" or "P{}").
[[nodiscard]] std::string NameOf(Condition condition);

} // namespace Shader::IR

template <>
struct fmt::formatter<Shader::IR::Condition> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(Shader::IR::Condition condition, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(NameOf(condition), ctx);
    }
};
