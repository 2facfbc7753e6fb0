// The byte offset of one instruction in a shader's code. Code comes in
// 32-byte bundles whose first word is a scheduling word, never an
// instruction; a location never points at one.
#pragma once

#include <compare>

#include <fmt/format.h>

#include "common/common_types.h"
#include "shader_compiler/exception.h"

namespace Shader::Maxwell {

class Location {
    static constexpr u32 VIRTUAL_BIAS{4};

public:
    // 0xcccccccc marks a location that was never set.
    constexpr Location() = default;

    constexpr Location(u32 initial_offset) : offset{initial_offset} {
        if (initial_offset % 8 != 0) {
            throw InvalidArgument("initial_offset={} is not a multiple of 8", initial_offset);
        }
        Align();
    }

    [[nodiscard]] constexpr Location Virtual() const noexcept {
        Location virtual_location;
        virtual_location.offset = offset - VIRTUAL_BIAS;
        return virtual_location;
    }

    [[nodiscard]] constexpr u32 Offset() const noexcept {
        return offset;
    }

    [[nodiscard]] constexpr bool IsVirtual() const {
        return offset % 8 == VIRTUAL_BIAS;
    }

    constexpr auto operator<=>(const Location&) const noexcept = default;

    // The next instruction: skips the scheduling word of the next bundle.
    constexpr Location& operator++() noexcept {
        Step();
        return *this;
    }
    constexpr Location operator++(int) noexcept {
        const Location copy{*this};
        Step();
        return copy;
    }
    // The previous instruction: skips the scheduling word of this bundle.
    constexpr Location& operator--() noexcept {
        Back();
        return *this;
    }
    constexpr Location operator--(int) noexcept {
        const Location copy{*this};
        Back();
        return copy;
    }

    constexpr Location operator+(int number) const {
        Location new_pc{*this};
        while (number > 0) {
            --number;
            ++new_pc;
        }
        while (number < 0) {
            ++number;
            --new_pc;
        }
        return new_pc;
    }

    constexpr Location operator-(int number) const {
        return operator+(-number);
    }

private:
    constexpr void Align() noexcept {
        offset += offset % 32 == 0 ? 8 : 0;
    }

    constexpr void Step() noexcept {
        offset += 8 + (offset % 32 == 24 ? 8 : 0);
    }

    constexpr void Back() noexcept {
        offset -= 8 + (offset % 32 == 8 ? 8 : 0);
    }

    u32 offset{0xcccccccc};
};

} // namespace Shader::Maxwell

template <>
struct fmt::formatter<Shader::Maxwell::Location> {
    constexpr auto parse(format_parse_context& ctx) {
        return ctx.begin();
    }
    template <typename FormatContext>
    auto format(const Shader::Maxwell::Location& location, FormatContext& ctx) const {
        return fmt::format_to(ctx.out(), "{:04x}", location.Offset());
    }
};
