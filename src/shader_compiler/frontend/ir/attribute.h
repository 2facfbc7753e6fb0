// Attribute slots of the per-vertex and per-fragment interface, numbered in
// 32-bit words (byte offset / 4); each value is one component.
#pragma once

#include <string>

#include <fmt/format.h>

#include "common/common_types.h"

namespace Shader::IR {

enum class Attribute : u64 {
    PrimitiveId = 24,
    Layer = 25,
    ViewportIndex = 26,
    PointSize = 27,
    PositionX = 28,
    PositionY = 29,
    PositionZ = 30,
    PositionW = 31,
    Generic0X = 32,
    Generic31W = 159,
    ColorFrontDiffuseR = 160,
    ColorFrontDiffuseG = 161,
    ColorFrontDiffuseB = 162,
    ColorFrontDiffuseA = 163,
    ColorFrontSpecularR = 164,
    ColorFrontSpecularG = 165,
    ColorFrontSpecularB = 166,
    ColorFrontSpecularA = 167,
    ColorBackDiffuseR = 168,
    ColorBackDiffuseG = 169,
    ColorBackDiffuseB = 170,
    ColorBackDiffuseA = 171,
    ColorBackSpecularR = 172,
    ColorBackSpecularG = 173,
    ColorBackSpecularB = 174,
    ColorBackSpecularA = 175,
    ClipDistance0 = 176,
    ClipDistance7 = 183,
    PointSpriteS = 184,
    PointSpriteT = 185,
    FogCoordinate = 186,
    TessellationEvaluationPointU = 188,
    TessellationEvaluationPointV = 189,
    InstanceId = 190,
    VertexId = 191,
    FixedFncTexture0S = 192,
    FixedFncTexture9Q = 231,
    ViewportMask = 232,
    FrontFace = 255,
    BaseInstance = 256,
    BaseVertex = 257,
    DrawID = 258,
};

// Number of attribute values with a name (0..DrawID); sets indexed by
// attribute hold at least this many bits.
constexpr size_t NUM_ATTRIBUTES{static_cast<size_t>(Attribute::DrawID) + 1};
constexpr size_t NUM_GENERICS{32};
constexpr size_t NUM_FIXEDFNCTEXTURE{10};

[[nodiscard]] constexpr bool IsGeneric(Attribute attribute) noexcept {
    return attribute >= Attribute::Generic0X && attribute <= Attribute::Generic31W;
}

// Generic attribute n, component c (0..3 = X, Y, Z, W).
[[nodiscard]] constexpr Attribute GenericAttribute(size_t index, size_t element = 0) noexcept {
    return static_cast<Attribute>(static_cast<size_t>(Attribute::Generic0X) + index * 4 + element);
}

// The attribute's name, or "<reserved attribute {}>" for an unnamed value.
[[nodiscard]] std::string NameOf(Attribute attribute);

} // namespace Shader::IR

template <>
struct fmt::formatter<Shader::IR::Attribute> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(Shader::IR::Attribute attribute, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(NameOf(attribute), ctx);
    }
};
