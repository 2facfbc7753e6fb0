// Per-patch slots of tessellation shaders, one 32-bit component each: the
// outer (0..3) and inner (4..5) tessellation levels, then 30 generic vectors.
#pragma once

#include <fmt/format.h>

#include "common/common_types.h"

namespace Shader::IR {

enum class Patch : u64 {
    TessellationLodLeft = 0,
    TessellationLodTop = 1,
    TessellationLodRight = 2,
    TessellationLodBottom = 3,
    TessellationLodInteriorU = 4,
    TessellationLodInteriorV = 5,
    Component0 = 6,
    Component119 = 125,
};

constexpr size_t NUM_GENERIC_PATCHES{30};

[[nodiscard]] bool IsGeneric(Patch patch) noexcept;

// Vector index (0..29) and component (0..3) of a generic patch slot; throw
// InvalidArgument for any other slot.
[[nodiscard]] u32 GenericPatchIndex(Patch patch);
[[nodiscard]] u32 GenericPatchElement(Patch patch);

} // namespace Shader::IR

// A patch prints as its number.
template <>
struct fmt::formatter<Shader::IR::Patch> : fmt::formatter<u64> {
    template <typename FormatContext>
    auto format(Shader::IR::Patch patch, FormatContext& ctx) const {
        return fmt::formatter<u64>::format(static_cast<u64>(patch), ctx);
    }
};
