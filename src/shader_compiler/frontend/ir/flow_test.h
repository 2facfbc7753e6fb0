// The Maxwell condition-code tests over the Z, S, C and O flags.
#pragma once

#include <string>

#include <fmt/format.h>

#include "common/common_types.h"

namespace Shader::IR {

enum class FlowTest : u64 {
    F,
    LT,
    EQ,
    LE,
    GT,
    NE,
    GE,
    NUM,
    NaN,
    LTU,
    EQU,
    LEU,
    GTU,
    NEU,
    GEU,
    T,
    OFF,
    LO,
    SFF,
    LS,
    HI,
    SFT,
    HS,
    OFT,
    CSM_TA,
    CSM_TR,
    CSM_MX,
    FCSM_TA,
    FCSM_TR,
    FCSM_MX,
    RLE,
    RGT,
};

// The test's name, or "<invalid flow test {}>" for a value above 31.
[[nodiscard]] std::string NameOf(FlowTest flow_test);

} // namespace Shader::IR

template <>
struct fmt::formatter<Shader::IR::FlowTest> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(Shader::IR::FlowTest flow_test, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(NameOf(flow_test), ctx);
    }
};
