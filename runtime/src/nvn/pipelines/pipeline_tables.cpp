// The NVN stage table, dynamic-state records and value tables of graphics
// pipelines.
#include "nvn/pipelines/pipeline_tables.h"

#include <iterator>
#include <cstdarg>
#include <cstdio>

#include "nvn/objects/render.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Keeps the pointer it is given and copies nothing, so the array must outlive the record. The
// inline constexpr arrays in the header have static storage and meet this.
constexpr VkPipelineDynamicStateCreateInfo DynamicOf(const VkDynamicState* states, uint32_t count) {
    return {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0, count, states};
}

// NVN vertex formats 1 to 48 run through the component sizes in this order.
constexpr VkFormat kVertexFormats[49] = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SINT,
    VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM, VK_FORMAT_R16_UINT, VK_FORMAT_R16_SINT,
    VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT,
    VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8_SNORM, VK_FORMAT_R8G8B8_UINT, VK_FORMAT_R8G8B8_SINT,
    VK_FORMAT_R16G16B16_SFLOAT, VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16_SNORM, VK_FORMAT_R16G16B16_UINT,
    VK_FORMAT_R16G16B16_SINT,
    VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SINT,
};

} // namespace

// These three records are built from constant expressions, so they are filled in before any
// dynamic initialiser runs and other static objects may use them. Each takes its count from its
// array: a state added to a header list needs no change here.
const VkPipelineDynamicStateCreateInfo kPreRasterDynamic =
    DynamicOf(kPreRasterDynamicStates.data(), kPreRasterDynamicStates.size());
const VkPipelineDynamicStateCreateInfo kFragmentDynamic =
    DynamicOf(kFragmentDynamicStates.data(), kFragmentDynamicStates.size());
const VkPipelineDynamicStateCreateInfo kOutputDynamic =
    DynamicOf(kOutputDynamicStates.data(), kOutputDynamicStates.size());

// The table is needed because NVN numbers the stages differently from Vulkan's bit order: stage 1
// is fragment (0x10), while 1 << 1 would select tessellation control (0x2).
VkShaderStageFlagBits StageBit(uint32_t stage) {
    static constexpr VkShaderStageFlagBits kBits[5] = {
        VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT, VK_SHADER_STAGE_GEOMETRY_BIT,
        VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT,
    };
    // Checked before the lookup, since the table holds just five entries.
    if (stage > 4) Fatal("nvn: graphics stage %u", stage);
    return kBits[stage];
}

// Geometry and both tessellation stages (2, 3 and 4) all map to set 2; only fragment and vertex
// have a number to themselves.
uint32_t StageSet(uint32_t stage) { return stage == 1 ? 0 : stage == 0 ? 1 : 2; }

uint32_t WholePipelineDynamicStates(bool depth_bounds, std::array<VkDynamicState, 7>& states) {
    // Depth bounds must stay last: the array is always filled with seven entries and a return of 6
    // merely leaves the last one out. Callers must therefore pass on the returned count, not the
    // array's size. Cull mode, front face and the depth tests are not listed, unlike in the
    // library parts, so a whole pipeline takes them from its create info.
    states = {VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,
              VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
              VK_DYNAMIC_STATE_STENCIL_REFERENCE,  VK_DYNAMIC_STATE_BLEND_CONSTANTS,
              VK_DYNAMIC_STATE_DEPTH_BOUNDS};
    return depth_bounds ? 7 : 6;
}

// Values 0 to 48 index the table directly, for example 37 gives R8G8B8A8_UNORM; 0 gives
// VK_FORMAT_UNDEFINED.
VkFormat VertexFormat(uint32_t nvn_format) {
    if (nvn_format < std::size(kVertexFormats)) return kVertexFormats[nvn_format];
    // The packed formats lie outside the regular run. Gaps such as 0x31 or 0x3e return
    // VK_FORMAT_UNDEFINED instead of throwing as the fixed-function tables do, so the caller has
    // to test the result.
    switch (nvn_format) {
    case 0x3d: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case 0x3f: return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
    case 0x40: return VK_FORMAT_E5B9G9R9_UFLOAT_PACK32;
    case 0x69: return VK_FORMAT_A2B10G10R10_SNORM_PACK32;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Widens 8-bit and 16-bit formats only; three 32-bit components come back unchanged. The numeric
// class is kept, so FormatType answers the same for both formats. The fetch grows by one
// component: an R8G8B8 attribute at offset 0 then reads bytes 0 to 3, and an R16G16B16 one reads 8
// bytes instead of 6.
VkFormat VertexFormatFallback(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8G8B8_UNORM: return VK_FORMAT_R8G8B8A8_UNORM;
    case VK_FORMAT_R8G8B8_SNORM: return VK_FORMAT_R8G8B8A8_SNORM;
    case VK_FORMAT_R8G8B8_UINT: return VK_FORMAT_R8G8B8A8_UINT;
    case VK_FORMAT_R8G8B8_SINT: return VK_FORMAT_R8G8B8A8_SINT;
    case VK_FORMAT_R16G16B16_UNORM: return VK_FORMAT_R16G16B16A16_UNORM;
    case VK_FORMAT_R16G16B16_SNORM: return VK_FORMAT_R16G16B16A16_SNORM;
    case VK_FORMAT_R16G16B16_UINT: return VK_FORMAT_R16G16B16A16_UINT;
    case VK_FORMAT_R16G16B16_SINT: return VK_FORMAT_R16G16B16A16_SINT;
    case VK_FORMAT_R16G16B16_SFLOAT: return VK_FORMAT_R16G16B16A16_SFLOAT;
    default: return format;
    }
}

// Normalised and packed formats count as Float because the shader receives them converted to
// floating point; VK_FORMAT_UNDEFINED falls there too. A UINT or SINT format missing from the
// lists would be declared as float in the shader, so new integer formats must be added here.
Shader::AttributeType FormatType(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8_UINT: case VK_FORMAT_R8G8_UINT: case VK_FORMAT_R8G8B8_UINT: case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_A2B10G10R10_UINT_PACK32:
    case VK_FORMAT_R16_UINT: case VK_FORMAT_R16G16_UINT: case VK_FORMAT_R16G16B16_UINT:
    case VK_FORMAT_R16G16B16A16_UINT:
    case VK_FORMAT_R32_UINT: case VK_FORMAT_R32G32_UINT: case VK_FORMAT_R32G32B32_UINT:
    case VK_FORMAT_R32G32B32A32_UINT:
    case VK_FORMAT_S8_UINT:
        return Shader::AttributeType::UnsignedInt;
    case VK_FORMAT_R8_SINT: case VK_FORMAT_R8G8_SINT: case VK_FORMAT_R8G8B8_SINT: case VK_FORMAT_R8G8B8A8_SINT:
    case VK_FORMAT_R16_SINT: case VK_FORMAT_R16G16_SINT: case VK_FORMAT_R16G16B16_SINT:
    case VK_FORMAT_R16G16B16A16_SINT:
    case VK_FORMAT_R32_SINT: case VK_FORMAT_R32G32_SINT: case VK_FORMAT_R32G32B32_SINT:
    case VK_FORMAT_R32G32B32A32_SINT:
        return Shader::AttributeType::SignedInt;
    default:
        return Shader::AttributeType::Float;
    }
}

// A table rather than a subtraction, because Vulkan orders the factors differently: 5 is SRC_ALPHA
// here, while 5 - 1 = 4 is DST_COLOR in Vulkan.
VkBlendFactor BlendFactor(uint32_t nvn_factor) {
    static constexpr VkBlendFactor kFirst[12] = {
        VK_BLEND_FACTOR_ZERO, // unused: 0 is no factor
        VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_DST_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
    };
    // The lower bound sends 0 on to the throwing default instead of returning the filler entry.
    if (nvn_factor >= 1 && nvn_factor <= 11) return kFirst[nvn_factor];
    switch (nvn_factor) {
    // The SRC1 factors read a second fragment output and are valid only on a device with the
    // dualSrcBlend feature enabled.
    case 16: return VK_BLEND_FACTOR_SRC1_COLOR;
    case 17: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case 18: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case 19: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    case 97: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 98: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case 99: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case 100: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    default: Unsupported("blend factor %u", nvn_factor);
    }
}

VkBlendOp BlendEquation(uint32_t nvn_equation) {
    // The values run in Vulkan's order but start at 1, so 3 becomes 2, REVERSE_SUBTRACT. Zero has
    // to be refused first, as 0 - 1 would wrap to 0xffffffff.
    if (nvn_equation < 1 || nvn_equation > 5) Unsupported("blend equation %u", nvn_equation);
    return static_cast<VkBlendOp>(nvn_equation - 1);
}

// Same shift by one as BlendEquation: 1 is NEVER, 4 is LESS_OR_EQUAL and 8 is ALWAYS.
VkCompareOp CompareFunction(uint32_t nvn_function) {
    if (nvn_function < 1 || nvn_function > 8) Unsupported("compare function %u", nvn_function);
    return static_cast<VkCompareOp>(nvn_function - 1);
}

// Also shifted by one: 1 is KEEP, 3 is REPLACE and 8 is DECREMENT_AND_WRAP.
VkStencilOp StencilOperation(uint32_t nvn_operation) {
    if (nvn_operation < 1 || nvn_operation > 8) Unsupported("stencil operation %u", nvn_operation);
    return static_cast<VkStencilOp>(nvn_operation - 1);
}

VkCullModeFlags CullFace(uint32_t nvn_face) {
    if (nvn_face > 3) Unsupported("cull face %u", nvn_face);
    // The value already is Vulkan's bit mask: 0 none, 1 front, 2 back, 3 both.
    return nvn_face;
}

// The order is the reverse of Vulkan's, where FILL is 0 and POINT is 2, so a cast would swap the
// two. Point and line modes need the fillModeNonSolid feature.
VkPolygonMode PolygonMode(uint32_t nvn_mode) {
    switch (nvn_mode) {
    case 0: return VK_POLYGON_MODE_POINT;
    case 1: return VK_POLYGON_MODE_LINE;
    case 2: return VK_POLYGON_MODE_FILL;
    default: Unsupported("polygon mode %u", nvn_mode);
    }
}

VkFrontFace FrontFace(uint32_t nvn_face) {
    if (nvn_face > 1) Unsupported("front face %u", nvn_face);
    // Vulkan has counter-clockwise as 0, so a plain cast would turn every winding round.
    return nvn_face == 0 ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
}

// The numbering has holes: 2, 7 to 9 and everything above 13 end in the throw.
VkPrimitiveTopology Topology(uint32_t nvn_primitive) {
    switch (nvn_primitive) {
    case 0: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case 1: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 3: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case 4: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case 5: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case 6: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    case 10: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY;
    case 11: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY;
    case 12: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY;
    case 13: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY;
    default: Unsupported("primitive mode %u (line loops, quads, polygons, patches)", nvn_primitive);
    }
}

// A geometry shader sees one primitive at a time, so lists and strips share an entry. The default
// serves triangles (4, 5, 6) and also the modes Topology refuses; it does not throw.
Shader::InputTopology GeometryInputTopology(uint32_t nvn_primitive) {
    switch (nvn_primitive) {
    case 0: return Shader::InputTopology::Points;
    case 1: case 3: return Shader::InputTopology::Lines;
    case 10: case 11: return Shader::InputTopology::LinesAdjacency;
    case 12: case 13: return Shader::InputTopology::TrianglesAdjacency;
    default: return Shader::InputTopology::Triangles;
    }
}

// Never returns, which lets the switches above end in it without a return value. The argument list
// is closed before the throw, because nothing after the throw would run.
void Unsupported(const char* format, ...) {
    char reason[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    throw NotYet(reason);
}

} // namespace rt::nvn
