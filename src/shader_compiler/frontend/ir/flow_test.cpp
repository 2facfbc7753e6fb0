/*
 * Turns a flow test into its mnemonic through a table indexed by the enumerator's number, so the
 * table must keep the enum's order.
 */
#include <array>
#include <string_view>

#include "shader_compiler/frontend/ir/flow_test.h"

namespace Shader::IR {

std::string NameOf(FlowTest flow_test) {
    static constexpr std::array<std::string_view, 32> names{
        "F",   "LT",  "EQ",  "LE",  "GT",     "NE",     "GE",     "NUM",
        "NaN", "LTU", "EQU", "LEU", "GTU",    "NEU",    "GEU",    "T",
        "OFF", "LO",  "SFF", "LS",  "HI",     "SFT",    "HS",     "OFT",
        "CSM_TA", "CSM_TR", "CSM_MX", "FCSM_TA", "FCSM_TR", "FCSM_MX", "RLE", "RGT",
    };
    const u64 value{static_cast<u64>(flow_test)};
    // A test unpacked from a raw condition word can hold 16 arbitrary bits, so the index is
    // checked first.
    if (value >= names.size()) {
        return fmt::format("<invalid flow test {}>", value);
    }
    return std::string{names[value]};
}

} // namespace Shader::IR
