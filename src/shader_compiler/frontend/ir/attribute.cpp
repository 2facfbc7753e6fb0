/*
 * Turns an attribute's word number into a readable name, which the fmt formatter for attributes
 * also prints. Families laid out four components to a slot, and the clip distances, have their
 * names computed from the offset into their range; the remaining values are looked up in a switch.
 * A number that neither way covers still gets a text holding the number, so naming does not fail
 * on it.
 */
#include <array>
#include <string_view>

#include "shader_compiler/frontend/ir/attribute.h"

namespace Shader::IR {

namespace {

constexpr std::array<char, 4> XYZW{'X', 'Y', 'Z', 'W'};
constexpr std::array<char, 4> STRQ{'S', 'T', 'R', 'Q'};
constexpr std::array<char, 4> RGBA{'R', 'G', 'B', 'A'};

// Names of the single values outside the generic, colour, clip-distance and
// texture-coordinate ranges.
std::string_view NameOfSingle(u64 value) {
    // Gaps such as 187 yield an empty view, which NameOf takes to mean that there is no name.
    switch (value) {
    case 24:
        return "PrimitiveId";
    case 25:
        return "Layer";
    case 26:
        return "ViewportIndex";
    case 27:
        return "PointSize";
    case 28:
        return "PositionX";
    case 29:
        return "PositionY";
    case 30:
        return "PositionZ";
    case 31:
        return "PositionW";
    case 184:
        return "PointSpriteS";
    case 185:
        return "PointSpriteT";
    case 186:
        return "FogCoordinate";
    case 188:
        return "TessellationEvaluationPointU";
    case 189:
        return "TessellationEvaluationPointV";
    case 190:
        return "InstanceId";
    case 191:
        return "VertexId";
    case 232:
        return "ViewportMask";
    case 255:
        return "FrontFace";
    case 256:
        return "BaseInstance";
    case 257:
        return "BaseVertex";
    case 258:
        return "DrawID";
    default:
        return {};
    }
}

std::string ColorName(u64 offset) {
    // The offset must be 0 to 15. Value 170 arrives as 10: group 10 / 4 = 2 and component 10 % 4 =
    // 2 give "ColorBackDiffuseB".
    constexpr std::array<std::string_view, 4> groups{"FrontDiffuse", "FrontSpecular",
                                                     "BackDiffuse", "BackSpecular"};
    return fmt::format("Color{}{}", groups[offset / 4], RGBA[offset % 4]);
}

} // namespace

std::string NameOf(Attribute attribute) {
    const u64 value{static_cast<u64>(attribute)};
    // Value 37 is 5 words into the range: slot 1, component 1, so "Generic1Y".
    if (value >= 32 && value <= 159) {
        return fmt::format("Generic{}{}", (value - 32) / 4, XYZW[(value - 32) % 4]);
    }
    if (value >= 160 && value <= 175) {
        return ColorName(value - 160);
    }
    if (value >= 176 && value <= 183) {
        return fmt::format("ClipDistance{}", value - 176);
    }
    // The last value, 231, has offset 39: 39 / 4 = 9 and 39 % 4 = 3, giving "FixedFncTexture9Q".
    if (value >= 192 && value <= 231) {
        return fmt::format("FixedFncTexture{}{}", (value - 192) / 4, STRQ[(value - 192) % 4]);
    }
    const std::string_view name{NameOfSingle(value)};
    if (!name.empty()) {
        return std::string{name};
    }
    return fmt::format("<reserved attribute {}>", value);
}

} // namespace Shader::IR
