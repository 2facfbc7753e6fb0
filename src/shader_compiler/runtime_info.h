// Per-pipeline state of one shader stage, filled by the caller of the SPIR-V
// back end (the NVN layer's stage translation, the emulated GPU's pipeline
// cache); read only by the back end and the dual-vertex and legacy-varying
// passes.
#pragma once

#include <array>
#include <map>
#include <optional>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/attribute.h"
#include "shader_compiler/varying_state.h"

namespace Shader {

enum class AttributeType : u8 {
    Float,
    SignedInt,
    UnsignedInt,
    SignedScaled,
    UnsignedScaled,
    Disabled,
};

enum class InputTopology : u32 {
    Points,
    Lines,
    LinesAdjacency,
    Triangles,
    TrianglesAdjacency,
};

enum class CompareFunction : u32 {
    Never,
    Less,
    Equal,
    LessThanEqual,
    Greater,
    NotEqual,
    GreaterThanEqual,
    Always,
};

enum class TessPrimitive : u32 {
    Isolines,
    Triangles,
    Quads,
};

enum class TessSpacing : u32 {
    Equal,
    FractionalOdd,
    FractionalEven,
};

// One transform-feedback record per attribute index; a component count of 0
// means none.
struct TransformFeedbackVarying {
    u32 buffer{};
    u32 stream{};
    u32 stride{};
    u32 offset{};
    u32 components{};
};

struct RuntimeInfo {
    std::array<AttributeType, 32> generic_in_types{};
    // What the previous stage writes: a generic input is declared only when
    // it is written there.
    VaryingState upstream_outputs{};
    // The previous stage's legacy varying outputs and the generics that
    // replace them.
    std::map<IR::Attribute, IR::Attribute> previous_stage_legacy_stores_mapping;

    // Depth written in the -1 to 1 convention is remapped to 0 to 1.
    bool remap_depth{};
    bool early_fragment_tests{};

    TessPrimitive tess_domain{};
    TessSpacing tess_partitioning{};
    bool tess_cw{};

    InputTopology geometry_input{};

    std::optional<f32> point_size_override;
    std::optional<CompareFunction> alpha_compare;
    f32 alpha_ref{};
    bool flip_y{};

    // Records valid below feedback_varying_count.
    std::array<TransformFeedbackVarying, 256> feedback_varyings{};
    u32 feedback_varying_count{};

    std::array<AttributeType, 8> frag_output_types{};
    // Colour outputs 0 and 1 are the two sources of dual-source blending.
    bool dual_source{};
};

}  // namespace Shader
